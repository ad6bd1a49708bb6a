/*
 * Turns the touches on a view into control events and runs the actions registered for them. The
 * touches methods pass the first touch to touchDown, touchMoved, touchUp or touchCancelled, which
 * update the highlight, call the tracking hooks and then send the events. touchActive_ ties a
 * sequence together: touchDown sets it, touchUp and touchCancelled clear it, and without it moves
 * and ups are ignored.
 */
#include "platform/uikit/UIControl.h"

#include "platform/uikit/UITouch.h"

namespace {
constexpr CGFloat kTrackingAllowance = 70;
}  // namespace

// Adding a known target and action again merges the event bits into the existing entry. Blocks
// have a null target and an empty key, so they skip the search; otherwise a second block would
// replace the first.
void UIControl::addEntry(const void* target, const ActionKey& action, unsigned events, Invoke invoke) {
  if (target) {
    for (Entry& e : entries_) {
      if (e.target == target && e.action == action) {
        e.events |= events;
        e.invoke = std::move(invoke);
        return;
      }
    }
  }
  entries_.push_back(Entry{target, action, events, std::move(invoke)});
}

void UIControl::addAction(std::function<void(UIControl&)> action, unsigned events) {
  if (!action) return;
  // Returning true marks the block as present, so a send doesn't prune it.
  addEntry(nullptr, ActionKey{}, events, [action = std::move(action)](UIControl& sender, UIEvent*) {
    action(sender);
    return true;
  });
}

// Clears event bits first and drops an entry once none are left: one registered for touch down and
// touch up inside survives the removal of touch down alone.
void UIControl::removeTarget(const void* target, unsigned events) {
  for (Entry& e : entries_) {
    if (!target || e.target == target) e.events &= ~events;
  }
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [](const Entry& e) { return e.events == 0; }),
                 entries_.end());
}

unsigned UIControl::allControlEvents() const {
  unsigned all = 0;
  for (const Entry& e : entries_) all |= e.events;
  return all;
}

// An entry runs once per call even if several of its events are in the mask.
void UIControl::sendActionsForControlEvents(unsigned events, UIEvent* event) {
  // Keep the control alive and walk a copy: an action may remove targets or release the screen.
  auto keep = weak_from_this().lock();
  // Since the copy is what runs, an action removed by an earlier one in the same send still fires
  // this time.
  const std::vector<Entry> snapshot = entries_;
  std::vector<const void*> gone;
  for (const Entry& e : snapshot) {
    if (!(e.events & events)) continue;
    if (!e.invoke(*this, event)) gone.push_back(e.target);
  }
  // Pruning waits until the walk is over and takes out all the entries of a target that was found
  // gone.
  for (const void* target : gone) removeTarget(target, UIControlEventAllEvents);
}

void UIControl::setEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  // The flag is already false here, so the actions for the cancel event see a disabled control. A
  // touch in progress ends now, and its later moves are ignored.
  if (!enabled && touchActive_) touchCancelled();
  stateDidChange();
  setNeedsDisplay();
}

void UIControl::setSelected(bool selected) {
  if (selected_ == selected) return;
  selected_ = selected;
  stateDidChange();
  setNeedsDisplay();
}

void UIControl::setHighlighted(bool highlighted) {
  if (highlighted_ == highlighted) return;
  highlighted_ = highlighted;
  stateDidChange();
  setNeedsDisplay();
}

// The bits combine: a control both disabled and selected gives 2 | 4 = 6.
unsigned UIControl::state() const {
  unsigned s = UIControlStateNormal;
  if (highlighted_) s |= UIControlStateHighlighted;
  if (!enabled_) s |= UIControlStateDisabled;
  if (selected_) s |= UIControlStateSelected;
  return s;
}

void UIControl::setContentHorizontalAlignment(UIControlContentHorizontalAlignment a) {
  horizontalAlignment_ = a;
  setNeedsLayout();
}

void UIControl::setContentVerticalAlignment(UIControlContentVerticalAlignment a) {
  verticalAlignment_ = a;
  setNeedsLayout();
}

// Checks the control and its superviews one at a time; alphas are not multiplied, so two nested
// views at 0.05 still pass. The control must be owned by a shared_ptr for shared_from_this to
// work.
bool UIControl::canTrackTouches() const {
  if (!enabled_) return false;
  for (auto v = std::static_pointer_cast<const UIView>(shared_from_this()); v; v = v->superview()) {
    if (v->isHidden() || v->alpha() < 0.01 || !v->isUserInteractionEnabled()) return false;
  }
  return true;
}

