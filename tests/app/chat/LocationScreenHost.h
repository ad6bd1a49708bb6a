#pragma once

#include <memory>

#include "app/chat/EaseLocationViewController.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/ui/UIDriver.h"

// The location screen as a tap on a location row leaves it: pushed over the chat, under an opaque bar.
inline std::shared_ptr<EaseLocationViewController> showLocationScreen(UIDriver& driver, AppSandbox& sandbox,
                                                                      CLLocationCoordinate2D where) {
  auto below = UIViewController::create();
  auto navigation = UINavigationController::create(below);
  navigation->navigationBar().setTranslucent(false);
  driver.showInWindow(navigation);
  auto screen = EaseLocationViewController::initWithLocation(where);
  navigation->pushViewController(screen, true);
  sandbox.runUntilIdle();
  return screen;
}
