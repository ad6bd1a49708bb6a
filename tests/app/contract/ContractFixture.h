#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/core/AppDeployment.h"
#include "app/core/BmrHost.h"
#include "app/core/NSString_VTCategory.h"
#include "app/core/Utility.h"
#include "app/core/VTKeys.h"
#include "app/core/VTSessionManager.h"
#include "app/core/VTViewController.h"
#include "app/core/WebService.h"
#include "app/im/ImManager.h"
#include "platform/services/im/IMClient.h"
#include "app/shell/AppDelegate.h"
#include "app/core/UtilityKeys.h"
#include "app/core/VTCustomUI.h"
#include "app/settings/SettingsKeys.h"
#include "app/signin/SignInKeys.h"
#include "app/signin/VTViewController_Login.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSHTTPCookieStorage.h"
#include "platform/foundation/NSURLSession.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Reachability.h"
#include "platform/uikit/ToastView.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UINavigationController.h"
#include "server/Database.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/localserver/LocalAppServer.h"
#include "tests/support/prosody/ProsodyServer.h"
#include "tests/support/server/FakeAppServer.h"
#include "tests/support/ui/UIDriver.h"

// The client against the binary's one real local app server (with its IM server): every request
// the client sends is watched on its way (URL loading's exchange observer), so a test drives the
// client's own code and then reads what the server answered it. The device is "device-contract";
// tests that change a user's record take a seeded colleague of their own (u10001 … u10036).
class ContractTest : public AppSandboxTest {
 public:
  struct Exchange {
    std::string action;  // the path after "/api/bmr/" without its query; "" for other addresses
    std::string url;
    long status = 0;
    std::string answer;
    Value body;  // the deciphered request body; null when there was none
  };

  // Made after the IM server it points at, so at exit it stops and removes its folder before that
  // one goes.
  static LocalAppServer& server() {
    static LocalAppServer shared([] {
      LocalAppServer::Config config;
      config.extraArguments = ProsodyServer::shared().appServerArguments();
      return config;
    }());
    return shared;
  }

  void SetUp() override {
    Reachability::setOverride(Reachability::Status::ReachableViaWiFi);
    server().pointDeploymentHere();
    NSBundle::mainBundle().overrideDeployment({{"server", {{"https_default", false}}}});
    defaults().setString(kDevice, kCacheDeviceId);
    setBmr_public_host(NSString_VTCategory::getPublicCloudHost());
    setBmr_Host(NSString_VTCategory::getHostAddress());
    appDelegate = AppDelegate::create();
    UIApplication::sharedApplication().setDelegate(appDelegate);
    NSURLSession::setExchangeObserver([this](const NSURLSession::Exchange& exchange) { record(exchange); });
  }
  void TearDown() override {
    sandbox.runUntilIdle();
    if (im_) {
      ImManager::sharedInstance().setClientForTesting(nullptr);
      ImManager::sharedInstance().setIsImInitSuccess(false);
      im_->logout(false);
      sandbox.runUntilIdle();
    }
    NSURLSession::setExchangeObserver(nullptr);
    VTViewController_Login::clearPendingSignIn();
    Reachability::setOverride(std::nullopt);
    UIApplication::sharedApplication().reset();
  }

  static NSUserDefaults& defaults() { return NSUserDefaults::standardUserDefaults(); }

  // Uploads and the customer-service page on the server, as its own client deployment says.
  static void pointUploadsHere() {
    const std::string base = server().baseURL();
    NSBundle::mainBundle().overrideDeployment(
        {{"object_storage",
          {{"endpoint", base},
           {"addressing", "path"},
           {"environments",
            {{"production", {{"public_url", base + "/objects/cfn-prod"}}},
             {"prerelease", {{"public_url", base + "/objects/cfn-pre"}}},
             {"test", {{"public_url", base + "/objects/cfn-test"}}}}}}},
         {"customer_service", {{"page", base + "/kf/index.html"}}}});
  }
  static std::string colleague(int n) { return "u" + std::to_string(10000 + n); }
  static constexpr const char* kDevice = "device-contract";

  // The device signed in as the user: the server's session in the cookie store and the answer's
  // record stored by the client's own sign-in processing. The stored record.
  Value signInAs(const std::string& userId) {
    const Value answer = server().signInDevice(userId, kDevice);
    serverRecord_ = answer;
    auto screen = VTViewController::create();
    VTViewController_Login::login_success_business(*screen, VTViewController_Login::check_userinfo_field(answer),
                                                   VTViewController_Login::kLoginByPassword, "", "");
    EXPECT_TRUE(sandbox.runUntilIdle());
    EXPECT_TRUE(VTSessionManager::sharedInstance().isLogined());
    mark();
    return VTSessionManager::sharedInstance().loginUserInfo();
  }

  // The signed-in user on the IM server too, as the IM service signs in with the record's credentials
  // (the chat screens need a signed-in IM client).
  void signInToIm() {
    const Value im = serverRecord_.value("im", Value::object());
    const std::string user = im.value("im_user_id", "");
    const std::string password = NSString_VTCategory::aesDecry(im.value("im_user_password", ""));
    im_ = IMClient::create();
    ASSERT_FALSE(im_->initializeSDKWithOptions(ProsodyServer::shared().clientOptions(sandbox.path("im-" + user))));
    const IMResult signedIn = im_->login(user, password);
    ASSERT_FALSE(signedIn) << user << ": " << signedIn->errorDescription;
    defaults().setObject(user, ImManager::kImUserIdKey);
    defaults().setObject(true, ImManager::kImEnableKey);
    ImManager::sharedInstance().setClientForTesting(im_.get());
    ImManager::sharedInstance().setIsImInitSuccess(true);
  }

