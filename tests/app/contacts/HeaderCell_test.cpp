// The person header's fill: the sex mark read from "sex" (a text only when it is a number), the star
// beside the mark or the name, and the enterprise line.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/contacts/ContactDetailCells.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "tests/support/foundation/AppSandbox.h"

namespace {

using HeaderCellTest = AppSandboxTest;

// Runs the whole table twice on one cell, first with the star and then without, so a mark or star
// left over from the fill before would show up as a failure.
TEST_F(HeaderCellTest, TheSexMarkAndTheStarFollowTheLatestFill) {
  const auto male = UIImage::imageNamed("icon_contact_male");
  const auto female = UIImage::imageNamed("icon_contact_female");
  ASSERT_TRUE(male && female);
  struct Case {
    const char* label;
    std::optional<Value> sex;  // nothing: no "sex" key
    const UIImage* mark;       // null: no mark
  };
  // Zero gives the male mark, 1 and 2 the female one, and -1 none. A text counts only if all of it
  // is a number once the spaces around it are dropped: " 0 " passes as 0, while "1abc" gives no
  // mark.
  const Case cases[] = {
      {"missing", std::nullopt, nullptr},
      {"null", Value(), nullptr},
      {"-1", -1, nullptr},
      {"0", 0, male.get()},
      {"1", 1, female.get()},
      {"2", 2, female.get()},
      {"text 1", "1", female.get()},
      {"text 0", " 0 ", male.get()},
      {"text abc", "abc", nullptr},  // read by the number reader it was 0, the male mark
      {"text empty", "", nullptr},
      {"text 1abc", "1abc", nullptr},
      {"a list", Value::array({1}), nullptr},
  };
  // Created outside both loops on purpose: a new cell for each case would start clean and could
  // not show that a fill undoes the last one.
  auto cell = BasicInfoCell::create();
  for (const bool star : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.label) + (star ? ", a friend" : ""));
      Value person = {{"name", "王五"}};
      // "missing" leaves the key out altogether, while "null" stores a null under it; both must
      // end without a mark.
      if (c.sex) person["sex"] = *c.sex;
      cell->setData(person, star);
      const CGRect name = cell->lblName()->frame();
      EXPECT_EQ(name.origin.x, 20);
      EXPECT_EQ(name.origin.y, 20);
      const CGFloat nameRight = name.origin.x + name.size.width;
      EXPECT_EQ(cell->imageViewSex()->isHidden(), c.mark == nullptr);
      // Follows the right edge of what is drawn so far. With a mark it moves on by 5 + 16, so the
      // star starts at nameRight + 26; without one the star closes up to nameRight + 5.
      CGFloat right = nameRight;
      if (c.mark) {
        // Compares pointers, so the cell must hold the very image object that imageNamed returned
        // above, not an equal copy.
        EXPECT_EQ(cell->imageViewSex()->image().get(), c.mark);
        EXPECT_EQ(cell->imageViewSex()->frame(), CGRectMake(nameRight + 5, 20, 16, 28));
        right += 5 + 16;
      }
      EXPECT_EQ(cell->imageViewStar()->isHidden(), !star) << "hidden again after a fill that showed it";
      if (star) {
        EXPECT_EQ(cell->imageViewStar()->frame(), CGRectMake(right + 5, 20, 16, 28));
      }
    }
  }
}

TEST_F(HeaderCellTest, TheNameAndTheEnterpriseLine) {
  auto cell = BasicInfoCell::create();
  // With both names given, the enterprise line takes org_name and leaves tenant_name aside.
  cell->setData({{"name", "王五"}, {"org_name", "澄帆置业"}, {"tenant_name", "演示企业"}}, false);
  EXPECT_EQ(cell->lblName()->text(), "王五");
  EXPECT_GT(cell->lblName()->frame().size.width, 5);
  EXPECT_EQ(cell->lblCorpName()->text(), "澄帆置业");

  // An empty org_name counts as absent and the line falls back to tenant_name. The person has no
  // "name" key here, which reads as an empty name.
  cell->setData({{"org_name", ""}, {"tenant_name", "演示企业"}}, false);
  EXPECT_EQ(cell->lblName()->text(), "");
  EXPECT_EQ(cell->lblName()->frame(), CGRectMake(20, 20, 5, 28)) << "an empty name is 5 points wide";
  EXPECT_EQ(cell->lblCorpName()->text(), "演示企业");
  EXPECT_TRUE(cell->imageViewAvatar()->image()) << "the default avatar, drawn for the empty name";

  // Nulls with no tenant_name to fall back on must leave the line empty, which also clears the
  // text of the previous fill.
  cell->setData({{"name", Value()}, {"org_name", Value()}}, false);
  EXPECT_EQ(cell->lblCorpName()->text(), "");
}

}  // namespace
