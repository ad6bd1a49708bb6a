#pragma once

#include <memory>
#include <string>

#include "platform/foundation/ValueFwd.h"

class UINavigationBar;
class UIViewController;

// Leaving the native screens for the customer-service page, and the bar colours of hex texts.
class CommonHelper final {
 public:
  // Records "20000_02_04" and pushes the customer-service page, decorated, in a light-app screen
  // on the screen's navigation controller (the push goes nowhere without one).
  static void actionOpenOnLineService(const std::shared_ptr<UIViewController>& screen);
  static void setNavBarStyle(UINavigationBar& bar, const Value& bgColor, const Value& titleColor);

  CommonHelper() = delete;
};
