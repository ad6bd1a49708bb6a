// The shell's screenshot popup over a web page held sideways (the page needs the engine).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/core/VTSessionManager.h"
#include "app/scan/ScreenShareController.h"
#include "app/shell/AppDelegate.h"
#include "app/web/MainViewController.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIWindow.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/ui/UIDriver.h"

namespace {

using ShellScreenshotOverPageTest = AppSandboxTest;

// The screenshot follows the screen: a device turned (the Device menu's rotate) over a screen that
// stayed upright is shared as the screen shows it, not sideways; a screen that turned with the
// device is turned back. Either way every pixel is there and the picture stands upright.
TEST_F(ShellScreenshotOverPageTest, APageHeldSidewaysIsSharedUprightWithEveryPixel) {
  UIDriver driver;
  VTSessionManager::sharedInstance().setLogined(true);
  auto delegate = AppDelegate::create();
  UIApplication::sharedApplication().setDelegate(delegate);
  auto page = MainViewController::create();
  page->setStartPage("about:blank");
  auto stack = UINavigationController::create(UIViewController::create());
  stack->navigationBar().setTranslucent(false);
  auto window = driver.showInWindow(stack);
  stack->pushViewController(page, false);
  driver.settle();
  // Marks in two corners of the screen, to see which way up the shared picture stands.
  const CGSize screen = UIScreen::mainScreen().bounds().size;
  auto topLeft = UIView::create(CGRectMake(0, 0, 30, 30));
  topLeft->setBackgroundColor(UIColor(1, 0, 0, 1));
  auto bottomRight = UIView::create(CGRectMake(screen.width - 30, screen.height - 30, 30, 30));
  bottomRight->setBackgroundColor(UIColor(0, 0, 1, 1));
  window->addSubview(topLeft);
  window->addSubview(bottomRight);
  driver.settle();

  const double scale = UIScreen::mainScreen().scale();
  const NSNotification screenshot(UIApplicationUserDidTakeScreenshotNotification, {}, nullptr);
  struct Case {
    UIDeviceOrientation device;
    UIInterfaceOrientation screen;
  };
  const Case cases[] = {
      {UIDeviceOrientationPortrait, UIInterfaceOrientationPortrait},
      // The Device menu turns the device; the screen stays upright.
      {UIDeviceOrientationLandscapeLeft, UIInterfaceOrientationPortrait},
      {UIDeviceOrientationLandscapeRight, UIInterfaceOrientationPortrait},
      // A screen that turned with the device.
      {UIDeviceOrientationLandscapeLeft, UIInterfaceOrientationLandscapeRight},
      {UIDeviceOrientationLandscapeRight, UIInterfaceOrientationLandscapeLeft},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.device) + " over " + std::to_string(c.screen));
    UIDevice::currentDevice().setOrientation(c.device);
    UIApplication::sharedApplication().setStatusBarOrientation(c.screen);
    delegate->takeScreenshot(&screenshot);
    UIApplication::sharedApplication().setStatusBarOrientation(UIInterfaceOrientationPortrait);
    auto popup = std::dynamic_pointer_cast<ScreenShareController>(delegate->screenVC());
    ASSERT_TRUE(popup && popup->imgScreen());
    const auto& shot = popup->imgScreen();
    // Decoded at scale 1: its size is its pixels.
    EXPECT_EQ(shot->size(), CGSizeMake(screen.width * scale, screen.height * scale));
    const UIColor red = shot->colorAtPixel(10, 10);
    const UIColor blue = shot->colorAtPixel(shot->pixelWidth() - 10, static_cast<int>(screen.height * scale) - 10);
    EXPECT_GT(red.red(), 0.9);
    EXPECT_LT(red.blue(), 0.1);
    EXPECT_GT(blue.blue(), 0.9);
    EXPECT_LT(blue.red(), 0.1);
    EXPECT_EQ(popup->currentVC(), page);
    delegate->closeScreenShot();
  }
  UIDevice::currentDevice().setOrientation(UIDeviceOrientationPortrait);
  topLeft->removeFromSuperview();
  bottomRight->removeFromSuperview();
  driver.settle();
  UIApplication::sharedApplication().reset();
}

}  // namespace
