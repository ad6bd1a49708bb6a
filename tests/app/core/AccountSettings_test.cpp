/*
 * Runs Utility's account requests against a fake server: reading the message notification
 * settings, switching account protection and checking a password. A test registers the server's
 * answer first, then calls Utility and runs the sandbox's loop until the completion has been
 * handled. The results are then read from where the client leaves them: the user defaults, posted
 * notifications, the table's reload count and the texts shown on the screen or its window. The
 * defaults, notification center, reachability and application are shared by the process, so the
 * base fixture sets and clears them around each test.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/core/BmrHost.h"
#include "app/core/NSString_VTCategory.h"
#include "app/core/Utility.h"
#include "app/core/UtilityKeys.h"
#include "app/core/VTKeys.h"
#include "app/core/HTTPRequestOperation.h"
#include "app/core/VTSessionManager.h"
#include "app/core/VTViewController.h"
#include "app/core/WebService.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Reachability.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/ToastView.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITableViewDataSource.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/server/FakeAppServer.h"

namespace {

// What the watched notifications have brought so far. The object is overwritten only by a note
// that carries a Value, so hasObject, which follows the last note, tells whether that one came
// with an object.
struct Posted {
  int count = 0;
  bool hasObject = false;
  Value object;
};

class AccountSettingsTest : public AppSandboxTest {
 protected:
  AccountSettingsTest() { UIApplication::sharedApplication().reset(); }
  ~AccountSettingsTest() override {
    // The observers registered by watch capture this fixture, and the center outlives it: one left
    // behind would write into a destroyed object.
    NSNotificationCenter::defaultCenter().removeObserver(this);
    // An empty override lifts the forced network status, so an offline test does not leave later
    // ones offline.
    Reachability::setOverride(std::nullopt);
    UIApplication::sharedApplication().reset();
  }
  void SetUp() override {
    Reachability::setOverride(Reachability::Status::ReachableViaWiFi);
    // Must come before the host is set: the next line reads the address that this one points at
    // the fake server.
    server.pointDeploymentHere();
    setBmr_Host(NSString_VTCategory::getHostAddress());
    // User 42 and tenant t1 are what the request bodies are later expected to carry.
    NSUserDefaults::standardUserDefaults().setString("42", kUserDefaultsBmrUserId);
    VTSessionManager::sharedInstance().setLoginUserInfo({{"tenant_id", "t1"}});
  }

  // Counts the named notification in posted. The fixture is the observer, which lets the
  // destructor remove every registration at once.
  void watch(const char* name) {
    NSNotificationCenter::defaultCenter().addObserver(this, name, [this](const NSNotification& note) {
      ++posted.count;
      posted.hasObject = note.hasObject();
      if (const Value* value = note.objectAs<Value>()) posted.object = *value;
    });
  }
  // The handler keeps its own copy of the data because it runs later, when the request arrives.
  // Calling this again replaces the answer, which the loop over settings relies on.
  void answerConfig(const Value& data) {
    server.on("get-message-notification-config",
              [data](const FakeAppServer::Request&) { return FakeAppServer::success(data); });
  }
  NSUserDefaults& defaults() { return NSUserDefaults::standardUserDefaults(); }

  FakeAppServer server;
  Posted posted;
};

TEST_F(AccountSettingsTest, TheSettingsGoToTheScreenThatAskedWithoutImSync) {
  watch(kNotifyGetMsgConfig);
  const Value data = {{"code", 1}, {"config", {{"show_msg_detail", false}, {"msg_freed", 0}}}};
  answerConfig(data);
  // The first flag says that a screen asked and wants the notification, the second that the answer
  // is to be stored in the defaults.
  Utility::requestGetMsgNotifyConfig(true, false);
  ASSERT_TRUE(sandbox.runUntil([&] { return posted.count == 1; }));
  EXPECT_TRUE(posted.hasObject);
  EXPECT_EQ(posted.object["config"], data["config"]);
  // The answer held both settings, yet without the second flag neither reaches the defaults.
  EXPECT_FALSE(defaults().hasObjectForKey(kUdMsgPushConfigDetail));
  EXPECT_FALSE(defaults().hasObjectForKey(kUdMsgPushConfigFree));

  const auto request = server.lastRequest("get-message-notification-config");
  ASSERT_TRUE(request);
  EXPECT_EQ(request->body["bmr_user_id"], "42");
  // The request names the settings it wants; the values come back under the same names.
  EXPECT_EQ(request->body["config"], Value::array({"show_msg_detail", "msg_freed"}));
  EXPECT_EQ(request->body["tenant_id"], "t1");
}

TEST_F(AccountSettingsTest, WithImSyncTheSettingsAreStoredWithTheirDefaults) {
  watch(kNotifyGetMsgConfig);
  // Each row pairs the server's config with what must end up stored. Strings are converted, so "1"
  // gives true and "0" gives 0. An empty object stores the defaults, true and 1, while a missing
  // config or one that is not an object stores nothing.
  const struct {
    Value config;
    Value detail, free;  // null: nothing stored
  } cases[] = {
      {Value{{"show_msg_detail", false}, {"msg_freed", 0}}, false, 0},
      {Value{{"show_msg_detail", "1"}, {"msg_freed", "0"}}, true, 0},
      {Value::object(), true, 1},
      {Value(), nullptr, nullptr},  // no "config" at all
      {"off", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    // Each case starts with nothing stored; otherwise the defaults written by the empty object
    // would still be there when the missing config is checked.
    defaults().removeObjectForKey(kUdMsgPushConfigDetail);
    defaults().removeObjectForKey(kUdMsgPushConfigFree);
    Value data = {{"code", 1}};
    // A null config stands for an answer without that key, not for one that sends null.
    if (!c.config.is_null()) data["config"] = c.config;
    answerConfig(data);
    // The server's count runs on through the loop, so each round waits for it to rise above its
    // own starting value.
    const std::size_t before = server.requestCount();
    Utility::requestGetMsgNotifyConfig(false, true);
    ASSERT_TRUE(sandbox.runUntil([&] { return server.requestCount() > before; }));
    // The count rises when the request reaches the server; the client still has to handle the
    // answer before the defaults can be read.
    ASSERT_TRUE(sandbox.runUntilIdle());
    SCOPED_TRACE(data.dump());
    EXPECT_EQ(defaults().objectForKey(kUdMsgPushConfigDetail), c.detail);
    EXPECT_EQ(defaults().objectForKey(kUdMsgPushConfigFree), c.free);
  }
  // The watch was on during every round: with the first flag false, a successful answer is stored
  // without a notification.
  EXPECT_EQ(posted.count, 0);
}

TEST_F(AccountSettingsTest, RefusalsAreSilentAndTransportFailuresTellTheScreen) {
  watch(kNotifyGetMsgConfig);
  // A refusal here is a delivered answer with code 0, as opposed to the HTTP error further down.
  server.on("get-message-notification-config",
            [](const FakeAppServer::Request&) { return FakeAppServer::success({{"code", 0}, {"message", "no"}}); });
  Utility::requestGetMsgNotifyConfig(false, false);
  ASSERT_TRUE(sandbox.runUntil([&] { return server.requestCount() == 1; }));
  ASSERT_TRUE(sandbox.runUntilIdle());
  EXPECT_EQ(posted.count, 0);

  server.on("get-message-notification-config",
            [](const FakeAppServer::Request&) { return FakeAppServer::status(500, "down"); });
  Utility::requestGetMsgNotifyConfig(false, true);
  ASSERT_TRUE(sandbox.runUntil([&] { return posted.count == 1; }));
  // A transport failure is announced even though the first flag is false, and the missing object
  // is how an observer tells it from settings.
  EXPECT_FALSE(posted.hasObject);
  EXPECT_FALSE(defaults().hasObjectForKey(kUdMsgPushConfigFree));
}

TEST_F(AccountSettingsTest, OfflineNothingIsSentAndOnlyAnAskingScreenHearsIt) {
  Reachability::setOverride(Reachability::Status::NotReachable);
  watch(kNotifyGetMsgConfig);
  auto screen = UIViewController::create();
  auto window = UIWindow::create();
  // The toast is looked up on this screen's view, so the screen has to be in the key window before
  // the requests are made.
  window->setRootViewController(screen);
  window->makeKeyAndVisible();
  sandbox.runUntilIdle();

  Utility::requestGetMsgNotifyConfig(false, true);
  // Both toast checks come before the loop runs again: the offline branch answers within the call
  // itself.
  EXPECT_FALSE(ToastView::activeToast(*screen->view()));
  Utility::requestGetMsgNotifyConfig(true, false);
  const auto toast = ToastView::activeToast(*screen->view());
  ASSERT_TRUE(toast);
  EXPECT_EQ(toast->message(), kNoNetworkToast);

  ASSERT_TRUE(sandbox.runUntilIdle());
  EXPECT_EQ(server.requestCount(), 0u);
  EXPECT_EQ(posted.count, 0);
}

// An empty data source that counts reloads by how often the table asks for its number of rows.
// With zero rows no cell is needed, so the null cell is never used.
class CountingRows final : public UITableViewDataSource {
 public:
  NSInteger numberOfRowsInSection(UITableView&, NSInteger) override {
    ++reloads;
    return 0;
  }
  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView&, const NSIndexPath&) override { return nullptr; }
  int reloads = 0;
};

// The protection screen and the password check: a screen in a window, with a table.
class AccountRequestsTest : public AccountSettingsTest {
 protected:
  void SetUp() override {
    AccountSettingsTest::SetUp();
    screen = VTViewController::create();
    window = UIWindow::create();
    window->setRootViewController(screen);
    window->makeKeyAndVisible();
    table = UITableView::create({0, 0, 320, 400});
    table->setDataSource(rows);
    screen->view()->addSubview(table);
    sandbox.runUntilIdle();
    // Putting the table on the screen may already have asked for its rows; counting from zero here
    // leaves only the reloads the requests cause.
    rows->reloads = 0;
  }
  void answerProtect(FakeAppServer::Reply reply) {
    server.on("set-account-protect-status", [reply](const FakeAppServer::Request&) { return reply; });
  }
  // Waits for the request to be answered and its completion to run.
  void settle(const char* action, std::size_t count = 1) {
    // The count is the total for this action since the test began, not the number of new requests:
    // a test's second request waits for 2.
    ASSERT_TRUE(sandbox.runUntil([&] { return server.requestsFor(action).size() == count; }));
    ASSERT_TRUE(sandbox.runUntilIdle());
  }
  // Success is shown on the window and a refusal on the screen's view, hence two readers. An empty
  // string means no tip is up.
  std::string tipOnWindow() const {
    const auto hud = ProgressHUD::HUDForView(*window);
    return hud ? hud->labelText() : "";
  }
  std::string tipOnScreen() const {
    const auto hud = ProgressHUD::HUDForView(*screen->view());
    return hud ? hud->labelText() : "";
  }
  std::string toastOnScreen() const {
    const auto toast = ToastView::activeToast(*screen->view());
    return toast ? toast->message() : "";
  }

  std::shared_ptr<VTViewController> screen;
  std::shared_ptr<UIWindow> window;
  std::shared_ptr<CountingRows> rows = std::make_shared<CountingRows>();
  std::shared_ptr<UITableView> table;
};

TEST_F(AccountRequestsTest, ASuccessfulSwitchIsStoredAnnouncedAndShown) {
  watch(kNotificationDotInSetting);
  answerProtect(FakeAppServer::success({{"code", 1}}));
  // The first argument is the protection state to set, the second whether the user gets to see
  // feedback.
  Utility::requestSetAccountProtectStatus(true, true, screen, table);
  settle("set-account-protect-status");
  EXPECT_EQ(server.lastRequest("set-account-protect-status")->body["protected"], true);
  EXPECT_EQ(server.lastRequest("set-account-protect-status")->body["bmr_user_id"], "42");
  EXPECT_TRUE(defaults().boolForKey(kUserDefaultsAccountProtectStatus));
  EXPECT_EQ(posted.count, 1);
  EXPECT_EQ(tipOnWindow(), "帐号保护已开启");
  EXPECT_EQ(rows->reloads, 1);

  // The shell's prompt: no feedback, no screen, no table; still stored and announced.
  Utility::requestSetAccountProtectStatus(false, false, nullptr, nullptr);
  settle("set-account-protect-status", 2);
  EXPECT_FALSE(defaults().boolForKey(kUserDefaultsAccountProtectStatus));
  // boolForKey also gives false for a key that was never set, so this check proves that the off
  // state was really written.
  EXPECT_TRUE(defaults().hasObjectForKey(kUserDefaultsAccountProtectStatus));
  EXPECT_EQ(posted.count, 2);
}

TEST_F(AccountRequestsTest, RefusalsShowTheServersMessageOnlyWithFeedback) {
  watch(kNotificationDotInSetting);
  // A delivered answer with code 0 shows its message as a tip on the screen, while the failure
  // answer below shows its message as a toast.
  answerProtect(FakeAppServer::success({{"code", 0}, {"message", "请先绑定手机"}}));
  Utility::requestSetAccountProtectStatus(true, true, screen, table);
  settle("set-account-protect-status");
  EXPECT_EQ(tipOnScreen(), "请先绑定手机");
  EXPECT_EQ(toastOnScreen(), "");

  answerProtect(FakeAppServer::failure("系统繁忙"));
  Utility::requestSetAccountProtectStatus(true, true, screen, table);
  settle("set-account-protect-status", 2);
  EXPECT_EQ(toastOnScreen(), "系统繁忙");

  answerProtect(FakeAppServer::failure("不显示"));
  // The previous toast may still be up; removing it makes the empty text below speak for the third
  // request alone.
  ToastView::hideAllToasts(*screen->view());
  Utility::requestSetAccountProtectStatus(true, false, screen, table);
  settle("set-account-protect-status", 3);
  ASSERT_TRUE(sandbox.runUntilIdle());
  EXPECT_EQ(toastOnScreen(), "");

  // Each of the three refusals reloads the table, the one without feedback included, while nothing
  // is stored or announced.
  EXPECT_EQ(rows->reloads, 3);
  EXPECT_EQ(posted.count, 0);
  EXPECT_FALSE(defaults().hasObjectForKey(kUserDefaultsAccountProtectStatus));
}

TEST_F(AccountRequestsTest, AFailedOrOfflineSwitchOnlyReloadsTheTable) {
  answerProtect(FakeAppServer::status(500, "down"));
  Utility::requestSetAccountProtectStatus(true, true, screen, table);
  settle("set-account-protect-status");
  EXPECT_EQ(rows->reloads, 1);
  EXPECT_EQ(toastOnScreen(), "");
  EXPECT_EQ(tipOnScreen(), "");
  EXPECT_FALSE(defaults().hasObjectForKey(kUserDefaultsAccountProtectStatus));

  Reachability::setOverride(Reachability::Status::NotReachable);
  Utility::requestSetAccountProtectStatus(true, false, screen, table);
  // Offline the table is reloaded only with feedback: the count stays at 1 after the silent call
  // and goes to 2 after the next one, which also shows the toast.
  EXPECT_EQ(rows->reloads, 1);
  EXPECT_EQ(toastOnScreen(), "");
  Utility::requestSetAccountProtectStatus(true, true, screen, table);
  EXPECT_EQ(rows->reloads, 2);
  EXPECT_EQ(toastOnScreen(), kNoNetworkToast);
  ASSERT_TRUE(sandbox.runUntilIdle());
  // The one request is that of the HTTP 500 step; neither offline call reached the server.
  EXPECT_EQ(server.requestsFor("set-account-protect-status").size(), 1u);
}

// The body is filled in a fixed order: login type, user code, password, tenant code, user id. The
// first absent value cuts off everything after it, so without a user code even a given password is
// not sent.
TEST_F(AccountRequestsTest, APasswordBodyEndsAtItsFirstMissingValue) {
  VTSessionManager::sharedInstance().setLoginUserInfo({{"tenant_id", "t1"}, {"tenant_code", "vk"}});
  server.on("verify-password", [](const FakeAppServer::Request&) { return FakeAppServer::success({{"code", 1}}); });
  // These fields are in every body, however early the rest was cut off, and are merged into each
  // expected one.
  const Value common = {{"platform", "1"}, {"tenant_id", "t1"}};
  const struct {
    std::optional<std::string> code, pwd;
    bool userId;
    Value expected;
  } cases[] = {
      {"13800000000", "secret", true,
       {{"login_type", 0}, {"user_code", "13800000000"}, {"password", "secret"}, {"tenant_code", "vk"},
        {"bmr_user_id", "42"}}},
      {"13800000000", "secret", false,
       {{"login_type", 0}, {"user_code", "13800000000"}, {"password", "secret"}, {"tenant_code", "vk"}}},
      {"13800000000", std::nullopt, true, {{"login_type", 0}, {"user_code", "13800000000"}}},
      {std::nullopt, "secret", true, {{"login_type", 0}}},
  };
  std::size_t sent = 0;
  for (const auto& c : cases) {
    if (c.userId) {
      // The user id is read from the defaults and comes last, so its absence drops that field
      // alone.
      defaults().setString("42", kUserDefaultsBmrUserId);
    } else {
      defaults().removeObjectForKey(kUserDefaultsBmrUserId);
    }
    Utility::requestVerifyPassword(screen, c.code, c.pwd, 0, 1);
    settle("verify-password", ++sent);
    Value body = server.lastRequest("verify-password")->body;
    // The version is left out of the comparison, which otherwise demands exactly the expected
    // fields.
    body.erase("version_name");
    Value expected = c.expected;
    expected.update(common);
    EXPECT_EQ(body, expected);
  }
}

TEST_F(AccountRequestsTest, ThePasswordCheckHandsEveryAnswerToItsPurposesObservers) {
  std::vector<std::pair<std::string, std::string>> heard;  // notification, answer text
  for (const char* name : {kNotifyVerifyPasswordFinishForgetGestureCipher, kNotifyVerifyPasswordFinishSetPhoneLoginPassword}) {
    NSNotificationCenter::defaultCenter().addObserver(this, name, [&heard](const NSNotification& note) {
      // Two checks are needed: the note may carry no operation at all, or hold an empty one.
      const auto* operation = note.objectAs<WebService::Operation>();
      heard.emplace_back(note.name(), operation && *operation ? (*operation)->responseString() : "");
    });
  }
  server.on("verify-password", [](const FakeAppServer::Request&) { return FakeAppServer::failure("密码错误"); });
  // The last argument is the purpose, which picks the notification: 1 for the forgotten gesture, 2
  // for the phone login password. The call with 3 reaches neither observer, so three requests give
  // two entries.
  Utility::requestVerifyPassword(screen, "u", "wrong", 0, 1);
  settle("verify-password", 1);
  Utility::requestVerifyPassword(screen, "u", "wrong", 0, 2);
  settle("verify-password", 2);
  Utility::requestVerifyPassword(screen, "u", "wrong", 0, 3);
  settle("verify-password", 3);
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[0].first, kNotifyVerifyPasswordFinishForgetGestureCipher);
  EXPECT_EQ(heard[1].first, kNotifyVerifyPasswordFinishSetPhoneLoginPassword);
  // Even a wrong password is handed on: the observers get the raw answer and have to read the
  // verdict from it themselves.
  EXPECT_EQ(Utility::parseHttpResponse(heard[0].second)["message"], "密码错误");

  server.on("verify-password", [](const FakeAppServer::Request&) { return FakeAppServer::status(502, ""); });
  Utility::requestVerifyPassword(screen, "u", "p", 0, 1);
  settle("verify-password", 4);
  // A transport failure, unlike a refusal, does not reach the observers; it shows up only as a
  // toast.
  EXPECT_EQ(heard.size(), 2u);
  EXPECT_NE(toastOnScreen(), "");

  Reachability::setOverride(Reachability::Status::NotReachable);
  // Clears the toast of the failed request, so that the text read below can only come from the
  // offline call.
  ToastView::hideAllToasts(*screen->view());
  ASSERT_TRUE(sandbox.runUntilIdle());
  Utility::requestVerifyPassword(screen, "u", "p", 0, 1);
  EXPECT_EQ(toastOnScreen(), kNoNetworkToast);
}

}  // namespace
