#pragma once

#include <memory>
#include <vector>

#include "platform/uikit/UIKitFwd.h"

// Internal to the view layer: the window of alert views and action sheets, at the alert level. It
// becomes key while one shows; only the newest shows, the others wait beneath it, hidden, and come
// back when it goes. With none left the window goes and the previous key window takes over.
class UIAlertWindow final {
 public:
  static void present(const std::shared_ptr<UIView>& view);
  static void dismiss(const std::shared_ptr<UIView>& view);
  // The alert window, when one has been made.
  static std::shared_ptr<UIWindow> window();
};
