/*
 * Counts fingers and taps from touch events and moves the recognizer to recognized or failed.
 * touchesBegan notes where each finger lands, touchesMoved fails on drift, and touchesEnded closes
 * a tap once the last finger is up, then either recognizes or waits for the next tap.
 */
#include "platform/uikit/UITapGestureRecognizer.h"

#include <cmath>

#include "platform/uikit/UITouch.h"

namespace {
constexpr CGFloat kAllowableMovement = 10;
constexpr double kMaximumTapInterval = 0.35;
}  // namespace

void UITapGestureRecognizer::touchesBegan(const UITouchSet& touches, UIEvent&) {
  cancelScheduled();  // the next tap came in time
  for (const auto& touch : touches) {
    starts_[touch.get()] = touch->locationInView(nullptr);
    ++fingersThisTap_;
    ++fingersDown_;
  }
  if (fingersThisTap_ > touchesRequired_) setState(UIGestureRecognizerStateFailed);
}

void UITapGestureRecognizer::touchesMoved(const UITouchSet& touches, UIEvent&) {
  for (const auto& touch : touches) {
    const auto it = starts_.find(touch.get());
    if (it == starts_.end()) continue;
    const CGPoint p = touch->locationInView(nullptr);
    if (std::hypot(p.x - it->second.x, p.y - it->second.y) > kAllowableMovement) {
      setState(UIGestureRecognizerStateFailed);
      return;
    }
  }
}

void UITapGestureRecognizer::touchesEnded(const UITouchSet& touches, UIEvent& event) {
  // Checks the lifting position for drift too; a failure shows in the state tested next.
  touchesMoved(touches, event);
  if (state() != UIGestureRecognizerStatePossible) return;
  fingersDown_ -= std::min<unsigned long>(fingersDown_, touches.size());
  if (fingersDown_ > 0) return;
  // All fingers of this tap are up.
  if (fingersThisTap_ != touchesRequired_) {
    setState(UIGestureRecognizerStateFailed);
    return;
  }
  // Clears the per-tap data but keeps tapsSeen_, which spans the whole sequence.
  fingersThisTap_ = 0;
  starts_.clear();
  if (++tapsSeen_ >= tapsRequired_) {
    setState(UIGestureRecognizerStateRecognized);
    return;
  }
  // Fails the gesture unless touchesBegan cancels this within the interval.
  scheduleAfter(kMaximumTapInterval, [this] { setState(UIGestureRecognizerStateFailed); });
}

void UITapGestureRecognizer::reset() {
  UIGestureRecognizer::reset();
  tapsSeen_ = 0;
  fingersThisTap_ = 0;
  fingersDown_ = 0;
  starts_.clear();
}
