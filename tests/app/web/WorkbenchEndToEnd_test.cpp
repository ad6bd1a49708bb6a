// Signed in to the real local server: the workbench shows the demo tenant's apps, a tap opens the
// light app in the web container and a bridge call made by that page is answered.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/core/BmrHost.h"
#include "app/core/NSString_VTCategory.h"
#include "app/core/Utility.h"
#include "app/core/VTKeys.h"
#include "app/core/VTSessionManager.h"
#include "app/core/WebService.h"
#include "app/web/BridgeCommand.h"
#include "app/web/BridgeCommandDelegate.h"
#include "app/web/BridgePlugin.h"
#include "app/web/BridgeResult.h"
#include "app/web/MainViewController.h"
#include "app/web/VantrelPlugin.h"
#include "app/workbench/AppItemView.h"
#include "app/workbench/MicroAppViewController.h"
#include "app/workbench/WorkbenchHelper.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Reachability.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UITableView.h"
#include "platform/webkit/UIWebView.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/localserver/LocalAppServer.h"
#include "tests/support/ui/UIDriver.h"
#include "tests/support/web/WebPageProbe.h"

namespace {

constexpr const char* kBridgeApp = "原生能力演示";  // the seeded app whose page calls the bridge

// The container's plug-in has no native actions yet and the queue drops a call to a missing one
// unanswered; this stand-in under the plug-in's class name answers the page's network-type call the
// way a missing capability would be told, so the whole road from the page to its callback is seen.
class StandInPlugin final : public BridgePlugin {
 public:
  static inline int calls = 0;
  explicit StandInPlugin(const std::shared_ptr<UIWebView>& webView) : BridgePlugin(webView) {
    bindAction("getNetType", &StandInPlugin::notAvailable);
  }
  void notAvailable(const BridgeCommand& command) {
    ++calls;
    commandDelegate()->sendPluginResult(
        BridgeResult::resultWithStatus(BridgeCommandStatus::InvalidAction, Value{{"code", -1}, {"message", "not available"}}),
        command.callbackId());
  }
};

class WorkbenchEndToEnd : public AppSandboxTest {
 protected:
  void SetUp() override {
    Reachability::setOverride(Reachability::Status::ReachableViaWiFi);
    server.pointDeploymentHere();
    NSUserDefaults::standardUserDefaults().setString("device-e2e", kCacheDeviceId);
    setBmr_public_host(NSString_VTCategory::getPublicCloudHost());
    setBmr_Host(NSString_VTCategory::getHostAddress());
    StandInPlugin::calls = 0;
    BridgePlugin::registerClass(VantrelPlugin::kClassName, [](const std::shared_ptr<UIWebView>& webView) {
      return std::make_shared<StandInPlugin>(webView);
    });
  }
  void TearDown() override {
    nav.reset();
    screen.reset();
    sandbox.runUntilIdle();
    VantrelPlugin::registerPluginClass();
    Reachability::setOverride(std::nullopt);
  }

  // The client's own login request; the user record of the answer.
  Value signIn() {
    struct Outcome {
      bool done = false;
      std::string text;
    };
    auto outcome = std::make_shared<Outcome>();
    const Value body = Utility::makeLoginRequestBody(LocalAppServer::kDemoAccount, server.demoPassword(), 2,
                                                     LocalAppServer::kDemoEnterprise);
    WebService::request_server(
        bmr_public_host() + "/api/bmr/login", body, "text",
        [outcome](const WebService::Operation&, const Data& answer) {
          outcome->done = true;
          outcome->text.assign(answer.begin(), answer.end());
        },
        [outcome](const WebService::Operation&, const NSError&) { outcome->done = true; });
    EXPECT_TRUE(sandbox.runUntil([outcome] { return outcome->done; }));
    const Value envelope = Utility::parseHttpResponse(outcome->text);
    EXPECT_EQ(envelope.value("code", Value()), 1) << outcome->text;
    return envelope.is_object() && envelope.contains("data") ? envelope["data"].value("user_info", Value()) : Value();
  }

  std::shared_ptr<AppItemView> tile(const std::string& title) const {
    for (const auto& found : driver.findAllByClass<AppItemView>()) {
      if (found->titleLabel() && found->titleLabel()->text() == title) return found;
    }
    return nullptr;
  }

