#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <string>

#include "app/core/BmrHost.h"
#include "app/core/HTTPRequestOperation.h"
#include "app/core/NSString_VTCategory.h"
#include "app/core/NSString_Vantrel.h"
#include "app/core/Utility.h"
#include "app/core/VTKeys.h"
#include "app/core/VTViewController.h"
#include "app/core/WebService.h"
#include "app/shell/AppDelegate.h"
#include "app/signin/SignInKeys.h"
#include "app/signin/VTViewController_Login.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Reachability.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UINavigationController.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/localserver/LocalAppServer.h"
#include "tests/support/ui/UIDriver.h"

// One real app server for the whole binary: each test signs in with users and devices of its own.
inline LocalAppServer& sharedServer() {
  static LocalAppServer server;
  return server;
}

// Stands in for the screens the sign-in flow opens that other sources make: it keeps what it was
// given.
class OpenedScreen : public VTViewController {
 public:
  OpenedScreen(std::string name, Value settings) : name(std::move(name)), settings(std::move(settings)) {}
  // As the real ones do: the sign-in screens below hide the bar.
  void viewWillAppear(bool animated) override {
    VTViewController::viewWillAppear(animated);
    if (auto navigation = navigationController()) navigation->setNavigationBarHidden(false, animated);
  }
  std::string name;
  Value settings;
};

// A reachable network, the client pointed at the local server, the shell's delegate, a device id of
// the test's own (an MD5 text, as the client's are; the server takes no longer ones) and the
// follow-up screens recorded.
class SignInTest : public AppSandboxTest {
 protected:
  void SetUp() override {
    Reachability::setOverride(Reachability::Status::ReachableViaWiFi);
    sharedServer().pointDeploymentHere();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    deviceId = NSString_Vantrel::MD5(std::string(info->test_suite_name()) + "-" + info->name());
    defaults().setString(deviceId, kCacheDeviceId);
    setBmr_public_host(NSString_VTCategory::getPublicCloudHost());
    setBmr_Host(NSString_VTCategory::getHostAddress());
    appDelegate = AppDelegate::create();
    UIApplication::sharedApplication().setDelegate(appDelegate);
    VTViewController_Login::clearPendingSignIn();
    for (const char* name : {"EnterpriseCodeViewController", "SetPwdViewController", "BindPhoneViewController",
                             "LoginVerifyCodeViewController", "InputPhoneViewController", "SelectCountryController"}) {
      VTViewController_Login::registerScreen(name, [name](const Value& settings, const auto&) {
        return std::make_shared<OpenedScreen>(name, settings);
      });
    }
    NSNotificationCenter& center = NSNotificationCenter::defaultCenter();
    center.addObserver(this, kChengfanLoginSuccess, [this](const NSNotification&) { ++successes; });
    center.addObserver(this, kChengfanLoginFailed, [this](const NSNotification&) { ++failures; });
  }
  void TearDown() override {
    NSNotificationCenter::defaultCenter().removeObserver(this);
    sandbox.runUntilIdle();
    VTViewController_Login::clearPendingSignIn();
    Reachability::setOverride(std::nullopt);
    UIApplication::sharedApplication().reset();
  }

  static NSUserDefaults& defaults() { return NSUserDefaults::standardUserDefaults(); }

  // An app-server action sent the client's way, for arranging a test; the answer's envelope.
  Value api(const std::string& action, const Value& body, const std::string& host = "") {
    bool done = false;
    std::string text;
    WebService::request_server(
        (host.empty() ? bmr_public_host() : host) + "/api/bmr/" + action, body, "text",
        [&](const WebService::Operation&, const Data& answer) {
          text.assign(answer.begin(), answer.end());
          done = true;
        },
        [&](const WebService::Operation&, const NSError&) { done = true; });
    EXPECT_TRUE(sandbox.runUntil([&] { return done; }));
    return Utility::parseHttpResponse(text);
  }
  Value apiLogin(int type, const std::string& account, const std::string& secret, const std::string& tenant,
                 const std::string& device) {
    return api("login", {{"login_type", std::to_string(type)}, {"user_code", account}, {"password", secret},
                         {"tenant_code", tenant}, {"device_id", device}});
  }

  // Waits for the sign-in to settle: the answer, its alerts and the notification posted a turn later.
  void settle() {
    sandbox.runUntilIdle();
    driver.settle();
  }

  template <class T>
  std::shared_ptr<T> top() const {
    return std::dynamic_pointer_cast<T>(driver.topViewController());
  }

  UIDriver driver;
  std::shared_ptr<AppDelegate> appDelegate;
  std::string deviceId;
  int successes = 0;
  int failures = 0;
};
