#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/uikit/UIKitFwd.h"

// The touches of one phase of an event (the platform's set; order carries no meaning).
using UITouchSet = std::vector<std::shared_ptr<UITouch>>;

// What a motion event reports.
enum UIEventSubtype { UIEventSubtypeNone = 0, UIEventSubtypeMotionShake = 1 };

// The base of views, controllers and the application: a chain of next responders and the one first
// responder of the process (the text input the keyboard types into).
class UIResponder : public std::enable_shared_from_this<UIResponder> {
 public:
  UIResponder() = default;
  UIResponder(const UIResponder&) = delete;
  UIResponder& operator=(const UIResponder&) = delete;
  virtual ~UIResponder();

  // A view's superview (or its controller), a controller's view's superview, the window's application.
  virtual std::shared_ptr<UIResponder> nextResponder() const { return nullptr; }

  virtual bool canBecomeFirstResponder() const { return false; }
  virtual bool canResignFirstResponder() const { return true; }
  // False when this responder cannot become first, or the current one refuses to resign.
  virtual bool becomeFirstResponder();
  virtual bool resignFirstResponder();
  bool isFirstResponder() const;

  // Whether typing goes to this responder (text fields and text views); the keyboard shows for them.
  virtual bool isTextInput() const { return false; }

  // Touches delivered by hit-testing. The defaults pass them on to the next responder, so a touch
  // nobody handles climbs the chain; an override that handles them does not call these.
  virtual void touchesBegan(const UITouchSet& touches, UIEvent* event);
  virtual void touchesMoved(const UITouchSet& touches, UIEvent* event);
  virtual void touchesEnded(const UITouchSet& touches, UIEvent* event);
  virtual void touchesCancelled(const UITouchSet& touches, UIEvent* event);
  // Motion events (the device shaken), delivered to the first responder or else the key window;
  // the defaults pass them on to the next responder. The event is null: it carries no touches.
  virtual void motionBegan(UIEventSubtype motion, UIEvent* event);
  virtual void motionEnded(UIEventSubtype motion, UIEvent* event);
  virtual void motionCancelled(UIEventSubtype motion, UIEvent* event);

  static std::shared_ptr<UIResponder> currentFirstResponder();
  // Told of every change of the first responder (old, new; either may be null). The keyboard
  // listens here; one handler, set by the application layer.
  using FirstResponderHandler = std::function<void(UIResponder* previous, UIResponder* current)>;
  static void setFirstResponderHandler(FirstResponderHandler handler);

 protected:
  // Hooks around a change, for subclasses (editing begins and ends here).
  virtual void didBecomeFirstResponder() {}
  virtual void didResignFirstResponder() {}
};
