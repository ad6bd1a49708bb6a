#pragma once

#include <memory>

#include "platform/uikit/UIControl.h"

// A row of dots, one per page, the current one highlighted. A tap on the left half goes one page
// back, on the right half one page on, and sends value-changed when the page changed.
class UIPageControl : public UIControl {
 public:
  static std::shared_ptr<UIPageControl> create(const CGRect& frame = CGRectZero) {
    return construct<UIPageControl>(frame);
  }

  long numberOfPages() const { return numberOfPages_; }
  void setNumberOfPages(long pages);
  long currentPage() const { return currentPage_; }
  // Kept between 0 and the last page.
  void setCurrentPage(long page);
  bool hidesForSinglePage() const { return hidesForSinglePage_; }
  void setHidesForSinglePage(bool hides);
  bool defersCurrentPageDisplay() const { return defersCurrentPageDisplay_; }
  void setDefersCurrentPageDisplay(bool defers) { defersCurrentPageDisplay_ = defers; }
  void updateCurrentPageDisplay() { setNeedsDisplay(); }
  UIColor pageIndicatorTintColor() const { return pageIndicatorTintColor_; }
  void setPageIndicatorTintColor(const UIColor& color);
  UIColor currentPageIndicatorTintColor() const { return currentPageIndicatorTintColor_; }
  void setCurrentPageIndicatorTintColor(const UIColor& color);

  CGSize sizeForNumberOfPages(long pages) const;
  CGSize sizeThatFits(const CGSize&) const override { return sizeForNumberOfPages(numberOfPages_); }
  void drawRect(const CGRect& rect) override;

 protected:
  void endTracking(const CGPoint& location, UIEvent* event) override;

 private:
  void updateVisibility();

  long numberOfPages_ = 0;
  long currentPage_ = 0;
  bool hidesForSinglePage_ = false;
  bool defersCurrentPageDisplay_ = false;
  UIColor pageIndicatorTintColor_ = UIColor::colorWithWhite(1, 0.2);
  UIColor currentPageIndicatorTintColor_ = UIColor::whiteColor();
};
