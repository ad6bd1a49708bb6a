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
    fake.on("login", [cloud](const FakeAppServer::Request&) {
      return FakeAppServer::success({{"code", 1},
                                     {"user_info",
                                      {{"bmr_user_id", "42"}, {"id", "7"}, {"name", "王芳"}, {"phone", "+8613800000000"},
                                       {"tenant_id", "t1"}, {"cloud", cloud}}}});
    });
    auto screen = std::make_shared<OpenedScreen>("login", Value());
    driver.showInWindow(QNNavController::create(screen));
    Login::requestLogin(*screen, "demo", "secret", 2, "cf");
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

}  // namespace
