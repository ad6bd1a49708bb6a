// The shell's screenshot popup over a web page held sideways (the page needs the engine).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/core/VTSessionManager.h"
#include "app/scan/ScreenShareController.h"
#include "app/shell/AppDelegate.h"
#include "app/web/MainViewController.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/ui/UIDriver.h"

namespace {

using ShellScreenshotOverPageTest = AppSandboxTest;

TEST_F(ShellScreenshotOverPageTest, APageHeldSidewaysIsSharedUprightWithEveryPixel) {
  UIDriver driver;
  VTSessionManager::sharedInstance().setLogined(true);
  auto delegate = AppDelegate::create();
  UIApplication::sharedApplication().setDelegate(delegate);
  auto page = MainViewController::create();
  page->setStartPage("about:blank");
  auto stack = UINavigationController::create(UIViewController::create());
  stack->navigationBar().setTranslucent(false);
  driver.showInWindow(stack);
  stack->pushViewController(page, false);
  driver.settle();

  const CGSize screen = UIScreen::mainScreen().bounds().size;
  const double scale = UIScreen::mainScreen().scale();
  const NSNotification screenshot(UIApplicationUserDidTakeScreenshotNotification, {}, nullptr);
  struct Case {
    UIDeviceOrientation orientation;
    CGSize points;
  };
  // The screenshot is decoded at scale 1, so its size is its pixels.
  const Case cases[] = {
      {UIDeviceOrientationPortrait, CGSizeMake(screen.width * scale, screen.height * scale)},
      {UIDeviceOrientationLandscapeLeft, CGSizeMake(screen.height * scale, screen.width * scale)},
      {UIDeviceOrientationLandscapeRight, CGSizeMake(screen.height * scale, screen.width * scale)},
  };
  for (const Case& c : cases) {
    UIDevice::currentDevice().setOrientation(c.orientation);
    delegate->takeScreenshot(&screenshot);
    auto popup = std::dynamic_pointer_cast<ScreenShareController>(delegate->screenShareVC());
    ASSERT_TRUE(popup && popup->imgScreen()) << c.orientation;
    EXPECT_EQ(popup->imgScreen()->size(), c.points) << c.orientation;
    EXPECT_EQ(popup->currentVC(), page);
    delegate->closeScreenShot();
  }
  UIDevice::currentDevice().setOrientation(UIDeviceOrientationPortrait);
  driver.settle();
  UIApplication::sharedApplication().reset();
}

}  // namespace
