/*
 * Checks the screen where a user picks the page the app starts on: how its choices are built, how
 * a choice that is no longer allowed falls back, and what a save stores. In most tests the app
 * list comes from a cache file or from a posted answer, and the fake server decides how the save
 * ends. The choice shown on the screen and the one stored under "page_code" are checked apart,
 * since a tap changes the first and an accepted save the second. The last test runs the same path
 * against a local app server. A cache has to be written before the screen is opened.
 */
#include "app/settings/MainSettingViewController.h"

#include <algorithm>

#include "app/core/UIColor_HexRGB.h"
#include "app/core/Utility.h"
#include "app/core/WebService.h"
#include "app/settings/MainCustomCell.h"
#include "platform/foundation/FastCoder.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITableView.h"
#include "tests/app/settings/AccountSecurityFixture.h"
#include "tests/support/localserver/LocalAppServer.h"

namespace {

// Serves both to register the reply and to find the requests, so the two cannot drift apart.
constexpr const char* kSave = "set-main-page";

// A null type leaves "app_type" out instead of sending null, which makes the app without a type.
// The code must be a string, as the name is built from it: "a1" becomes "应用a1".
Value app(const Value& code, const Value& type) {
  Value item = {{"app_code", code}, {"app_name", "应用" + code.get<std::string>()}, {"app_icon_url", ""}};
  if (!type.is_null()) item["app_type"] = type;
  return item;
}

// Groups with a web app, a native app, one without a type, a group of another kind and an app twice.
Value groups() {
  // The screen makes a1, a2, a1 of this. The native app n1 and the "news" group drop out, a
  // missing type counts as a web app, and the app listed twice stays twice.
  return Value::array({
      {{"group_type", "app"}, {"items", Value::array({app("a1", 0), app("n1", 1), app("a2", Value())})}},
      {{"group_type", "news"}, {"items", Value::array({app("x1", 0)})}},
      {{"group_type", "app"}, {"items", Value::array({app("a1", 0)})}},
  });
}

class StartPageScreen : public AccountSecurityTest {
 protected:
  void SetUp() override {
    AccountSecurityTest::SetUp();
    // The tenant ID is set here because the save is expected to send it in its body.
    VTSessionManager::sharedInstance().setLoginUserInfo({{"tenant_id", "t-7"}});
    answerSave(FakeAppServer::success({{"code", 1}}));
  }
  // Replaces the earlier reply, so a test can call it again for each case. The reply is captured
  // by value, since the handler runs after this function has returned.
  void answerSave(FakeAppServer::Reply reply) {
    server.on(kSave, [reply](const FakeAppServer::Request&) { return reply; });
  }
  // Writes the file the screen reads its choices from, with the groups nested under "data" and
  // "group". It has to be there before open().
  static void cache(const Value& groupList) {
    FastCoder::archiveRootObject({{"data", {{"group", groupList}}}}, Utility::documentsDirectory() + "/AppListV2.fast");
  }
  // The choice is set before the push, so the first rows the screen draws can already carry the
  // tick.
  void open(const std::string& code) {
    screen = MainSettingViewController::create();
    screen->setCode_selected(code);
    push(screen);
  }
  // The workbench's app-list answer as another screen's request would bring it.
  void deliverAppList(const Value& data) {
    server.on("get-app-list", [data](const FakeAppServer::Request&) { return FakeAppServer::success(data); });
    // Counted before sending: the server may see the request before this thread looks again.
    const std::size_t before = server.requestsFor("get-app-list").size();
    // Sends a real request and posts its operation, because the screen takes the answer from the
    // notification's object. The screen itself asks for nothing here.
    WebService::request_server(
        Bmr_Host() + "/api/bmr/get-app-list", Value::object(), "text",
        [](const WebService::Operation& operation, const Data&) {
          NSNotificationCenter::defaultCenter().postNotificationName(
              MainSettingViewController::kAppListFinishNotification, operation);
        },
        [](const WebService::Operation&, const NSError&) {});
    // Waits for one request more than before; a plain count of 1 would already be met by an
    // earlier delivery in the same test.
    settle("get-app-list", before + 1);
  }
  std::vector<std::string> codes() const {
    std::vector<std::string> list;
    for (const Value& item : screen->arr_data()) list.push_back(item["code"].get<std::string>());
    return list;
  }
  // Reads the tick from the cells rather than from the screen's state, so a missed reload shows
  // up. Rows and choices share their index. The last ticked row wins, and an empty string means
  // none is ticked.
  std::string ticked() {
    std::string code;
    for (NSInteger row = 0; row < screen->tblSetting()->numberOfRowsInSection(0); ++row) {
      auto cell = std::static_pointer_cast<MainCustomCell>(
          screen->tblSetting()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(row, 0)));
      if (cell && cell->btn_check()->isSelected()) code = screen->arr_data()[row]["code"];
    }
    return code;
  }
  std::string stored() { return Utility::noneNullString(defaults().objectForKey("page_code")); }

