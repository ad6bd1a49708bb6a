// The card view of the message stream: how its elements stack, the pills, and the header band it
// draws.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <string>
#include <vector>

#include "app/core/UIColor_HexRGB.h"
#include "app/messages/MsgBackView.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScreen.h"
#include "tests/support/foundation/AppSandbox.h"

namespace {

class MessageCard : public AppSandboxTest {};

TEST_F(MessageCard, EmptyElementsAddNothingAndPicturesAndPillsTakeTheirPlaces) {
  auto card = MsgBackView::create();
  card->setInitData(56, 300);
  // Nothing to show: neither the element nor its space above.
  card->addSubLabel("", 14, "222222", 0, 10, 0L);
  card->addSubHtmlLabel("", 14, "222222", 10);
  card->addSubImage("", 50, 10);
  card->addFilecountAndRelation(Value(""), Value());
  EXPECT_EQ(card->currentTopPos, 0);
  EXPECT_TRUE(card->subviews().empty());
  // A picture is the text width / 1.8 high whatever height is asked, across the whole card.
  card->addSubImage("http://127.0.0.1:9/p.png", 50, 10);
  EXPECT_FLOAT_EQ(card->currentTopPos, 10 + 280 / 1.8);
  ASSERT_EQ(card->subviews().size(), 1u);
  EXPECT_EQ(card->subviews()[0]->frame(), CGRectMake(0, 10, 300, 280 / 1.8));
  // Pills: a relation alone sits at 15; two values put the second one pill and 10 further.
  const CGFloat pw = (300 - 5 - 30) / 2.0;
  struct Case {
    Value a, b;
    std::vector<CGFloat> xs;
  };
  for (const Case& c : {Case{Value(""), Value("关联 2"), {15}}, Case{Value(3), Value("关联"), {15, std::floor(15 + pw + 10)}}}) {
    card->reset();
    card->addFilecountAndRelation(c.a, c.b);
    EXPECT_EQ(card->currentTopPos, 10 + 24);
    std::vector<CGFloat> xs;
    for (const auto& view : card->subviews()) {
      if (std::dynamic_pointer_cast<UIImageView>(view)) xs.push_back(view->frame().origin.x);
    }
    EXPECT_EQ(xs, c.xs);
  }
  // The footer only with an address: a line and "查看详情".
  card->reset();
  card->addDetail("");
  EXPECT_EQ(card->currentTopPos, 0);
  card->addDetail("http://127.0.0.1:9/oa");
  EXPECT_EQ(card->currentTopPos, 10 + 0.5 + 10 + 21);
}

TEST_F(MessageCard, TheHeaderBandIsDrawnInItsColourUnlessWhite) {
  struct Case {
    std::string color;
    bool band;
  };
  const UIColor white = UIColor::whiteColor();
  for (const Case& c : {Case{"3d9cf0", true}, Case{"ffffff", false}, Case{"FFFFFF", false}, Case{"", false}}) {
    SCOPED_TRACE(c.color);
    auto card = MsgBackView::create();
    card->msg_type = "oa";
    card->app_code = "20002";  // no watermark under the band
    card->setInitData(0, 200);
    card->addSubLabel("x", 14, "222222", 1, 60, 21L);
    card->update(10, c.color, "d6d6d9");
    auto picture = card->snapshotImage(1);
    ASSERT_TRUE(picture);
    const UIColor inBand = picture->colorAtPixel(100, 20);
    if (c.band) {
      EXPECT_EQ(inBand, UIColor_HexRGB::colorFromHexRGB(Value(c.color)));
    } else {
      EXPECT_EQ(inBand, white);
    }
    EXPECT_EQ(picture->colorAtPixel(100, 60), white) << "below the band";
  }
}

// The card sets its outline while it draws: the first picture is outlined, and a card reused for a
// taller message is drawn to its new height, not clipped to the outline of its last draw.
TEST_F(MessageCard, TheFirstPictureIsOutlinedAndAReusedTallerCardByItsNewOutline) {
  auto card = MsgBackView::create();
  card->msg_type = "oa";
  card->app_code = "20002";
  card->setInitData(0, 200);
  card->addSubLabel("x", 14, "222222", 1, 60, 21L);
  card->update(10, "", "d6d6d9");
  const CGFloat height = card->frame().size.height;
  auto first = card->snapshotImage(1);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->colorAtPixel(0, 0).alpha(), 0) << "the rounded corner";
  EXPECT_EQ(first->colorAtPixel(100, 20), UIColor::whiteColor());

  card->reset();
  card->addSubLabel("x", 14, "222222", 1, 60, 21L);
  card->addSubLabel("y", 14, "222222", 1, 60, 21L);
  card->update(10, "", "d6d6d9");
  const CGFloat taller = card->frame().size.height;
  ASSERT_GT(taller, height + 20);
  auto again = card->snapshotImage(1);
  EXPECT_EQ(again->colorAtPixel(100, static_cast<int>(height + 10)), UIColor::whiteColor());
  EXPECT_EQ(again->colorAtPixel(0, static_cast<int>(taller) - 1).alpha(), 0);
}

}  // namespace
