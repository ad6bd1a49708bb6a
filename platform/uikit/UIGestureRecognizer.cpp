/*
 * Holds what all recognisers share: targets, followed touches, one timer and the state machine.
 * Touch handlers report through setState, which asks the dispatcher whether the gesture may begin,
 * stores the state, lets the dispatcher fail rivals, runs the actions and then allows the reset. A
 * finished recogniser returns to Possible through resetNow.
 */
#include "platform/uikit/UIGestureRecognizer.h"

#include <algorithm>

#include "platform/uikit/UIEvent.h"
#include "platform/uikit/UIEventDispatcher.h"
#include "platform/uikit/UIGestureRecognizerDelegate.h"
#include "platform/uikit/UITouch.h"
#include "platform/uikit/UIView.h"

UIGestureRecognizer::~UIGestureRecognizer() { scheduled_.cancel(); }

void UIGestureRecognizer::addAction(const void* identity, Action action) {
  // Empty actions are dropped here, because sendActions calls each one unchecked.
  if (action) targets_.push_back({identity, std::move(action)});
}

void UIGestureRecognizer::removeTarget(const void* target) {
  std::erase_if(targets_, [target](const Target& t) { return t.identity == target; });
}

void UIGestureRecognizer::setEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  if (enabled) return;
  // Only a gesture already under way reports a cancel; one still waiting is reset silently.
  if (state_ == UIGestureRecognizerStateBegan || state_ == UIGestureRecognizerStateChanged) {
    state_ = UIGestureRecognizerStateCancelled;
    sendActions();
  }
  resetNow();
}

bool UIGestureRecognizer::isActive(const UITouch& touch) {
  return touch.phase() != UITouchPhaseEnded && touch.phase() != UITouchPhaseCancelled;
}

CGPoint UIGestureRecognizer::locationInView(const UIView* view) const {
  // Also keeps the average below from dividing by zero. Touches at (10, 20) and (30, 40) give (20,
  // 30).
  if (touches_.empty()) return CGPointZero;
  CGPoint sum;
  for (const auto& touch : touches_) {
    const CGPoint p = touch->locationInView(view);
    sum.x += p.x;
    sum.y += p.y;
  }
  const auto n = static_cast<CGFloat>(touches_.size());
  return {sum.x / n, sum.y / n};
}

CGPoint UIGestureRecognizer::locationOfTouch(std::size_t index, const UIView* view) const {
  if (index >= touches_.size()) return CGPointZero;
  return touches_[index]->locationInView(view);
}

void UIGestureRecognizer::touchesBegan(const UITouchSet&, UIEvent&) {}
void UIGestureRecognizer::touchesMoved(const UITouchSet&, UIEvent&) {}
void UIGestureRecognizer::touchesEnded(const UITouchSet&, UIEvent&) {}

void UIGestureRecognizer::touchesCancelled(const UITouchSet&, UIEvent&) {
  // A waiting gesture fails without a word to its targets; one under way tells them it was
  // cancelled.
  if (state_ == UIGestureRecognizerStatePossible) {
    setState(UIGestureRecognizerStateFailed);
  } else if (state_ == UIGestureRecognizerStateBegan || state_ == UIGestureRecognizerStateChanged) {
    setState(UIGestureRecognizerStateCancelled);
  }
}

void UIGestureRecognizer::setState(UIGestureRecognizerState state) {
  // A finished gesture waits for its reset; later changes are the subclass's slips and are ignored.
  if (state_ == UIGestureRecognizerStateEnded || state_ == UIGestureRecognizerStateCancelled ||
      state_ == UIGestureRecognizerStateFailed) {
    return;
  }
  auto self = shared_from_this();  // an action may remove this recogniser from its view
  // Going straight from Possible to Ended is a start too, so gestures without a Began also pass
  // mayBegin and didBegin.
  const bool starting = state_ == UIGestureRecognizerStatePossible &&
                        (state == UIGestureRecognizerStateBegan || state == UIGestureRecognizerStateEnded);
  if (starting && !UIEventDispatcher::mayBegin(*this)) state = UIGestureRecognizerStateFailed;
  // Targets have heard of no beginning, so a change or cancel now counts as failure and sends
  // nothing.
  if (state_ == UIGestureRecognizerStatePossible &&
      (state == UIGestureRecognizerStateChanged || state == UIGestureRecognizerStateCancelled)) {
    state = UIGestureRecognizerStateFailed;
  }
  state_ = state;
  if (starting && state_ != UIGestureRecognizerStateFailed) UIEventDispatcher::didBegin(*this);
  // Must come before stateSettled, which may reset the recogniser: actions still need the final
  // state and the touches.
  if (state_ != UIGestureRecognizerStateFailed && state_ != UIGestureRecognizerStatePossible) sendActions();
  UIEventDispatcher::stateSettled(*this);
}

void UIGestureRecognizer::sendActions() {
  // Copy: an action may add or remove targets.
  const auto targets = targets_;
  for (const auto& target : targets) target.action(*this);
}

void UIGestureRecognizer::reset() {}

// The subclass's reset() runs last and finds no timer, no touches and the state Possible.
void UIGestureRecognizer::resetNow() {
  cancelScheduled();
  state_ = UIGestureRecognizerStatePossible;
  touches_.clear();
  reset();
}

void UIGestureRecognizer::scheduleAfter(double seconds, std::function<void()> task) {
  // One task at a time: a new one replaces the one still waiting.
  scheduled_.cancel();
  std::weak_ptr<UIGestureRecognizer> weak = weak_from_this();
  scheduled_ =
      RunLoop::schedule(Clock::current().now() + Clock::seconds(seconds), [weak, task = std::move(task)] {
        // The weak reference lets the recogniser die while the timer waits; the strong one keeps
        // it alive while the task runs.
        if (auto strong = weak.lock()) task();
      });
}

void UIGestureRecognizer::cancelScheduled() { scheduled_.cancel(); }
