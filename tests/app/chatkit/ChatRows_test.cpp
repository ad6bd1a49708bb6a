/*
 * Checks single chat rows outside any table: the time row, the tip row and the big emotion row.
 * Each test creates a cell directly, sets what a table would otherwise set, and reads back frames,
 * fonts, colours and pictures. As no window is involved, the tests that depend on appearance
 * values or layout call applyTo and layoutIfNeeded themselves. Appearance settings are shared by
 * the whole process, so the fixture clears them around each test.
 */
#include <gtest/gtest.h>

#include "app/chatkit/EaseBubbleView.h"
#include "app/chatkit/EaseCustomMessageCell.h"
#include "app/chatkit/EaseMessageTimeCell.h"
#include "app/chatkit/EaseMessageTipCell.h"
#include "platform/services/UIImageView_WebCache.h"
#include "platform/uikit/UIAppearance.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScreen.h"
#include "tests/app/chatkit/ChatKitFixtures.h"
#include "tests/support/foundation/AppSandbox.h"

namespace {

using namespace chatkit_fixtures;

class ChatRowsTest : public AppSandboxTest {
 protected:
  // Cleared before as well as after, so that a look left behind by another suite cannot change the
  // defaults checked here.
  void SetUp() override { UIAppearance::reset(); }
  void TearDown() override { UIAppearance::reset(); }
};

TEST_F(ChatRowsTest, ATimeRowCentresItsTextFivePointsFromEveryEdge) {
  auto cell = EaseMessageTimeCell::create(UITableViewCellStyleDefault, EaseMessageTimeCell::cellIdentifier());
  UIAppearance::applyTo(*cell);
  cell->setTitle("昨天 09:30");
  cell->setFrame(CGRectMake(0, 0, 320, 40));
  // Frames are not final until layout has run. In a 320x40 row, 5 points off each edge leave
  // 310x30.
  cell->layoutIfNeeded();
  const auto& label = *cell->titleLabel();
  // Converted to the content view's coordinates, so the check holds even if the label sits inside
  // another view.
  EXPECT_EQ(label.convertRectToView(label.bounds(), cell->contentView().get()), CGRectMake(5, 5, 310, 30));
  EXPECT_EQ(label.text(), "昨天 09:30");
  EXPECT_EQ(label.textAlignment(), NSTextAlignmentCenter);
  EXPECT_EQ(label.font(), UIFont::systemFontOfSize(12));
  EXPECT_EQ(label.textColor(), UIColor::grayColor());
  EXPECT_EQ(EaseMessageTimeCell::cellIdentifier(), "MessageTimeCell");

  // The label is the same object as above and no layout runs in between, so the setter itself must
  // pass the font on.
  cell->setTitleLabelFont(UIFont::systemFontOfSize(16));
  EXPECT_EQ(label.font(), UIFont::systemFontOfSize(16)) << "at once, on this cell";
}

TEST_F(ChatRowsTest, AFreshTipRowHasAScreenWideLabelAndAnEmptyPlate) {
  // The screen is 414 wide just while the cell is created and 375 when it is checked. A label
  // still 414 wide proves that the width is read at creation and does not follow the screen, so
  // whoever fills the row has to set the frames.
  UIScreen::mainScreen().setModel(UIScreenModel::Phone414x736);
  auto cell = EaseMessageTipCell::create(UITableViewCellStyleDefault, EaseMessageTipCell::cellIdentifier());
  UIScreen::mainScreen().setModel(UIScreenModel::Phone375x667);
  EXPECT_EQ(cell->lblTips()->frame(), CGRectMake(0, 0, 414, 20));
  EXPECT_EQ(cell->vBg()->frame().size, CGSizeMake(0, 0));
  EXPECT_EQ(cell->lblTips()->numberOfLines(), 0);
  EXPECT_EQ(cell->lblTips()->textColor(), UIColor::whiteColor());
  EXPECT_DOUBLE_EQ(cell->vBg()->alpha(), 0.6);
  const auto& subviews = cell->contentView()->subviews();
  ASSERT_EQ(subviews.size(), 2u);
  EXPECT_EQ(subviews[0], cell->vBg());
  EXPECT_EQ(subviews[1], cell->lblTips()) << "the label above the plate, not inside it";
}

TEST_F(ChatRowsTest, EmotionRowsAreAHundredHighAndShowTheirPictureWithoutLoadingIt) {
  for (const bool sent : {true, false}) {
    auto m = model(text("[动画表情]"), sent, IMMessage::Chat, Value{{"em_is_big_expression", true}});
    m->image = UIImage::imageWithColor(UIColor::orangeColor(), {120, 120});
    // The address is filled in on purpose: without it, the check below that no load was started
    // would prove nothing.
    m->fileURLPath = "http://127.0.0.1:9/emotion.gif";
    m->failImageName = "imageDownloadFail";
    EXPECT_EQ(EaseCustomMessageCell::cellIdentifierWithModel(*m), sent ? "EaseMessageCellSendGif" : "EaseMessageCellRecvGif");
    EXPECT_EQ(EaseCustomMessageCell::cellHeightWithModel(*m), 100);

    auto cell = EaseCustomMessageCell::create(UITableViewCellStyleDefault,
                                              EaseCustomMessageCell::cellIdentifierWithModel(*m), m);
    UIAppearance::applyTo(*cell);
    cell->setModel(m);
    cell->setFrame(CGRectMake(0, 0, 375, 100));
    cell->layoutIfNeeded();
    auto& bubble = *cell->bubbleView();
    EXPECT_EQ(bubble.kind(), EaseBubbleView::Kind::Gif);
    EXPECT_EQ(bubble.imageView->image(), m->image);
    EXPECT_EQ(UIImageView_WebCache::imageURL(*bubble.imageView), "") << "a picture at hand is never loaded";
    // The picture is 120 points wide, so the width of 100 comes from the row and not from the
    // image.
    EXPECT_EQ(bubble.frame().size.width, 100);
    EXPECT_TRUE(bubble.backgroundImageView()->isHidden());
  }
}

TEST_F(ChatRowsTest, AnEmotionRowBeforeItsModelShowsThePlaceholder) {
  auto m = model(text("[动画表情]"), false);
  // setModel is not called, and the model carries no emotion ext. The gif identifier and creation
  // alone must give the bubble its placeholder.
  auto cell = EaseCustomMessageCell::create(UITableViewCellStyleDefault, "EaseMessageCellRecvGif", m);
  EXPECT_EQ(cell->bubbleView()->imageView->image(), UIImage::imageNamed("imageDownloadFail"));
}

}  // namespace
