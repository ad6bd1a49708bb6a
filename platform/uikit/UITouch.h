#pragma once

#include <memory>
#include <vector>

#include "platform/uikit/CGGeometry.h"
#include "platform/uikit/UIKitFwd.h"

enum UITouchPhase {
  UITouchPhaseBegan,
  UITouchPhaseMoved,
  UITouchPhaseStationary,
  UITouchPhaseEnded,
  UITouchPhaseCancelled,
};

// One finger on the screen, from touch down to lift. Its view is the one hit-testing found where the
// finger came down; it keeps that view for the whole touch, wherever the finger goes. Touches are
// made by the event dispatcher.
class UITouch final {
 public:
  UITouchPhase phase() const { return phase_; }
  // Taps in quick succession at about the same place count up (a double tap's second touch is 2).
  unsigned long tapCount() const { return tapCount_; }
  // Seconds since 1970 on the process clock.
  double timestamp() const { return timestamp_; }

  std::shared_ptr<UIView> view() const { return view_; }
  // The root the finger touched (a window; in view tests any root view).
  std::shared_ptr<UIView> rootView() const { return root_; }
  std::shared_ptr<UIWindow> window() const;

  // Where the finger is, in `view`'s coordinates (null: the root's).
  CGPoint locationInView(const UIView* view) const;
  CGPoint previousLocationInView(const UIView* view) const;

  // The recognisers that see this touch, from the hit view up to the root.
  const std::vector<std::shared_ptr<UIGestureRecognizer>>& gestureRecognizers() const { return recognizers_; }

 private:
  friend class UIEventDispatcher;
  friend class UIEventDispatcherAccess;
  CGPoint convert(const CGPoint& rootPoint, const UIView* view) const;

  UITouchPhase phase_ = UITouchPhaseBegan;
  unsigned long tapCount_ = 1;
  double timestamp_ = 0;
  CGPoint location_;
  CGPoint previousLocation_;
  CGPoint start_;
  bool moved_ = false;
  std::shared_ptr<UIView> root_;
  std::shared_ptr<UIView> view_;
  std::vector<std::shared_ptr<UIGestureRecognizer>> recognizers_;
  // The view has heard the end of this touch (or its cancel, when a recogniser took it over).
  bool viewFinished_ = false;
};
