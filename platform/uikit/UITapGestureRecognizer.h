/*
 * Declares a tap recognizer whose required taps and fingers can be set, with factories that
 * optionally attach an action. The counters describe the sequence in progress and go back to zero
 * in reset.
 */
#pragma once

#include <map>

#include "platform/uikit/UIGestureRecognizer.h"

// A discrete gesture: the required number of fingers come down and lift, the required number of
// times, without wandering (10 points) and with at most 0.35 s between taps.
class UITapGestureRecognizer : public UIGestureRecognizer {
 public:
  static std::shared_ptr<UITapGestureRecognizer> create() {
    return std::make_shared<UITapGestureRecognizer>();
  }
  template <class T, class R>
  static std::shared_ptr<UITapGestureRecognizer> create(const std::shared_ptr<T>& target,
                                                        void (T::*action)(R&)) {
    auto r = create();
    r->addTarget(target, action);
    return r;
  }
  static std::shared_ptr<UITapGestureRecognizer> create(Action action) {
    auto r = create();
    r->addTarget(std::move(action));
    return r;
  }

  unsigned long numberOfTapsRequired() const { return tapsRequired_; }
  void setNumberOfTapsRequired(unsigned long taps) { tapsRequired_ = taps == 0 ? 1 : taps; }
  unsigned long numberOfTouchesRequired() const { return touchesRequired_; }
  // Zero becomes one; otherwise the first finger down would already be one too many and fail the
  // gesture.
  void setNumberOfTouchesRequired(unsigned long touches) { touchesRequired_ = touches == 0 ? 1 : touches; }

  void touchesBegan(const UITouchSet& touches, UIEvent& event) override;
  void touchesMoved(const UITouchSet& touches, UIEvent& event) override;
  void touchesEnded(const UITouchSet& touches, UIEvent& event) override;

 protected:
  void reset() override;

 private:
  unsigned long tapsRequired_ = 1;
  unsigned long touchesRequired_ = 1;
  unsigned long tapsSeen_ = 0;
  // Counts fingers that came down during this tap, lifted or not, whereas fingersDown_ counts
  // those still touching.
  unsigned long fingersThisTap_ = 0;
  unsigned long fingersDown_ = 0;
  // Landing point of each finger; the pointers are just lookup keys and are not dereferenced.
  std::map<const UITouch*, CGPoint> starts_;
};
