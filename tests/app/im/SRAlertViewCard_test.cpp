/*
 * Checks what the card shows and where each part stands, mostly on the 375 x 667 screen. Each test
 * puts a share into ImManager, builds the dialog from it, and finds the parts by type and
 * position. Most call SRAlertView::create directly, since the layout is complete without a window;
 * those that need the dialog shown use open(). The expected numbers are absolute points, so a
 * change of margin or row height in the dialog shows up in several tables at once.
 */
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/PlaceholderTextView.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIImageView.h"
#include "tests/app/im/ShareDialogFixture.h"

namespace {

using ShareDialogCardTest = ShareDialogTest;

// The page's person wins only when id and name are both non-empty; otherwise the picked contact's
// name is used, and failing that an empty string. With id "u7" and an empty name the card shows
// 张三, not a blank.
TEST_F(ShareDialogCardTest, ReceiverIsTheWebPagesNamedPersonOnlyWithBothIdAndName) {
  struct Case {
    const char* what;
    // Travels inside the share dictionary, while the picked contact has a slot of its own in
    // ImManager.
    Value talkTo;
    Value contact;
    std::string name;
  } cases[] = {
      {"named by the page", {{"imUserId", "u7"}, {"name", "王五"}}, {{"name", "张三"}}, "王五"},
      {"page's id empty", {{"imUserId", ""}, {"name", "王五"}}, {{"name", "张三"}}, "张三"},
      {"page's name empty", {{"imUserId", "u7"}, {"name", ""}}, {{"name", "张三"}}, "张三"},
      {"talkTo not a dictionary", "王五", {{"name", "张三"}}, "张三"},
      {"numeric id counts as text", {{"imUserId", 7}, {"name", "王五"}}, Value(), "王五"},
      {"neither", Value(), Value(), ""},
      {"picked name not text", Value(), {{"name", Value::array()}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImManager& im = ImManager::sharedInstance();
    im.setCfnShareType(1);
    // Written out here because shareLink() has no talkTo and always picks 张三.
    im.setDic_share(Value{{"mode", "share"}, {"topic", linkTopic()}, {"talkTo", c.talkTo}});
    im.setDic_contact(c.contact);
    auto dialog = SRAlertView::create("", "", "", "", 0, {});

    EXPECT_EQ(dialog->contactName(), c.name);
    // The label is found by its exact origin, so moving it makes this lookup return null.
    auto label = cardViewAt<UILabel>(*dialog, {72, 15});
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), c.name);
    EXPECT_EQ(label->frame().size, CGSizeMake(375 - 130, 25));
    ASSERT_TRUE(dialog->textView());
    // The hint repeats the resolved name; with no name it reads 给留言.
    EXPECT_EQ(dialog->textView()->placeholder(), "给" + c.name + "留言");
  }
}

TEST_F(ShareDialogCardTest, PendingShareIsReadOnceWhileTheCardIsBuilt) {
  shareLink(1, linkTopic());
  auto dialog = open();
  ImManager::sharedInstance().setDic_contact(Value{{"name", "李四"}});
  // Kind 3 would give a 50-point card without a message field, so an unchanged name and height
  // show that the dialog does not go back to the manager after it is built.
  ImManager::sharedInstance().setCfnShareType(3);
  EXPECT_EQ(dialog->contactName(), "张三");
  EXPECT_EQ(dialog->alertView_ht(), 212);
  EXPECT_EQ(driver.findByText("张三", {dialog.get()}), cardViewAt<UILabel>(*dialog, {72, 15}));
  EXPECT_TRUE(driver.findByText("发送给", {dialog.get()}));
}

// Kind 0 joins "[title] " with the description, or with the address when the description is empty;
// kind 1 shows the title alone. An empty title empties the whole line even if there is a
// description, while a topic holding only a title keeps the trailing space: "[周报] ".
TEST_F(ShareDialogCardTest, LinkCardTextByKindAndTitle) {
  struct Case {
    const char* what;
    int type;
    Value topic;
    std::string text;
  } cases[] = {
      {"page share, no description: the address", 0, linkTopic("周报", "", "http://a.test/r"),
       "[周报] http://a.test/r"},
      {"page share with description", 0, linkTopic("周报", "本周", "http://a.test/r"), "[周报] 本周"},
      {"share sheet: the title alone", 1, linkTopic("周报", "", "http://a.test/r"), "周报"},
      {"page share without title", 0, linkTopic("", "本周", "http://a.test/r"), ""},
      {"missing values read as empty", 0, Value{{"title", "周报"}}, "[周报] "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    shareLink(c.type, c.topic);
    auto dialog = SRAlertView::create("", "", "", "", 0, {});
    auto label = cardViewAt<UILabel>(*dialog, {15, 52});
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), c.text);
    EXPECT_EQ(label->frame().size, CGSizeMake(375 - 125, 40));
    // Zero means no limit on lines, so long text wraps within the 40 points.
    EXPECT_EQ(label->numberOfLines(), 0);
    ASSERT_TRUE(dialog->iconView());
    // The icon starts at 280 and ends at 320, 15 points short of the 335-point card's edge. The
    // text ends at 15 + 250 = 265, which leaves the same gap before the icon.
    EXPECT_EQ(dialog->iconView()->frame(), CGRectMake(375 - 95, 52, 40, 40));
  }
}

