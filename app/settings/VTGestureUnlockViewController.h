#pragma once

// The gesture-lock overlay. Its process-wide flag tells the rest of the application whether the
// lock covers the screen (toasts, shake feedback and screenshots stay away while it does).
class VTGestureUnlockViewController {
 public:
  static bool isGestureLockShowing();
  static void setIsGestureLockShowing(bool showing);
};
