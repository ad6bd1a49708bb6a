// Every road that leaves a sign-in unfinished ends its session on the real server, with the very
// cookie the sign-in got: back or a swipe from the phone binding of the sign-in, from the first
// password after an SMS sign-in and from the new-device verification, and the sign-in screen shown
// again over a sign-in nobody finished. The session is read from the server's own store, so the
// check holds for a session that may do anything and for one held to its next step alike.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "app/signin/BindPhoneViewController.h"
#include "app/signin/LoginVerifyCodeViewController.h"
#include "app/signin/QNNavController.h"
#include "app/signin/SetPwdViewController.h"
#include "app/signin/VTPlatformLoginViewController.h"
#include "app/signin/VTViewController_Login.h"
#include "platform/foundation/NSDate.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UIWindow.h"
#include "server/Passwords.h"
#include "server/Sessions.h"
#include "tests/app/contract/ContractFixture.h"
#include "tests/support/ui/TouchDriver.h"

namespace {

constexpr const char* kAbandonPassword = "Abandon-2026";

class AbandonedSignIn : public ContractTest {
 public:
  // The enterprise-account sign-in at the root of a stack of the application's own, in a shown window.
  std::shared_ptr<VTPlatformLoginViewController> showSignIn() {
    auto screen = VTPlatformLoginViewController::create();
    stack = QNNavController::create(screen);
    window = driver.showInWindow(stack);
    appDelegate->setWindow(window);
    driver.settle();
    return screen;
  }

  // Whether the server still keeps the session of a token, whatever it allows.
  static bool sessionLive(const std::string& token) {
    if (token.empty()) return false;
    cfserver::Database db(cfserver::Database::pathIn(server().dataDir()));
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    return cfserver::findSession(db, token, now).has_value();
  }
  static bool deviceSignedIn(const std::string& userId) {
    cfserver::Database db(cfserver::Database::pathIn(server().dataDir()));
    const auto row = db.queryOne(
        "SELECT d.signed_in FROM devices d JOIN users u ON u.id = d.user WHERE u.bmr_user_id = ? AND d.device_id = ?",
        {userId, std::string(kDevice)});
    return row && row->integer(0) == 1;
  }

  // The login request of the client, sent on `screen` by enterprise account.
  void signInByAccount(VTViewController& screen, int colleagueNumber) {
    mark();
    VTViewController_Login::requestLogin(screen, "emp" + std::to_string(1000 + colleagueNumber), kAbandonPassword,
                                         VTViewController_Login::kLoginByAccount, LocalAppServer::kDemoEnterprise);
    accepted("login");
  }

  // The user's own way out: the back item of the top screen, or a swipe from the left edge.
  void leave(bool bySwipe) {
    if (bySwipe) {
      ASSERT_TRUE(TouchDriver::panAt(*window, {4, 300}, {260, 300}));
    } else {
      const auto left = stack->navigationBar().leftItemViews();
      ASSERT_FALSE(left.empty());
      ASSERT_TRUE(driver.tap(left.front()));
    }
    driver.settle();
  }

