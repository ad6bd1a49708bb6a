#pragma once

#include <memory>
#include <string>

#include "app/chat/EaseMessageViewController.h"
#include "tests/support/foundation/AppSandbox.h"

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

// Once the screen's formatting queue and the main loop are done, the window laid out.
inline void settleChat(AppSandbox& sandbox, UIDriver& driver, const std::shared_ptr<EaseMessageViewController>& screen) {
  (void)screen->messageTimeIntervalTag();  // waits for the formatting queue
  sandbox.runUntilIdle();
  driver.settle();
}

// The kit's screen of the one-to-one chat with `id` (with the data source, when given), pushed over a
// plain root and settled; null when it did not open.
inline std::shared_ptr<EaseMessageViewController> openKitChat(
    AppSandbox& sandbox, UIDriver& driver, const std::string& id,
    std::weak_ptr<EaseMessageViewControllerDataSource> source = {}) {
  auto screen = EaseMessageViewController::initWithConversationChatter(id, IMConversation::Chat);
  if (!screen) return nullptr;
  if (!source.expired()) screen->setDataSource(std::move(source));
  pushOverPlainRoot(driver, screen);
  settleChat(sandbox, driver, screen);
  return screen;
}
