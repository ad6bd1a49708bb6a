#pragma once

#include <deque>

#include "platform/uikit/UIGestureRecognizer.h"

// A continuous gesture: begins once the fingers have moved 10 points, changes with every move and
// ends when they lift. Translation is measured from where the fingers came down; velocity from the
// moves of the last 0.1 s, by the clock.
class UIPanGestureRecognizer : public UIGestureRecognizer {
 public:
  static std::shared_ptr<UIPanGestureRecognizer> create() {
    return std::make_shared<UIPanGestureRecognizer>();
  }
  template <class T, class R>
  static std::shared_ptr<UIPanGestureRecognizer> create(const std::shared_ptr<T>& target,
                                                        void (T::*action)(R&)) {
    auto r = create();
    r->addTarget(target, action);
    return r;
  }
  static std::shared_ptr<UIPanGestureRecognizer> create(Action action) {
    auto r = create();
    r->addTarget(std::move(action));
    return r;
  }

  unsigned long minimumNumberOfTouches() const { return minimumTouches_; }
  void setMinimumNumberOfTouches(unsigned long n) { minimumTouches_ = n == 0 ? 1 : n; }
  unsigned long maximumNumberOfTouches() const { return maximumTouches_; }
  void setMaximumNumberOfTouches(unsigned long n) { maximumTouches_ = n; }

  // In `view`'s coordinate space (null: the root's); a vector, so only the view's scale and
  // rotation apply.
  CGPoint translationInView(const UIView* view) const;
  // Makes the translation read `translation` from here on.
  void setTranslation(const CGPoint& translation, const UIView* view);
  // Points per second in `view`'s coordinate space.
  CGPoint velocityInView(const UIView* view) const;

  void touchesBegan(const UITouchSet& touches, UIEvent& event) override;
  void touchesMoved(const UITouchSet& touches, UIEvent& event) override;
  void touchesEnded(const UITouchSet& touches, UIEvent& event) override;

 protected:
  void reset() override;

 private:
  struct Sample {
    double time;
    CGPoint point;
  };
  CGPoint centroid() const;
  CGPoint toView(const CGPoint& rootVector, const UIView* view) const;
  CGPoint fromView(const CGPoint& viewVector, const UIView* view) const;
  void restartFromCurrentCentroid();

  unsigned long minimumTouches_ = 1;
  unsigned long maximumTouches_ = ~0UL;
  // Root coordinates: where the current fingers' centroid started, and the offset set by setTranslation.
  CGPoint origin_;
  CGPoint offset_;
  std::deque<Sample> samples_;
  std::size_t fingers_ = 0;
};
