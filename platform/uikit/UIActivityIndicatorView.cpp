/*
 * Draws a spinner as a ring of twelve fading spokes and ties its visibility to whether it is
 * animating. Starting and stopping change a flag and the hidden state; the drawing does not read
 * the flag. The style decides both the colour and the natural size.
 */
#include "platform/uikit/UIActivityIndicatorView.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "platform/uikit/CairoSupport.h"
#include "platform/uikit/UIGraphics.h"

namespace {
UIColor colorForStyle(UIActivityIndicatorViewStyle style) {
  return style == UIActivityIndicatorViewStyleGray ? UIColor::grayColor() : UIColor::whiteColor();
}
}  // namespace

std::shared_ptr<UIActivityIndicatorView> UIActivityIndicatorView::createWithStyle(UIActivityIndicatorViewStyle style) {
  auto view = create();
  view->setActivityIndicatorViewStyle(style);
  // The size comes from the style, so the style has to be set first.
  const CGSize s = view->sizeThatFits(CGSizeZero);
  view->setFrame(CGRectMake(0, 0, s.width, s.height));
  return view;
}

void UIActivityIndicatorView::initWithFrame(const CGRect& frame) {
  UIView::initWithFrame(frame);
  setUserInteractionEnabled(false);
  setHidden(hidesWhenStopped_);
}

void UIActivityIndicatorView::setActivityIndicatorViewStyle(UIActivityIndicatorViewStyle style) {
  style_ = style;
  // Replaces a colour set earlier, so a custom colour must be set after the style. The frame is
  // left alone.
  color_ = colorForStyle(style);
  setNeedsDisplay();
}

void UIActivityIndicatorView::setColor(const UIColor& color) {
  color_ = color;
  setNeedsDisplay();
}

void UIActivityIndicatorView::setHidesWhenStopped(bool hides) {
  hidesWhenStopped_ = hides;
  // Takes effect at once: a stopped spinner vanishes on true and appears on false.
  setHidden(hides && !animating_);
}

void UIActivityIndicatorView::startAnimating() {
  animating_ = true;
  setHidden(false);
}

void UIActivityIndicatorView::stopAnimating() {
  animating_ = false;
  if (hidesWhenStopped_) setHidden(true);
}

CGSize UIActivityIndicatorView::sizeThatFits(const CGSize&) const {
  const CGFloat side = style_ == UIActivityIndicatorViewStyleWhiteLarge ? 37 : 20;
  return {side, side};
}

void UIActivityIndicatorView::drawRect(const CGRect&) {
  cairo_t* cr = UIGraphicsGetCurrentContext();
  if (!cr) return;
  // Twelve spokes fading round the circle: the spinner at rest.
  const CGRect b = bounds();
  const CGFloat r = std::min(b.size.width, b.size.height) / 2;
  const CGFloat cx = CGRectGetMidX(b), cy = CGRectGetMidY(b);
  cairo_set_line_width(cr, std::max<CGFloat>(1.5, r / 5));
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  for (int i = 0; i < 12; ++i) {
    // Starts straight up and, as y grows downwards, goes clockwise in steps of 30 degrees: i = 3
    // points right.
    const double angle = -M_PI / 2 + i * M_PI / 6;
    cairo_move_to(cr, cx + std::cos(angle) * r * 0.5, cy + std::sin(angle) * r * 0.5);
    cairo_line_to(cr, cx + std::cos(angle) * r * 0.9, cy + std::sin(angle) * r * 0.9);
    // The factor falls from 1 at i = 0 through 0.625 at i = 6 to 0.3125 at i = 11.
    cairo_support::setSource(cr, color_, 0.25 + 0.75 * (12 - i) / 12.0);
    cairo_stroke(cr);
  }
}
