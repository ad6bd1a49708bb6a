#pragma once

class UIScrollView;

// Follows a scroll view besides its delegate, the way pull-to-refresh controls observe one on the
// platform (key-value observing of the offset and size); held weakly by the scroll view.
class UIScrollViewObserver {
 public:
  virtual ~UIScrollViewObserver() = default;
  virtual void scrollViewDidChangeContentOffset(UIScrollView& scrollView) { (void)scrollView; }
  virtual void scrollViewDidChangeContentSize(UIScrollView& scrollView) { (void)scrollView; }
  virtual void scrollViewDidBeginDragging(UIScrollView& scrollView) { (void)scrollView; }
  // The finger lifts; the offset the view comes to rest at is chosen after this (with the insets
  // the observer may have changed).
  virtual void scrollViewWillEndDragging(UIScrollView& scrollView) { (void)scrollView; }
};
