#pragma once

class UIView;

// Closes every open action sheet and alert of the application as if their cancel button had been
// pressed, without animation (before a screen that must not sit under them, such as the lock).
class WindowManager final {
 public:
  static void closeModalView();
  // Closes the action sheets and alerts at or below the view; other views are searched through.
  static void dismissActionSheetAndAletrtViewInView(UIView& view);

  WindowManager() = delete;
};