// A negative inset enlarges the rectangle: a control 100 wide still counts x from -70 up to 170 as
// inside.
bool UIControl::isInsideForTracking(const CGPoint& point) const {
  return CGRectContainsPoint(CGRectInset(bounds(), -kTrackingAllowance, -kTrackingAllowance), point);
}

bool UIControl::touchDown(const CGPoint& point, UIEvent* event, unsigned long tapCount) {
  if (!canTrackTouches()) return false;
  auto keep = weak_from_this().lock();
  // Set before any hook or action runs, so that one which disables the control cancels this touch.
  touchActive_ = true;
  // The first contact is judged by pointInside; the wider allowance applies from the first move
  // on.
  touchInside_ = pointInside(point, event);
  setHighlighted(touchInside_);
  // False stops the tracking hooks for this touch, but the control events go on.
  tracking_ = beginTracking(point, event);
  sendActionsForControlEvents(tapCount > 1 ? (UIControlEventTouchDown | UIControlEventTouchDownRepeat)
                                           : UIControlEventTouchDown,
                              event);
  return true;
}

bool UIControl::touchMoved(const CGPoint& point, UIEvent* event) {
  if (!touchActive_) return false;
  auto keep = weak_from_this().lock();
  const bool wasInside = touchInside_;
  touchInside_ = isInsideForTracking(point);
  setHighlighted(touchInside_);
  // Once continueTracking returns false, neither it nor endTracking or cancelTracking is called
  // again for this touch.
  if (tracking_) tracking_ = continueTracking(point, event);
  unsigned events = touchInside_ ? UIControlEventTouchDragInside : UIControlEventTouchDragOutside;
  // Crossing the edge adds enter or exit to the drag event in a single send.
  if (touchInside_ != wasInside) events |= touchInside_ ? UIControlEventTouchDragEnter : UIControlEventTouchDragExit;
  sendActionsForControlEvents(events, event);
  return true;
}

bool UIControl::touchUp(const CGPoint& point, UIEvent* event) {
  if (!touchActive_) return false;
  auto keep = weak_from_this().lock();
  // Cleared before the callbacks, so an action that disables the control on touch up doesn't cause
  // a cancel event as well.
  touchActive_ = false;
  touchInside_ = isInsideForTracking(point);
  setHighlighted(false);
  if (tracking_) endTracking(point, event);
  tracking_ = false;
  sendActionsForControlEvents(touchInside_ ? UIControlEventTouchUpInside : UIControlEventTouchUpOutside, event);
  // Reset after the send, so actions can still read isTouchInside.
  touchInside_ = false;
  return true;
}

void UIControl::touchCancelled(UIEvent* event) {
  if (!touchActive_) return;
  auto keep = weak_from_this().lock();
  touchActive_ = false;
  touchInside_ = false;
  setHighlighted(false);
  if (tracking_) cancelTracking(event);
  tracking_ = false;
  sendActionsForControlEvents(UIControlEventTouchCancel, event);
}

bool UIControl::beginTracking(const CGPoint&, UIEvent*) { return true; }
bool UIControl::continueTracking(const CGPoint&, UIEvent*) { return true; }
void UIControl::endTracking(const CGPoint&, UIEvent*) {}
void UIControl::cancelTracking(UIEvent*) {}

void UIControl::touchesBegan(const UITouchSet& touches, UIEvent* event) {
  if (touches.empty()) return;
  const UITouch& touch = *touches.front();
  // An ignored touch goes on to UIView's own handling, as in the methods below.
  if (!touchDown(touch.locationInView(this), event, touch.tapCount())) UIView::touchesBegan(touches, event);
}

void UIControl::touchesMoved(const UITouchSet& touches, UIEvent* event) {
  if (touches.empty()) return;
  if (!touchMoved(touches.front()->locationInView(this), event)) UIView::touchesMoved(touches, event);
}

void UIControl::touchesEnded(const UITouchSet& touches, UIEvent* event) {
  if (touches.empty()) return;
  if (!touchUp(touches.front()->locationInView(this), event)) UIView::touchesEnded(touches, event);
}

void UIControl::touchesCancelled(const UITouchSet& touches, UIEvent* event) {
  // Tested here because touchCancelled, unlike the other entry points, doesn't report whether it
  // took the touch.
  if (!touchActive_) {
    UIView::touchesCancelled(touches, event);
    return;
  }
  touchCancelled(event);
}

std::shared_ptr<UIView> UIControl::hitTest(const CGPoint& point, const UIEvent* event) {
  // Returning null before the base search also keeps subviews of a disabled control from being
  // hit.
  if (!enabled_) return nullptr;
  return UIView::hitTest(point, event);
}
