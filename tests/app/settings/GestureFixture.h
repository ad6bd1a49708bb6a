#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/core/BmrHost.h"
#include "app/core/NSString_VTCategory.h"
#include "app/core/VTKeys.h"
#include "app/core/VTSessionManager.h"
#include "app/core/VTCustomUI.h"
#include "app/core/VTViewController.h"
#include "app/settings/VTGestureCodeView.h"
#include "app/settings/VTGestureUnlockViewController.h"
#include "app/shell/AppDelegate.h"
#include "platform/device/LAContext.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Reachability.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UITabBarController.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/server/FakeAppServer.h"
#include "tests/support/ui/TouchDriver.h"
#include "tests/support/ui/UIDriver.h"

// A signed-in user "42" on device "dev-1", a reachable network, the fake app server behind the
// tenant host and the shell's delegate in place (its window is the driver's once a test shows one).
class GestureTest : public AppSandboxTest {
 protected:
  void SetUp() override {
    Reachability::setOverride(Reachability::Status::ReachableViaWiFi);
    server.pointDeploymentHere();
    setBmr_Host(NSString_VTCategory::getHostAddress());
    defaults().setString("42", kUserDefaultsBmrUserId);
    defaults().setString("dev-1", kCacheDeviceId);
    VTSessionManager::sharedInstance().setLogined(true);
    appDelegate = AppDelegate::create();
    UIApplication::sharedApplication().setDelegate(appDelegate);
    server.on("set-pattern-lock", [](const FakeAppServer::Request&) {
      return FakeAppServer::success({{"code", 1}});
    });
    server.on("logoff", [](const FakeAppServer::Request&) { return FakeAppServer::success({{"code", 1}}); });
    NSNotificationCenter::defaultCenter().addObserver(this, VTLogoutSuccessNotification,
                                                      [this](const NSNotification&) { ++logouts; });
  }
  void TearDown() override {
    NSNotificationCenter::defaultCenter().removeObserver(this);
    if (auto screen = VTGestureUnlockViewController::gestureCodeVC()) screen->setEnter(nullptr);
    VTGestureUnlockViewController::removeGestureUnlockView();
    LAContext::resetDevice();
    sandbox.runUntilIdle();
    Reachability::setOverride(std::nullopt);
    UIApplication::sharedApplication().reset();
  }

  static NSUserDefaults& defaults() { return NSUserDefaults::standardUserDefaults(); }

  // A window for the shell's delegate, shown by the driver with the controller as its root.
  std::shared_ptr<UIWindow> showMainWindow(std::shared_ptr<UIViewController> root) {
    auto window = driver.showInWindow(std::move(root));
    appDelegate->setWindow(window);
    return window;
  }

  // The pad's dot centres as the pad computes them at creation (dot size 65), in window points.
  static CGPoint dotInWindow(VTGestureCodeView& pad, int dot) {
    const CGRect b = pad.bounds();
    const CGFloat columns[3] = {32.5, b.size.width / 2, b.size.width - 32.5};
    const CGFloat rows[3] = {32.5, b.size.height / 2, b.size.height - 32.5};
    return pad.convertPointToView({columns[dot % 3], rows[dot / 3]}, nullptr);
  }

  // A finger through the dots of `code` (one digit each), lifted on the last.
  void draw(VTGestureCodeView& pad, const std::string& code) {
    UIView& root = TouchDriver::rootOf(pad);
    TouchDriver::Finger finger(root, dotInWindow(pad, code.front() - '0'));
    for (std::size_t i = 1; i < code.size(); ++i) finger.moveTo(dotInWindow(pad, code[i] - '0'));
    finger.up();
    sandbox.runUntilIdle();
  }

  // Two tabs, each a stack with a new `Screen` pushed over a root, as two roads open the same screen;
  // both loaded, the first one shown.
  template <typename Screen>
  struct TwoTabs {
    std::shared_ptr<UITabBarController> tabs;
    std::vector<std::shared_ptr<Screen>> screens;
    std::vector<std::shared_ptr<UINavigationController>> stacks;
  };
  template <typename Screen>
  TwoTabs<Screen> openInTwoTabs() {
    TwoTabs<Screen> made{UITabBarController::create(), {}, {}};
    for (int i = 0; i < 2; ++i) {
      made.screens.push_back(Screen::create());
      made.stacks.push_back(UINavigationController::create(VTViewController::create()));
      VTCustomUI::customStyleForNavigationBar(made.stacks.back()->navigationBar());
      made.stacks.back()->pushViewController(made.screens.back(), false);
    }
    made.tabs->setViewControllers({made.stacks[0], made.stacks[1]});
    showMainWindow(made.tabs);
    made.tabs->setSelectedIndex(1);
    driver.settle();
    made.tabs->setSelectedIndex(0);
    driver.settle();
    return made;
  }

  // Waits for the requests of an action to reach `count` and their completions to run.
  void settle(const char* action, std::size_t count = 1) {
    ASSERT_TRUE(sandbox.runUntil([&] { return server.requestsFor(action).size() >= count; }));
    ASSERT_TRUE(sandbox.runUntilIdle());
  }

  UIDriver driver;
  FakeAppServer server;
  std::shared_ptr<AppDelegate> appDelegate;
  int logouts = 0;
};
