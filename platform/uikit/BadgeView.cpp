/*
 * Sizes and draws a small rounded badge around its text. Changes to the text, font or position go
 * through `resize`, which measures the text, sets the bounds and centre and asks for a redraw;
 * `drawRect` then paints the pill and the text within those bounds.
 */
#include "platform/uikit/BadgeView.h"

#include <algorithm>

#include "platform/uikit/NSAttributes.h"
#include "platform/uikit/NSStringDrawing.h"
#include "platform/uikit/UIBezierPath.h"
#include "platform/uikit/UIGraphics.h"

namespace {
constexpr CGFloat kPadding = 5;
}

void BadgeView::initWithFrame(const CGRect& frame) {
  UIView::initWithFrame(frame);
  setBackgroundColor(UIColor::clearColor());
  // The area outside the rounded ends must let the views behind show through.
  setOpaque(false);
  setUserInteractionEnabled(false);
  setHidden(true);
}

void BadgeView::setBadgeValue(const std::string& value) {
  badgeValue_ = value;
  setHidden(value.empty());
  resize();
}

void BadgeView::setBadgeColor(const UIColor& color) {
  badgeColor_ = color;
  setNeedsDisplay();
}

void BadgeView::setTextColor(const UIColor& color) {
  textColor_ = color;
  setNeedsDisplay();
}

void BadgeView::setFont(const UIFont& font) {
  font_ = font;
  resize();
}

// Ignores the offered size. The height is the lower limit for the width, so short text gives a
// circle: text of 7 x 14.3 gives 19 x 19, and text of 20 x 14.3 gives 30 x 19.
CGSize BadgeView::sizeThatFits(const CGSize&) const {
  NSAttributeDictionary attributes;
  attributes.font = font_;
  const CGSize text = NSStringDrawing::sizeWithAttributes(badgeValue_, attributes);
  const CGFloat height = std::ceil(text.height + 4);
  return {std::max(height, std::ceil(text.width + 2 * kPadding)), height};
}

void BadgeView::setBadgePositionAdjustment(const CGPoint& adjustment) {
  adjustment_ = adjustment;
  resize();
}

void BadgeView::didMoveToSuperview() {
  UIView::didMoveToSuperview();
  // An adjustment set before the badge had a superview could not be applied, as it needs the
  // superview's width.
  if (adjustment_) resize();
}

void BadgeView::resize() {
  CGPoint c = center();
  // In a superview 100 wide, an adjustment of (-4, 6) puts the centre at (96, 6).
  if (adjustment_ && superview()) c = CGPointMake(superview()->bounds().size.width + adjustment_->x, adjustment_->y);
  const CGSize size = sizeThatFits(CGSizeZero);
  setBounds(CGRectMake(0, 0, size.width, size.height));
  setCenter(c);
  setNeedsDisplay();
}

void BadgeView::drawRect(const CGRect&) {
  const CGRect b = bounds();
  CGContextSetFillColorWithColor(UIGraphicsGetCurrentContext(), badgeColor_);
  UIBezierPath::bezierPathWithRoundedRect(b, b.size.height / 2).fill();
  NSAttributeDictionary attributes;
  attributes.font = font_;
  attributes.foregroundColor = textColor_;
  const CGSize text = NSStringDrawing::sizeWithAttributes(badgeValue_, attributes);
  NSStringDrawing::drawAtPoint(
      badgeValue_, {(b.size.width - text.width) / 2, (b.size.height - text.height) / 2}, attributes);
}
