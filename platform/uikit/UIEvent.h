#pragma once

#include <memory>
#include <vector>

#include "platform/uikit/UIKitFwd.h"
#include "platform/uikit/UIResponder.h"

enum UIEventType { UIEventTypeTouches, UIEventTypeMotion, UIEventTypeRemoteControl };

// The touches under way at one moment: every finger on the screen, whatever its phase.
class UIEvent final {
 public:
  UIEventType type() const { return UIEventTypeTouches; }
  double timestamp() const { return timestamp_; }

  const UITouchSet& allTouches() const { return touches_; }
  UITouchSet touchesForView(const UIView* view) const;
  UITouchSet touchesForWindow(const UIView* window) const;
  UITouchSet touchesForGestureRecognizer(const UIGestureRecognizer* recognizer) const;

 private:
  friend class UIEventDispatcher;
  friend class UIEventDispatcherAccess;
  double timestamp_ = 0;
  UITouchSet touches_;
};
