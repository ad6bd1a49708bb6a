/*
 * Picks from the touches under way those that belong to one view, root view or gesture recogniser.
 * Matching is by object identity, so a touch on a subview does not count for its superview.
 */
#include "platform/uikit/UIEvent.h"

#include <algorithm>

#include "platform/uikit/UITouch.h"
#include "platform/uikit/UIView.h"

UITouchSet UIEvent::touchesForView(const UIView* view) const {
  UITouchSet out;
  for (const auto& touch : touches_) {
    if (touch->view().get() == view) out.push_back(touch);
  }
  return out;
}

UITouchSet UIEvent::touchesForWindow(const UIView* window) const {
  UITouchSet out;
  for (const auto& touch : touches_) {
    if (touch->rootView().get() == window) out.push_back(touch);
  }
  return out;
}

UITouchSet UIEvent::touchesForGestureRecognizer(const UIGestureRecognizer* recognizer) const {
  UITouchSet out;
  for (const auto& touch : touches_) {
    // The touch's own list decides, whatever state the recogniser is in.
    const auto& list = touch->gestureRecognizers();
    if (std::any_of(list.begin(), list.end(), [&](const auto& r) { return r.get() == recognizer; })) {
      out.push_back(touch);
    }
  }
  return out;
}
