/*
 * Turns gestures into touch events for UIEventDispatcher and drains the run loop after each one,
 * so that its handlers have run before the next. Every gesture is built from Finger, which holds
 * one touch from its constructor until up(), cancel() or the destructor. The calls that take a
 * view work out its root and middle, then hand over to those that take a point; these return false
 * when no finger went down.
 */
#include "tests/support/ui/TouchDriver.h"

#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIEventDispatcher.h"
#include "platform/uikit/UISwipeGestureRecognizer.h"
#include "platform/uikit/UITouch.h"
#include "platform/uikit/UIView.h"

namespace {
constexpr CGFloat kSwipeLength = 120;
constexpr double kSwipeSeconds = 0.12;
constexpr int kSteps = 10;

void settle() { RunLoop::runUntilIdle(); }
}  // namespace

TouchDriver::Finger::Finger(UIView& root, const CGPoint& point) : at_(point) {
  touch_ = UIEventDispatcher::touchBegan(root, point);
  settle();
}

TouchDriver::Finger::~Finger() {
  if (isDown()) up();
}

bool TouchDriver::Finger::isDown() const {
  // The phase is read from the touch itself, so a touch that ended or was cancelled by other means
  // also counts as lifted, and later moves do nothing.
  return touch_ && touch_->phase() != UITouchPhaseEnded && touch_->phase() != UITouchPhaseCancelled;
}

std::shared_ptr<UIView> TouchDriver::Finger::view() const { return touch_ ? touch_->view() : nullptr; }

void TouchDriver::Finger::moveTo(const CGPoint& point) {
  if (!isDown()) return;
  at_ = point;
  UIEventDispatcher::touchMoved(touch_, point);
  settle();
}

void TouchDriver::Finger::moveTo(const CGPoint& point, double seconds, int steps) {
  if (steps < 1) steps = 1;
  const CGPoint from = at_;
  for (int i = 1; i <= steps; ++i) {
    // The clock moves before the finger does: a swipe of 120 points in 0.12 s and 10 steps
    // advances 0.012 s, then moves 12 points, ten times.
    RunLoop::advance(seconds / steps);
    const CGFloat f = static_cast<CGFloat>(i) / steps;
    // Worked out from the starting point and not from the last position, so rounding does not add
    // up over the steps.
    moveTo({from.x + (point.x - from.x) * f, from.y + (point.y - from.y) * f});
  }
}

void TouchDriver::Finger::hold(double seconds) { RunLoop::advance(seconds); }

void TouchDriver::Finger::up() {
  if (!isDown()) return;
  UIEventDispatcher::touchEnded(touch_, at_);
  settle();
}

void TouchDriver::Finger::cancel() {
  if (!isDown()) return;
  UIEventDispatcher::touchCancelled(touch_);
  settle();
}

UIView& TouchDriver::rootOf(UIView& view) {
  UIView* v = &view;
  while (auto up = v->superview()) v = up.get();
  return *v;
}

CGPoint TouchDriver::centerInRoot(UIView& view) {
  const CGRect b = view.bounds();
  return view.convertPointToView({CGRectGetMidX(b), CGRectGetMidY(b)}, &rootOf(view));
}

bool TouchDriver::tapAt(UIView& root, const CGPoint& point, unsigned taps, unsigned fingers) {
  bool any = false;
  for (unsigned t = 0; t < taps; ++t) {
    std::vector<std::unique_ptr<Finger>> down;
    for (unsigned f = 0; f < fingers; ++f) {
      // Fingers of one tap sit side by side.
      down.push_back(std::make_unique<Finger>(root, CGPoint{point.x + 4.0 * f, point.y}));
      any = any || down.back()->isDown();
    }
    // Lifted only once all fingers are down, so that they overlap as one tap.
    for (auto& finger : down) finger->up();
  }
  return any;
}

bool TouchDriver::tap(UIView& view, unsigned taps) { return tapAt(rootOf(view), centerInRoot(view), taps); }

bool TouchDriver::longPressAt(UIView& root, const CGPoint& point, double seconds) {
  Finger finger(root, point);
  if (!finger.isDown()) return false;
  finger.hold(seconds);
  finger.up();
  return true;
}

bool TouchDriver::longPress(UIView& view, double seconds) {
  return longPressAt(rootOf(view), centerInRoot(view), seconds);
}

bool TouchDriver::panAt(UIView& root, const CGPoint& from, const CGPoint& to, double seconds) {
  Finger finger(root, from);
  if (!finger.isDown()) return false;
  finger.moveTo(to, seconds, kSteps);
  finger.up();
  return true;
}

bool TouchDriver::pan(UIView& view, const CGPoint& translation, double seconds) {
  const CGPoint from = centerInRoot(view);
  return panAt(rootOf(view), from, {from.x + translation.x, from.y + translation.y}, seconds);
}

bool TouchDriver::swipeAt(UIView& root, const CGPoint& from, unsigned direction) {
  CGPoint to = from;
  // The direction is tested bit by bit, so right and down together give a diagonal stroke of (120,
  // 120).
  if (direction & UISwipeGestureRecognizerDirectionRight) to.x += kSwipeLength;
  if (direction & UISwipeGestureRecognizerDirectionLeft) to.x -= kSwipeLength;
  if (direction & UISwipeGestureRecognizerDirectionDown) to.y += kSwipeLength;
  if (direction & UISwipeGestureRecognizerDirectionUp) to.y -= kSwipeLength;
  return panAt(root, from, to, kSwipeSeconds);
}

bool TouchDriver::swipe(UIView& view, unsigned direction) {
  return swipeAt(rootOf(view), centerInRoot(view), direction);
}
