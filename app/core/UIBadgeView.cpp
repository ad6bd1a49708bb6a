/*
 * Paints a small count badge in layers and tells its owner how wide it came out. Changing the text
 * or the shadow flag stores the value and asks for a redraw; the text is measured in drawRect, so
 * width() is current only after a drawing. The layers go down in order: an optional shadow, the
 * body with its white outline, the text, then a gloss over the upper half. The body colour is
 * worked out at drawing time from the state of the row.
 */
#include "app/core/UIBadgeView.h"

#include "platform/uikit/CGContext.h"
#include "platform/uikit/NSStringDrawing.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UITableViewCell.h"

namespace {

constexpr CGFloat kBadgeHeight = 21;

// A rounded rectangle whose upper corners and lower corners take their own radii.
void addRoundedRect(CGContextRef ctx, const CGRect& r, CGFloat top, CGFloat bottom) {
  const CGFloat minX = CGRectGetMinX(r), midX = CGRectGetMidX(r), maxX = CGRectGetMaxX(r);
  const CGFloat minY = CGRectGetMinY(r), midY = CGRectGetMidY(r), maxY = CGRectGetMaxY(r);
  // Starting halfway up the left edge lets every corner, the first included, be an arc between two
  // straight edges.
  CGContextMoveToPoint(ctx, minX, midY);
  CGContextAddArcToPoint(ctx, minX, minY, midX, minY, top);
  CGContextAddArcToPoint(ctx, maxX, minY, maxX, midY, top);
  CGContextAddArcToPoint(ctx, maxX, maxY, midX, maxY, bottom);
  CGContextAddArcToPoint(ctx, minX, maxY, minX, midY, bottom);
  CGContextClosePath(ctx);
}

}  // namespace

void UIBadgeView::initWithFrame(const CGRect& frame) {
  UIView::initWithFrame(frame);
  // A clear, non-opaque view lets the row show through around the rounded corners.
  setBackgroundColor(UIColor::clearColor());
  setOpaque(false);
}

void UIBadgeView::setBadgeString(const std::string& text) {
  badgeString_ = text;
  setNeedsDisplay();
}

void UIBadgeView::setShadowEnabled(bool enabled) {
  shadowEnabled_ = enabled;
  setNeedsDisplay();
}

UIColor UIBadgeView::bodyColor() const {
  auto row = parent();
  if (row && (row->isHighlighted() || row->isSelected())) {
    return badgeColorHighlighted_.isClear() ? UIColor::whiteColor() : badgeColorHighlighted_;
  }
  return badgeColor_.isClear() ? UIColor::colorWithRed(31 / 255.0, 41 / 255.0, 1.0, 1.0) : badgeColor_;
}

void UIBadgeView::drawRoundedRect(const CGRect& rect, CGContextRef context, CGFloat radius) {
  CGContextBeginPath(context);
  addRoundedRect(context, rect, radius, radius);
}

void UIBadgeView::drawRect(const CGRect& rect) {
  (void)rect;
  CGContextRef ctx = UIGraphicsGetCurrentContext();
  if (!ctx) return;
  const CGFloat tw = NSStringDrawing::sizeWithFont(badgeString_, font_).width;
  // The cast drops the fraction: text 8.6 wide gives 24 here, while the badge itself is 21.6 wide.
  width_ = static_cast<unsigned>(tw + 16);
  const CGRect badge = CGRectMake(0, 0, tw + 13, kBadgeHeight);
  const CGFloat w = badge.size.width;
  const CGFloat h = badge.size.height;

  if (shadowEnabled_) {
    // This white shape casts the shadow and the body is painted over it. Restoring the state ends
    // the shadow, so the outline and the text cast none.
    CGContextSaveGState(ctx);
    CGContextClearRect(ctx, badge);
    CGContextSetShadowWithColor(ctx, CGSizeMake(0, 3), 2, UIColor::colorWithRed(0, 0, 1, 1));
    CGContextSetFillColorWithColor(ctx, UIColor::whiteColor());
    drawRoundedRect(CGRectMake(2, 1, w - 4, h - 3), ctx, 8);
    CGContextFillPath(ctx);
    CGContextRestoreGState(ctx);
  }

  CGContextSaveGState(ctx);
  CGContextSetShouldAntialias(ctx, true);
  CGContextSetAlpha(ctx, 1);
  CGContextSetLineWidth(ctx, 2);
  CGContextSetStrokeColorWithColor(ctx, UIColor::whiteColor());
  CGContextSetFillColorWithColor(ctx, bodyColor());
  // The outline is 2 thick and centred on the path, so the inset of 2 keeps it inside the badge,
  // from 1 to 20 of the 21 in height.
  drawRoundedRect(CGRectMake(2, 2, w - 4, h - 4), ctx, 8);
  CGContextDrawPath(ctx, kCGPathFillStroke);
  CGContextRestoreGState(ctx);

  // The font-only drawing takes the fill colour, so the count shows white on the body.
  CGRect textRect = badge;
  // The margin is 13 / 2 + 0.5, so the text starts at 7 whatever its width.
  textRect.origin = CGPointMake((w - tw) / 2 + 0.5, 1);
  CGContextSetFillColorWithColor(ctx, UIColor::whiteColor());
  NSStringDrawing::drawInRect(badgeString_, textRect, font_);

  CGContextSaveGState(ctx);
  static const CGFloat locations[] = {0, 0.1, 0.25, 0.4, 0.45, 0.5, 0.65, 0.75, 1.0};
  static const CGFloat alphas[] = {1.0, 0.55, 0.2, 0.2, 0.15, 0.1, 0.1, 0.05, 0.05};
  CGFloat components[9 * 4];
  for (int i = 0; i < 9; ++i) {
    components[i * 4] = components[i * 4 + 1] = components[i * 4 + 2] = 1;
    components[i * 4 + 3] = alphas[i];
  }
  auto gradient = CGGradientCreateWithColorComponents(CGColorSpaceCreateDeviceRGB(), components, locations, 9);
  CGContextBeginPath(ctx);
  // The clip ends at 11.5 while the gradient runs on to 42, so only about its first quarter shows:
  // white fading from opaque to about 0.2.
  addRoundedRect(ctx, CGRectMake(2, 1, w - 4, h / 2), 8, 4);
  CGContextClip(ctx);
  CGContextDrawLinearGradient(ctx, gradient, CGPointMake(textRect.origin.x, 1), CGPointMake(textRect.origin.x, 2 * h),
                              0);
  CGContextRestoreGState(ctx);
}
