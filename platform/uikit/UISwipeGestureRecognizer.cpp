/*
 * Turns finger movement into a single yes-or-no swipe decision. The touch-down handler records
 * where and when the fingers started, the move handler measures from there, and the first move
 * that covers the minimum distance settles the result as recognised or failed. All of it depends
 * on the count of fingers that are down, which the began and ended handlers keep and reset clears
 * for the next attempt.
 */
#include "platform/uikit/UISwipeGestureRecognizer.h"

#include <cmath>

#include "platform/foundation/Clock.h"
#include "platform/uikit/UITouch.h"

namespace {
constexpr CGFloat kMinimumDistance = 50;
constexpr double kMaximumDuration = 0.5;
}  // namespace

CGPoint UISwipeGestureRecognizer::centroid() const { return locationInView(nullptr); }

void UISwipeGestureRecognizer::touchesBegan(const UITouchSet& touches, UIEvent&) {
  fingers_ += touches.size();
  if (fingers_ > touchesRequired_) {
    setState(UIGestureRecognizerStateFailed);
    return;
  }
  // With several fingers required, each one that lands restarts the origin and the clock, so
  // distance and time count from the last of them.
  start_ = centroid();
  startTime_ = Clock::secondsSince1970(Clock::current().now());
}

void UISwipeGestureRecognizer::touchesMoved(const UITouchSet&, UIEvent&) {
  if (state() != UIGestureRecognizerStatePossible || fingers_ != touchesRequired_) return;
  const CGPoint c = centroid();
  const CGFloat dx = c.x - start_.x;
  const CGFloat dy = c.y - start_.y;
  // Only the longer axis counts: below 50 points the gesture stays possible, and at 50 it is
  // decided for good by this call.
  const CGFloat primary = std::max(std::abs(dx), std::abs(dy));
  if (primary < kMinimumDistance) return;
  const double elapsed = Clock::secondsSince1970(Clock::current().now()) - startTime_;
  unsigned travelled = 0;
  // Y grows downwards. A move of dx 60, dy 20 gives 40 <= 60 and counts as right; dx 60, dy 40
  // gives 80 > 60, leaves travelled at 0 and fails.
  if (std::abs(dx) >= std::abs(dy)) {
    // Mostly straight: the cross movement stays under half the main one.
    if (std::abs(dy) * 2 <= std::abs(dx)) {
      travelled = dx > 0 ? UISwipeGestureRecognizerDirectionRight : UISwipeGestureRecognizerDirectionLeft;
    }
  } else if (std::abs(dx) * 2 <= std::abs(dy)) {
    travelled = dy > 0 ? UISwipeGestureRecognizerDirectionDown : UISwipeGestureRecognizerDirectionUp;
  }
  if (travelled != 0 && (direction_ & travelled) && elapsed <= kMaximumDuration) {
    setState(UIGestureRecognizerStateRecognized);
  } else {
    setState(UIGestureRecognizerStateFailed);
  }
}

void UISwipeGestureRecognizer::touchesEnded(const UITouchSet& touches, UIEvent& event) {
  // The lifting touch may carry the last stretch of the swipe, so it is measured before the count
  // drops; afterwards fingers_ would no longer equal touchesRequired_ and the check would return
  // early.
  if (state() == UIGestureRecognizerStatePossible) touchesMoved(touches, event);
  // The minimum keeps the unsigned count from wrapping below zero.
  fingers_ -= std::min<unsigned long>(fingers_, touches.size());
  if (state() == UIGestureRecognizerStatePossible && fingers_ == 0) setState(UIGestureRecognizerStateFailed);
}

void UISwipeGestureRecognizer::reset() {
  UIGestureRecognizer::reset();
  fingers_ = 0;
  start_ = CGPointZero;
  startTime_ = 0;
}
