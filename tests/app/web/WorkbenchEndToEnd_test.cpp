// Signed in to the real local server: the workbench shows the demo tenant's apps, a tap opens the
// light app in the web container and a bridge call made by that page is answered; the often-used
// functions are chosen, saved and opened against the same server.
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
#include "app/contacts/VTContactManager.h"
#include "app/workbench/AppCenterCell.h"
#include "app/workbench/NAMenuView.h"
#include "app/workbench/UsualSelectViewController.h"
#include "app/workbench/UsualViewController.h"
#include "app/workbench/AppItemView.h"
#include "app/workbench/MicroAppViewController.h"
#include "app/workbench/WorkbenchHelper.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Reachability.h"
#include "platform/uikit/ToastView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UITableView.h"
#include "platform/webkit/UIWebView.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/localserver/LocalAppServer.h"
#include "tests/support/ui/TouchDriver.h"
#include "tests/support/ui/UIDriver.h"
#include "tests/support/web/WebPageProbe.h"

namespace {

// One server for the file's tests: starting it is the slow part.
LocalAppServer& workbenchServer() {
  static LocalAppServer server;
  return server;
}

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
  LocalAppServer& server = workbenchServer();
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

// The often-used road against the real server: chosen on the selection screen (ids as numbers),
// reordered and saved on the often-used screen (ids as texts), opened from its grid and from the
// workbench's card in the real web container.
TEST_F(WorkbenchEndToEnd, OftenUsedFunctionsAreChosenSavedAndOpenedAgainstTheServer) {
  const Value user = signIn();
  ASSERT_TRUE(user.is_object());
  NSUserDefaults::standardUserDefaults().setString(user["bmr_user_id"].get<std::string>(), kUserDefaultsBmrUserId);
  VTSessionManager::sharedInstance().setLoginUserInfo(user);
  VTContactManager::sharedInstance().setIsClicking(false);
  const auto oftenEvents = [] {
    std::size_t count = 0;
    for (const Value& e : Utility::oldestEvents(200)) count += e["event_id"] == MicroAppViewController::kOftenEvent;
    return count;
  };

  screen = MicroAppViewController::create();
  nav = UINavigationController::create(screen);
  driver.showInWindow(nav);
  ASSERT_TRUE(sandbox.runUntil([&] { return screen->arrGroup().size() == 4; }));
  driver.settle();
  EXPECT_TRUE(screen->arrOften().empty()) << "the demo user has no often-used function yet";
  const auto invitation = driver.findAllByClass<AddOftenCell>();
  ASSERT_EQ(invitation.size(), 1u);
  ASSERT_TRUE(driver.tap(invitation[0]));
  driver.settle();
  const auto usual = std::dynamic_pointer_cast<UsualViewController>(nav->topViewController());
  ASSERT_TRUE(usual);
  ASSERT_TRUE(sandbox.runUntil([&] { return !usual->viewNull()->isHidden(); }));

  // Two functions chosen from the server's offer.
  ASSERT_TRUE(driver.tapText("添加"));
  driver.settle();
  const auto select = std::dynamic_pointer_cast<UsualSelectViewController>(nav->topViewController());
  ASSERT_TRUE(select);
  ASSERT_TRUE(sandbox.runUntil([&] { return select->arrAllCommon().size() >= 2; }));
  driver.settle();
  std::vector<Value> chosen;
  for (int section : {0, 1}) chosen.push_back(select->arrAllCommon()[section]["modules"][0]);
  for (const Value& module : chosen) {
    std::shared_ptr<EnterpriseAppCell> row;
    for (const auto& cell : driver.findAllByClass<EnterpriseAppCell>()) {
      if (cell->lblName()->text() == module["module_name"]) row = cell;
    }
    ASSERT_TRUE(row) << module.dump();
    ASSERT_TRUE(driver.tap(row));
  }
  ASSERT_TRUE(driver.tapText("保存"));
  ASSERT_TRUE(sandbox.runUntil([&] { return nav->topViewController() == usual && usual->arrData().size() == 2; }));
  driver.settle();
  for (std::size_t i = 0; i < chosen.size(); ++i) EXPECT_EQ(usual->arrData()[i]["id"], chosen[i]["id"]);

  // A record without an id, as another screen's answer may bring it: the save sends only the real ids.
  Value withBlank = usual->arrData();
  withBlank.push_back({{"module_name", "无编号"}, {"icon_url", ""}, {"open_url", ""}});
  NSNotificationCenter::defaultCenter().postNotificationName(WorkbenchHelper::kGetMyOftenUsedNotification, withBlank);
  driver.settle();
  auto grid = std::dynamic_pointer_cast<VTAppCenterTableViewCell>(
                  usual->tblMyOften()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0)))
                  ->naMenuController()
                  ->menuView();
  ASSERT_EQ(grid->itemViews().size(), 4u);  // three records and the add tile
  {
    TouchDriver::Finger finger(TouchDriver::rootOf(*grid), TouchDriver::centerInRoot(*grid->itemViews()[0]));
    finger.hold(1.0);
    finger.up();
  }
  driver.settle();
  ASSERT_TRUE(usual->isEdit());
  int saves = 0;
  NSNotificationCenter::defaultCenter().addObserver(this, MicroAppViewController::kOftenUsedChangedNotification,
                                                    [&saves](const NSNotification&) { ++saves; });
  ASSERT_TRUE(driver.tapText("保存"));
  ASSERT_TRUE(sandbox.runUntil([&] { return saves > 0 || ToastView::activeToast(*usual->view()); }));
  NSNotificationCenter::defaultCenter().removeObserver(this);
  const auto toast = ToastView::activeToast(*usual->view());
  EXPECT_FALSE(toast) << toast->message();
  EXPECT_EQ(saves, 1);
  // The workbench's card follows the stored list.
  ASSERT_TRUE(sandbox.runUntilIdle());
  ASSERT_EQ(screen->arrOften().size(), 4u) << screen->arrOften().dump();
  EXPECT_EQ(screen->arrOften()[0]["id"], chosen[0]["id"]);
  EXPECT_EQ(screen->arrOften()[1]["id"], chosen[1]["id"]);

  // A tap on a function opens its page in the web container, with its app code and no title.
  const std::size_t before = oftenEvents();
  driver.settle();
  std::shared_ptr<MyLauncherItem> first;
  for (const auto& tile : grid->itemViews()) {
    if (tile->appid() == chosen[0]["id"]) first = tile;
  }
  ASSERT_TRUE(first);
  ASSERT_TRUE(driver.tap(first));
  driver.settle();
  auto page = std::dynamic_pointer_cast<MainViewController>(nav->topViewController());
  ASSERT_TRUE(page);
  const std::string openUrl = chosen[0]["open_url"].get<std::string>();
  EXPECT_EQ(page->startPage(), Utility::makeUrl(Value(openUrl)));
  EXPECT_EQ(page->app_code(), chosen[0]["app_code"]);
  EXPECT_EQ(page->strTitle(), "");
  EXPECT_EQ(oftenEvents(), before + 1);
  ASSERT_TRUE(WebPageProbe::waitFor([&] { return page->loadSuccessOnceTime() && !page->webView()->isLoading(); }));
  EXPECT_EQ(WebPageProbe::read(*page->webView(), "location.href").rfind(openUrl, 0), 0u);

  // The same function from the workbench's card.
  nav->popToRootViewControllerAnimated(false);
  driver.settle();
  std::shared_ptr<AppItemView> cardTile;
  for (const auto& tile : driver.findAllByClass<AppItemView>()) {
    if (tile->tag() == AppCenterCell::kOftenTagBase) cardTile = tile;
  }
  ASSERT_TRUE(cardTile);
  ASSERT_TRUE(driver.tap(cardTile));
  driver.settle();
  page = std::dynamic_pointer_cast<MainViewController>(nav->topViewController());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->startPage(), Utility::makeUrl(Value(openUrl)));
  EXPECT_EQ(page->app_code(), chosen[0]["app_code"]);
  EXPECT_TRUE(page->hidesBottomBarWhenPushed());
  EXPECT_EQ(oftenEvents(), before + 2);
  ASSERT_TRUE(WebPageProbe::waitFor([&] { return page->loadSuccessOnceTime() && !page->webView()->isLoading(); }));
}

}  // namespace
