#pragma once

#include <memory>
#include <string>

#include "app/core/VTViewController.h"
#include "app/signin/SignInStoryboards.h"
#include "platform/foundation/NSDate.h"
#include "platform/uikit/UIStoryboard.h"
#include "platform/uikit/UITabBarController.h"
#include "platform/uikit/UIWindow.h"
#include "tests/app/shell/ShellFixture.h"

// The shell launched as the platform launches it, against the fake app server over http. The
// sign-in screens stand in as titled screens registered under their storyboard names.
class LaunchTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    defaults().setBool(false, kUserDefaultsEnableHttps);
    for (const char* name : {"VTPlatformLoginVC", "LoginByPhoneViewController", "BindPhoneViewController"}) {
      UIStoryboard::registerInitialViewController(name, [name] {
        auto screen = VTViewController::create();
        screen->setTitle(name);
        return screen;
      });
    }
  }
  void TearDown() override {
    UIStoryboard::unregisterStoryboard("BindPhoneViewController");
    registerSignInStoryboards();  // the real screens again, for the tests that follow
    ShellTest::TearDown();
  }

  static void signOut() { VTSessionManager::sharedInstance().setLogined(false); }
  static void storeLastUse(double daysAgo) {
    defaults().setDouble(NSDate::timeIntervalSince1970(NSDate::date()) - daysAgo * 86400, "last_use_date");
  }

  // The launch, then the launch picture's time on screen and the first answers.
  void launch(const Value& options = Value::object()) {
    ASSERT_TRUE(UIApplication::sharedApplication().launchWithOptions(options));
    sandbox.advance(3.5);
    ASSERT_TRUE(sandbox.runUntilIdle());
  }

  std::shared_ptr<UIViewController> root() const {
    return delegate->window() ? delegate->window()->rootViewController() : nullptr;
  }
  // The first screen of the sign-in flow's stack, or null when the root is something else.
  std::shared_ptr<UIViewController> signInScreen() const {
    auto stack = std::dynamic_pointer_cast<UINavigationController>(root());
    return stack && !stack->viewControllers().empty() ? stack->viewControllers().front() : nullptr;
  }
};
