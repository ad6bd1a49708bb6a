#pragma once

#include <memory>

#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "tests/support/ui/UIDriver.h"

// A chat screen as a test shows it: pushed without animation over a plain root, in a new key window
// with an opaque navigation bar.
inline void pushOverPlainRoot(UIDriver& driver, const std::shared_ptr<UIViewController>& screen) {
  auto navigation = UINavigationController::create(UIViewController::create());
  navigation->navigationBar().setTranslucent(false);
  driver.showInWindow(navigation);
  navigation->pushViewController(screen, false);
}
