// A sign-in answered by a server that speaks the wire but not our rules: a cloud host that is no
// host must not become the host every later request goes to.
#include "tests/app/signin/SignInFixture.h"

#include "app/core/UtilityKeys.h"
#include "app/signin/QNNavController.h"
#include "tests/support/server/FakeAppServer.h"

namespace {

namespace Login = VTViewController_Login;

class HostileLoginTest : public SignInTest {
 protected:
  void SetUp() override {
    SignInTest::SetUp();
    fake.pointDeploymentHere();
    setBmr_public_host(NSString_VTCategory::getPublicCloudHost());
  }
  // Signs in with an answer whose user record holds `cloud`.
  void signInWith(const Value& cloud) {
    answerWith({{"code", 1},
                {"user_info",
                 {{"bmr_user_id", "42"}, {"id", "7"}, {"name", "王芳"}, {"phone", "+8613800000000"},
                  {"tenant_id", "t1"}, {"cloud", cloud}}}});
    signIn(2);
  }
  void answerWith(const Value& data) {
    fake.on("login", [data](const FakeAppServer::Request&) { return FakeAppServer::success(data); });
  }
  // A sign-in of that type from a screen at the root of a stack of its own.
  void signIn(int type) {
    auto screen = std::make_shared<OpenedScreen>("login", Value());
    driver.showInWindow(QNNavController::create(screen));
    Login::requestLogin(*screen, type == 2 ? "demo" : "+8613800000000", "secret", type, type == 2 ? "cf" : "");
    settle();
  }

  FakeAppServer fake;
};

TEST_F(HostileLoginTest, ACloudHostThatIsNoHostIsIgnoredAsMissing) {
  for (const Value& host : {Value(123), Value("123"), Value("tenant example.com"), Value("http://a@b.example.com")}) {
    SCOPED_TRACE(host.dump());
    signInWith({{"host", host}});
    EXPECT_EQ(successes, 1);
    successes = 0;
    EXPECT_EQ(defaults().stringForKey(kUserDefaultsCloudHost), "");
    EXPECT_EQ(Bmr_Host(), fake.baseURL()) << "the public cloud host, as with no host at all";
  }
  signInWith({{"host", "https://tenant.example.com:8443"}});
  EXPECT_EQ(defaults().stringForKey(kUserDefaultsCloudHost), "https://tenant.example.com:8443");
  EXPECT_EQ(Bmr_Host(), "https://tenant.example.com:8443");
}

// The user record in the one shape the session keeps, whatever the server put in it.
TEST(UserInfoShape, ServerValuesAreReadAsTheirKindsWithTheirDefaults) {
  const Value defaults = Login::check_userinfo_field(Value::object());
  ASSERT_EQ(defaults.size(), 23u);
  EXPECT_EQ(defaults["sex"], -1);
  EXPECT_EQ(defaults["tab_index"], 0);
  EXPECT_EQ(defaults["gesture_time_interval"], 30);
  EXPECT_EQ(defaults["often_device"], true);
  EXPECT_EQ(defaults["address_enable"], true);
  EXPECT_EQ(defaults["protected"], false);
  EXPECT_EQ(defaults["phone"], "");
  EXPECT_EQ(defaults["im"], Value::object());
  EXPECT_EQ(defaults["cloud"], Value::object());

  const struct {
    const char* name;
    Value given;
    const char* key;
    Value stored;
  } cases[] = {
      {"a number as text", {{"sex", "1"}}, "sex", 1},
      {"a time as text", {{"gesture_time_interval", "45"}}, "gesture_time_interval", 45},
      {"a flag as text", {{"often_device", "0"}}, "often_device", false},
      {"a flag as a number", {{"protected", 1}}, "protected", true},
      {"a text as a number", {{"bmr_user_id", 10042}}, "bmr_user_id", "10042"},
      {"a null text", {{"phone", nullptr}}, "phone", ""},
      {"nulls inside \"im\"",
       {{"im", {{"enable", 1}, {"im_user_id", nullptr}, {"extra", {{"a", nullptr}, {"b", "x"}}}}}},
       "im",
       {{"enable", 1}, {"extra", {{"b", "x"}}}}},
      {"\"im\" as text", {{"im", "im10001"}}, "im", Value::object()},
      {"\"cloud\" as null", {{"cloud", nullptr}}, "cloud", Value::object()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Value given = c.given;
    given["unknown"] = "dropped";
    const Value info = Login::check_userinfo_field(given);
    EXPECT_EQ(info[c.key], c.stored);
    EXPECT_EQ(info.size(), 23u) << "exactly the known keys";
  }
  // What is no record gives none.
  for (const Value& none : {Value(), Value("user"), Value::array({1})}) {
    EXPECT_EQ(Login::check_userinfo_field(none), Value::object()) << none.dump();
  }
}

// An accepted sign-in whose answer holds no user record goes on as a user with every default: no
// phone, a usual device, no protection. Each type takes its own next step.
TEST_F(HostileLoginTest, AnAcceptedSignInWithoutAUserRecordTakesEachTypesNextStep) {
  const struct {
    const char* name;
    Value data;
    int type;
    bool newDeviceCheckPassed;
    const char* opened;  // the follow-up screen, or nullptr for a finished sign-in
  } cases[] = {
      {"phone and password", {{"code", 1}}, 0, false, nullptr},
      {"enterprise account", {{"code", 1}, {"user_info", "none"}}, 2, false, "BindPhoneViewController"},
      {"SMS code", {{"code", 1}, {"user_info", nullptr}}, 1, false, "SetPwdViewController"},
      {"SMS code of a new-device check", {{"code", 1}}, 1, true, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    successes = 0;
    Login::clearPendingSignIn();
    appDelegate->setInvoke_no_often_device(c.newDeviceCheckPassed);
    answerWith(c.data);
    signIn(c.type);
    EXPECT_FALSE(driver.frontAlert()) << driver.alertMessage();
    EXPECT_TRUE(defaults().boolForKey(kIsLogin));
    EXPECT_EQ(defaults().objectForKey(kUserInfo), Value::object());
    auto top = driver.topViewController();
    auto opened = std::dynamic_pointer_cast<OpenedScreen>(top);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->name, c.opened ? c.opened : "login");
    EXPECT_EQ(successes, c.opened ? 0 : 1);
  }
  appDelegate->setInvoke_no_often_device(false);
}

}  // namespace
