/*
 * Counts the fingers that are down and turns a timed hold into began, changed and ended states.
 * Touches landing start the timer, moving either fails an early drag or reports a change, and
 * lifting ends or fails the gesture. The reset clears the count and the start points, so the next
 * attempt starts from nothing.
 */
#include "platform/uikit/UILongPressGestureRecognizer.h"

#include <cmath>

#include "platform/uikit/UITouch.h"

void UILongPressGestureRecognizer::touchesBegan(const UITouchSet& touches, UIEvent&) {
  for (const auto& touch : touches) {
    starts_[touch.get()] = touch->locationInView(nullptr);
    ++fingersDown_;
  }
  if (state() != UIGestureRecognizerStatePossible) return;
  if (fingersDown_ > touchesRequired_) {
    setState(UIGestureRecognizerStateFailed);
  } else if (fingersDown_ == touchesRequired_) {
    scheduleAfter(minimumPressDuration_, [this] {
      if (state() == UIGestureRecognizerStatePossible) setState(UIGestureRecognizerStateBegan);
    });
  }
}

void UILongPressGestureRecognizer::touchesMoved(const UITouchSet& touches, UIEvent&) {
  if (state() == UIGestureRecognizerStateBegan || state() == UIGestureRecognizerStateChanged) {
    setState(UIGestureRecognizerStateChanged);
    return;
  }
  for (const auto& touch : touches) {
    const auto it = starts_.find(touch.get());
    if (it == starts_.end()) continue;
    const CGPoint p = touch->locationInView(nullptr);
    // The straight-line distance from where the finger landed: 6 points across and 8 down make 10,
    // which a limit of 10 still allows.
    if (std::hypot(p.x - it->second.x, p.y - it->second.y) > allowableMovement_) {
      setState(UIGestureRecognizerStateFailed);
      return;
    }
  }
}

void UILongPressGestureRecognizer::touchesEnded(const UITouchSet& touches, UIEvent&) {
  // Clamped so that the unsigned count stops at zero instead of wrapping round.
  fingersDown_ -= std::min<unsigned long>(fingersDown_, touches.size());
  if (state() == UIGestureRecognizerStateBegan || state() == UIGestureRecognizerStateChanged) {
    if (fingersDown_ < touchesRequired_) setState(UIGestureRecognizerStateEnded);
  } else if (state() == UIGestureRecognizerStatePossible) {
    setState(UIGestureRecognizerStateFailed);  // lifted too soon
  }
}

void UILongPressGestureRecognizer::reset() {
  UIGestureRecognizer::reset();
  fingersDown_ = 0;
  starts_.clear();
}
