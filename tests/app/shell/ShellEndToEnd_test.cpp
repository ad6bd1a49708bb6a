// The whole application started headless against the real local server: the guide of the first
// launch, the sign-in, the tab bar with the demo tenant's workbench, the lock on return and the
// sign-out that leaves nothing of the user within reach.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

#include "app/core/BmrHost.h"
#include "app/core/Utility.h"
#include "app/core/VTKeys.h"
#include "app/core/VTSessionManager.h"
#include "app/core/WebService.h"
#include "app/settings/VTGestureCode.h"
#include "app/settings/VTGestureUnlockViewController.h"
#include "app/shell/AppDelegate.h"
#include "app/signin/VTPlatformLoginViewController.h"
#include "app/signin/WelcomeViewController.h"
#include "app/workbench/AppItemView.h"
#include "app/workbench/MicroAppViewController.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSHTTPCookieStorage.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Reachability.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UITabBarController.h"
#include "platform/uikit/UIWindow.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/localserver/LocalAppServer.h"
#include "tests/support/ui/UIDriver.h"

namespace {

class ShellEndToEnd : public AppSandboxTest {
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

  std::shared_ptr<UIViewController> root() const { return delegate->window()->rootViewController(); }

  UIDriver driver;
  LocalAppServer server;
  std::shared_ptr<AppDelegate> delegate;
};

TEST_F(ShellEndToEnd, FromTheGuideThroughSignInTheWorkbenchAndTheLockToSignOut) {
  ASSERT_TRUE(UIApplication::sharedApplication().launchWithOptions(Value::object()));
  sandbox.advance(3.5);
  ASSERT_TRUE(sandbox.runUntilIdle());

  // The first launch shows the guide; its enter button leads to the sign-in flow.
  auto stack = std::dynamic_pointer_cast<UINavigationController>(root());
  ASSERT_TRUE(stack);
  ASSERT_TRUE(std::dynamic_pointer_cast<WelcomeViewController>(stack->viewControllers().front()));
  ASSERT_TRUE(driver.tapText(WelcomeViewController::kEnterTitle));
  ASSERT_TRUE(sandbox.runUntilIdle());
  EXPECT_TRUE(NSUserDefaults::standardUserDefaults().boolForKey("V2"));
  stack = std::dynamic_pointer_cast<UINavigationController>(root());
  ASSERT_TRUE(stack);
  auto signIn = std::dynamic_pointer_cast<VTPlatformLoginViewController>(stack->viewControllers().front());
  ASSERT_TRUE(signIn) << "nobody signed in before: the enterprise-account screen";
  EXPECT_FALSE(delegate->tabbarController());
  EXPECT_TRUE(driver.saveScreenPNG("shell_e2e_sign_in.png"));

  signInWithDemoAccount(signIn);
  ASSERT_TRUE(sandbox.runUntil([&] { return delegate->tabbarController() != nullptr; }));
  EXPECT_TRUE(delegate->showMainByLogin());
  EXPECT_EQ(NSUserDefaults::standardUserDefaults().stringForKey(kUserDefaultsBmrUserId), LocalAppServer::kDemoUserId);
  auto tabs = delegate->tabbarController();
  EXPECT_EQ(root(), tabs);
  tabs->setSelectedIndex(1);
  auto workbench = std::dynamic_pointer_cast<UINavigationController>(tabs->selectedViewController());
  ASSERT_TRUE(workbench);
  ASSERT_TRUE(std::dynamic_pointer_cast<MicroAppViewController>(workbench->topViewController()));
  ASSERT_TRUE(sandbox.runUntil([&] { return !driver.findAllByClass<AppItemView>().empty(); }));
  EXPECT_TRUE(driver.saveScreenPNG("shell_e2e_workbench.png"));

  // Away past the lock time with a pattern set: the lock covers the application on return.
  VTGestureCode::set_gestureCode("01258");
  VTGestureCode::set_screenStatus(true);
  UIApplication::sharedApplication().enterBackground();
  sandbox.advance(31);
  UIApplication::sharedApplication().enterForeground();
  ASSERT_TRUE(sandbox.runUntilIdle());
  EXPECT_TRUE(VTGestureUnlockViewController::isGestureLockShowing());
  VTGestureUnlockViewController::removeGestureUnlockView();
  ASSERT_TRUE(sandbox.runUntilIdle());

  // Sign-out as the settings do it: the server is told, the session ends, the sign-in flow shows.
  const std::string userId = NSUserDefaults::standardUserDefaults().stringForKey(kUserDefaultsBmrUserId);
  const std::string deviceId = NSUserDefaults::standardUserDefaults().stringForKey(kCacheDeviceId);
  delegate->request_logoff();
  VTSessionManager::sharedInstance().logout();
  ASSERT_TRUE(sandbox.runUntilIdle());
  EXPECT_FALSE(VTSessionManager::sharedInstance().isLogined());
  EXPECT_FALSE(delegate->tabbarController());
  EXPECT_TRUE(driver.findAllByClass<AppItemView>().empty()) << "no screen of the user stays in a window";
  EXPECT_FALSE(driver.findByClass<MicroAppViewController>());
  EXPECT_TRUE(NSHTTPCookieStorage::sharedHTTPCookieStorage().cookies().empty());
  // And the server no longer gives this device the user's record.
  const Value refused = call(bmr_public_host(), "get-user-info", {{"bmr_user_id", userId}, {"device_id", deviceId}});
  EXPECT_NE(refused.value("code", Value()), 1) << refused.dump();
}

}  // namespace
