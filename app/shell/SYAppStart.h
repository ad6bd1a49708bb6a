#pragma once

#include <memory>

class UIWindow;

// The launch picture's own window, above the status bar, over everything for about three seconds.
// Main thread.
class SYAppStart final {
 public:
  // Starts decoding the launch pictures off the main thread, as early in the process as the main
  // screen is known, so show() finds them ready.
  static void prepare();
  // Builds the window and its screen when there is none, then shows it (without making it key).
  static void show();
  // Takes the window off screen and drops it; a later show builds a new one.
  static void clear();
  // The window while it exists.
  static std::shared_ptr<UIWindow> startImageWindow();

  SYAppStart() = delete;
};
