/*
 * Checks where each kind of chat bubble places its parts, by building a bubble with a margin and a
 * sent or received side, setting up one kind of content, giving it a frame and forcing a layout.
 * Positions are compared in the bubble's own coordinates, so it does not matter how deep a part is
 * nested. Images and texts are set before the layout that has to take them into account, and a
 * margin change needs another layout before frames are read again. Text follows the margin, while
 * pictures, emotions and share cards keep fixed insets.
 */
#include <gtest/gtest.h>

#include "app/chatkit/EaseBubbleView.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "tests/support/foundation/AppSandbox.h"

namespace {

// A subview's frame in the bubble's coordinates.
CGRect inBubble(const UIView& view, const EaseBubbleView& bubble) {
  // Starts from the view's bounds, which are in its own coordinates; its frame is relative to its
  // superview and would count that offset twice.
  return view.convertRectToView(view.bounds(), &bubble);
}

// Subview frames are stale until a layout pass has run, so the bubble must have its content set up
// before it comes here.
std::shared_ptr<EaseBubbleView> laidOut(std::shared_ptr<EaseBubbleView> bubble, CGRect frame) {
  bubble->setFrame(frame);
  bubble->layoutIfNeeded();
  return bubble;
}

class EaseBubbleViewTest : public AppSandboxTest {};

TEST_F(EaseBubbleViewTest, TextSitsInsideTheMarginAndMovesWithEachNewMargin) {
  auto bubble = EaseBubbleView::initWithMargin(UIEdgeInsetsMake(8, 15, 8, 10), false);
  bubble->setupTextBubbleView();
  laidOut(bubble, CGRectMake(0, 0, 120, 50));
  // The label takes what the margin leaves: 120 - 15 - 10 = 95 wide and 50 - 8 - 8 = 34 high.
  EXPECT_EQ(inBubble(*bubble->textLabel, *bubble), CGRectMake(15, 8, 95, 34));
  EXPECT_EQ(bubble->backgroundImageView()->frame(), bubble->bounds());

  // Left and right are swapped, so the label shifts from 15 to 10 and keeps its width of 95.
  bubble->updateTextMargin(UIEdgeInsetsMake(8, 10, 8, 15));
  bubble->layoutIfNeeded();
  EXPECT_EQ(inBubble(*bubble->textLabel, *bubble), CGRectMake(10, 8, 95, 34));
  EXPECT_EQ(bubble->margin(), UIEdgeInsetsMake(8, 10, 8, 15));

  bubble->updateTextMargin(UIEdgeInsetsMake(8, 10, 8, 15));
  EXPECT_FALSE(bubble->needsLayout()) << "the same margin again changes nothing";
}

TEST_F(EaseBubbleViewTest, PicturesAndEmotionsKeepTheirFixedInsetsWhateverTheMargin) {
  for (const bool sent : {true, false}) {
    for (const bool emotion : {false, true}) {
      SCOPED_TRACE(std::string(sent ? "sent" : "received") + (emotion ? " emotion" : " picture"));
      auto bubble = EaseBubbleView::initWithMargin(UIEdgeInsetsMake(8, 15, 8, 10), sent);
      emotion ? bubble->setupGifBubbleView() : bubble->setupImageBubbleView();
      laidOut(bubble, CGRectMake(0, 0, 90, 80));
      // Both sides leave 10 points free, on the left when sent and on the right when received: 90
      // - 10 = 80 wide, 80 - 16 = 64 high. The 15 of the margin given above plays no part.
      const CGRect expected = sent ? CGRectMake(10, 8, 80, 64) : CGRectMake(0, 8, 80, 64);
      EXPECT_EQ(inBubble(*bubble->imageView, *bubble), expected);
      emotion ? bubble->updateGifMargin(UIEdgeInsetsMake(20, 30, 20, 30))
              : bubble->updateImageMargin(UIEdgeInsetsMake(20, 30, 20, 30));
      bubble->layoutIfNeeded();
      EXPECT_EQ(inBubble(*bubble->imageView, *bubble), expected) << "the margin moves nothing";
      EXPECT_EQ(bubble->backgroundImageView()->isHidden(), emotion);
      EXPECT_EQ(bubble->imageView->superview().get() == bubble.get(), emotion)
          << "an emotion stands on the bubble itself";
    }
  }
}

TEST_F(EaseBubbleViewTest, AnEmotionBubbleIsNeverWiderThanAHundredPoints) {
  auto bubble = EaseBubbleView::initWithMargin(UIEdgeInsetsZero, true);
  bubble->setupGifBubbleView();
  bubble->imageView->setImage(UIImage::imageWithColor(UIColor::redColor(), {240, 240}));
  // The image is 240 points wide, so the limit of 100 applies. The 60-point image below stays
  // under it and gets its width plus the 10 free points, 70.
  EXPECT_EQ(bubble->fittingWidth(80, 220), 100);
  bubble->imageView->setImage(UIImage::imageWithColor(UIColor::redColor(), {60, 60}));
  EXPECT_EQ(bubble->fittingWidth(80, 220), 70);
}

TEST_F(EaseBubbleViewTest, AReceivedVoiceShowsAnUnplayedDotOutsideItsTopRightCornerASentOneNone) {
  auto received = EaseBubbleView::initWithMargin(UIEdgeInsetsMake(8, 15, 8, 10), false);
  received->setupVoiceBubbleView();
  received->voiceImageView->setImage(UIImage::imageWithColor(UIColor::grayColor(), {20, 20}));
  laidOut(received, CGRectMake(0, 0, 75, 50));
  EXPECT_FALSE(received->isReadView->isHidden());
  // The dot begins 2 points past the right edge, 75 + 2 = 77, so it lies outside the bubble's
  // bounds.
  EXPECT_EQ(inBubble(*received->isReadView, *received), CGRectMake(77, 0, 8, 8));
  EXPECT_EQ(inBubble(*received->voiceImageView, *received), CGRectMake(15, 15, 20, 20));
  // The label starts 10 points after the image, 15 + 20 + 10 = 45, and ends at the right margin,
  // 75 - 10 = 65.
  EXPECT_EQ(inBubble(*received->voiceDurationLabel, *received), CGRectMake(45, 8, 20, 34));

  auto sent = EaseBubbleView::initWithMargin(UIEdgeInsetsMake(8, 10, 8, 15), true);
  sent->setupVoiceBubbleView();
  sent->voiceImageView->setImage(UIImage::imageWithColor(UIColor::grayColor(), {20, 20}));
  laidOut(sent, CGRectMake(0, 0, 75, 50));
  EXPECT_TRUE(sent->isReadView->isHidden());
  // The sent side mirrors the order: the image ends at the right margin, 75 - 15 - 20 = 40, and
  // the label fills 10 to 30, again 10 points away from it.
  EXPECT_EQ(inBubble(*sent->voiceImageView, *sent), CGRectMake(40, 15, 20, 20));
  EXPECT_EQ(inBubble(*sent->voiceDurationLabel, *sent), CGRectMake(10, 8, 20, 34));
  // The duration keeps the label's own alignment on both sides.
  EXPECT_EQ(sent->voiceDurationLabel->textAlignment(), NSTextAlignmentNatural);
  EXPECT_EQ(received->voiceDurationLabel->textAlignment(), NSTextAlignmentNatural);
}

TEST_F(EaseBubbleViewTest, VideoMarkLocationStripAndFileIconFollowTheirProportions) {
  const UIEdgeInsets m = UIEdgeInsetsMake(8, 15, 8, 10);
  auto video = EaseBubbleView::initWithMargin(m, false);
  video->setupVideoBubbleView();
  laidOut(video, CGRectMake(0, 0, 145, 81));
  EXPECT_EQ(inBubble(*video->videoImageView, *video), CGRectMake(15, 8, 120, 65));
  // Centred in the 120 by 65 picture: (120 - 60) / 2 = 30 across and (65 - 60) / 2 = 2.5 down.
  EXPECT_EQ(inBubble(*video->videoTagView, *video), CGRectMake(15 + 30, 8 + 2.5, 60, 60)) << "a centred square";

  auto place = EaseBubbleView::initWithMargin(m, false);
  place->setupLocationBubbleView();
  laidOut(place, CGRectMake(0, 0, 200, 116));
  EXPECT_EQ(inBubble(*place->locationImageView, *place), CGRectMake(15, 8, 175, 100));
  // The inner height is 100, so the strip is 30 high and starts at 8 + 70 = 78.
  EXPECT_EQ(inBubble(*place->locationLabel, *place), CGRectMake(15, 78, 175, 30)) << "the lower 30 %";
  EXPECT_EQ(place->locationLabel->numberOfLines(), 2);

  auto file = EaseBubbleView::initWithMargin(m, true);
  file->setupFileBubbleView();
  file->fileNameLabel->setText("季度报告.pdf");
  file->fileSizeLabel->setText("1.50kB");
  laidOut(file, CGRectMake(0, 0, 180, 56));
  const CGRect icon = inBubble(*file->fileIconView, *file);
  EXPECT_EQ(icon, CGRectMake(15, 8, 40, 40)) << "a square as high as the inner height";
  const CGRect name = inBubble(*file->fileNameLabel, *file);
  const CGRect size = inBubble(*file->fileSizeLabel, *file);
  // The name starts 10 points after the icon, 15 + 40 + 10 = 65. The heights of the two labels are
  // left open; they only have to meet and end at the inner bottom, 56 - 8 = 48.
  EXPECT_EQ(name.origin.x, 65);
  EXPECT_EQ(name.origin.x + name.size.width, 170);
  EXPECT_EQ(size.origin.y, name.origin.y + name.size.height);
  EXPECT_EQ(size.origin.y + size.size.height, 48);
}

TEST_F(EaseBubbleViewTest, AShareCardStopsItsTitleAt80PointsAndKeepsItsIconInTheCorner) {
  for (const bool sent : {true, false}) {
    auto card = EaseBubbleView::initWithMargin(UIEdgeInsetsMake(8, 15, 8, 10), sent);
    card->setupImageTextBubbleView();
    laidOut(card, CGRectMake(0, 0, 250, 200));
    // The side inset depends on the direction and not on the margin: the title is 234 points wide
    // when sent and 218 when received.
    const CGFloat side = sent ? 8 : 16;
    EXPECT_EQ(inBubble(*card->lbl_title, *card), CGRectMake(side, 8, 250 - 2 * side, 80));
    EXPECT_EQ(inBubble(*card->shareIconView, *card), CGRectMake(250 - 13 - 50, 200 - 8 - 50, 50, 50));
    const CGRect desc = inBubble(*card->lbl_desc, *card);
    EXPECT_EQ(desc.origin.x, side);
    // The description ends at 184, 3 points before the icon, which starts at 250 - 13 - 50 = 187.
    EXPECT_EQ(desc.origin.x + desc.size.width, 250 - 66);
    EXPECT_TRUE(card->clipsToBounds());

    card->updateImageTextMargin(UIEdgeInsetsMake(30, 30, 30, 30));
    card->layoutIfNeeded();
    EXPECT_EQ(inBubble(*card->lbl_title, *card), CGRectMake(side, 8, 250 - 2 * side, 80)) << "the margin moves nothing";
  }
}

}  // namespace
