/*
 * Keeps a page count and a current page and draws them as a centred row of dots. Page changes go
 * through setCurrentPage, which clamps, so tap handling and drawing can rely on a page in range. A
 * tap sends value-changed; setting the page from code does not.
 */
#include "platform/uikit/UIPageControl.h"

#include <cairo.h>

#include <algorithm>

#include "platform/uikit/CairoSupport.h"
#include "platform/uikit/UIGraphics.h"

namespace {
constexpr CGFloat kDot = 7;
constexpr CGFloat kPitch = 16;
}  // namespace

void UIPageControl::setNumberOfPages(long pages) {
  numberOfPages_ = std::max(0L, pages);
  // Clamps the old page against the new count: page 4 becomes 2 when the count drops to 3.
  setCurrentPage(currentPage_);
  updateVisibility();
}

void UIPageControl::setCurrentPage(long page) {
  currentPage_ = std::clamp(page, 0L, std::max(0L, numberOfPages_ - 1));
  setNeedsDisplay();
}

void UIPageControl::setHidesForSinglePage(bool hides) {
  hidesForSinglePage_ = hides;
  updateVisibility();
}

void UIPageControl::updateVisibility() {
  if (hidesForSinglePage_) setHidden(numberOfPages_ <= 1);
  setNeedsDisplay();
}

void UIPageControl::setPageIndicatorTintColor(const UIColor& color) {
  pageIndicatorTintColor_ = color;
  setNeedsDisplay();
}

void UIPageControl::setCurrentPageIndicatorTintColor(const UIColor& color) {
  currentPageIndicatorTintColor_ = color;
  setNeedsDisplay();
}

CGSize UIPageControl::sizeForNumberOfPages(long pages) const {
  // The last dot has no gap after it: three pages give 2 * 16 + 7 = 39 wide.
  return {pages > 0 ? (pages - 1) * kPitch + kDot : 0, 37};
}

void UIPageControl::endTracking(const CGPoint& location, UIEvent*) {
  if (!CGRectContainsPoint(bounds(), location)) return;
  const long before = currentPage_;
  setCurrentPage(location.x < CGRectGetMidX(bounds()) ? currentPage_ - 1 : currentPage_ + 1);
  // On the first or last page the clamp can leave the page as it was, and then nothing is sent.
  if (currentPage_ != before) sendActionsForControlEvents(UIControlEventValueChanged);
}

void UIPageControl::drawRect(const CGRect&) {
  cairo_t* cr = UIGraphicsGetCurrentContext();
  if (!cr || numberOfPages_ <= 0) return;
  const CGRect b = bounds();
  const CGFloat width = sizeForNumberOfPages(numberOfPages_).width;
  // Centre of the first dot: three pages in bounds from 0 to 100 give 50 - 19.5 + 3.5 = 34, then
  // 50 and 66.
  CGFloat x = CGRectGetMidX(b) - width / 2 + kDot / 2;
  for (long i = 0; i < numberOfPages_; ++i, x += kPitch) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x, CGRectGetMidY(b), kDot / 2, 0, 2 * M_PI);
    cairo_support::setSource(cr, i == currentPage_ ? currentPageIndicatorTintColor_ : pageIndicatorTintColor_);
    cairo_fill(cr);
  }
}
