#pragma once

#include <string>

#include "platform/foundation/ValueFwd.h"
#include "platform/uikit/CGGeometry.h"

inline constexpr const char* UIKeyboardWillShowNotification = "UIKeyboardWillShowNotification";
inline constexpr const char* UIKeyboardDidShowNotification = "UIKeyboardDidShowNotification";
inline constexpr const char* UIKeyboardWillHideNotification = "UIKeyboardWillHideNotification";
inline constexpr const char* UIKeyboardDidHideNotification = "UIKeyboardDidHideNotification";
inline constexpr const char* UIKeyboardWillChangeFrameNotification = "UIKeyboardWillChangeFrameNotification";
inline constexpr const char* UIKeyboardDidChangeFrameNotification = "UIKeyboardDidChangeFrameNotification";

// User-info keys of the keyboard notifications. Frames are {"x", "y", "width", "height"} in screen
// points; the duration is in seconds; the curve is the platform's keyboard curve (7).
inline constexpr const char* UIKeyboardFrameBeginUserInfoKey = "UIKeyboardFrameBeginUserInfoKey";
inline constexpr const char* UIKeyboardFrameEndUserInfoKey = "UIKeyboardFrameEndUserInfoKey";
inline constexpr const char* UIKeyboardAnimationDurationUserInfoKey = "UIKeyboardAnimationDurationUserInfoKey";
inline constexpr const char* UIKeyboardAnimationCurveUserInfoKey = "UIKeyboardAnimationCurveUserInfoKey";
inline constexpr const char* UIKeyboardIsLocalUserInfoKey = "UIKeyboardIsLocalUserInfoKey";

// The simulated system keyboard. It follows the first responder: a text field or text view in a
// window becoming first responder shows it (posting will-change-frame and will-show now, did-change-frame
// and did-show on a later turn of the loop, as after its 0.25 s slide); resigning hides it the same
// way. It slides up from the bottom of the screen, as high as UIScreen::keyboardHeight(), and draws
// itself in the application's keyboard window.
class UIKeyboard final {
 public:
  static UIKeyboard& sharedKeyboard();

  // Listens to the first responder (the application does this when it starts).
  static void install();

  bool isVisible() const { return visible_; }
  // The frame while shown, in screen coordinates; below the screen while hidden.
  CGRect frame() const;
  CGRect shownFrame() const;
  CGRect hiddenFrame() const;

  static constexpr double kAnimationDuration = 0.25;
  static constexpr int kAnimationCurve = 7;

  // Reading the notifications' user info.
  static CGRect rectFromUserInfo(const Value& userInfo, const std::string& key);
  static Value valueWithRect(const CGRect& rect);

 private:
  UIKeyboard() = default;
  void show();
  void hide();
  void post(const char* will, const char* did, bool showing, const CGRect& begin, const CGRect& end);

  bool visible_ = false;
};
