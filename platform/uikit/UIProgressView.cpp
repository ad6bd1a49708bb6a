/*
 * Paints a progress bar with cairo from a stored fraction, style and two colours. The setters here
 * store their value and ask for a redraw; drawRect later reads them all, so they may be called in
 * any order.
 */
#include "platform/uikit/UIProgressView.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "platform/uikit/CairoSupport.h"
#include "platform/uikit/UIGraphics.h"

std::shared_ptr<UIProgressView> UIProgressView::createWithStyle(UIProgressViewStyle style) {
  // The frame starts with no width, so the caller must size the view before anything shows.
  auto view = create(CGRectMake(0, 0, 0, 2));
  view->setProgressViewStyle(style);
  return view;
}

void UIProgressView::setProgress(float progress, bool) {
  // NaN is caught first because clamp's comparisons are all false for it and would pass it on to
  // the fill's width.
  progress_ = std::isnan(progress) ? 0 : std::clamp(progress, 0.0f, 1.0f);
  setNeedsDisplay();
}

void UIProgressView::setProgressViewStyle(UIProgressViewStyle style) {
  style_ = style;
  setNeedsDisplay();
}

UIColor UIProgressView::progressTintColor() const { return progressTintColor_.value_or(tintColor()); }

void UIProgressView::setProgressTintColor(const UIColor& color) {
  progressTintColor_ = color;
  setNeedsDisplay();
}

void UIProgressView::setTrackTintColor(const UIColor& color) {
  trackTintColor_ = color;
  setNeedsDisplay();
}

void UIProgressView::drawRect(const CGRect&) {
  cairo_t* cr = UIGraphicsGetCurrentContext();
  if (!cr) return;
  const CGRect b = bounds();
  // The bar style shows no track, as over a navigation bar.
  if (style_ == UIProgressViewStyleDefault) {
    cairo_rectangle(cr, b.origin.x, b.origin.y, b.size.width, b.size.height);
    cairo_support::setSource(cr, trackTintColor_);
    cairo_fill(cr);
  }
  // Painted after the track so it covers the track's left part: 200 points wide at progress 0.25
  // fills 50.
  cairo_rectangle(cr, b.origin.x, b.origin.y, b.size.width * progress_, b.size.height);
  cairo_support::setSource(cr, progressTintColor());
  cairo_fill(cr);
}
