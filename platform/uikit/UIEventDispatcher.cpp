/*
 * Turns finger movements into phase calls on gesture recognisers and views. touchBegan hit-tests,
 * picks the touch's view and recognisers and adds the touch to the one shared event; the later
 * calls update that touch and hand it to deliver, which serves the recognisers before the view.
 * Recognisers call back through mayBegin, didBegin and stateSettled while this runs, so a depth
 * counter holds their reset until the outermost delivery is done. The shared state has no lock, so
 * callers must keep to one thread.
 */
#include "platform/uikit/UIEventDispatcher.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/uikit/UIControl.h"
#include "platform/uikit/UIEvent.h"
#include "platform/uikit/UIGestureRecognizer.h"
#include "platform/uikit/UIGestureRecognizerDelegate.h"
#include "platform/uikit/UIKeyInput.h"
#include "platform/uikit/UITapGestureRecognizer.h"
#include "platform/uikit/UITouch.h"
#include "platform/uikit/UIView.h"

namespace {

enum class Phase { Began, Moved, Ended, Cancelled };

// Taps that follow each other this fast and this close count up.
constexpr double kMultiTapInterval = 0.35;
constexpr CGFloat kMultiTapDistance = 30;
// A touch that moves further than this is a drag, not a tap.
constexpr CGFloat kTapSlop = 10;

struct DispatchState {
  UIEvent event;
  // Number of deliver calls on the stack, since a handler may start another one. Finished
  // recognisers are reset once it is back at 0.
  int depth = 0;
  // Every recogniser that saw a touch since it was last reset; finished ones reset when their touches end.
  std::vector<std::weak_ptr<UIGestureRecognizer>> participants;
  // The last tap, for counting taps.
  double lastTapTime = -1;
  // Meaningful only while lastTapTime is not negative.
  CGPoint lastTapPoint;
  // Weak, so that a remembered tap does not keep a closed window's views alive.
  std::weak_ptr<UIView> lastTapRoot;
  unsigned long lastTapCount = 0;
};

DispatchState& state() {
  static DispatchState s;
  return s;
}

double now() { return Clock::secondsSince1970(Clock::current().now()); }

CGFloat distance(const CGPoint& a, const CGPoint& b) { return std::hypot(a.x - b.x, a.y - b.y); }

bool terminal(UIGestureRecognizerState s) {
  return s == UIGestureRecognizerStateEnded || s == UIGestureRecognizerStateCancelled ||
         s == UIGestureRecognizerStateFailed;
}

// Two recognisers compete only when some touch under way lists both; gestures made with different
// fingers do not exclude each other.
bool shares(const UIGestureRecognizer& a, const UIGestureRecognizer& b) {
  for (const auto& touch : state().event.allTouches()) {
    const auto& list = touch->gestureRecognizers();
    const bool hasA = std::any_of(list.begin(), list.end(), [&](const auto& r) { return r.get() == &a; });
    const bool hasB = std::any_of(list.begin(), list.end(), [&](const auto& r) { return r.get() == &b; });
    if (hasA && hasB) return true;
  }
  return false;
}

// Returns strong references in a list of its own, because callers run delegates, handlers and
// resets that may release a recogniser or change participants.
std::vector<std::shared_ptr<UIGestureRecognizer>> liveParticipants() {
  std::vector<std::shared_ptr<UIGestureRecognizer>> out;
  for (const auto& weak : state().participants) {
    if (auto r = weak.lock()) out.push_back(r);
  }
  return out;
}

void remember(const std::shared_ptr<UIGestureRecognizer>& recognizer) {
  auto& list = state().participants;
  std::erase_if(list, [](const auto& w) { return w.expired(); });
  // One entry for each recogniser, however many fingers it follows.
  for (const auto& w : list) {
    if (w.lock() == recognizer) return;
  }
  list.push_back(recognizer);
}

// A view that answers a tap itself: a control, or a text input that starts editing on it.
bool takesItsOwnTap(const UIView& view) {
  if (dynamic_cast<const UIControl*>(&view)) return true;
  return dynamic_cast<const UIKeyInput*>(&view) && view.canBecomeFirstResponder();
}

// Such a view's own tap wins over a single tap recogniser on a view above it, as on the platform.
bool controlKeepsTap(const UIView& hit, const UIGestureRecognizer& recognizer) {
  // A recogniser on the hit view itself is not held back. For a button inside a view with a single
  // tap and a double tap recogniser, a touch on the button skips the first but still reaches the
  // second.
  if (!takesItsOwnTap(hit) || recognizer.view().get() == &hit) return false;
  const auto* tap = dynamic_cast<const UITapGestureRecognizer*>(&recognizer);
  return tap && tap->numberOfTapsRequired() == 1 && tap->numberOfTouchesRequired() == 1;
}

}  // namespace

