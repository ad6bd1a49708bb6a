#pragma once

#include <memory>
#include <string>

#include "app/core/BmrHost.h"
#include "app/core/NSString_VTCategory.h"
#include "app/core/VTCustomUI.h"
#include "app/core/VTKeys.h"
#include "app/core/VTSessionManager.h"
#include "app/core/VTViewController.h"
#include "app/shell/AppDelegate.h"
#include "app/signin/SignInRequest.h"
#include "app/signin/SignInStoryboards.h"
#include "app/signin/VTViewController_Login.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Reachability.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/ToastView.h"
#include "platform/uikit/UIWindow.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIResponder.h"
#include "server/Database.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/app/signin/SignInFixture.h"
#include "tests/support/localserver/LocalAppServer.h"
#include "tests/support/ui/UIDriver.h"

// The code, phone and password screens against the binary's one local server (sharedServer of
// SignInFixture.h): tests that change a user's record take a user of their own (the seeded
// colleagues u10001 ... u10036, phones +86139 and 10000000 + 137 × n). A reachable network, this
// device known as "device-signin", both hosts on the local server, the shell's delegate and the
// real screens behind every name; screens are pushed on a stack with the application's bar.
class SignInScreenTest : public AppSandboxTest {
 protected:
  void SetUp() override {
    // Other tests of the binary stand in for these screens.
    registerSignInStoryboards();
    VTViewController_Login::clearPendingSignIn();
    Reachability::setOverride(Reachability::Status::ReachableViaWiFi);
    sharedServer().pointDeploymentHere();
    defaults().setString("device-signin", kCacheDeviceId);
    setBmr_public_host(NSString_VTCategory::getPublicCloudHost());
    setBmr_Host(NSString_VTCategory::getHostAddress());
    appDelegate = AppDelegate::create();
    UIApplication::sharedApplication().setDelegate(appDelegate);
    NSNotificationCenter& center = NSNotificationCenter::defaultCenter();
    center.addObserver(this, "ChengfanLoginSuccess", [this](const NSNotification&) { ++loginSuccesses; });
  }
  void TearDown() override {
    NSNotificationCenter::defaultCenter().removeObserver(this);
    VTViewController_Login::clearPendingSignIn();
    nav.reset();
    sandbox.runUntilIdle();
    Reachability::setOverride(std::nullopt);
    UIApplication::sharedApplication().reset();
  }

  static NSUserDefaults& defaults() { return NSUserDefaults::standardUserDefaults(); }
  static std::string colleaguePhone(int n) { return "+86139" + std::to_string(10000000 + n * 137); }
  static std::string colleagueId(int n) { return "u" + std::to_string(10000 + n); }

  // The session of a signed-in user, as the login processing leaves it (the server's session cookie
  // included).
  static void signedInAs(const std::string& userId, const Value& userInfo = Value::object()) {
    sharedServer().signInDevice(userId, "device-signin");
    defaults().setString(userId, kUserDefaultsBmrUserId);
    Value info = userInfo;
    info["bmr_user_id"] = userId;
    VTSessionManager::sharedInstance().setLoginUserInfo(info);
    VTSessionManager::sharedInstance().setLogined(true);
  }

  // `below` screens first (plain base screens), then `screen`, in a shown window.
  void push(std::shared_ptr<UIViewController> screen, int below = 1) {
    // A field of the stack shown before keeps no keyboard over this one.
    if (auto responder = UIResponder::currentFirstResponder()) responder->resignFirstResponder();
    // Nor its toasts: the user is on this one now.
    if (nav && nav->view()->window()) nav->view()->window()->setHidden(true);
    nav = UINavigationController::create(VTViewController::create());
    VTCustomUI::customStyleForNavigationBar(nav->navigationBar());
    auto window = driver.showInWindow(nav);
    appDelegate->setWindow(window);
    for (int i = 1; i < below; ++i) nav->pushViewController(VTViewController::create(), false);
    nav->pushViewController(std::move(screen), false);
    driver.settle();
  }

  // Waits for the requests a screen sent to be answered.
  void settle() {
    sandbox.runUntilIdle();
    driver.settle();
  }

  // The toast the windows show now, wherever the screen that asked for it has gone ("" without one).
  std::string shownToast() const { return driver.shownToast(); }

  // The server's code for the phone, out of date as if its five minutes had passed.
  static void expireCode(const std::string& phone) {
    cfserver::Database db(sharedServer().dataDir() + "/chengfan.db");
    db.execute("UPDATE sms_codes SET expires_at = 0 WHERE phone = ?", {phone});
  }

  // The server's view of a phone ("check-phone" type "0"): 1 when some account has it, -1 when none.
  static long long phoneKnown(const std::string& phone) {
    long long code = 0;
    bool done = false;
    SignInRequest::post(bmr_public_host() + "/api/bmr/check-phone",
                        Value{{"bmr_user_id", ""}, {"type", "0"}, {"phone", phone}},
                        [&](const SignInRequest::Answer& answer) {
                          done = true;
                          code = answer.envelope.value("code", Value(0)).get<long long>();
                        });
    RunLoop::runUntil([&] { return done; });
    return code;
  }

  UIDriver driver;
  std::shared_ptr<AppDelegate> appDelegate;
  std::shared_ptr<UINavigationController> nav;
  int loginSuccesses = 0;
};
