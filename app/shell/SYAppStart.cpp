/*
 * Holds the launch window in one static pointer that show() fills and clear() empties; both may be
 * called repeatedly.
 */
#include "app/shell/SYAppStart.h"

#include "app/shell/SYAppStartViewController.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIWindow.h"

namespace {
// Returned by reference, so show() and clear() change the one stored pointer.
std::shared_ptr<UIWindow>& launchWindow() {
  static std::shared_ptr<UIWindow> window;
  return window;
}
}  // namespace

void SYAppStart::prepare() { SYAppStartViewController::preparePictures(); }

void SYAppStart::show() {
  auto& window = launchWindow();
  if (!window) {
    window = UIWindow::create(UIScreen::mainScreen().bounds());
    window->setBackgroundColor(UIColor::clearColor());
    window->setUserInteractionEnabled(true);
    window->setWindowLevel(UIWindowLevelStatusBar + 1);
    auto navigation = UINavigationController::create(SYAppStartViewController::create());
    navigation->setNavigationBarHidden(true);
    window->setRootViewController(navigation);
  }
  window->setHidden(false);
}

void SYAppStart::clear() {
  auto& window = launchWindow();
  if (!window) return;
  // Dropped only after it is off screen: the screen being cleared may be the caller.
  const std::shared_ptr<UIWindow> gone = std::move(window);
  // The move left the stored pointer null, so a clear() called from here on returns at once.
  // viewIfLoaded() avoids loading a view just to remove it.
  if (auto root = gone->rootViewController()) {
    if (auto view = root->viewIfLoaded()) view->removeFromSuperview();
  }
  gone->setHidden(true);
  // This may release the screen, so a caller that is that screen must hold itself, as detail_click
  // does with `keep`.
  gone->setRootViewController(nullptr);
}

std::shared_ptr<UIWindow> SYAppStart::startImageWindow() { return launchWindow(); }