// Friend access to the private parts of touches and recognisers lives in this one class.
class UIEventDispatcherAccess {
 public:
  static void deliver(const std::shared_ptr<UITouch>& touch, Phase phase);
  static void resetFinished();
  static void cancelInView(const std::shared_ptr<UITouch>& touch);
};

UIEvent& UIEventDispatcher::currentEvent() { return state().event; }

// One delegate's consent is enough. Each is asked with its own recogniser as the first argument.
bool UIEventDispatcher::recognizeSimultaneously(UIGestureRecognizer& a, UIGestureRecognizer& b) {
  if (auto d = a.delegate(); d && d->shouldRecognizeSimultaneouslyWithGestureRecognizer(a, b)) return true;
  if (auto d = b.delegate(); d && d->shouldRecognizeSimultaneouslyWithGestureRecognizer(b, a)) return true;
  return false;
}

bool UIEventDispatcher::mayBegin(UIGestureRecognizer& recognizer) {
  if (!recognizer.isEnabled()) return false;
  auto view = recognizer.view();
  if (!view) return false;
  if (auto d = recognizer.delegate(); d && !d->gestureRecognizerShouldBegin(recognizer)) return false;
  if (!view->gestureRecognizerShouldBegin(recognizer)) return false;
  for (const auto& other : liveParticipants()) {
    if (other.get() == &recognizer) continue;
    const auto s = other->state();
    // Only a gesture in progress blocks. One that went straight to Ended does not, but it has
    // already failed its waiting rivals in didBegin.
    const bool underWay = s == UIGestureRecognizerStateBegan || s == UIGestureRecognizerStateChanged;
    if (underWay && shares(recognizer, *other) && !recognizeSimultaneously(recognizer, *other)) return false;
  }
  return true;
}

void UIEventDispatcher::didBegin(UIGestureRecognizer& recognizer) {
  for (const auto& other : liveParticipants()) {
    if (other.get() == &recognizer || other->state() != UIGestureRecognizerStatePossible) continue;
    if (shares(recognizer, *other) && !recognizeSimultaneously(recognizer, *other)) {
      other->cancelScheduled();
      // Written directly rather than through setState, which would call stateSettled and could
      // reset recognisers in the middle of this loop. No action is lost, as failure sends none;
      // the reset follows when the recogniser that began settles.
      other->state_ = UIGestureRecognizerStateFailed;
    }
  }
  if (!recognizer.cancelsTouchesInView()) return;
  // Loops over a copy, since a view's cancel handler may disable the recogniser and so clear its
  // touches.
  for (const auto& touch : UITouchSet(recognizer.touches_)) UIEventDispatcherAccess::cancelInView(touch);
}

void UIEventDispatcher::stateSettled(UIGestureRecognizer& recognizer) {
  // During a delivery the reset is left to the end of deliver, so that recognisers later in its
  // loop still find the finished states.
  if (state().depth != 0) return;
  // A recogniser that settles on its own (a timer) waits for its reset like those that saw a touch.
  remember(recognizer.shared_from_this());
  UIEventDispatcherAccess::resetFinished();
}

void UIEventDispatcherAccess::cancelInView(const std::shared_ptr<UITouch>& touch) {
  if (touch->viewFinished_) return;
  // Set before the call, so that the view hears of the end of a touch once, even if its handler
  // leads back here.
  touch->viewFinished_ = true;
  if (auto view = touch->view_) view->touchesCancelled({touch}, &state().event);
}