  std::shared_ptr<MainSettingViewController> screen;
};

TEST_F(StartPageScreen, TheChoicesComeFromTheCachedAppList) {
  // Three fixed pages come first, then the web apps, then the remaining fixed pages. Only a stored
  // false removes "200300"; a switch that was never stored counts as on.
  const struct {
    Value addressEnable;  // null: never stored
    std::vector<std::string> codes;
  } cases[] = {
      {Value(), {"200100", "200101", "200200", "a1", "a2", "a1", "200300", "200400"}},
      {true, {"200100", "200101", "200200", "a1", "a2", "a1", "200300", "200400"}},
      {false, {"200100", "200101", "200200", "a1", "a2", "a1", "200400"}},
  };
  cache(groups());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.addressEnable.dump());
    defaults().setObject(c.addressEnable, "ud_address_enable");
    open("a2");
    EXPECT_EQ(codes(), c.codes);
    EXPECT_EQ(ticked(), "a2");
  }
  // Index 3 is the first app, right after the three fixed pages 200100, 200101 and 200200.
  EXPECT_EQ(screen->arr_data()[3]["level"], "1");
  EXPECT_EQ(screen->arr_data()[3]["name"], "应用a1");
  EXPECT_EQ(screen->arr_data()[0]["image"], "main_custom_msg");
  EXPECT_TRUE(driver.findByText("保存成功后，重新登录澄帆或重新启动澄帆方可生效。"));
}

