/*
 * Puts a web page on top of the only tab's navigation stack and checks which orientations the app
 * delegate allows as the page's switch, the lock flag and the stack change in turn.
 */
#include <gtest/gtest.h>

#include "app/shell/AppDelegate.h"
#include "app/settings/VTGestureUnlockViewController.h"
#include "app/web/MainViewController.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UITabBarController.h"
#include "tests/support/foundation/AppSandbox.h"

namespace {

using ShellOrientationTest = AppSandboxTest;

// The shell's rule over a web page on the selected tab: the page's own choice, the lock first.
TEST_F(ShellOrientationTest, AWebPageOnTopTurnsAsItAllowsUnlessTheLockIsUp) {
  auto delegate = AppDelegate::create();
  auto page = MainViewController::create();
  auto stack = UINavigationController::create(UIViewController::create());
  stack->pushViewController(page, false);
  auto tabs = UITabBarController::create();
  tabs->setViewControllers({stack});
  delegate->setTabbarController(tabs);

  // Nothing has set the page's switch yet, so this pins its default: landscape allowed.
  EXPECT_EQ(delegate->supportedInterfaceOrientationsForWindow(nullptr), UIInterfaceOrientationMaskAllButUpsideDown);
  page->setEnableLandscape(false);
  EXPECT_EQ(delegate->supportedInterfaceOrientationsForWindow(nullptr), UIInterfaceOrientationMaskPortrait);

  // Landscape goes back on first, so the portrait answer below can come only from the lock.
  page->setEnableLandscape(true);
  VTGestureUnlockViewController::setIsGestureLockShowing(true);
  EXPECT_EQ(delegate->supportedInterfaceOrientationsForWindow(nullptr), UIInterfaceOrientationMaskPortrait);
  // The flag is static and would outlive this test; clearing it also leaves the pop as the only
  // cause of the last portrait answer.
  VTGestureUnlockViewController::setIsGestureLockShowing(false);

  stack->popViewControllerAnimated(false);
  EXPECT_EQ(delegate->supportedInterfaceOrientationsForWindow(nullptr), UIInterfaceOrientationMaskPortrait);
  sandbox.runUntilIdle();
}

}  // namespace
