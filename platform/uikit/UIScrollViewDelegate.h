#pragma once

#include "platform/uikit/CGGeometry.h"

class UIScrollView;

// What a scroll view tells its delegate (held weakly); tables and collections pass it on too.
class UIScrollViewDelegate {
 public:
  virtual ~UIScrollViewDelegate() = default;
  virtual void scrollViewDidScroll(UIScrollView& scrollView) { (void)scrollView; }
  virtual void scrollViewWillBeginDragging(UIScrollView& scrollView) { (void)scrollView; }
  // The finger lifts: `velocity` in points per millisecond (the platform's unit); the delegate may
  // move the offset the scroll view will come to rest at.
  virtual void scrollViewWillEndDragging(UIScrollView& scrollView, const CGPoint& velocity,
                                         CGPoint* targetContentOffset) {
    (void)scrollView;
    (void)velocity;
    (void)targetContentOffset;
  }
  virtual void scrollViewDidEndDragging(UIScrollView& scrollView, bool willDecelerate) {
    (void)scrollView;
    (void)willDecelerate;
  }
  virtual void scrollViewWillBeginDecelerating(UIScrollView& scrollView) { (void)scrollView; }
  virtual void scrollViewDidEndDecelerating(UIScrollView& scrollView) { (void)scrollView; }
  virtual void scrollViewDidEndScrollingAnimation(UIScrollView& scrollView) { (void)scrollView; }
  virtual bool scrollViewShouldScrollToTop(UIScrollView& scrollView) {
    (void)scrollView;
    return true;
  }
  virtual void scrollViewDidScrollToTop(UIScrollView& scrollView) { (void)scrollView; }
};