void UIEventDispatcherAccess::resetFinished() {
  for (const auto& r : liveParticipants()) {
    if (r->state() == UIGestureRecognizerStatePossible) {
      // A recogniser that waits (for a second tap, say) keeps no lifted touch: a touch holds its
      // window and view, which hold the recogniser.
      std::erase_if(r->touches_, [](const auto& t) { return !UIGestureRecognizer::isActive(*t); });
    }
    if (!terminal(r->state())) continue;
    // A finished recogniser stays finished until its last finger lifts. If it fails when the first
    // of two fingers goes up, the second is still active and it remains failed, ignoring that
    // finger; the second lift resets it.
    const bool stillDown = std::any_of(r->touches_.begin(), r->touches_.end(),
                                       [](const auto& t) { return UIGestureRecognizer::isActive(*t); });
    if (!stillDown) r->resetNow();
  }
  // Waiting recognisers with a finger down stay listed, so that didBegin can fail them. One
  // dropped here is listed again at its next touch, or when it settles by itself.
  std::erase_if(state().participants, [](const auto& w) {
    auto r = w.lock();
    return !r || (r->state() == UIGestureRecognizerStatePossible && r->touches_.empty());
  });
}

// Expects the caller to have updated the touch's phase, location and time already, as handlers and
// resetFinished read them.
void UIEventDispatcherAccess::deliver(const std::shared_ptr<UITouch>& touch, Phase phase) {
  auto& s = state();
  ++s.depth;
  s.event.timestamp_ = touch->timestamp_;
  // Holds just the touch that changed: two fingers moving together arrive as two deliveries.
  const UITouchSet set{touch};
  for (const auto& recognizer : std::vector(touch->recognizers_)) {
    // Tested for each recogniser in turn, because one served earlier in this loop may have
    // disabled, detached or failed this one.
    if (!recognizer->isEnabled() || !recognizer->view() || terminal(recognizer->state())) continue;
    switch (phase) {
      case Phase::Began:
        // Lifted touches may remain from an earlier tap. They go before the new one is added, so
        // that locationInView averages only fingers that are down.
        std::erase_if(recognizer->touches_, [](const auto& t) { return !UIGestureRecognizer::isActive(*t); });
        recognizer->touches_.push_back(touch);
        remember(recognizer);
        recognizer->touchesBegan(set, s.event);
        break;
      case Phase::Moved:
        recognizer->touchesMoved(set, s.event);
        break;
      case Phase::Ended:
        recognizer->touchesEnded(set, s.event);
        break;
      case Phase::Cancelled:
        recognizer->touchesCancelled(set, s.event);
        break;
    }
  }
  auto view = touch->view_;
  // Looked at after the recognisers have run: if one of them began and cancelled the view's
  // touches, the view has had its touchesCancelled and does not get this phase.
  if (view && !touch->viewFinished_) {
    switch (phase) {
      case Phase::Began:
        view->touchesBegan(set, &s.event);
        break;
      case Phase::Moved:
        view->touchesMoved(set, &s.event);
        break;
      case Phase::Ended:
        // Set first, so that a gesture beginning inside the handler does not also cancel a touch
        // that has ended.
        touch->viewFinished_ = true;
        view->touchesEnded(set, &s.event);
        break;
      case Phase::Cancelled:
        touch->viewFinished_ = true;
        view->touchesCancelled(set, &s.event);
        break;
    }
  }
  if (phase == Phase::Ended || phase == Phase::Cancelled) {
    // Removed only after the handlers, so that shares() and the event still count the lifted
    // finger while they run.
    std::erase_if(s.event.touches_, [&](const auto& t) { return t == touch; });
  }
  --s.depth;
  if (s.depth == 0) resetFinished();
}

