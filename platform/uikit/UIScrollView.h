#pragma once

#include <memory>
#include <vector>

#include "platform/uikit/UIView.h"

class UIPanGestureRecognizer;
class UIScrollViewDelegate;
class UIScrollViewObserver;

using UIScrollViewDecelerationRate = CGFloat;
inline constexpr UIScrollViewDecelerationRate UIScrollViewDecelerationRateNormal = 0.998;
inline constexpr UIScrollViewDecelerationRate UIScrollViewDecelerationRateFast = 0.99;

// A view whose bounds origin is the content offset: its subviews are the content, moved by
// dragging (its own pan recogniser) or by code. Movement that would animate (deceleration, an
// animated offset, a bounce back) reaches its final offset at once; the delegate hears the end of it
// on a later turn of the main loop.
class UIScrollView : public UIView {
 public:
  static std::shared_ptr<UIScrollView> create(const CGRect& frame = CGRectZero);
  ~UIScrollView() override;

  CGSize contentSize() const { return contentSize_; }
  virtual void setContentSize(const CGSize& size);
  CGPoint contentOffset() const { return bounds().origin; }
  // Tells the delegate it scrolled (also when clamped by nobody: code may show overscroll).
  void setContentOffset(const CGPoint& offset);
  void setContentOffset(const CGPoint& offset, bool animated);
  UIEdgeInsets contentInset() const { return contentInset_; }
  void setContentInset(const UIEdgeInsets& inset);
  // The content inset and the home indicator's band the view reaches into, so the content's end
  // can be scrolled clear of the band.
  UIEdgeInsets adjustedContentInset() const;
  UIEdgeInsets scrollIndicatorInsets() const { return scrollIndicatorInsets_; }
  void setScrollIndicatorInsets(const UIEdgeInsets& insets) { scrollIndicatorInsets_ = insets; }

  // The offsets the content rests between (the insets let it go past its edges).
  CGPoint minimumContentOffset() const;
  CGPoint maximumContentOffset() const;

  bool isScrollEnabled() const { return scrollEnabled_; }
  void setScrollEnabled(bool enabled);
  bool isPagingEnabled() const { return pagingEnabled_; }
  void setPagingEnabled(bool enabled) { pagingEnabled_ = enabled; }
  bool bounces() const { return bounces_; }
  void setBounces(bool bounces) { bounces_ = bounces; }
  bool alwaysBounceVertical() const { return alwaysBounceVertical_; }
  void setAlwaysBounceVertical(bool value) { alwaysBounceVertical_ = value; }
  bool alwaysBounceHorizontal() const { return alwaysBounceHorizontal_; }
  void setAlwaysBounceHorizontal(bool value) { alwaysBounceHorizontal_ = value; }
  bool showsHorizontalScrollIndicator() const { return showsHorizontalIndicator_; }
  void setShowsHorizontalScrollIndicator(bool shows) { showsHorizontalIndicator_ = shows; }
  bool showsVerticalScrollIndicator() const { return showsVerticalIndicator_; }
  void setShowsVerticalScrollIndicator(bool shows) { showsVerticalIndicator_ = shows; }
  bool scrollsToTop() const { return scrollsToTop_; }
  void setScrollsToTop(bool value) { scrollsToTop_ = value; }
  bool isDirectionalLockEnabled() const { return directionalLock_; }
  void setDirectionalLockEnabled(bool enabled) { directionalLock_ = enabled; }
  // Content touches are never held back here (a drag that starts on a control cancels it); the
  // flag is kept for code that sets it.
  bool delaysContentTouches() const { return delaysContentTouches_; }
  void setDelaysContentTouches(bool delays) { delaysContentTouches_ = delays; }
  bool canCancelContentTouches() const { return canCancelContentTouches_; }
  void setCanCancelContentTouches(bool value) { canCancelContentTouches_ = value; }
  UIScrollViewDecelerationRate decelerationRate() const { return decelerationRate_; }
  void setDecelerationRate(UIScrollViewDecelerationRate rate) { decelerationRate_ = rate; }

  bool isTracking() const { return tracking_; }
  bool isDragging() const { return dragging_; }
  bool isDecelerating() const { return decelerating_; }

  // Scrolls as little as needed to show `rect` (in content coordinates).
  void scrollRectToVisible(const CGRect& rect, bool animated);
  void flashScrollIndicators() {}

  const std::shared_ptr<UIPanGestureRecognizer>& panGestureRecognizer() const { return pan_; }

  // Whether a drag that starts on `view` (a subview) may take its touches away; every view agrees here.
  virtual bool touchesShouldCancelInContentView(UIView* view);

  std::shared_ptr<UIScrollViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<UIScrollViewDelegate> delegate) { delegate_ = std::move(delegate); }

  // Observers besides the delegate (pull-to-refresh controls), held weakly.
  void addScrollObserver(std::weak_ptr<UIScrollViewObserver> observer);
  void removeScrollObserver(const UIScrollViewObserver* observer);

  // A tap on the status bar over `root`: the one visible scroll view there that scrolls to top
  // (and whose delegate agrees) goes to its top. False when none or more than one qualify.
  static bool scrollToTopInView(UIView& root);

  bool gestureRecognizerShouldBegin(UIGestureRecognizer& recognizer) override;

 protected:
  void initWithFrame(const CGRect& frame) override;
  // Runs after every change of the offset, before the delegate hears of it.
  virtual void contentOffsetDidChange() {}

 private:
  void handlePan(UIPanGestureRecognizer& pan);
  void endDrag(const CGPoint& velocityPerSecond);
  CGPoint restingOffset(const CGPoint& offset, const CGPoint& velocityPerSecond) const;
  CGPoint clamp(const CGPoint& offset) const;
  bool canScrollHorizontally() const;
  bool canScrollVertically() const;
  template <class F>
  void notifyObservers(F f);

  CGSize contentSize_;
  UIEdgeInsets contentInset_;
  UIEdgeInsets scrollIndicatorInsets_;
  bool scrollEnabled_ = true;
  bool pagingEnabled_ = false;
  bool bounces_ = true;
  bool alwaysBounceVertical_ = false;
  bool alwaysBounceHorizontal_ = false;
  bool showsHorizontalIndicator_ = true;
  bool showsVerticalIndicator_ = true;
  bool scrollsToTop_ = true;
  bool directionalLock_ = false;
  bool delaysContentTouches_ = true;
  bool canCancelContentTouches_ = true;
  UIScrollViewDecelerationRate decelerationRate_ = UIScrollViewDecelerationRateNormal;
  bool tracking_ = false;
  bool dragging_ = false;
  bool decelerating_ = false;
  unsigned long motionSerial_ = 0;  // a new drag or offset ends the pending "did end" of the last motion
  CGPoint dragStartOffset_;
  CGPoint dragStartTranslation_;
  std::shared_ptr<UIPanGestureRecognizer> pan_;
  std::weak_ptr<UIScrollViewDelegate> delegate_;
  std::vector<std::weak_ptr<UIScrollViewObserver>> observers_;
};