  std::shared_ptr<QNNavController> stack;
  std::shared_ptr<UIWindow> window;
};

struct UnfinishedRoad {
  const char* name;
  std::string user;
  // From the sign-in screen to the step left unfinished.
  std::function<void(AbandonedSignIn&, VTPlatformLoginViewController&)> reach;
  const std::type_info& step;
};

TEST_F(AbandonedSignIn, EveryRoadOutOfAnUnfinishedSignInEndsItsSessionOnTheServer) {
  // An enterprise account without a phone; a protected account new on this device; a phone user.
  onServerDatabase("UPDATE users SET phone = NULL, password_hash = ? WHERE bmr_user_id = ?",
                   {cfserver::hashPassword(kAbandonPassword), colleague(1)});
  onServerDatabase("UPDATE users SET protected = 1, password_hash = ? WHERE bmr_user_id = ?",
                   {cfserver::hashPassword(kAbandonPassword), colleague(3)});
  onServerDatabase("INSERT INTO devices (user, device_id, often) SELECT id, 'device-owner', 1 FROM users"
                   " WHERE bmr_user_id = ?",
                   {colleague(3)});
  const UnfinishedRoad roads[] = {
      {"the phone binding of the sign-in", colleague(1),
       [](AbandonedSignIn& t, VTPlatformLoginViewController& screen) { t.signInByAccount(screen, 1); },
       typeid(BindPhoneViewController)},
      {"the new-device verification", colleague(3),
       [](AbandonedSignIn& t, VTPlatformLoginViewController& screen) {
         t.signInByAccount(screen, 3);
         ASSERT_TRUE(t.driver.pressAlertButton("确定"));
       },
       typeid(LoginVerifyCodeViewController)},
      {"the first password after an SMS sign-in", colleague(36),
       [](AbandonedSignIn& t, VTPlatformLoginViewController&) {
         auto code = LoginVerifyCodeViewController::create();
         code->setCodeType(1);
         code->setIs_login_operation(true);
         code->setCode("+86");
         code->setStrPhoneNumber(LocalAppServer::colleaguePhone(36).substr(3));
         t.mark();
         t.stack->pushViewController(code, false);
         t.driver.settle();
         t.accepted("get-captcha");
         ASSERT_TRUE(t.driver.type(code->txtf_code(), "1234"));
         t.accepted("login");
       },
       typeid(SetPwdViewController)},
  };
  for (const UnfinishedRoad& road : roads) {
    for (const bool bySwipe : {false, true}) {
      SCOPED_TRACE(std::string(road.name) + (bySwipe ? ", by a swipe" : ", by the back item"));
      auto signIn = showSignIn();
      road.reach(*this, *signIn);
      if (HasFatalFailure()) return;
      driver.settle();
      auto step = stack->topViewController();
      ASSERT_TRUE(step);
      const UIViewController& shown = *step;
      ASSERT_TRUE(typeid(shown) == road.step);
      const std::string token = sessionToken();
      ASSERT_TRUE(sessionLive(token));
      ASSERT_TRUE(deviceSignedIn(road.user));

      mark();
      leave(bySwipe);
      accepted("logoff");
      EXPECT_NE(stack->topViewController(), step) << "the step was left";
      EXPECT_FALSE(sessionLive(token)) << "the server still keeps the session";
      EXPECT_FALSE(deviceSignedIn(road.user)) << "the device is still listed as signed in";
      EXPECT_EQ(sessionToken(), "") << "the cookie was kept";
      EXPECT_FALSE(VTSessionManager::sharedInstance().isLogined());
      EXPECT_EQ(VTViewController_Login::unfinishedSignIn(), 0u);
    }
  }
}

// The sign-in screen is shown again over a sign-in nobody finished (its process ended on the
// verification; the user came back after the long absence): the session still held ends too.
TEST_F(AbandonedSignIn, TheSignInScreenEndsASessionStillHeld) {
  auto signIn = showSignIn();
  signInByAccount(*signIn, 3);
  ASSERT_TRUE(driver.pressAlertButton("确定"));
  driver.settle();
  std::string token = sessionToken();
  ASSERT_TRUE(sessionLive(token));
  VTViewController_Login::clearPendingSignIn();  // what a new process no longer knows
  mark();
  appDelegate->showLoginUserInterface(true);
  accepted("logoff");
  EXPECT_FALSE(sessionLive(token));
  EXPECT_EQ(sessionToken(), "");

  signInAs(colleague(36));
  token = sessionToken();
  ASSERT_TRUE(sessionLive(token));
  defaults().setDouble(NSDate::timeIntervalSince1970(NSDate::date()) - 20 * 24 * 3600, "last_use_date");
  mark();
  appDelegate->applicationWillEnterForeground(UIApplication::sharedApplication());
  accepted("logoff");
  EXPECT_FALSE(sessionLive(token));
  EXPECT_FALSE(VTSessionManager::sharedInstance().isLogined());
}

}  // namespace
