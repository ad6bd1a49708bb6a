/*
 * Builds the content of a chat bubble for one kind of message, measures its width and lays it out.
 * A setup method creates the subviews and records the kind, on which fittingWidth and
 * layoutSubviews then switch; the views of a kind exist only after its setup. The owner asks for a
 * width, sets the frame, and the layout divides the bounds. Measuring and layout use the same
 * margins and icon sizes, so both must change together.
 */
#include "app/chatkit/EaseBubbleView.h"

#include <algorithm>
#include <cmath>

#include "platform/uikit/CALayer.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"

namespace {

// A finite height beyond any message text, so that only the width limits the measurement.
constexpr CGFloat kUnlimited = 1e7;

// Rounded up, because a frame a fraction too narrow would wrap or cut the text. A negative width
// counts as 0.
CGFloat textWidth(const UILabel& label, CGFloat width) {
  return std::ceil(label.sizeThatFits(CGSizeMake(std::max<CGFloat>(width, 0), kUnlimited)).width);
}

CGFloat textHeight(const UILabel& label, CGFloat width) {
  return std::ceil(label.sizeThatFits(CGSizeMake(std::max<CGFloat>(width, 0), kUnlimited)).height);
}

// Edges that cross give an empty rectangle instead of a negative size: left 40 and right 30 become
// a width of 0 at 40.
CGRect rectFromEdges(CGFloat left, CGFloat top, CGFloat right, CGFloat bottom) {
  return CGRectMake(left, top, std::max<CGFloat>(right - left, 0), std::max<CGFloat>(bottom - top, 0));
}

}  // namespace

// Made on first use and inserted at index 0, so it lies behind subviews that were added before it.
const std::shared_ptr<UIImageView>& EaseBubbleView::backgroundImageView() {
  if (!backgroundImageView_) {
    backgroundImageView_ = UIImageView::create(bounds());
    backgroundImageView_->setBackgroundColor(UIColor::clearColor());
    insertSubview(backgroundImageView_, 0);
  }
  return backgroundImageView_;
}

std::shared_ptr<UILabel> EaseBubbleView::addLabel(UIView& parent) {
  auto label = UILabel::create();
  label->setBackgroundColor(UIColor::clearColor());
  parent.addSubview(label);
  return label;
}

std::shared_ptr<UIImageView> EaseBubbleView::addImageView(UIView& parent) {
  auto view = UIImageView::create();
  view->setBackgroundColor(UIColor::clearColor());
  parent.addSubview(view);
  return view;
}

void EaseBubbleView::setupTextBubbleView() {
  kind_ = Kind::Text;
  textLabel = addLabel(*backgroundImageView());
  // Zero means any number of lines.
  textLabel->setNumberOfLines(0);
  setNeedsLayout();
}

void EaseBubbleView::setupImageTextBubbleView() {
  kind_ = Kind::ImageText;
  auto& bg = *backgroundImageView();
  shareIconView = addImageView(bg);
  shareIconView->setContentMode(UIViewContentModeScaleToFill);
  lbl_title = addLabel(bg);
  // Set in the font its height is measured in, so a title of the measured height is never cut.
  lbl_title->setFont(UIFont::systemFontOfSize(14));
  lbl_desc = addLabel(bg);
  lbl_desc->setTextColor(UIColor::lightGrayColor());
  lbl_desc->setFont(UIFont::systemFontOfSize(14));
  for (auto* label : {lbl_title.get(), lbl_desc.get()}) {
    label->setTextAlignment(NSTextAlignmentLeft);
    label->setNumberOfLines(0);
  }
  setClipsToBounds(true);
  setNeedsLayout();
}

void EaseBubbleView::setupImageBubbleView() {
  kind_ = Kind::Image;
  imageView = addImageView(*backgroundImageView());
  setNeedsLayout();
}

void EaseBubbleView::setupGifBubbleView() {
  kind_ = Kind::Gif;
  // The picture goes on the bubble itself, since the background is hidden next and would take its
  // subviews with it.
  imageView = addImageView(*this);
  backgroundImageView()->setHidden(true);
  setNeedsLayout();
}

void EaseBubbleView::setupVideoBubbleView() {
  kind_ = Kind::Video;
  videoImageView = addImageView(*backgroundImageView());
  // A still of another shape is cut, not stretched.
  videoImageView->setContentMode(UIViewContentModeScaleAspectFill);
  videoImageView->setClipsToBounds(true);
  // Being a subview of the still, the tag is positioned in the still's coordinates.
  videoTagView = addImageView(*videoImageView);
  setNeedsLayout();
}

