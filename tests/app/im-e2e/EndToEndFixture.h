#pragma once

// One whole application instance of a two-device test: its device pointed at a real app server and
// a real IM server, signed in through its screens. The first device starts the second as another
// process of the same test binary, with the servers' addresses in its environment.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/im/ImManager.h"
#include "app/settings/VTGestureUnlockViewController.h"
#include "app/shell/AppDelegate.h"
#include "app/signin/InputPhoneViewController.h"
#include "app/signin/LoginByPhoneViewController.h"
#include "app/signin/LoginVerifyCodeViewController.h"
#include "app/signin/PhoneEntryViewController.h"
#include "app/signin/SetPwdViewController.h"
#include "app/signin/VTPlatformLoginViewController.h"
#include "app/signin/WelcomeViewController.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/Reachability.h"
#include "platform/services/im/IMClient.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UITabBarController.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UIWindow.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/foundation/ChildTest.h"
#include "tests/support/localserver/LocalAppServer.h"
#include "tests/support/ui/UIDriver.h"

namespace endtoend {

inline std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// How the second device's process ended.
struct SecondDevice {
  bool ended = false;
  bool passed = false;
  std::string log;
};

class EndToEndTest : public AppSandboxTest {
 protected:
  void TearDown() override {
    VTGestureUnlockViewController::removeGestureUnlockView();
    VTGestureUnlockViewController::setIsGestureLockShowing(false);
    ImManager::sharedInstance().logoutIm();
    sandbox.runUntil([] { return !IMClient::sharedClient().isLoggedIn(); });
    ImManager::sharedInstance().setIsImInitSuccess(false);
    sandbox.runUntilIdle();
    Reachability::setOverride(std::nullopt);
    UIApplication::sharedApplication().reset();
    NSBundle::mainBundle().clearDeploymentOverrides();
  }

  // This instance's device talks to the given app server and IM server, over plain http.
  void startApplication(const std::string& appHost, int imPort, const std::string& imDomain) {
    Reachability::setOverride(Reachability::Status::ReachableViaWiFi);
    NSBundle::mainBundle().overrideDeployment(
        {{"server",
          {{"cloud_domain", "127.0.0.1"},
           {"https_default", false},
           {"hosts", {{"production", appHost}, {"prerelease", appHost}, {"test", appHost}}}}},
         {"im",
          {{"host", "127.0.0.1"}, {"port", imPort}, {"domain", imDomain}, {"muc_domain", "conference." + imDomain}}}});
    delegate = AppDelegate::create();
    UIApplication::sharedApplication().setDelegate(delegate);
    ASSERT_TRUE(UIApplication::sharedApplication().launchWithOptions(Value::object()));
    sandbox.advance(3.5);
    ASSERT_TRUE(sandbox.runUntilIdle());
    ASSERT_TRUE(driver.tapText(WelcomeViewController::kEnterTitle));
    ASSERT_TRUE(sandbox.runUntilIdle());
  }

  void waitForTheMainScreenAndIm() {
    ASSERT_TRUE(sandbox.runUntil([&] { return delegate->tabbarController() != nullptr; }, 60));
    ASSERT_TRUE(sandbox.runUntil([] { return ImManager::sharedInstance().enableHuanXinAPI(); }, 60));
  }

  // The demo user, by enterprise account.
  void signInAsTheDemoUser(const LocalAppServer& server) {
    auto account = std::dynamic_pointer_cast<VTPlatformLoginViewController>(
        std::dynamic_pointer_cast<UINavigationController>(delegate->window()->rootViewController())
            ->viewControllers()
            .front());
    ASSERT_TRUE(account);
    ASSERT_TRUE(driver.type(account->txtf_entCode(), LocalAppServer::kDemoEnterprise));
    ASSERT_TRUE(driver.type(account->userCodeField(), LocalAppServer::kDemoAccount));
    ASSERT_TRUE(driver.type(account->passwordField(), server.demoPassword()));
    ASSERT_TRUE(driver.tap(account->loginButton()));
    ASSERT_NO_FATAL_FAILURE(waitForTheMainScreenAndIm());
  }

  // A colleague's first sign-in by SMS code, with the first password set on the way in.
  void signInFirstTimeBySms(const std::string& phone, const std::string& password) {
    ASSERT_TRUE(driver.tapText(VTPlatformLoginViewController::kPhoneLoginTitle));
    ASSERT_TRUE(sandbox.runUntilIdle());
    ASSERT_TRUE(driver.pressAlertButton(LoginByPhoneViewController::kTipButton));
    ASSERT_TRUE(driver.tapText(LoginByPhoneViewController::kSmsLoginTitle));
    ASSERT_TRUE(sandbox.runUntilIdle());
    auto input = top<InputPhoneViewController>();
    ASSERT_TRUE(input);
    ASSERT_TRUE(driver.clear(input->txtf_phone()));
    ASSERT_TRUE(driver.type(input->txtf_phone(), phone));
    ASSERT_TRUE(driver.tapText(PhoneEntryViewController::kNextTitle));
    ASSERT_TRUE(sandbox.runUntilIdle());
    auto code = top<LoginVerifyCodeViewController>();
    ASSERT_TRUE(code);
    ASSERT_TRUE(driver.type(code->txtf_code(), "1234"));
    ASSERT_TRUE(sandbox.runUntilIdle());
    auto first = top<SetPwdViewController>();
    ASSERT_TRUE(first);
    ASSERT_TRUE(driver.type(first->txtf_pwd(), password));
    ASSERT_TRUE(driver.type(first->txtf_pwd_confirm(), password));
    ASSERT_TRUE(driver.tap(first->btnNextStep()));
    ASSERT_NO_FATAL_FAILURE(waitForTheMainScreenAndIm());
  }

  // The workbench tab's stack, selected.
  std::shared_ptr<UINavigationController> workbenchStack() {
    auto tabs = delegate->tabbarController();
    tabs->setSelectedIndex(1);
    sandbox.runUntilIdle();
    return std::dynamic_pointer_cast<UINavigationController>(tabs->selectedViewController());
  }

  template <class T>
  std::shared_ptr<T> top() const {
    return std::dynamic_pointer_cast<T>(driver.topViewController());
  }

  // The other device: this test binary again, running only `test`, with a home of its own and
  // `environment` added to this process's. This instance's run loop keeps turning until it ends
  // (or `guardSeconds` pass, when it is killed), so this device still answers meanwhile.
  SecondDevice runSecondDevice(const std::string& test, const std::vector<std::string>& environment,
                               double guardSeconds = 600) {
    SecondDevice result;
    const std::string output = sandbox.path("second-device.log");
    const pid_t child = spawnChildTest(test, environment, output);
    if (child <= 0) {
      result.log = "the second device did not start";
      return result;
    }
    int status = 0;
    result.ended = sandbox.runUntil([&] { return waitpid(child, &status, WNOHANG) == child; }, guardSeconds);
    if (!result.ended) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
    }
    std::ifstream in(output);
    result.log.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    result.passed = result.ended && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
                    result.log.find("[  PASSED  ] 1 test") != std::string::npos;
    return result;
  }

  UIDriver driver;
  std::shared_ptr<AppDelegate> delegate;
};

}  // namespace endtoend