std::shared_ptr<UITouch> UIEventDispatcher::touchBegan(UIView& root, const CGPoint& point) {
  auto& s = state();
  auto hit = root.hitTest(point, &s.event);
  if (!hit) return nullptr;
  // An exclusive-touch view takes no second finger, and keeps other views from taking one while it
  // is touched.
  for (const auto& other : s.event.allTouches()) {
    auto held = other->view();
    if (!held || held == hit || !held->isDescendantOfView(&root)) continue;
    if (held->isExclusiveTouch() || hit->isExclusiveTouch()) return nullptr;
  }
  auto touch = std::make_shared<UITouch>();
  touch->timestamp_ = now();
  touch->location_ = touch->previousLocation_ = touch->start_ = point;
  touch->root_ = root.shared();
  touch->view_ = hit;
  touch->phase_ = UITouchPhaseBegan;
  // Time runs from the last lift to this touch. With a lift at 10.0 s, a touch at 10.3 s and 20
  // points away continues the run and gets the last count plus one; at 10.5 s it starts afresh.
  if (s.lastTapTime >= 0 && s.lastTapRoot.lock().get() == &root &&
      touch->timestamp_ - s.lastTapTime <= kMultiTapInterval &&
      distance(point, s.lastTapPoint) <= kMultiTapDistance) {
    touch->tapCount_ = s.lastTapCount + 1;
  }
  // Climbs from the hit view to the root, so the recognisers of the innermost view come first, in
  // the order deliver serves them.
  for (auto v = hit; v; v = v->superview()) {
    for (const auto& recognizer : v->gestureRecognizers()) {
      // Settled once for this touch: a recogniser that is disabled now does not get its later
      // phases even if enabled meanwhile.
      if (!recognizer->isEnabled() || controlKeepsTap(*hit, *recognizer)) continue;
      if (auto d = recognizer->delegate(); d && !d->shouldReceiveTouch(*recognizer, *touch)) continue;
      touch->recognizers_.push_back(recognizer);
    }
    if (v.get() == &root) break;
  }
  // Must precede the delivery: shares() looks for the touch in the event when a recogniser begins
  // at once.
  s.event.touches_.push_back(touch);
  UIEventDispatcherAccess::deliver(touch, Phase::Began);
  return touch;
}

void UIEventDispatcher::touchMoved(const std::shared_ptr<UITouch>& touch, const CGPoint& point) {
  if (!touch || !UIGestureRecognizer::isActive(*touch)) return;
  touch->previousLocation_ = touch->location_;
  touch->location_ = point;
  touch->timestamp_ = now();
  touch->phase_ = UITouchPhaseMoved;
  // Measured from the start, not from the last point: six moves of 2 points in one direction make
  // 12 and count as a drag. The flag stays set if the finger comes back.
  if (distance(point, touch->start_) > kTapSlop) touch->moved_ = true;
  UIEventDispatcherAccess::deliver(touch, Phase::Moved);
}

void UIEventDispatcher::touchEnded(const std::shared_ptr<UITouch>& touch, const CGPoint& point) {
  if (!touch || !UIGestureRecognizer::isActive(*touch)) return;
  if (point != touch->location_) {
    touch->previousLocation_ = touch->location_;
    touch->location_ = point;
  }
  touch->timestamp_ = now();
  // Set before deliver, since resetFinished resets a recogniser only when none of its touches is
  // active.
  touch->phase_ = UITouchPhaseEnded;
  if (distance(point, touch->start_) > kTapSlop) touch->moved_ = true;
  auto& s = state();
  if (touch->moved_) {
    // A drag breaks the run of taps, so the next touch is not counted up.
    s.lastTapTime = -1;
  } else {
    s.lastTapTime = touch->timestamp_;
    s.lastTapPoint = point;
    s.lastTapRoot = touch->root_;
    // Carries the run on: after a lift with count 2, a quick touch nearby gets 3.
    s.lastTapCount = touch->tapCount_;
  }
  UIEventDispatcherAccess::deliver(touch, Phase::Ended);
}

void UIEventDispatcher::touchCancelled(const std::shared_ptr<UITouch>& touch) {
  if (!touch || !UIGestureRecognizer::isActive(*touch)) return;
  touch->timestamp_ = now();
  touch->phase_ = UITouchPhaseCancelled;
  // A cancelled touch is no tap, and it also ends any run before it.
  state().lastTapTime = -1;
  UIEventDispatcherAccess::deliver(touch, Phase::Cancelled);
}