// A picture share that loses its picture shrinks by exactly the preview's 142 points: 328 to 186
// in height, 217 to 75 for the field. When there is nothing to show, only the 50-point button row
// remains.
TEST_F(ShareDialogCardTest, CardHeightsAndWhereTheMessageFieldStands) {
  auto picture = UIImage::imageWithColor(UIColor::redColor(), {100, 50});
  struct Case {
    const char* what;
    int type;
    Value topic;
    std::shared_ptr<UIImage> picture;
    CGFloat height;
    std::optional<CGFloat> fieldY;  // none: no message field
  } cases[] = {
      {"link card", 1, linkTopic(), nullptr, 212, 107},
      {"page's link card with picture", 0, linkTopic(), picture, 385, 279},
      {"picture", 2, Value(), picture, 328, 217},
      {"picture share without picture", 2, Value(), nullptr, 186, 75},
      {"link kind without topic", 0, Value(), picture, 50, std::nullopt},
      {"link kind with a text topic", 1, "周报", nullptr, 50, std::nullopt},
      {"unknown kind", 3, linkTopic(), picture, 50, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.type == 2) {
      sharePicture(c.picture);
    } else {
      shareLink(c.type, c.topic, c.picture);
    }
    auto dialog = SRAlertView::create("", "", "", "", 0, {});
    EXPECT_EQ(dialog->frame(), CGRectMake(0, 0, 375, 667));
    EXPECT_EQ(dialog->alertView_ht(), c.height);
    // 20 points are left free on each side, 375 - 40 = 335, and the card is centred vertically
    // although it was never put on a window.
    EXPECT_EQ(dialog->alertView()->frame(), CGRectMake(20, (667 - c.height) / 2, 335, c.height));
    ASSERT_EQ(static_cast<bool>(dialog->textView()), c.fieldY.has_value());
    if (c.fieldY) {
      EXPECT_EQ(dialog->textView()->frame(), CGRectMake(15, *c.fieldY, 305, 35));
      EXPECT_EQ(dialog->textView()->layer().borderWidth(), 1);
    }
    // The button row closes every card.
    EXPECT_EQ(dialog->leftBtn()->frame().origin.y, c.height - 50);
  }
}

// The height is fixed and the width follows the picture's proportions: 100 x 50 grows by 142 / 50
// = 2.84 to 284 x 142 and starts at (335 - 284) / 2 = 25.5. A 1000 x 100 picture becomes 1420 wide
// and starts at (335 - 1420) / 2 = -542.5, so it overhangs both sides equally.
TEST_F(ShareDialogCardTest, PicturePreviewIs142HighAndCentredEvenWhenWiderThanTheCard) {
  EXPECT_EQ(SRAlertView::getCompressImageSize(nullptr), CGSizeZero);
  struct Case {
    CGSize picture;
    int type;
    CGRect preview;
  } cases[] = {
      {{100, 50}, 2, {{25.5, 60}, {284, 142}}},
      {{100, 50}, 0, {{25.5, 122}, {284, 142}}},
      {{50, 100}, 2, {{132, 60}, {71, 142}}},
      {{1000, 100}, 2, {{-542.5, 60}, {1420, 142}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.preview.size.width);
    auto picture = UIImage::imageWithColor(UIColor::blueColor(), c.picture);
    if (c.type == 2) {
      sharePicture(picture);
    } else {
      shareLink(c.type, linkTopic(), picture);
    }
    auto dialog = SRAlertView::create("", "", "", "", 0, {});
    std::shared_ptr<UIImageView> preview;
    for (auto& view : dialog->alertView()->subviews()) {
      auto imageView = std::dynamic_pointer_cast<UIImageView>(view);
      // Matched by the image itself, because a link card holds a second image view, the icon.
      if (imageView && imageView->image() == picture) preview = imageView;
    }
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->frame(), c.preview);
    // The separator above it spans the inner width.
    const std::vector<CGRect> lines = separators(*dialog);
    // The gap differs by kind: 60 - 10 = 50 on a picture card, 122 - 15 = 107 on a link card.
    const CGFloat lineY = c.preview.origin.y - (c.type == 2 ? 10 : 15);
    EXPECT_NE(std::find(lines.begin(), lines.end(), CGRectMake(15, lineY, 305, 1)), lines.end());
  }
}

