#pragma once

#include <memory>

#include "platform/uikit/CGGeometry.h"
#include "platform/uikit/UIKitFwd.h"

// Internal to the view layer: carries fingers to views the way the platform does. A touch goes to
// the view that hit-testing finds where it came down; the gesture recognisers of that view and of
// every view above it see each phase first; a recogniser that recognises cancels the view's touches
// (when it cancels touches in view) and fails the recognisers it excludes. The window (and the test
// driver) call in here with points in the root's coordinates.
class UIEventDispatcher final {
 public:
  // A finger comes down on `root`; null when nothing there takes touches.
  static std::shared_ptr<UITouch> touchBegan(UIView& root, const CGPoint& point);
  static void touchMoved(const std::shared_ptr<UITouch>& touch, const CGPoint& point);
  static void touchEnded(const std::shared_ptr<UITouch>& touch, const CGPoint& point);
  // The system takes the touch away (an alert, a call): everything that saw it hears the cancel.
  static void touchCancelled(const std::shared_ptr<UITouch>& touch);

  // The event of the touches under way.
  static UIEvent& currentEvent();

  // For recognisers: whether `recognizer` may begin now (its delegate, its view, and no other
  // gesture under way that excludes it), and what follows once it has.
  static bool mayBegin(UIGestureRecognizer& recognizer);
  static void didBegin(UIGestureRecognizer& recognizer);
  static void stateSettled(UIGestureRecognizer& recognizer);
  static bool recognizeSimultaneously(UIGestureRecognizer& a, UIGestureRecognizer& b);
};
