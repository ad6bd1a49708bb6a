/*
 * Turns finger movement into a translation and a velocity. The touch callbacks sample the fingers'
 * centroid with the clock time; translation is the centroid's distance from an origin plus an
 * offset, and velocity is the slope between two samples. All of these are kept in root coordinates
 * and converted when a view asks. reset() must clear the samples between gestures, as an empty
 * list marks a first touch.
 */
#include "platform/uikit/UIPanGestureRecognizer.h"

#include <cmath>

#include "platform/foundation/Clock.h"
#include "platform/uikit/UITouch.h"
#include "platform/uikit/UIView.h"

namespace {
constexpr CGFloat kHysteresis = 10;
constexpr double kVelocityWindow = 0.1;
}  // namespace

CGPoint UIPanGestureRecognizer::centroid() const {
  // The fingers still down; once all have lifted, where they lifted.
  for (const bool activeOnly : {true, false}) {
    CGPoint sum;
    std::size_t n = 0;
    for (const auto& touch : touches()) {
      if (activeOnly && !isActive(*touch)) continue;
      const CGPoint p = touch->locationInView(nullptr);
      sum.x += p.x;
      sum.y += p.y;
      ++n;
    }
    if (n > 0) return {sum.x / static_cast<CGFloat>(n), sum.y / static_cast<CGFloat>(n)};
  }
  return origin_;
}

CGPoint UIPanGestureRecognizer::toView(const CGPoint& v, const UIView* view) const {
  if (!view) return v;
  auto root = touches().empty() ? nullptr : touches().front()->rootView();
  if (!root) return v;
  // Converting the zero point too and subtracting it cancels the view's position. For an unscaled
  // view at (100, 50), the vector (10, 0) gives (-90, -50) - (-100, -50) = (10, 0).
  const CGPoint a = view->convertPointFromView(CGPointZero, root.get());
  const CGPoint b = view->convertPointFromView(v, root.get());
  return {b.x - a.x, b.y - a.y};
}

CGPoint UIPanGestureRecognizer::fromView(const CGPoint& v, const UIView* view) const {
  if (!view) return v;
  auto root = touches().empty() ? nullptr : touches().front()->rootView();
  if (!root) return v;
  const CGPoint a = view->convertPointToView(CGPointZero, root.get());
  const CGPoint b = view->convertPointToView(v, root.get());
  return {b.x - a.x, b.y - a.y};
}

CGPoint UIPanGestureRecognizer::translationInView(const UIView* view) const {
  const CGPoint c = centroid();
  return toView({c.x - origin_.x + offset_.x, c.y - origin_.y + offset_.y}, view);
}

void UIPanGestureRecognizer::setTranslation(const CGPoint& translation, const UIView* view) {
  // Moving the origin to the centroid makes the distance zero, so the offset alone is the
  // translation until the next move.
  origin_ = centroid();
  offset_ = fromView(translation, view);
}

CGPoint UIPanGestureRecognizer::velocityInView(const UIView* view) const {
  if (samples_.size() < 2) return CGPointZero;
  const Sample& last = samples_.back();
  const Sample* first = &samples_.front();
  // Samples run oldest first, so this picks the oldest one in the window. With samples at 0.85,
  // 0.92 and 1.00 s, the one at 0.92 is used and the movement since then is divided by 0.08.
  for (const auto& s : samples_) {
    if (last.time - s.time <= kVelocityWindow) {
      first = &s;
      break;
    }
  }
  // No other sample is in the window: compare with the one before, however old, so that a finger
  // that rested and lifted in place reads zero.
  if (first == &last) first = &samples_[samples_.size() - 2];
  const double dt = last.time - first->time;
  if (dt <= 0) return CGPointZero;
  return toView({(last.point.x - first->point.x) / dt, (last.point.y - first->point.y) / dt}, view);
}

void UIPanGestureRecognizer::restartFromCurrentCentroid() {
  // A finger joining or leaving moves the centroid; keep the translation continuous.
  const CGPoint before = {samples_.empty() ? origin_.x : samples_.back().point.x,
                          samples_.empty() ? origin_.y : samples_.back().point.y};
  const CGPoint c = centroid();
  // With origin x 100 and last centroid 150, a second finger that pulls the centroid to 200 moves
  // the origin to 150, so the translation stays 50.
  origin_.x += c.x - before.x;
  origin_.y += c.y - before.y;
  // Older samples are dropped so that the jump does not count as speed.
  samples_.clear();
  samples_.push_back({Clock::secondsSince1970(Clock::current().now()), c});
}

void UIPanGestureRecognizer::touchesBegan(const UITouchSet& touches, UIEvent&) {
  fingers_ += touches.size();
  if (fingers_ > maximumTouches_) {
    if (state() == UIGestureRecognizerStatePossible) setState(UIGestureRecognizerStateFailed);
    return;
  }
  if (samples_.empty()) {
    origin_ = centroid();
    samples_.push_back({Clock::secondsSince1970(Clock::current().now()), origin_});
  } else {
    restartFromCurrentCentroid();
  }
}

void UIPanGestureRecognizer::touchesMoved(const UITouchSet&, UIEvent&) {
  const CGPoint c = centroid();
  const double t = Clock::secondsSince1970(Clock::current().now());
  samples_.push_back({t, c});
  while (samples_.size() > 2 && t - samples_.front().time > 1) samples_.pop_front();
  if (state() == UIGestureRecognizerStatePossible) {
    if (fingers_ < minimumTouches_) return;
    // The limit is inclusive: a move of (6, 8) is exactly 10 and begins the gesture.
    if (std::hypot(c.x - origin_.x, c.y - origin_.y) >= kHysteresis) setState(UIGestureRecognizerStateBegan);
  } else if (state() == UIGestureRecognizerStateBegan || state() == UIGestureRecognizerStateChanged) {
    setState(UIGestureRecognizerStateChanged);
  }
}

void UIPanGestureRecognizer::touchesEnded(const UITouchSet& touches, UIEvent&) {
  // The lift is a sample too: a finger that rested before lifting has no speed left.
  samples_.push_back({Clock::secondsSince1970(Clock::current().now()), centroid()});
  // Capped at the count, since an unsigned value would wrap below zero.
  fingers_ -= std::min(fingers_, touches.size());
  const bool underWay =
      state() == UIGestureRecognizerStateBegan || state() == UIGestureRecognizerStateChanged;
  if (fingers_ >= minimumTouches_ && fingers_ > 0) {
    if (underWay) restartFromCurrentCentroid();
    return;
  }
  setState(underWay ? UIGestureRecognizerStateEnded : UIGestureRecognizerStateFailed);
}

void UIPanGestureRecognizer::reset() {
  UIGestureRecognizer::reset();
  origin_ = offset_ = CGPointZero;
  samples_.clear();
  fingers_ = 0;
}