void EaseBubbleView::setupLocationBubbleView() {
  kind_ = Kind::Location;
  locationImageView = addImageView(*backgroundImageView());
  locationImageView->setClipsToBounds(true);
  // The caption lies inside the map picture, so its frame counts from the picture's corner and is
  // clipped with it.
  locationLabel = addLabel(*locationImageView);
  locationLabel->setNumberOfLines(2);
  locationLabel->setBackgroundColor(UIColor::colorWithWhite(0.3, 0.8));
  setNeedsLayout();
}

void EaseBubbleView::setupVoiceBubbleView() {
  kind_ = Kind::Voice;
  auto& bg = *backgroundImageView();
  voiceImageView = addImageView(bg);
  // One pass of the frames takes a second; the repeat count of 0 runs it until it is stopped.
  voiceImageView->setAnimationDuration(1.0);
  voiceImageView->setAnimationRepeatCount(0);
  voiceDurationLabel = addLabel(bg);
  // The dot is laid out beyond the bubble's right edge, so neither the bubble nor its background
  // may clip to bounds for this kind.
  isReadView = addImageView(bg);
  isReadView->setBackgroundColor(UIColor::redColor());
  // Half the side of 8 that layoutVoice gives the view, which makes it a circle.
  isReadView->layer().setCornerRadius(4);
  isReadView->setClipsToBounds(true);
  if (isSender_) isReadView->setHidden(true);
  setNeedsLayout();
}

void EaseBubbleView::setupFileBubbleView() {
  kind_ = Kind::File;
  auto& bg = *backgroundImageView();
  fileIconView = addImageView(bg);
  fileIconView->setContentMode(UIViewContentModeScaleAspectFit);
  fileNameLabel = addLabel(bg);
  // One line that keeps the name's start and its extension.
  fileNameLabel->setLineBreakMode(NSLineBreakByTruncatingMiddle);
  fileSizeLabel = addLabel(bg);
  setNeedsLayout();
}

void EaseBubbleView::updateMargin(const UIEdgeInsets& margin) {
  // Equal margins return early and spare a layout pass.
  if (margin == margin_) return;
  margin_ = margin;
  setNeedsLayout();
}

// Pictures and gifs use these insets instead of the bubble's margins. A bubble of 100 by 66 holds
// a picture of 90 by 50, starting at 10 when sent and at 0 when received.
UIEdgeInsets EaseBubbleView::imageInsets(bool isSender) {
  return isSender ? UIEdgeInsetsMake(8, 10, 8, 0) : UIEdgeInsetsMake(8, 0, 8, 10);
}

// Kinds without a case of their own take the whole maximum, and no result exceeds it.
CGFloat EaseBubbleView::fittingWidth(CGFloat height, CGFloat maxWidth) const {
  const CGFloat sides = margin_.left + margin_.right;
  CGFloat width = maxWidth;
  switch (kind_) {
    case Kind::Text:
      width = textWidth(*textLabel, maxWidth - sides) + sides;
      break;
    case Kind::Gif: {
      const auto picture = imageView->image();
      const UIEdgeInsets insets = imageInsets(isSender_);
      // A gif 50 wide gives 60 with its insets. Until the picture is there, the bubble takes the
      // gif maximum.
      width = std::min(kGifMaxWidth, (picture ? picture->size().width : kGifMaxWidth) + insets.left + insets.right);
      break;
    }
    case Kind::Location: {
      const auto picture = locationImageView->image();
      // Without a picture this exceeds the maximum by the margins, and the final limit cuts it
      // back.
      width = (picture ? picture->size().width : maxWidth) + sides;
      break;
    }
    case Kind::File: {
      // The icon is a square filling the height between the margins, which is why the width
      // depends on the height. With a height of 60, margins of 8 and a maximum of 200, the icon is
      // 44 and the texts get 140 less the padding.
      const CGFloat icon = std::max<CGFloat>(height - margin_.top - margin_.bottom, 0);
      const CGFloat room = maxWidth - sides - icon - kPadding;
      const CGFloat text = std::max(textWidth(*fileNameLabel, room), textWidth(*fileSizeLabel, room));
      width = sides + icon + kPadding + text;
      break;
    }
    default:
      break;
  }
  return std::min(width, maxWidth);
}