// The titles passed in decide only whether a button exists; their text is ignored, so "Cancel"
// still shows 取消. An empty string counts as present, a missing value does not.
TEST_F(ShareDialogCardTest, ButtonTextsAreFixedAndANilTitleLeavesTheOtherFullWidth) {
  shareLink(1, linkTopic());
  struct Case {
    std::optional<std::string> left, right;
    std::optional<CGRect> leftFrame, rightFrame;
  } cases[] = {
      {"", "", CGRectMake(0, 162, 167.5, 50), CGRectMake(167.5, 162, 167.5, 50)},
      {"Cancel", "OK", CGRectMake(0, 162, 167.5, 50), CGRectMake(167.5, 162, 167.5, 50)},
      {std::nullopt, "", std::nullopt, CGRectMake(0, 162, 335, 50)},
      {"", std::nullopt, CGRectMake(0, 162, 335, 50), std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  const UIColor blue = UIColor_HexRGB::colorFromHexRGB(Value("239aff"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.left.value_or("nil") + " / " + c.right.value_or("nil"));
    auto dialog = SRAlertView::create("", "", c.left, c.right, 0, {});
    // Has to stop the test on a mismatch, since the frames are dereferenced below for each button
    // that exists.
    ASSERT_EQ(static_cast<bool>(dialog->leftBtn()), c.leftFrame.has_value());
    ASSERT_EQ(static_cast<bool>(dialog->rightBtn()), c.rightFrame.has_value());
    if (auto left = dialog->leftBtn()) {
      EXPECT_EQ(left->frame(), *c.leftFrame);
      EXPECT_EQ(left->tag(), 0);
      EXPECT_EQ(left->titleForState(UIControlStateNormal), "取消");
      EXPECT_EQ(left->titleColorForState(UIControlStateNormal), UIColor::blackColor());
      EXPECT_EQ(left->titleLabel()->font().pointSize(), 16);
      ASSERT_TRUE(left->backgroundImageForState(UIControlStateHighlighted));
    }
    if (auto right = dialog->rightBtn()) {
      EXPECT_EQ(right->frame(), *c.rightFrame);
      EXPECT_EQ(right->tag(), 1);
      EXPECT_EQ(right->titleForState(UIControlStateNormal), "发送");
      EXPECT_EQ(right->titleColorForState(UIControlStateNormal), blue);
      EXPECT_EQ(right->titleLabel()->font().pointSize(), 16);
    }
    const std::vector<CGRect> lines = separators(*dialog);
    // The line above the button row is expected even when there are no buttons; the vertical one
    // at 335 / 2 = 167.5 only between two.
    EXPECT_NE(std::find(lines.begin(), lines.end(), CGRectMake(0, 162, 335, 1)), lines.end());
    const bool vertical = std::find(lines.begin(), lines.end(), CGRectMake(167.5, 162, 1, 50)) != lines.end();
    EXPECT_EQ(vertical, c.leftFrame && c.rightFrame);
  }
}

TEST_F(ShareDialogCardTest, SizesFollowTheScreenWidth) {
  // Set before the dialog is built, since the sizes are worked out then. The card is 414 - 40 =
  // 374 wide, the field 374 - 30 = 344 and each button 187; the font grows with the screen to
  // about 17.66.
  UIScreen::mainScreen().setModel(UIScreenModel::Phone414x736);
  sharePicture(UIImage::imageWithColor(UIColor::blueColor(), {100, 50}));
  auto dialog = SRAlertView::create("", "", "", "", 0, {});
  EXPECT_EQ(dialog->frame(), CGRectMake(0, 0, 414, 736));
  EXPECT_EQ(dialog->alertView()->frame(), CGRectMake(20, (736 - 328) / 2.0, 374, 328));
  EXPECT_EQ(dialog->textView()->frame(), CGRectMake(15, 217, 344, 35));
  EXPECT_DOUBLE_EQ(dialog->rightBtn()->titleLabel()->font().pointSize(), 414 * 16 / 375.0);
  EXPECT_EQ(dialog->rightBtn()->frame(), CGRectMake(187, 278, 187, 50));
}

TEST_F(ShareDialogCardTest, EveryEntranceEndsWithTheCardCentredOverTheShownCover) {
  // 9 and -1 lie outside the run from 0 to 5; they must end in the same place and still be
  // reported back unchanged.
  for (long style : {0L, 1L, 2L, 3L, 4L, 5L, 9L, -1L}) {
    SCOPED_TRACE(style);
    shareLink(1, linkTopic());
    auto dialog = open("", "", style);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->animationStyle(), style);
    EXPECT_EQ(dialog->alertView()->center(), CGPointMake(187.5, 333.5));
    EXPECT_EQ(dialog->alertView()->frame(), CGRectMake(20, 227.5, 335, 212));
    EXPECT_EQ(dialog->coverView()->alpha(), 1);
    EXPECT_EQ(dialog->coverView()->frame(), CGRectMake(0, 0, 375, 667));
    // dialogOnWindow() returns the first dialog it meets, so one left behind would be checked
    // again in the next round.
    dialog->removeFromSuperview();
  }
}

}  // namespace
