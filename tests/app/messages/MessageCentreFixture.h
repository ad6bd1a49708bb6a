#pragma once

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/core/BmrHost.h"
#include "app/core/HTTPRequestOperation.h"
#include "app/core/Utility.h"
#include "app/core/VTKeys.h"
#include "app/core/VTSessionManager.h"
#include "app/core/WebService.h"
#include "app/im/ImManager.h"
#include "app/messages/MessageViewController.h"
#include "app/web/MainViewController.h"
#include "platform/webkit/UIWebView.h"
#include "app/shell/AppDelegate.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Reachability.h"
#include "platform/uikit/PopoverMenu.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIStoryboard.h"
#include "platform/uikit/UITabBarController.h"
#include "platform/uikit/UIWindow.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/localserver/LocalAppServer.h"
#include "tests/support/ui/UIDriver.h"

// Each test signs in as a colleague of the demo tenant of its own, whose demo threads the server
// seeds on the first list, so tests share no server state. The demo tenant has 36 colleagues: once
// a server's are used up, the next tests get another server (each stopped at exit, which removes
// its data folder).
struct MessageCentreColleague {
  LocalAppServer* server;
  std::string userId;
};

inline MessageCentreColleague nextColleague() {
  static constexpr int kColleaguesPerServer = 36;
  static std::vector<std::unique_ptr<LocalAppServer>> servers;
  static int next = 0;
  const int n = next++;
  const auto index = static_cast<std::size_t>(n / kColleaguesPerServer);
  while (servers.size() <= index) servers.push_back(std::make_unique<LocalAppServer>());
  return {servers[index].get(), "u" + std::to_string(10001 + n % kColleaguesPerServer)};
}

// The next colleague signed in on this device against their local app server (plain HTTP), the
// network reachable and IM on.
inline MessageCentreColleague signInNextColleague() {
  const MessageCentreColleague colleague = nextColleague();
  Reachability::setOverride(Reachability::Status::ReachableViaWiFi);
  colleague.server->pointDeploymentHere();
  NSBundle::mainBundle().overrideDeployment({{"server", {{"https_default", false}}}});
  setBmr_Host(colleague.server->baseURL());
  NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
  defaults.setObject(Value(colleague.userId), kUserDefaultsBmrUserId);
  colleague.server->signInDevice(colleague.userId);
  defaults.setBool(true, ImManager::kImEnableKey);
  VTSessionManager::sharedInstance().setLogined(true);
  return colleague;
}

// A colleague signed in against the local app server, an application delegate that is active and
// may badge the icon, and the messages tab in a tab bar.
class MessageCentreTest : public AppSandboxTest {
 protected:
  void SetUp() override {
    const MessageCentreColleague colleague = signInNextColleague();
    server = colleague.server;
    userId = colleague.userId;
    delegate = AppDelegate::create();
    UIApplication::sharedApplication().setDelegate(delegate);
    MessageViewController::registerStoryboard();
    UIApplication::sharedApplication().registerUserNotificationSettings(UIUserNotificationTypeBadge |
                                                                        UIUserNotificationTypeSound |
                                                                        UIUserNotificationTypeAlert);
    sandbox.runUntilIdle();
  }
  void TearDown() override {
    MessageViewController::setConversationSource(nullptr);
    VTSessionManager::sharedInstance().setLogined(false);
    UIScreen::mainScreen().setModel(UIScreenModel::Phone375x667);
    UIApplication::sharedApplication().reset();
    NSBundle::mainBundle().clearDeploymentOverrides();
    Reachability::setOverride(std::nullopt);
    sandbox.runUntilIdle();
  }

  // The tab in a tab bar, shown, with the first published list in.
  std::shared_ptr<MessageViewController> showTab(std::size_t rows = 3) {
    auto screen = std::dynamic_pointer_cast<MessageViewController>(
        UIStoryboard::storyboardWithName(MessageViewController::kStoryboard)->instantiateInitialViewController());
    stack = UINavigationController::create(screen);
    stack->navigationBar().setTranslucent(false);
    tabs = UITabBarController::create();
    tabs->setViewControllers({stack});
    delegate->setTabbarController(tabs);
    if (window) window->setHidden(true);
    window = driver.showInWindow(tabs);
    EXPECT_TRUE(sandbox.runUntil([&] { return screen->arrAll().size() >= rows; }));
    driver.settle();
    return screen;
  }

  // Taps the entry of the popover menu showing in the key window.
  bool tapMenuItem(std::size_t index) {
    auto menu = PopoverMenu::visibleMenu(*driver.keyWindow());
    if (!menu || index >= menu->items().size()) return false;
    const CGRect frame = menu->frameOfItem(index);
    return driver.tapAt(CGPointMake(CGRectGetMidX(frame), CGRectGetMidY(frame)));
  }

  // A finger on the middle of a view that takes no touches itself (what lies under it gets them).
  // A light app's page in the container, once loaded with the bridge library, calls the plug-in's
  // `action` as a page does; true once the call was answered.
  bool pageCalls(MainViewController& page, const std::string& action) {
    auto evaluate = [&](const std::string& script) { return page.webView()->stringByEvaluatingJavaScriptFromString(script); };
    if (!sandbox.runUntil([&] {
          return page.loadSuccessOnceTime() && !page.webView()->isLoading() && evaluate("typeof window.cfnbridge") == "object";
        })) {
      return false;
    }
    evaluate("window.told = 0; cfnbridge.exec(function () { window.told = 1; }, null, 'vantrelplugin', '" + action + "', []);");
    return sandbox.runUntil([&] { return evaluate("window.told") == "1"; });
  }

  bool tapOver(const std::shared_ptr<UIView>& view) {
    if (!view) return false;
    const CGRect frame = view->convertRectToView(view->bounds(), nullptr);
    return driver.tapAt(CGPointMake(CGRectGetMidX(frame), CGRectGetMidY(frame)));
  }

  std::vector<std::string> codes(const Value& rows) const {
    std::vector<std::string> out;
    for (const Value& row : rows) out.push_back(row.value("app_code", ""));
    return out;
  }

  // An action straight to the server as the demo user; the answer's "data".
  Value call(const std::string& action, Value body) {
    body["bmr_user_id"] = userId;
    bool done = false;
    std::string answer;
    WebService::request_server(
        Bmr_Host() + "/api/bmr/" + action, body, "text",
        [&](const WebService::Operation& operation, const Data&) {
          answer = operation ? operation->responseString() : "";
          done = true;
        },
        [&](const WebService::Operation&, const NSError&) { done = true; });
    EXPECT_TRUE(sandbox.runUntil([&] { return done; }));
    return Utility::parseHttpResponse(answer)["data"];
  }

  // A message posted to the demo user with the server's own command.
  void post(const Value& message) {
    Value full = message;
    full["bmr_user_id"] = userId;
    const auto run = LocalAppServer::runToEnd({"--data", server->dataDir(), "--post-message", full.dump()});
    ASSERT_EQ(run.status, 0) << run.err;
  }

  LocalAppServer* server = nullptr;
  std::string userId;
  std::shared_ptr<AppDelegate> delegate;
  std::shared_ptr<UINavigationController> stack;
  std::shared_ptr<UITabBarController> tabs;
  std::shared_ptr<UIWindow> window;
  UIDriver driver;
};