void EaseBubbleView::layoutSubviews() {
  const CGRect b = bounds();
  // The background covers the whole bounds, so its subviews can be placed in the bubble's own
  // coordinates. The member is tested directly, as the accessor would create the view.
  if (backgroundImageView_) backgroundImageView_->setFrame(b);
  const CGRect inner = UIEdgeInsetsInsetRect(b, margin_);
  switch (kind_) {
    case Kind::Text:
      textLabel->setFrame(inner);
      break;
    case Kind::ImageText:
      layoutImageText(b);
      break;
    case Kind::Image:
    case Kind::Gif:
      imageView->setFrame(UIEdgeInsetsInsetRect(b, imageInsets(isSender_)));
      break;
    case Kind::Video: {
      videoImageView->setFrame(inner);
      // The tag is a square half as wide as the still, centred: in a still of 200 by 120 it is 100
      // wide and starts at 50, 10.
      const CGFloat side = inner.size.width * 0.5;
      videoTagView->setFrame(
          CGRectMake((inner.size.width - side) / 2, (inner.size.height - side) / 2, side, side));
      break;
    }
    case Kind::Location: {
      locationImageView->setFrame(inner);
      // The caption covers the lowest 30 percent: in a picture 100 high it starts at 70.
      const CGFloat strip = inner.size.height * 0.3;
      locationLabel->setFrame(CGRectMake(0, inner.size.height - strip, inner.size.width, strip));
      break;
    }
    case Kind::Voice:
      layoutVoice(b);
      break;
    case Kind::File:
      layoutFile(b);
      break;
    case Kind::None:
      break;
  }
}

// Share cards use fixed distances instead of the margins, with a wider side on received ones.
void EaseBubbleView::layoutImageText(const CGRect& b) {
  const CGFloat side = isSender_ ? 8 : 16;
  const CGFloat w = b.size.width, h = b.size.height;
  // Icon and description hang 8 points above the bottom; the title takes what is left above them.
  const CGFloat titleHeight = std::clamp<CGFloat>(h - 8 - 8 - kShareIconSide - 8, 0, kShareTitleMaxHeight);
  lbl_title->setFrame(CGRectMake(side, 8, std::max<CGFloat>(w - 2 * side, 0), titleHeight));
  // While the title height is not clamped, this is exactly the icon's top, so description and icon
  // start level. Once the title reaches its maximum, the description starts higher and gains the
  // spare room.
  const CGFloat below = 8 + titleHeight + 8;
  shareIconView->setFrame(CGRectMake(w - 13 - kShareIconSide, h - 8 - kShareIconSide, kShareIconSide, kShareIconSide));
  lbl_desc->setFrame(rectFromEdges(side, below, w - 66, h - 8));
}

// The speaker sits at the right in sent bubbles and at the left in received ones, and the duration
// fills the rest. In a sent bubble 75 wide with a right margin of 10, the speaker starts at 45.
void EaseBubbleView::layoutVoice(const CGRect& b) {
  const UIEdgeInsets& m = margin_;
  const auto picture = voiceImageView->image();
  // Without a picture the speaker has no height and shows nothing, but keeps its width so the
  // duration doesn't shift.
  const CGFloat speakerHeight = picture ? picture->size().height : 0;
  const CGFloat speakerWidth = 20;
  const CGFloat top = (b.size.height - speakerHeight) / 2;
  if (isSender_) {
    const CGFloat speakerLeft = b.size.width - m.right - speakerWidth;
    voiceImageView->setFrame(CGRectMake(speakerLeft, top, speakerWidth, speakerHeight));
    voiceDurationLabel->setFrame(rectFromEdges(m.left, m.top, speakerLeft - kPadding, b.size.height - m.bottom));
  } else {
    voiceImageView->setFrame(CGRectMake(m.left, top, speakerWidth, speakerHeight));
    voiceDurationLabel->setFrame(
        rectFromEdges(m.left + speakerWidth + kPadding, m.top, b.size.width - m.right, b.size.height - m.bottom));
    // Just outside the bubble's top right corner.
    isReadView->setFrame(CGRectMake(b.size.width + 2, 0, 8, 8));
  }
}

void EaseBubbleView::layoutFile(const CGRect& b) {
  const UIEdgeInsets& m = margin_;
  // Has to match the icon size in fittingWidth, or the texts get less room than was measured for
  // them.
  const CGFloat icon = std::max<CGFloat>(b.size.height - m.top - m.bottom, 0);
  fileIconView->setFrame(CGRectMake(m.left, m.top, icon, icon));
  const CGFloat left = m.left + icon + kPadding;
  const CGFloat right = b.size.width - m.right;
  const CGFloat nameHeight = textHeight(*fileNameLabel, right - left);
  const CGFloat bottom = b.size.height - m.bottom;
  // The name takes its measured height, limited to the lower margin, and the size gets what
  // remains. In a bubble 60 high with margins of 8, a name 17 high spans 8 to 25 and the size 25
  // to 52.
  fileNameLabel->setFrame(rectFromEdges(left, m.top, right, std::min(m.top + nameHeight, bottom)));
  fileSizeLabel->setFrame(rectFromEdges(left, fileNameLabel->frame().origin.y + fileNameLabel->frame().size.height,
                                        right, bottom));
}
