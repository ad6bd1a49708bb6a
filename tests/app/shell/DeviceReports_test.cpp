/*
 * Tests what the shell reports to the servers about its device: who uses which device and build,
 * the push token, and the log-off. Each test prepares the stored settings or the session, has the
 * shell send inside settle(), and then reads the body of the last request the fake server recorded
 * for that action.
 */
#include "app/core/UtilityKeys.h"
#include "app/core/Utility.h"
#include "tests/app/shell/ShellFixture.h"

namespace {

using DeviceReportsTest = ShellTest;

TEST_F(DeviceReportsTest, TheDeviceReportSaysWhoUsesWhichDeviceAndBuild) {
  defaults().setString("c-7", kUserDefaultsContactId);
  answer("pv", FakeAppServer::success({{"code", 1}}));
  settle("pv", [&] { delegate->upload_device_info(); });
  const auto request = server.lastRequest("pv");
  ASSERT_TRUE(request);
  EXPECT_EQ(request->body["from"], "bmr");
  // The whole object is compared, so an extra field would fail too. The stored contact id goes out
  // as user_id, apart from bmr_user_id.
  EXPECT_EQ(request->body["user_info"],
            (Value{{"tenant_id", "t1"}, {"user_id", "c-7"}, {"user_name", "王芳"}, {"bmr_user_id", "42"}}));
  const Value device = request->body["device_info"];
  EXPECT_EQ(device["os"], 1);
  EXPECT_EQ(device["deviceId"], "dev-1");
  EXPECT_EQ(device["build_no"], "360");
  EXPECT_EQ(device["device_model"], Utility::getDeviceName());
  EXPECT_EQ(device["device_brand"], "苹果");
  EXPECT_TRUE(device["os_version"].is_string());
  // The address keeps the channel's standard fields out.
  EXPECT_FALSE(request->body.contains("platform"));
  // Absent at the top level only; the tenant's id still travels inside user_info.
  EXPECT_FALSE(request->body.contains("tenant_id"));
}

// The two kinds of missing value differ: what the emptied session lacks is left out altogether,
// while a missing bmr_user_id is sent as an empty string.
TEST_F(DeviceReportsTest, MissingValuesStayOutOfTheDeviceReport) {
  VTSessionManager::sharedInstance().setLoginUserInfo(Value::object());
  defaults().setObject(Value(), kUserDefaultsBmrUserId);
  settle("pv", [&] { delegate->upload_device_info(); });
  EXPECT_EQ(server.lastRequest("pv")->body["user_info"], (Value{{"bmr_user_id", ""}}));
}

TEST_F(DeviceReportsTest, WithoutNetworkNoDeviceReportLeaves) {
  Reachability::setOverride(Reachability::Status::NotReachable);
  delegate->upload_device_info();
  ASSERT_TRUE(sandbox.runUntilIdle());
  // A report on its way would be in before the next one: only that one arrives.
  Reachability::setOverride(Reachability::Status::ReachableViaWiFi);
  settle("pv", [&] { delegate->upload_device_info(); });
  EXPECT_EQ(server.requestsFor("pv").size(), 1u);
}

TEST_F(DeviceReportsTest, TheLogOffAndThePushTokenGoToTheTenantsServer) {
  defaults().setString("tok-9", kDeviceToken);
  settle("update-device-token", [&] { delegate->request_update_device_token(); });
  const auto token = server.lastRequest("update-device-token");
  EXPECT_EQ(token->body["device_id"], "dev-1");
  EXPECT_EQ(token->body["device_token"], "tok-9");
  EXPECT_EQ(token->body["bmr_user_id"], "42");

  // Storing null takes the token away. The request still goes out and carries an empty string, not
  // a missing field.
  defaults().setObject(Value(), kDeviceToken);
  settle("update-device-token", [&] { delegate->request_update_device_token(); });
  EXPECT_EQ(server.lastRequest("update-device-token")->body["device_token"], "");

  // Every sign-out empties the cookie store right after: the logoff still carries its session.
  settle("logoff", [&] {
    delegate->request_logoff();
    VTSessionManager::sharedInstance().logout();
  });
  const auto logoff = server.lastRequest("logoff");
  EXPECT_EQ(logoff->body["device_id"], "dev-1");
  EXPECT_EQ(logoff->body["bmr_user_id"], "42");
  EXPECT_TRUE(logoff->signedIn);
}

}  // namespace
