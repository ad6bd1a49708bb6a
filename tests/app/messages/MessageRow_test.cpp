// One row of the messages tab filled from thread rows: the marks at its right end, the tag, the
// date, and nothing left over from the row it showed before.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "app/messages/MessageCell.h"
#include "app/messages/RoundView.h"
#include "platform/foundation/NSDateFormatter.h"
#include "platform/uikit/BadgeView.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScreen.h"
#include "tests/support/foundation/AppSandbox.h"

namespace {

class MessageRow : public AppSandboxTest {
 protected:
  void SetUp() override {
    sandbox.clock().set(*NSDateFormatter("yyyy-MM-dd HH:mm:ss").dateFromString("2018-03-07 15:00:00"));
  }
};

TEST_F(MessageRow, MarksAtTheRightEndAndTheTagFollowTheCountsAndTheMute) {
  const CGFloat W = UIScreen::mainScreen().bounds().size.width;
  struct Case {
    Value row;
    std::string badge;  // "" when hidden
    bool muted, dot;
    CGFloat desWidth;
    std::string tag;
    CGRect tagFrame;
  };
  const Value twoLetters = Value::array({{{"text", "审 批 单"}, {"bgcolor", "#ff0000"}}});
  const std::vector<Case> cases = {
      {{{"new_msg_count", 0}}, "", false, false, W - 74 - 6 - 3, "", CGRectZero},
      {{{"new_msg_count", 5}}, "5", false, false, W - 74 - 28 - 3, "", CGRectZero},
      {{{"new_msg_count", 10}}, "10", false, false, W - 74 - 30 - 3, "", CGRectZero},
      {{{"new_msg_count", 99}}, "99", false, false, W - 74 - 30 - 3, "", CGRectZero},
      {{{"new_msg_count", 100}}, "99+", false, false, W - 74 - 35 - 3, "", CGRectZero},
      {{{"new_msg_count", 3}, {"is_avoid_disturbing", 1}}, "", true, true, W - 74 - 35 - 3, "", CGRectZero},
      {{{"new_msg_count", 0}, {"is_avoid_disturbing", 1}}, "", true, false, W - 74 - 22 - 3, "", CGRectZero},
      // Eight unread and a tag of three characters: its first two, 26 wide.
      {{{"new_msg_count", 8}, {"mark", twoLetters}}, "8", false, false, W - 135, "审批", CGRectMake(W - 58, 42, 26, 17)},
      // One letter after a space: a 17-point square.
      {{{"mark", Value::array({{{"text", " A"}}})}}, "", false, false, W - 74 - 26 - 3, "A", CGRectMake(W - 26, 42, 17, 17)},
      // The next row without a tag shows none.
      {{{"new_msg_count", 0}}, "", false, false, W - 74 - 6 - 3, "", CGRectZero},
  };
  auto cell = MessageCell::create();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row.dump());
    cell->setData(c.row);
    EXPECT_EQ(cell->bv()->isHidden(), c.badge.empty());
    if (!c.badge.empty()) {
      EXPECT_EQ(cell->bv()->badgeValue(), c.badge);
      // Centred (-20, +50) from the row's top right corner: on the second line, clear of the text
      // and the tag, inside the row.
      const CGRect badge = cell->bv()->frame();
      EXPECT_EQ(cell->bv()->center(), CGPointMake(W - 20, 50));
      EXPECT_GT(CGRectGetMinX(badge), CGRectGetMaxX(cell->lblDes()->frame()));
      if (!c.tag.empty()) {
        EXPECT_GT(CGRectGetMinX(badge), CGRectGetMaxX(c.tagFrame));
      }
      EXPECT_LE(CGRectGetMaxY(badge), MessageCell::kHeight);
    }
    EXPECT_EQ(!cell->imgv_trouble_free()->isHidden(), c.muted);
    EXPECT_EQ(!cell->rv()->isHidden(), c.dot);
    if (c.muted) {
      EXPECT_EQ(cell->imgv_trouble_free()->frame().origin.x, W - (c.dot ? 35 : 22));
    }
    EXPECT_EQ(cell->lblDes()->frame(), CGRectMake(74, 37, c.desWidth, 21));
    EXPECT_EQ(cell->lbl_mark()->text(), c.tag);
    if (!c.tag.empty()) {
      EXPECT_EQ(cell->lbl_mark()->frame(), c.tagFrame);
    }
  }
}

TEST_F(MessageRow, DatesShowTheTimeTodayAndTheDayOtherwise) {
  struct Case {
    std::string time;
    std::optional<std::string> shown;
  };
  const std::vector<Case> cases = {
      {"2018-03-07 09:05:00", "09:05"},
      {"2018/03/07 09:05:00", "09:05"},
      {"2018-03-06 09:05:00", "3月6日"},
      {"2018-12-25 18:00:00", "12月25日"},
      {"2018-03-07 09:05", std::nullopt},
      // Cut by position, whatever the text holds: by characters, never inside one.
      {"２０１８-０３-０７ ０９:０５:００", "０３月０７日"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    EXPECT_EQ(MessageCell::getFormatDate(c.time), c.shown);
  }
}

}  // namespace