TEST_F(StartPageScreen, NeitherCacheNorNetworkLeavesTheListEmptyAndSavingSendsNothing) {
  setOffline(true);
  open("200100");
  EXPECT_TRUE(screen->arr_data().empty());
  EXPECT_TRUE(driver.findByText("无网络信号，请检查您的网络设置"));
  // Called directly, as there is no row to choose: with an empty list the save must stop before it
  // reaches the network.
  screen->requestSetMainPage();
  sandbox.runUntilIdle();
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(StartPageScreen, AFreshListWithoutTheChoiceFallsBackToMessages) {
  // In each case the new list lacks the chosen page for another reason: its switch is off, the app
  // has gone, the code is empty, or the answer has no groups at all.
  const struct {
    const char* what;
    std::string choice;
    bool addressEnable;
    Value data;
  } cases[] = {
      {"contacts switched off", "200300", false, {{"code", 1}, {"group", groups()}}},
      {"app removed", "gone", true, {{"code", 1}, {"group", groups()}}},
      {"empty code", "", true, {{"code", 1}, {"group", groups()}}},
      {"no group list", "a1", true, {{"code", 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    defaults().setString(c.choice, "page_code");
    defaults().setBool(c.addressEnable, "ud_address_enable");
    // No cache is written in this test, so the choices come from the list delivered next.
    open(c.choice);
    deliverAppList(c.data);
    EXPECT_EQ(screen->code_selected(), "200100");
    // The stored page falls back together with the one on the screen, so the next start does not
    // open a page the user may not see.
    EXPECT_EQ(stored(), "200100");
    EXPECT_EQ(driver.alertMessage(), "你设置的应用已无权限，请重新设置");
    driver.settle();
    ASSERT_TRUE(driver.pressAlertButton("我知道了"));
    EXPECT_EQ(ticked(), "200100");
  }
  // The fallback is local: across all four cases no save was sent to the server.
  EXPECT_TRUE(server.requestsFor(kSave).empty());
}

TEST_F(StartPageScreen, AFreshListRebuildsTheChoicesAndARefusedListSaysWhy) {
  open("a1");
  deliverAppList({{"code", 1}, {"group", groups()}});
  // Three fixed pages, a1, a2 and a1 again, then 200300 and 200400 make eight.
  EXPECT_EQ(codes().size(), 8u);
  EXPECT_EQ(ticked(), "a1");
  EXPECT_FALSE(driver.frontAlert());
  deliverAppList({{"code", 0}, {"message", "没有权限"}});
  EXPECT_TRUE(driver.findByText("没有权限"));
  // A refused list shows its message and leaves the eight choices from before in place.
  EXPECT_EQ(codes().size(), 8u);
}

TEST_F(StartPageScreen, AnAcceptedSaveStoresTheChoiceAndCloses) {
  cache(groups());
  defaults().setString("200100", "page_code");
  open("200100");
  // The tap moves the tick and nothing else, which the stored page below confirms.
  ASSERT_TRUE(driver.tapText("应用a2"));
  EXPECT_EQ(ticked(), "a2");
  EXPECT_EQ(stored(), "200100");  // nothing saved before "完成"
  screen->requestSetMainPage();
  settle(kSave);
  const auto request = server.lastRequest(kSave);
  EXPECT_EQ(request->body["bmr_user_id"], "42");
  EXPECT_EQ(request->body["tenant_id"], "t-7");
  EXPECT_EQ(request->body["page_code"], "a2");
  EXPECT_EQ(stored(), "a2");
  // Leaving the screen is part of an accepted save; refused ones stay on it.
  EXPECT_NE(nav->topViewController(), screen);
}

// The server keeps a page the user saved just before leaving: the next start must open it.
TEST_F(StartPageScreen, APageAcceptedAfterTheScreenWentIsStillStored) {
  cache(groups());
  defaults().setString("200100", "page_code");
  // A screen of its own that nothing else holds, so that it goes the moment it is let go: its
  // answer, queued on the main queue, can only come after that.
  auto alone = MainSettingViewController::create();
  alone->setCode_selected("a2");
  // Touching the view loads it, which a screen that is neither pushed nor shown would not have
  // done by itself.
  alone->view()->setFrame(CGRectMake(0, 0, 375, 667));
  alone->requestSetMainPage();
  std::weak_ptr<MainSettingViewController> gone = alone;
  alone.reset();
  // Proves that the pending request does not hold the screen. The answer therefore has to store
  // the page without it, from values taken along when the request was sent.
  ASSERT_TRUE(gone.expired());
  settle(kSave);
  EXPECT_EQ(server.lastRequest(kSave)->body["page_code"], "a2");
  EXPECT_EQ(stored(), "a2");
}

TEST_F(StartPageScreen, ARefusedPageFallsBackByWhatIsStored) {
  cache(groups());
  // The stored page is "a1" in all four. Refusing that very page (-1) sends both values to
  // "200100"; refusing another (-2) returns the choice from "a2" to "a1". A plain failure keeps
  // the choice, so the user can try again, and changes nothing stored.
  const struct {
    const char* what;
    FakeAppServer::Reply reply;
    std::string choice;
    std::string choiceAfter;
    std::string storedAfter;
    const char* alert;  // null: none
  } cases[] = {
      {"-1 on the stored page", FakeAppServer::success({{"code", -1}, {"message", "页面已停用"}}), "a1", "200100",
       "200100", "页面已停用"},
      {"-2 on another page", FakeAppServer::success({{"code", -2}, {"message", "页面已停用"}}), "a2", "a1", "a1",
       "页面已停用"},
      {"code 0", FakeAppServer::success({{"code", 0}}), "a2", "a2", "a1", nullptr},
      {"success 0", FakeAppServer::failure("稍后再试"), "a2", "a2", "a1", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    answerSave(c.reply);
    defaults().setString("a1", "page_code");
    open(c.choice);
    // Saves add up over the cases, so the wait below is for one more than there were.
    const std::size_t saves = server.requestsFor(kSave).size();
    screen->requestSetMainPage();
    settle(kSave, saves + 1);
    EXPECT_EQ(screen->code_selected(), c.choiceAfter);
    EXPECT_EQ(stored(), c.storedAfter);
    EXPECT_EQ(nav->topViewController(), screen);
    if (c.alert) {
      EXPECT_EQ(driver.alertMessage(), c.alert);
      driver.settle();
      ASSERT_TRUE(driver.pressAlertButton("我知道了"));
      deliverAppList({{"code", 1}, {"group", groups()}});  // the fresh list the dismissal asks for
      EXPECT_EQ(ticked(), c.choiceAfter);
    } else {
      EXPECT_FALSE(driver.frontAlert());
    }
  }
  // Belongs to the last case: a failed call tells its message on the screen and not in an alert.
  EXPECT_TRUE(driver.findByText("稍后再试"));
}

}  // namespace

namespace {

// Each row shows its page's picture and the chosen one its tick, at the narrow and the wide phone.
TEST_F(StartPageScreen, RowsShowTheirPicturesAndTheTickAtEveryWidth) {
  cache(groups());
  for (auto model : {UIScreenModel::Phone320x568, UIScreenModel::Phone414x736}) {
    UIScreen::mainScreen().setModel(model);
    const CGFloat W = UIScreen::mainScreen().bounds().size.width;
    SCOPED_TRACE(W);
    // "200200" is the third row, inside the five checked below, so exactly one tick must turn up.
    open("200200");
    auto done = screen->navigationItem().rightBarButtonItem()->customView();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->frame().size, CGSizeMake(70, 44));
    auto doneButton = std::dynamic_pointer_cast<UIButton>(done);
    ASSERT_TRUE(doneButton);
    EXPECT_EQ(doneButton->titleColorForState(UIControlStateNormal),
              UIColor_HexRGB::colorFromHexRGB(Value("249bFF")));
    EXPECT_EQ(screen->tblSetting()->rectForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0)).size.height,
              50);
    std::size_t ticks = 0;
    // The five rows are three fixed pages and the apps a1 and a2. The apps have an empty icon
    // address, so their picture has to be one the app brings itself.
    for (NSInteger row = 0; row < 5; ++row) {
      auto cell = std::static_pointer_cast<MainCustomCell>(
          screen->tblSetting()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(row, 0)));
      ASSERT_TRUE(cell) << row;
      EXPECT_TRUE(cell->imgV_flag()->image()) << row << " draws its picture";
      if (cell->btn_check()->isSelected()) {
        ++ticks;
        EXPECT_TRUE(cell->btn_check()->currentImage()) << "the tick is drawn";
      }
    }
    EXPECT_EQ(ticks, 1u);
    EXPECT_TRUE(driver.saveScreenPNG("settings/start-page-" + std::to_string(static_cast<int>(W)) + ".png"));
  }
  // The screen model is shared by the whole process; the tests that follow expect the usual phone
  // again.
  UIScreen::mainScreen().setModel(UIScreenModel::Phone375x667);
}

// The screen's own request against the real app server: "get-tenants-v2" brings the tenant's web
// apps as choices, and "set-main-page" keeps the choice there.
class StartPageOnTheServer : public AppSandboxTest {
 protected:
  // Built on first use and shared by the tests of this class, so what one test saves on it is
  // still there for the next.
  static LocalAppServer& server() {
    static LocalAppServer local;
    return local;
  }
  void SetUp() override {
    Reachability::setOverride(Reachability::Status::ReachableViaWiFi);
    setBmr_Host(server().baseURL());
    NSUserDefaults::standardUserDefaults().setString(LocalAppServer::kDemoUserId, kUserDefaultsBmrUserId);
    // The sign-in has to happen on the server too, for its requests to be accepted; the login info
    // it returns is what the session then holds.
    const Value info = server().signInDevice(LocalAppServer::kDemoUserId);
    VTSessionManager::sharedInstance().setLoginUserInfo(info);
    VTSessionManager::sharedInstance().setLogined(true);
  }
  void TearDown() override {
    // Lets the completions still queued run while the network override and the application are in
    // place.
    sandbox.runUntilIdle();
    Reachability::setOverride(std::nullopt);
    UIApplication::sharedApplication().reset();
  }
  UIDriver driver;
};

TEST_F(StartPageOnTheServer, TheTenantsAppsComeFromItsOwnRequestAndTheChoiceIsKept) {
  NSUserDefaults::standardUserDefaults().setString("200100", "page_code");
  auto screen = MainSettingViewController::create();
  screen->setCode_selected("200100");
  auto nav = UINavigationController::create(VTViewController::create());
  driver.showInWindow(nav);
  nav->pushViewController(screen, false);
  driver.settle();
  // No cache was written, so the choices can come only from the request the screen sends when it
  // opens.
  ASSERT_TRUE(sandbox.runUntil([&] { return screen->arr_data().size() > 4; }));
  driver.settle();
  std::vector<std::string> names;
  for (const Value& item : screen->arr_data()) names.push_back(item["name"]);
  EXPECT_NE(std::find(names.begin(), names.end(), "公司公告"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "审批"), names.end());
  EXPECT_FALSE(driver.frontAlert()) << "the stored start page is still allowed";
  EXPECT_FALSE(screen->progressStarting());

  ASSERT_TRUE(driver.tapText("公司公告"));
  EXPECT_EQ(screen->code_selected(), "notice");
  screen->requestSetMainPage();
  // The server accepted it: the screen leaves and the choice is stored.
  ASSERT_TRUE(sandbox.runUntil([&] { return nav->topViewController() != screen; }));
  EXPECT_EQ(NSUserDefaults::standardUserDefaults().stringForKey("page_code"), "notice");
}

}  // namespace
