#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

#include "app/core/Utility.h"
#include "app/core/WebService.h"
#include "app/settings/VTGestureUnlockViewController.h"
#include "app/shell/AppDelegate.h"
#include "app/signin/VTPlatformLoginViewController.h"
#include "app/signin/WelcomeViewController.h"
#include "app/workbench/AppItemView.h"
#include "app/workbench/MicroAppViewController.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/Reachability.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UITabBarController.h"
#include "platform/uikit/UIWindow.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/localserver/LocalAppServer.h"
#include "tests/support/ui/UIDriver.h"

// The whole application started headless, as the platform starts it, against a real local server of
// the test's own.
class EndToEndTest : public AppSandboxTest {
 protected:
  void SetUp() override {
    Reachability::setOverride(Reachability::Status::ReachableViaWiFi);
    server.pointDeploymentHere();
    // As the server's own client deployment says: it speaks plain http.
    NSBundle::mainBundle().overrideDeployment({{"server", {{"https_default", false}}}});
    delegate = AppDelegate::create();
    UIApplication::sharedApplication().setDelegate(delegate);
  }
  void TearDown() override {
    VTGestureUnlockViewController::removeGestureUnlockView();
    VTGestureUnlockViewController::setIsGestureLockShowing(false);
    sandbox.runUntilIdle();
    Reachability::setOverride(std::nullopt);
    UIApplication::sharedApplication().reset();
  }

  // The answer of one app-server action sent the client's own way.
  Value call(const std::string& host, const std::string& action, const Value& body) {
    struct Outcome {
      bool done = false;
      std::string text;
    };
    auto outcome = std::make_shared<Outcome>();
    WebService::request_server(
        host + "/api/bmr/" + action, body, "text",
        [outcome](const WebService::Operation&, const Data& answer) {
          outcome->done = true;
          outcome->text.assign(answer.begin(), answer.end());
        },
        [outcome](const WebService::Operation&, const NSError&) { outcome->done = true; });
    EXPECT_TRUE(sandbox.runUntil([outcome] { return outcome->done; }));
    return Utility::parseHttpResponse(outcome->text);
  }

  // The enterprise-account screen, typed into and tapped as a user does.
  void signInWithDemoAccount(const std::shared_ptr<VTPlatformLoginViewController>& screen) {
    ASSERT_TRUE(driver.type(screen->txtf_entCode(), LocalAppServer::kDemoEnterprise));
    ASSERT_TRUE(driver.type(screen->userCodeField(), LocalAppServer::kDemoAccount));
    ASSERT_TRUE(driver.type(screen->passwordField(), server.demoPassword()));
    ASSERT_TRUE(driver.tap(screen->loginButton()));
  }

  // A first start: the guide's enter button, then the demo account on the enterprise-account screen,
  // until the tab bar is in the window.
  void launchAndSignInWithDemoAccount() {
    ASSERT_TRUE(UIApplication::sharedApplication().launchWithOptions(Value::object()));
    sandbox.advance(3.5);
    ASSERT_TRUE(sandbox.runUntilIdle());
    ASSERT_TRUE(driver.tapText(WelcomeViewController::kEnterTitle));
    ASSERT_TRUE(sandbox.runUntilIdle());
    auto stack = std::dynamic_pointer_cast<UINavigationController>(root());
    ASSERT_TRUE(stack);
    auto signIn = std::dynamic_pointer_cast<VTPlatformLoginViewController>(stack->viewControllers().front());
    ASSERT_TRUE(signIn);
    signInWithDemoAccount(signIn);
    ASSERT_TRUE(sandbox.runUntil([&] { return delegate->tabbarController() != nullptr; }));
  }

  // After a sign-in: the tab bar in the window, entered by the sign-in, and its workbench filled
  // with the tenant's apps.
  void expectTheWorkbench(const std::string& png) {
    ASSERT_TRUE(sandbox.runUntil([&] { return delegate->tabbarController() != nullptr; }));
    EXPECT_TRUE(delegate->showMainByLogin());
    auto tabs = delegate->tabbarController();
    EXPECT_EQ(root(), tabs);
    tabs->setSelectedIndex(1);
    auto workbench = std::dynamic_pointer_cast<UINavigationController>(tabs->selectedViewController());
    ASSERT_TRUE(workbench);
    ASSERT_TRUE(std::dynamic_pointer_cast<MicroAppViewController>(workbench->topViewController()));
    ASSERT_TRUE(sandbox.runUntil([&] { return !driver.findAllByClass<AppItemView>().empty(); }));
    EXPECT_TRUE(driver.saveScreenPNG(png));
  }

  std::shared_ptr<UIViewController> root() const { return delegate->window()->rootViewController(); }

  UIDriver driver;
  LocalAppServer server;
  std::shared_ptr<AppDelegate> delegate;
};
