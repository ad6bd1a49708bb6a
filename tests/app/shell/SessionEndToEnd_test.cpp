// The application's sign-in outlives a restart of the application (the cookie store is read back from
// the home) and a restart of the server (sessions are kept in its database).
#include <gtest/gtest.h>

#include "platform/foundation/NSHTTPCookieStorage.h"
#include "platform/foundation/Sandbox.h"
#include "tests/app/shell/EndToEndFixture.h"

namespace {

class SessionEndToEnd : public EndToEndTest {
 protected:
  int userInfoCode() {
    const auto& defaults = NSUserDefaults::standardUserDefaults();
    const Value answer = call(bmr_public_host(), "get-user-info",
                              {{"bmr_user_id", defaults.stringForKey(kUserDefaultsBmrUserId)},
                               {"device_id", defaults.stringForKey(kCacheDeviceId)},
                               {"tenant_code", LocalAppServer::kDemoEnterprise}});
    return answer.value("code", Value(0)).get<int>();
  }

  // What a new process sees: only the files of the home. The stores forget their memory (the cookie
  // store follows the home, so a visit elsewhere makes it read its file again on return).
  void relaunch() {
    UIApplication::sharedApplication().reset();
    const std::string home = Sandbox::home();
    Sandbox::setHome(sandbox.path("elsewhere"));
    EXPECT_TRUE(NSHTTPCookieStorage::sharedHTTPCookieStorage().cookies().empty());
    Sandbox::setHome(home);
    sandbox.restartUserDefaults();
    delegate = AppDelegate::create();
    UIApplication::sharedApplication().setDelegate(delegate);
    ASSERT_TRUE(UIApplication::sharedApplication().launchWithOptions(Value::object()));
    sandbox.advance(3.5);
    ASSERT_TRUE(sandbox.runUntilIdle());
  }
};

TEST_F(SessionEndToEnd, TheSignInOutlivesARestartOfTheApplicationAndOfTheServer) {
  ASSERT_NO_FATAL_FAILURE(launchAndSignInWithDemoAccount());
  ASSERT_EQ(userInfoCode(), 1);

  ASSERT_NO_FATAL_FAILURE(relaunch());
  EXPECT_FALSE(NSHTTPCookieStorage::sharedHTTPCookieStorage().cookies().empty()) << "the session cookie was kept";
  ASSERT_TRUE(sandbox.runUntil([&] { return delegate->tabbarController() != nullptr; }))
      << "a signed-in start goes straight to the main interface";
  EXPECT_FALSE(delegate->isAlertShow()) << "no sign-in-ended alert";
  EXPECT_EQ(userInfoCode(), 1);

  server.restart();
  server.pointDeploymentHere();
  EXPECT_EQ(userInfoCode(), 1);
}

}  // namespace