  UIDriver driver;
  LocalAppServer server;
  std::shared_ptr<MicroAppViewController> screen;
  std::shared_ptr<UINavigationController> nav;
};

TEST_F(WorkbenchEndToEnd, TheDemoTenantsAppOpensInTheContainerAndItsBridgeCallIsAnswered) {
  const Value user = signIn();
  ASSERT_EQ(user.value("bmr_user_id", Value()), LocalAppServer::kDemoUserId) << user.dump();
  // What the workbench reads: the user id for its requests, the session's record for the tenant.
  NSUserDefaults::standardUserDefaults().setString(user["bmr_user_id"].get<std::string>(), kUserDefaultsBmrUserId);
  VTSessionManager::sharedInstance().setLoginUserInfo(user);

  screen = MicroAppViewController::create();
  nav = UINavigationController::create(screen);
  driver.showInWindow(nav);
  // The tenant's four groups come from the server; each card shows its apps once scrolled to.
  ASSERT_TRUE(sandbox.runUntil([&] { return screen->arrGroup().size() == 4; })) << screen->arrGroup().dump();
  driver.settle();
  ASSERT_EQ(screen->tbl()->numberOfSections(), 5);
  std::vector<std::string> shown;
  for (NSInteger section = 1; section < 5; ++section) {
    screen->tbl()->scrollToRowAtIndexPath(NSIndexPath::indexPathForRow(0, section), UITableViewScrollPositionTop,
                                          false);
    driver.settle();
    screen->view()->layoutIfNeeded();
    for (const auto& found : driver.findAllByClass<AppItemView>()) {
      const std::string title = found->titleLabel() ? found->titleLabel()->text() : "";
      if (!title.empty() && std::find(shown.begin(), shown.end(), title) == shown.end()) shown.push_back(title);
    }
  }
  std::vector<std::string> seeded = {"公司公告", "审批", "考勤打卡", "销售日报", "客户管理", "工程进度", kBridgeApp,
                                    "图片与语音"};
  std::sort(shown.begin(), shown.end());
  std::sort(seeded.begin(), seeded.end());
  EXPECT_EQ(shown, seeded);

  // The last card is in view now.
  ASSERT_TRUE(tile(kBridgeApp));
  ASSERT_TRUE(driver.tap(tile(kBridgeApp)));
  driver.settle();

  const auto page = std::dynamic_pointer_cast<MainViewController>(nav->topViewController());
  ASSERT_TRUE(page);
  // The container adds the user's marks to the server's address.
  const std::string address = server.baseURL() + "/apps/bridge.html?";
  EXPECT_EQ(page->startPage().rfind(address, 0), 0u) << page->startPage();
  EXPECT_EQ(page->app_code(), "bridge");
  ASSERT_TRUE(WebPageProbe::waitFor([&] { return page->loadSuccessOnceTime() && !page->webView()->isLoading(); }));
  UIWebView& web = *page->webView();
  EXPECT_EQ(WebPageProbe::read(web, "location.href").rfind(address, 0), 0u);
  EXPECT_EQ(WebPageProbe::read(web, "document.title"), kBridgeApp);
  EXPECT_EQ(WebPageProbe::read(web, "typeof window.cfnbridge"), "object");

  // The page's own button for the network type; the page shows the answer its callback got.
  EXPECT_EQ(WebPageProbe::read(web, "document.getElementById('result').textContent"), "");
  web.stringByEvaluatingJavaScriptFromString("document.querySelectorAll('button')[1].click()");
  ASSERT_TRUE(WebPageProbe::waitFor(
      [&] { return !WebPageProbe::read(web, "document.getElementById('result').textContent").empty(); }));
  const Value answer = Value::parse(WebPageProbe::read(web, "document.getElementById('result').textContent"));
  EXPECT_EQ(answer, (Value{{"code", -1}, {"message", "not available"}}));
  EXPECT_EQ(StandInPlugin::calls, 1);
  EXPECT_EQ(WebPageProbe::read(web, "cfnbridge.pendingCallbacks()"), "0");
}

}  // namespace
