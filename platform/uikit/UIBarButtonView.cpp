/*
 * Draws a bar's button by hand: an optional chevron on the left, then the image or, when there is
 * none, the title. preferredWidth() and drawRect() both go through effectiveAttributes(), so the
 * title is measured with the font it is drawn in. Both also reserve the same chevron space, and
 * must be changed together.
 */
#include "platform/uikit/UIBarButtonView.h"

#include <algorithm>

#include "platform/uikit/CairoSupport.h"
#include "platform/uikit/NSStringDrawing.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIImage.h"

namespace {
constexpr CGFloat kChevronWidth = 13;
constexpr CGFloat kChevronGap = 6;
}  // namespace

std::shared_ptr<UIBarButtonView> UIBarButtonView::create(const std::string& title, std::shared_ptr<UIImage> image,
                                                         bool backChevron, std::function<void()> action) {
  auto view = construct<UIBarButtonView>(CGRectZero);
  view->title_ = title;
  view->image_ = std::move(image);
  view->backChevron_ = backChevron;
  view->setOpaque(false);
  // The wrapper drops the control argument. An empty function is not registered, since calling one
  // would throw.
  if (action) view->addAction([action = std::move(action)](UIControl&) { action(); }, UIControlEventTouchUpInside);
  return view;
}

NSAttributeDictionary UIBarButtonView::effectiveAttributes() const {
  NSAttributeDictionary attrs = attributes_;
  if (!attrs.font) attrs.font = UIFont::systemFontOfSize(17);
  if (!attrs.foregroundColor) attrs.foregroundColor = tintColor();
  // The fallback above has filled the colour in, so it can be dereferenced here.
  if (!isEnabled()) attrs.foregroundColor = attrs.foregroundColor->colorWithAlphaComponent(0.35);
  return attrs;
}

CGFloat UIBarButtonView::preferredWidth() const {
  CGFloat width = backChevron_ ? kChevronWidth + kChevronGap : 0;
  if (image_) {
    width += image_->size().width;
  } else if (!title_.empty()) {
    width += NSStringDrawing::sizeWithAttributes(title_, effectiveAttributes()).width;
  }
  // Rounded up so that a fraction doesn't cut the title: chevron space 13 + 6 plus a 40.3 wide
  // title gives 60.
  return std::ceil(width);
}

void UIBarButtonView::drawRect(const CGRect&) {
  CGContextRef ctx = UIGraphicsGetCurrentContext();
  if (!ctx) return;
  const CGRect b = bounds();
  NSAttributeDictionary attrs = effectiveAttributes();
  if (isHighlighted()) attrs.foregroundColor = attrs.foregroundColor->colorWithAlphaComponent(0.2);
  CGFloat x = 0;
  if (backChevron_) {
    // The back chevron: two strokes meeting at the left, as the platform draws it.
    const CGFloat midY = b.size.height / 2;
    cairo_support::setSource(ctx, *attrs.foregroundColor);
    cairo_set_line_width(ctx, 3);
    cairo_set_line_cap(ctx, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(ctx, CAIRO_LINE_JOIN_ROUND);
    // In a 44 high button the stroke runs (11, 12), (2, 22), (11, 32). The 2 point margin leaves
    // room for the round caps, which reach 1.5 points out.
    cairo_move_to(ctx, kChevronWidth - 2, midY - 10);
    cairo_line_to(ctx, 2, midY);
    cairo_line_to(ctx, kChevronWidth - 2, midY + 10);
    cairo_stroke(ctx);
    x = kChevronWidth + kChevronGap;
  }
  if (image_) {
    const CGSize s = image_->size();
    image_->drawInRect(CGRectMake(x, (b.size.height - s.height) / 2, s.width, s.height));
  } else if (!title_.empty()) {
    const CGSize s = NSStringDrawing::sizeWithAttributes(title_, attrs);
    NSStringDrawing::drawAtPoint(title_, CGPointMake(x, (b.size.height - s.height) / 2), attrs);
  }
}
