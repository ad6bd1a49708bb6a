/*
 * Holds the settings and the finger bookkeeping of a press-and-hold gesture. An owner creates a
 * shared recognizer, may add an action in the same call, and adjusts duration, movement limit and
 * finger count; the touch handlers then compare live touches with these settings.
 */
#pragma once

#include <map>

#include "platform/uikit/UIGestureRecognizer.h"

// A continuous gesture: the fingers stay down for the minimum duration (on the clock) without
// wandering beyond the allowable movement; it begins then, changes as they move and ends on lift.
class UILongPressGestureRecognizer : public UIGestureRecognizer {
 public:
  static std::shared_ptr<UILongPressGestureRecognizer> create() {
    return std::make_shared<UILongPressGestureRecognizer>();
  }
  template <class T, class R>
  static std::shared_ptr<UILongPressGestureRecognizer> create(const std::shared_ptr<T>& target,
                                                              void (T::*action)(R&)) {
    auto r = create();
    r->addTarget(target, action);
    return r;
  }
  static std::shared_ptr<UILongPressGestureRecognizer> create(Action action) {
    auto r = create();
    r->addTarget(std::move(action));
    return r;
  }

  double minimumPressDuration() const { return minimumPressDuration_; }
  // A negative duration is stored as 0, so the delay handed to the timer is not negative.
  void setMinimumPressDuration(double seconds) { minimumPressDuration_ = seconds < 0 ? 0 : seconds; }
  CGFloat allowableMovement() const { return allowableMovement_; }
  void setAllowableMovement(CGFloat points) { allowableMovement_ = points; }
  unsigned long numberOfTouchesRequired() const { return touchesRequired_; }
  // Zero is stored as 1, because a press with no fingers could not start the timer.
  void setNumberOfTouchesRequired(unsigned long touches) { touchesRequired_ = touches == 0 ? 1 : touches; }

  void touchesBegan(const UITouchSet& touches, UIEvent& event) override;
  void touchesMoved(const UITouchSet& touches, UIEvent& event) override;
  void touchesEnded(const UITouchSet& touches, UIEvent& event) override;

 protected:
  void reset() override;

 private:
  double minimumPressDuration_ = 0.5;
  CGFloat allowableMovement_ = 10;
  unsigned long touchesRequired_ = 1;
  unsigned long fingersDown_ = 0;
  // Where each finger landed, keyed by the touch's address; entries stay after a lift until the
  // reset.
  std::map<const UITouch*, CGPoint> starts_;
};
