#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/core/BmrHost.h"
#include "app/core/NSString_VTCategory.h"
#include "app/core/Utility.h"
#include "app/core/UtilityKeys.h"
#include "app/core/VTKeys.h"
#include "app/core/VTSessionManager.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Reachability.h"
#include "platform/uikit/ToastView.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/server/FakeAppServer.h"

namespace {

struct Posted {
  int count = 0;
  bool hasObject = false;
  Value object;
};

class AccountSettingsTest : public AppSandboxTest {
 protected:
  AccountSettingsTest() { UIApplication::sharedApplication().reset(); }
  ~AccountSettingsTest() override {
    NSNotificationCenter::defaultCenter().removeObserver(this);
    Reachability::setOverride(std::nullopt);
    UIApplication::sharedApplication().reset();
  }
  void SetUp() override {
    Reachability::setOverride(Reachability::Status::ReachableViaWiFi);
    server.pointDeploymentHere();
    setBmr_Host(NSString_VTCategory::getHostAddress());
    NSUserDefaults::standardUserDefaults().setString("42", kUserDefaultsBmrUserId);
    VTSessionManager::sharedInstance().setLoginUserInfo({{"tenant_id", "t1"}});
  }

  void watch(const char* name) {
    NSNotificationCenter::defaultCenter().addObserver(this, name, [this](const NSNotification& note) {
      ++posted.count;
      posted.hasObject = note.hasObject();
      if (const Value* value = note.objectAs<Value>()) posted.object = *value;
    });
  }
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
  Utility::requestGetMsgNotifyConfig(true, false);
  ASSERT_TRUE(sandbox.runUntil([&] { return posted.count == 1; }));
  EXPECT_TRUE(posted.hasObject);
  EXPECT_EQ(posted.object["config"], data["config"]);
  EXPECT_FALSE(defaults().hasObjectForKey(kUdMsgPushConfigDetail));
  EXPECT_FALSE(defaults().hasObjectForKey(kUdMsgPushConfigFree));

  const auto request = server.lastRequest("get-message-notification-config");
  ASSERT_TRUE(request);
  EXPECT_EQ(request->body["bmr_user_id"], "42");
  EXPECT_EQ(request->body["config"], Value::array({"show_msg_detail", "msg_freed"}));
  EXPECT_EQ(request->body["tenant_id"], "t1");
}

TEST_F(AccountSettingsTest, WithImSyncTheSettingsAreStoredWithTheirDefaults) {
  watch(kNotifyGetMsgConfig);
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
    defaults().removeObjectForKey(kUdMsgPushConfigDetail);
    defaults().removeObjectForKey(kUdMsgPushConfigFree);
    Value data = {{"code", 1}};
    if (!c.config.is_null()) data["config"] = c.config;
    answerConfig(data);
    const std::size_t before = server.requestCount();
    Utility::requestGetMsgNotifyConfig(false, true);
    ASSERT_TRUE(sandbox.runUntil([&] { return server.requestCount() > before; }));
    ASSERT_TRUE(sandbox.runUntilIdle());
    SCOPED_TRACE(data.dump());
    EXPECT_EQ(defaults().objectForKey(kUdMsgPushConfigDetail), c.detail);
    EXPECT_EQ(defaults().objectForKey(kUdMsgPushConfigFree), c.free);
  }
  EXPECT_EQ(posted.count, 0);
}

TEST_F(AccountSettingsTest, RefusalsAreSilentAndTransportFailuresTellTheScreen) {
  watch(kNotifyGetMsgConfig);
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
  EXPECT_FALSE(posted.hasObject);
  EXPECT_FALSE(defaults().hasObjectForKey(kUdMsgPushConfigFree));
}

TEST_F(AccountSettingsTest, OfflineNothingIsSentAndOnlyAnAskingScreenHearsIt) {
  Reachability::setOverride(Reachability::Status::NotReachable);
  watch(kNotifyGetMsgConfig);
  auto screen = UIViewController::create();
  auto window = UIWindow::create();
  window->setRootViewController(screen);
  window->makeKeyAndVisible();
  sandbox.runUntilIdle();

  Utility::requestGetMsgNotifyConfig(false, true);
  EXPECT_FALSE(ToastView::activeToast(*screen->view()));
  Utility::requestGetMsgNotifyConfig(true, false);
  const auto toast = ToastView::activeToast(*screen->view());
  ASSERT_TRUE(toast);
  EXPECT_EQ(toast->message(), kNoNetworkToast);

  ASSERT_TRUE(sandbox.runUntilIdle());
  EXPECT_EQ(server.requestCount(), 0u);
  EXPECT_EQ(posted.count, 0);
}

}  // namespace
