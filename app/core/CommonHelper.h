#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/ValueFwd.h"

class UINavigationBar;
class UIViewController;

// Leaving the native screens for the customer-service page, and the bar colours of hex texts.
class CommonHelper final {
 public:
  // Records "20000_02_04" and pushes the customer-service page, decorated, in a light-app screen
  // on the screen's navigation controller (nothing without one).
  static void actionOpenOnLineService(const std::shared_ptr<UIViewController>& screen);
  static void setNavBarStyle(UINavigationBar& bar, const Value& bgColor, const Value& titleColor);

  // Seams until the web container's light-app screen and the usage-event log are built: the
  // screen made for a start page, and the recorder of a moment event. Unset, nothing is pushed
  // and nothing recorded.
  static void setLightAppScreenMaker(
      std::function<std::shared_ptr<UIViewController>(const std::string& startPage)> maker);
  static void setUsageEventRecorder(std::function<void(const std::string& eventId)> recorder);

  CommonHelper() = delete;
};
