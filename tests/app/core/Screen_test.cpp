/*
 * Checks which view controller Utility takes for the current one, and some smaller helpers for the
 * screen size, the settings page, the icon badge and the scanner. The lookup tests build windows
 * with show() and navigation stacks with stack(), then compare the answer with the controller the
 * user would see. The application is a singleton, so the fixture resets it before and after each
 * test; otherwise windows, delegate or opened addresses could carry over.
 */
#include <gtest/gtest.h>

#include "app/core/Utility.h"
#include "app/scan/SubLBXScanViewController.h"
#include "app/shell/AppDelegate.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITabBarController.h"
#include "platform/uikit/UIWindow.h"
#include "tests/support/foundation/AppSandbox.h"

namespace {

class CurrentScreenTest : public AppSandboxTest {
 protected:
  CurrentScreenTest() { UIApplication::sharedApplication().reset(); }
  ~CurrentScreenTest() override { UIApplication::sharedApplication().reset(); }

  // The level is set before the window becomes key and visible, and the sandbox runs until idle so
  // that the root is in place when the lookup starts.
  std::shared_ptr<UIWindow> show(std::shared_ptr<UIViewController> root, UIWindowLevel level = UIWindowLevelNormal) {
    auto window = UIWindow::create();
    window->setWindowLevel(level);
    window->setRootViewController(std::move(root));
    window->makeKeyAndVisible();
    sandbox.runUntilIdle();
    return window;
  }
  // The last controller in the list becomes the top of the stack.
  static std::shared_ptr<UINavigationController> stack(std::vector<std::shared_ptr<UIViewController>> screens) {
    auto navigation = UINavigationController::create();
    navigation->setViewControllers(std::move(screens));
    return navigation;
  }
};

TEST_F(CurrentScreenTest, IsTheTopOfTheKeyWindowsStack) {
  // Without any window there is no current controller, and the result is null.
  EXPECT_FALSE(Utility::getCurrentVC());

  auto a = UIViewController::create();
  auto b = UIViewController::create();
  auto window = show(stack({a, b}));
  EXPECT_EQ(Utility::getCurrentVC(), b);

  auto plain = UIViewController::create();
  // A root outside any stack is itself the answer.
  window->setRootViewController(plain);
  sandbox.runUntilIdle();
  EXPECT_EQ(Utility::getCurrentVC(), plain);
}

TEST_F(CurrentScreenTest, FollowsOnePresentationAndTheSelectedTab) {
  auto e = UIViewController::create();
  auto f = UIViewController::create();
  auto g = UIViewController::create();
  auto tabs = UITabBarController::create();
  tabs->setViewControllers({stack({e}), stack({f, g})});
  // With the second tab selected, e must not be found, and within that tab the top controller g
  // wins over f.
  tabs->setSelectedIndex(1);
  auto window = show(tabs);
  EXPECT_EQ(Utility::getCurrentVC(), g);

  auto d = UIViewController::create();
  // A presented controller comes before the selected tab, and the lookup then goes on into the
  // presented stack to its top, d.
  tabs->presentViewController(stack({UIViewController::create(), d}), false);
  sandbox.runUntilIdle();
  EXPECT_EQ(Utility::getCurrentVC(), d);
}

TEST_F(CurrentScreenTest, AnAlertLevelKeyWindowGivesWayToTheNormalWindow) {
  auto main = UIViewController::create();
  auto window = show(main);
  auto alert = show(UIViewController::create(), UIWindowLevelAlert);
  // A precondition: were the normal window still key, the lookup would find main without having to
  // pass over the alert.
  ASSERT_EQ(UIApplication::sharedApplication().keyWindow(), alert);
  EXPECT_EQ(Utility::getCurrentVC(), main);
}

TEST_F(CurrentScreenTest, ScreenSizeAndSettingsPage) {
  UIScreen::mainScreen().setModel(UIScreenModel::Phone414x736);
  EXPECT_EQ(Utility::getCurrentScreenWidth(), 414);
  EXPECT_EQ(Utility::getCurrentScreenHeight(), 736);
  EXPECT_EQ(Utility::screenBounds(), CGRectMake(0, 0, 414, 736));
  // The screen model outlives the test, so it is set back here; a failed EXPECT does not stop the
  // test before this line.
  UIScreen::mainScreen().setModel(UIScreenModel::Phone375x667);

  Utility::openMicroPhoneSetting();
  EXPECT_EQ(UIApplication::sharedApplication().openedURLs(), std::vector<std::string>{UIApplicationOpenSettingsURLString});
}

TEST_F(CurrentScreenTest, TheBadgeChangesOnlyToANewNumber) {
  auto delegate = AppDelegate::create();
  UIApplication::sharedApplication().setDelegate(delegate);
  ASSERT_EQ(AppDelegate::shared(), delegate);
  // On iOS an app may set its badge only after registering for that kind of notification.
  UIApplication::sharedApplication().registerUserNotificationSettings(UIUserNotificationTypeBadge);
  delegate->changeApplicationBadge(3);
  EXPECT_EQ(UIApplication::sharedApplication().applicationIconBadgeNumber(), 3);
  Utility::cleanNotificationCenter();
  // Clearing the notification centre must leave the badge number as it was.
  EXPECT_EQ(UIApplication::sharedApplication().applicationIconBadgeNumber(), 3);
  // Zero is a new number like any other and takes the badge away.
  delegate->changeApplicationBadge(0);
  EXPECT_EQ(UIApplication::sharedApplication().applicationIconBadgeNumber(), 0);
}

TEST_F(CurrentScreenTest, TheScannerIsPresentedInItsOwnNavigationStackWithTheAppStyle) {
  auto opener = UIViewController::create();
  auto window = show(stack({opener}));
  Utility::openScan(opener, 1);
  sandbox.runUntilIdle();

  // The opener presents a navigation controller, not the scanner itself, so the scanner is reached
  // through the stack.
  auto navigation = std::dynamic_pointer_cast<UINavigationController>(opener->presentedViewController());
  ASSERT_TRUE(navigation);
  ASSERT_EQ(navigation->viewControllers().size(), 1u);
  auto scanner = std::dynamic_pointer_cast<SubLBXScanViewController>(navigation->viewControllers()[0]);
  ASSERT_TRUE(scanner);
  // Both values come from the arguments of openScan: the entrance is the second, and the opener is
  // kept as the previous controller.
  EXPECT_EQ(scanner->scanEntrance(), 1);
  EXPECT_EQ(scanner->preVC(), opener);
  // The lookup follows the presentation made by openScan, so the scanner counts as the current
  // screen.
  EXPECT_EQ(Utility::getCurrentVC(), scanner);

  const LBXScanViewStyle& style = scanner->style();
  EXPECT_EQ(style.centerUpOffset, 44);
  EXPECT_EQ(style.photoframeLineW, 2);
  EXPECT_EQ(style.photoframeAngleW, 18);
  EXPECT_EQ(style.photoframeAngleH, 18);
  EXPECT_TRUE(style.isNeedShowRetangle);
  EXPECT_EQ(style.colorAngle, UIColor(0, 154.0 / 255, 1, 1));
  ASSERT_TRUE(style.animationImage);
  // Cap insets mark the edges that keep their size when the image is stretched.
  EXPECT_EQ(style.animationImage->capInsets().left, 100);
  EXPECT_EQ(style.animationImage->capInsets().top, 1);
}

}  // namespace
