// The key the app server gives a device whose sign-in became whole ("device_key" beside the user
// record): kept in the keychain alone, never in the user defaults or the log; sent by the next
// sign-in and code request; replaced by the key of each step that makes a sign-in whole; deleted
// when the server says the device was removed. The server's answers are stood in for here: besides
// the key the app server gives, they give keys it never would.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/core/DeviceKey.h"
#include "app/core/WebService.h"
#include "app/signin/LoginVerifyCodeViewController.h"
#include "platform/foundation/KeychainStore.h"
#include "platform/uikit/UITextField.h"
#include "tests/app/signin/SignInScreenFixture.h"
#include "tests/support/server/FakeAppServer.h"

namespace {

constexpr const char* kKey = "0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0";
constexpr const char* kNewerKey = "9a8b7c6d5e4f30211203f4e5d6c7b8a99a8b7c6d5e4f30211203f4e5d6c7b8a9";

class DeviceKeyTest : public SignInScreenTest {
 protected:
  void SetUp() override {
    SignInScreenTest::SetUp();
    fake.pointDeploymentHere();
    setBmr_public_host(NSString_VTCategory::getPublicCloudHost());
    setBmr_Host(fake.baseURL());
    fake.on("get-captcha", [](const FakeAppServer::Request&) { return FakeAppServer::success({{"code", 1}}); });
  }

  // The answer of a step that made the sign-in whole, with `key` beside the user record when given.
  static Value whole(const Value& key = Value()) {
    Value data = {{"code", 1},
                  {"message", ""},
                  {"user_info", {{"bmr_user_id", "42"}, {"id", "7"}, {"name", "王芳"}, {"phone", "+8613800000000"}}}};
    if (!key.is_null()) data[DeviceKey::kField] = key;
    return data;
  }
  void answer(const std::string& action, const Value& data) {
    fake.on(action, [data](const FakeAppServer::Request&) { return FakeAppServer::success(data); });
  }
  void keep(const std::string& key) {
    ASSERT_TRUE(KeychainStore::setPassword(key, KeychainStore::defaultService(), DeviceKey::kAccount));
  }
  static std::string kept() { return DeviceKey::stored().value_or(""); }

  // An enterprise-account sign-in sent from a screen of a stack; what the console was told meanwhile.
  std::string signIn() {
    auto screen = VTViewController::create();
    push(screen);
    testing::internal::CaptureStderr();
    VTViewController_Login::requestLogin(*screen, "demo", "secret", VTViewController_Login::kLoginByAccount, "cf");
    settle();
    return testing::internal::GetCapturedStderr();
  }
  // The code screen of `type`, opened (asking for a code) and, with `code`, typed into; what the
  // console was told meanwhile.
  std::string onCodeScreen(int type, const std::string& code = "") {
    auto screen = LoginVerifyCodeViewController::create();
    screen->setCodeType(type);
    screen->setStrPhoneNumber("138 0000 0000");
    screen->setCode("+86");
    testing::internal::CaptureStderr();
    push(screen, 2);
    settle();
    if (!code.empty()) {
      driver.type(screen->txtf_code(), code);
      settle();
    }
    return testing::internal::GetCapturedStderr();
  }
  Value lastBody(const std::string& action) const {
    const auto request = fake.lastRequest(action);
    return request ? request->body : Value();
  }

