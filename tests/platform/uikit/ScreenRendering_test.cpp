/*
 * Puts a login screen inside a navigation controller and a tab bar controller, shows it in a
 * window and checks the saved screenshot by its pixels. It then shows an alert over the same
 * screen and takes a second screenshot. Frames in the code are relative to the page, which begins
 * 64 points down, below the status bar and navigation bar, so page probes add 64 before scaling to
 * pixels. The second picture is compared with a colour already verified in the first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UITabBar.h"
#include "platform/uikit/UITabBarController.h"
#include "platform/uikit/UITabBarItem.h"
#include "platform/uikit/UITextField.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/foundation/TestOutput.h"
#include "tests/support/ui/UIDriver.h"

namespace {
bool nearColor(const UIColor& a, const UIColor& b) {
  // Allows each channel to be three 8-bit steps off. Alpha is left out of the comparison.
  const double t = 3.0 / 255;
  return std::abs(a.red() - b.red()) <= t && std::abs(a.green() - b.green()) <= t &&
         std::abs(a.blue() - b.blue()) <= t;
}

// A grey rounded-square picture standing in for an avatar or tab icon.
std::shared_ptr<UIImage> square(const UIColor& color, CGFloat side) { return UIImage::imageWithColor(color, {side, side}, 2); }
}  // namespace

TEST(ScreenRenderingTest, AScreenInAWindowRendersItsBarsLabelsButtonsImagesAndAlert) {
  // Declared before the driver and the controllers, so it is destroyed after them.
  AppSandbox sandbox;
  UIDriver driver;
  const UIColor blue = UIColor::colorWithRed(0x24 / 255.0, 0x9b / 255.0, 1, 1);
  const UIColor pale = UIColor::colorWithRed(0xf6 / 255.0, 0xf6 / 255.0, 0xf6 / 255.0, 1);

  auto screen = UIViewController::create();
  screen->view()->setBackgroundColor(pale);
  screen->navigationItem().setTitle("登录");
  auto avatar = UIImageView::createWithImage(square(UIColor::orangeColor(), 70));
  // 152.5 + 35 = 187.5, the middle of a page 375 points wide.
  avatar->setFrame(CGRectMake(152.5, 30, 70, 70));
  screen->view()->addSubview(avatar);
  auto welcome = UILabel::create(CGRectMake(20, 110, 335, 24));
  welcome->setText("欢迎使用岚拓澄帆");
  welcome->setTextAlignment(NSTextAlignmentCenter);
  welcome->setFont(UIFont::boldSystemFontOfSize(18));
  screen->view()->addSubview(welcome);
  auto phone = UITextField::create(CGRectMake(30, 150, 315, 44));
  phone->setPlaceholder("请输入手机号");
  phone->setBorderStyle(UITextBorderStyleRoundedRect);
  phone->setBackgroundColor(UIColor::whiteColor());
  screen->view()->addSubview(phone);
  auto login = UIButton::buttonWithType(UIButtonTypeCustom);
  login->setFrame(CGRectMake(30, 214, 315, 44));
  login->setBackgroundColor(blue);
  login->setTitle("登录", UIControlStateNormal);
  login->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
  screen->view()->addSubview(login);

  auto nav = UINavigationController::create(screen);
  // Opaque bars show their own colour without the page shining through, so the white probed in the
  // bar can be compared directly.
  nav->navigationBar().setTranslucent(false);
  nav->navigationBar().setBarTintColor(UIColor::whiteColor());
  nav->tabBarItem().setTitle("消息");
  nav->tabBarItem().setImage(square(UIColor::grayColor(), 25));
  nav->tabBarItem().setBadgeValue("3");
  // The second tab has no badge, so the tab bar is split in two and the red searched for below can
  // only belong to the first tab.
  auto other = UINavigationController::create(UIViewController::create());
  other->tabBarItem().setTitle("我的");
  other->tabBarItem().setImage(square(UIColor::grayColor(), 25));
  auto tabs = UITabBarController::create();
  tabs->tabBar().setTranslucent(false);
  tabs->setViewControllers({nav, other});
  driver.showInWindow(tabs);

  const std::string plain = testOutputPath("uikit/screen.png");
  // The driver takes the relative name, while the test reads the file back through the full path
  // built above from the same name.
  ASSERT_TRUE(driver.saveScreenPNG("uikit/screen.png"));
  auto picture = UIImage::imageWithContentsOfFile(plain);
  ASSERT_NE(picture, nullptr);
  // The 375 by 667 screen at two pixels per point.
  EXPECT_EQ(picture->pixelWidth(), 750);
  EXPECT_EQ(picture->pixelHeight(), 1334);
  const int s = 2;
  // The login button's blue, the avatar's orange, the page's grey, the white bar under the status bar.
  EXPECT_TRUE(nearColor(picture->colorAtPixel(40 * s, (64 + 220) * s), blue));
  EXPECT_TRUE(nearColor(picture->colorAtPixel(160 * s, (64 + 40) * s), UIColor::orangeColor()));
  // Five points from the left edge, clear of everything placed on the page, so only the background
  // is there.
  EXPECT_TRUE(nearColor(picture->colorAtPixel(5 * s, (64 + 300) * s), pale));
  EXPECT_TRUE(nearColor(picture->colorAtPixel(5 * s, 30 * s), UIColor::whiteColor()));
  // The badge's red on the first tab, right of its icon.
  const CGFloat tabTop = 667 - 49;
  bool red = false;
  // Each of the two tabs is 187.5 points wide, which puts the first icon's centre near x 94. The
  // search covers the area to its right in the top 20 points of the bar, because the exact place
  // of the badge isn't fixed here.
  for (int x = 95; x < 130 && !red; ++x) {
    for (int y = 0; y < 20 && !red; ++y) {
      const UIColor c = picture->colorAtPixel(x * s, static_cast<int>((tabTop + y) * s));
      // Wide limits accept the badge's red whatever its exact shade, while the grey icon and the
      // white digit fail them.
      red = c.red() > 0.9 && c.green() < 0.35 && c.blue() < 0.35;
    }
  }
  EXPECT_TRUE(red);

  // An alert dims the screen and shows a white panel in the middle.
  auto alert = UIAlertView::create("温馨提醒", "1.手机号为帐号登录时绑定的手机号", {}, "我知道了");
  alert->show();
  // Lets the alert finish appearing, so the screenshot doesn't catch it half faded in.
  driver.settle();
  const std::string dimmed = testOutputPath("uikit/screen-alert.png");
  ASSERT_TRUE(driver.saveScreenPNG("uikit/screen-alert.png"));
  auto withAlert = UIImage::imageWithContentsOfFile(dimmed);
  ASSERT_NE(withAlert, nullptr);
  // The same point that was checked as page grey in the first picture, so a darker value here
  // comes from the dimming.
  const UIColor corner = withAlert->colorAtPixel(5 * s, (64 + 300) * s);
  // The page's red channel is about 0.965, so it has to fall below about 0.675.
  EXPECT_LT(corner.red(), pale.red() * 0.7);
  // Inside the panel, left of its text and clear of its rounded corners.
  EXPECT_TRUE(nearColor(withAlert->colorAtPixel(60 * s, 345 * s), UIColor::whiteColor()));
}