  // The session cookie the device holds now ("" for none).
  static std::string sessionToken() {
    for (const auto& cookie : NSHTTPCookieStorage::sharedHTTPCookieStorage().cookies()) {
      if (cookie.name == "cf_session") return cookie.value;
    }
    return {};
  }
  // Whether the server still takes a session token (asked with the token, not the device's store).
  bool sessionAlive(const std::string& token) {
    if (token.empty()) return false;
    NSHTTPCookieStorage& store = NSHTTPCookieStorage::sharedHTTPCookieStorage();
    const std::vector<NSHTTPCookie> kept = store.cookies();
    for (const auto& cookie : kept) store.deleteCookie(cookie);
    server().useSessionOnDevice(token);
    bool alive = false;
    bool done = false;
    WebService::request_server(
        Bmr_Host() + "/api/bmr/get-pattern-lock", Value{{"bmr_user_id", defaults().stringForKey(kUserDefaultsBmrUserId)}},
        "text",
        [&](const WebService::Operation&, const Data& answer) {
          const Value envelope = Utility::parseHttpResponse(std::string(answer.begin(), answer.end()));
          alive = envelope["success"] == 1 && envelope["code"] == 1;
          done = true;
        },
        [&](const WebService::Operation&, const NSError&) { done = true; });
    EXPECT_TRUE(sandbox.runUntil([&] { return done; }));
    for (const auto& cookie : store.cookies()) store.deleteCookie(cookie);
    for (const auto& cookie : kept) store.setCookie(cookie);
    return alive;
  }

  // Exchanges from here on are the ones `exchange` looks at.
  void mark() {
    std::lock_guard lock(mutex_);
    marked_ = exchanges_.size();
  }

  // The first exchange of the action since the mark, once the client's completion has run.
  Exchange exchange(const std::string& action) {
    std::optional<Exchange> found;
    const bool seen = sandbox.runUntil([&] {
      std::lock_guard lock(mutex_);
      for (std::size_t i = marked_; i < exchanges_.size(); ++i) {
        if (exchanges_[i].action == action) {
          found = exchanges_[i];
          return true;
        }
      }
      return false;
    });
    EXPECT_TRUE(seen) << "the client sent no " << action;
    EXPECT_TRUE(sandbox.runUntilIdle());
    driver.settle();
    return found.value_or(Exchange{});
  }

  // How many exchanges of the action have come since the mark (the client's sends so far).
  std::size_t sentSinceMark(const std::string& action) {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(exchanges_.begin() + static_cast<std::ptrdiff_t>(marked_),
                                                  exchanges_.end(),
                                                  [&](const Exchange& seen) { return seen.action == action; }));
  }

  // The exchange of the action, accepted: HTTP 200, "success" 1 and the code. The answer's "data".
  Value accepted(const std::string& action, int code = 1) {
    const Exchange seen = exchange(action);
    const Value envelope = Utility::parseHttpResponse(seen.answer);
    EXPECT_EQ(seen.status, 200) << action << ": " << seen.answer << "\nsent: " << seen.body.dump();
    EXPECT_EQ(envelope["success"], 1) << action << ": " << seen.answer << "\nsent: " << seen.body.dump();
    EXPECT_EQ(envelope["code"], code) << action << ": " << seen.answer << "\nsent: " << seen.body.dump();
    return envelope["data"];
  }

  // `screen` on top of a plain first screen, in a shown window with the application's bar.
  template <class T>
  std::shared_ptr<T> show(std::shared_ptr<T> screen) {
    nav = UINavigationController::create(VTViewController::create());
    VTCustomUI::customStyleForNavigationBar(nav->navigationBar());
    auto window = driver.showInWindow(nav);
    appDelegate->setWindow(window);
    nav->pushViewController(screen, false);
    driver.settle();
    return screen;
  }

  // The toast in sight, wherever the screen that asked for it has gone.
  std::string shownToast() const { return driver.shownToast(); }

  // A change to the server's data made behind its back, as an operator would.
  static void onServerDatabase(const std::string& sql, const std::vector<cfserver::SqlValue>& arguments) {
    cfserver::Database db(cfserver::Database::pathIn(server().dataDir()));
    db.execute(sql, arguments);
  }

  AppSandbox& box() { return sandbox; }

  UIDriver driver;
  std::shared_ptr<AppDelegate> appDelegate;
  std::shared_ptr<UINavigationController> nav;

 private:
  void record(const NSURLSession::Exchange& seen) {
    Exchange kept;
    kept.url = seen.request.url;
    static const std::string kPrefix = "/api/bmr/";
    if (const auto at = kept.url.find(kPrefix); at != std::string::npos) {
      kept.action = kept.url.substr(at + kPrefix.size());
      kept.action = kept.action.substr(0, kept.action.find('?'));
    }
    kept.status = seen.response.statusCode;
    kept.answer.assign(seen.body.begin(), seen.body.end());
    if (!seen.request.body.empty()) {
      const auto plain = FakeAppServer::decipher(std::string(seen.request.body.begin(), seen.request.body.end()),
                                                 AppDeployment::appKeyText());
      if (plain) kept.body = Value::parse(*plain, nullptr, false);
      if (kept.body.is_discarded()) kept.body = nullptr;
    }
    std::lock_guard lock(mutex_);
    exchanges_.push_back(std::move(kept));
  }

  Value serverRecord_;  // the last sign-in's record as the server sent it
  std::unique_ptr<IMClient> im_;
  std::mutex mutex_;
  std::vector<Exchange> exchanges_;
  std::size_t marked_ = 0;
};