  FakeAppServer fake;
};

TEST_F(DeviceKeyTest, ASignInsKeyIsKeptInTheKeychainAloneAndSentByTheNextSignInAndCodeRequest) {
  // A device that has none sends none, an empty item being none.
  for (const bool emptyItem : {false, true}) {
    SCOPED_TRACE(emptyItem ? "an empty item" : "no item");
    if (emptyItem) keep("");
    answer("login", whole());
    signIn();
    ASSERT_TRUE(fake.lastRequest("login"));
    EXPECT_FALSE(lastBody("login").contains(DeviceKey::kField));
    onCodeScreen(1);
    EXPECT_EQ(lastBody("get-captcha").value("device_id", Value()), "device-signin");
    EXPECT_FALSE(lastBody("get-captcha").contains(DeviceKey::kField));
  }

  answer("login", whole(kKey));
  const std::string console = signIn();
  EXPECT_EQ(loginSuccesses, 3);
  EXPECT_EQ(KeychainStore::passwordForService(KeychainStore::defaultService(), "device_key").value_or(""), kKey);
  EXPECT_EQ(defaults().dictionaryRepresentation().dump().find(kKey), std::string::npos) << "in the user defaults";
  EXPECT_EQ(console.find(kKey), std::string::npos) << "written to the console";

  answer("login", whole());
  signIn();
  EXPECT_EQ(lastBody("login").value(DeviceKey::kField, Value()), kKey);
  EXPECT_EQ(kept(), kKey) << "a sign-in answered without a key keeps the one kept";
  for (const int type : {1, 2, 3}) {
    SCOPED_TRACE(type);
    onCodeScreen(type);
    EXPECT_EQ(lastBody("get-captcha").value(DeviceKey::kField, Value()), kKey);
  }
}

// The new-device code and the binding a sign-in waits for each make it whole: their key replaces
// the one kept, and never reaches the console (their answers are written there).
TEST_F(DeviceKeyTest, EachStepThatMakesASignInWholeReplacesTheKey) {
  const std::pair<const char*, int> steps[] = {{"verify-captcha", 3}, {"bind-phone", 2}};
  for (const auto& [action, type] : steps) {
    SCOPED_TRACE(action);
    keep(kKey);
    answer(action, whole(kNewerKey));
    const std::string console = onCodeScreen(type, "1234");
    ASSERT_TRUE(fake.lastRequest(action));
    EXPECT_EQ(kept(), kNewerKey);
    EXPECT_EQ(console.find(kNewerKey), std::string::npos) << "written to the console";
  }
}

// A key the server never gives (not 64 lowercase hex digits) is no key: the one kept stays.
TEST_F(DeviceKeyTest, AKeyNotInTheServersFormLeavesTheKeptOne) {
  const Value wrong[] = {Value(""), Value(std::string(kKey).substr(1)), Value(std::string(kKey) + "0"),
                         Value("0F1E2D3C4B5A69788796A5B4C3D2E1F00F1E2D3C4B5A69788796A5B4C3D2E1F0"),
                         Value("0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1g0"), Value(12345),
                         Value::object()};
  keep(kKey);
  for (const Value& key : wrong) {
    SCOPED_TRACE(key.dump());
    answer("login", whole(key));
    signIn();
    EXPECT_EQ(kept(), kKey);
  }
}

// The server's word that this device was removed deletes the key, whichever request hears it; an
// answer about an earlier session, or another refusal, leaves it.
TEST_F(DeviceKeyTest, TheServersWordThatThisDeviceWasRemovedDeletesItsKey) {
  defaults().setString("42", kUserDefaultsBmrUserId);
  VTSessionManager::sharedInstance().setLogined(true);
  const struct {
    const char* name;
    Value data;
    bool earlierSession;
    bool deleted;
  } cases[] = {
      {"signed out there", {{"code", -3}, {"message", "当前设备已退出登录，请重新登录"}}, false, false},
      {"removed, for an earlier session", {{"code", -2}, {"message", "当前设备已被移除，请重新登录"}}, true, false},
      {"removed", {{"code", -2}, {"message", "当前设备已被移除，请重新登录"}}, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    keep(kKey);
    answer("get-user-info", c.data);
    auto ask = WebService::prepare_server(bmr_public_host() + "/api/bmr/get-user-info", {{"bmr_user_id", "42"}}, "text",
                                          {}, {});
    if (c.earlierSession) {
      VTSessionManager::sharedInstance().setLogined(false);
      VTSessionManager::sharedInstance().setLogined(true);
    }
    ask();
    settle();
    ASSERT_EQ(fake.requestsFor("get-user-info").size(), static_cast<std::size_t>(&c - cases + 1));
    EXPECT_EQ(DeviceKey::stored().has_value(), !c.deleted);
  }

  // The shell's own refresh hears it and says so.
  keep(kKey);
  appDelegate->requestGetUserInfo(false);
  settle();
  EXPECT_FALSE(DeviceKey::stored());
  EXPECT_EQ(driver.alertMessage(), "当前设备已被移除，请重新登录");
}

}  // namespace
