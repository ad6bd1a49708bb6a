// Every road out of a signed-in application ends the session on the real server: the logoff takes
// the session with it when it is made, so emptying the cookie store right after cannot strip it.
// The forgotten pattern is switched off on the server before that session ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "app/settings/SettingViewController.h"
#include "app/settings/VTGestureCode.h"
#include "app/settings/VTGestureCodeView.h"
#include "app/settings/VTGestureCodeViewController.h"
#include "app/settings/VTGestureUnlockViewController.h"
#include "app/shell/VTPlatformAPIHandler.h"
#include "app/signin/BindPhoneViewController.h"
#include "app/workbench/WorkbenchHelper.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/Sandbox.h"
#include "platform/uikit/UIActionSheet.h"
#include "tests/app/contract/ContractFixture.h"

namespace {

class SignOut : public ContractTest {
 public:
  void TearDown() override {
    if (auto overlay = VTGestureUnlockViewController::gestureCodeVC()) overlay->setEnter(nullptr);
    VTGestureUnlockViewController::removeGestureUnlockView();
    ContractTest::TearDown();
  }

  // The lock on, on the server and on the device, as the settings switch it on.
  void lockWithPattern(const std::string& pattern) {
    auto screen = VTGestureCodeViewController::initWithGestureMode(VTGestureCodeViewController::kCreate);
    show(screen);
    mark();
    screen->request_set_gesture(pattern, true);
    accepted("set-pattern-lock");
    ASSERT_EQ(VTGestureCode::get_gestureCode(), pattern);
  }
  // The unlock overlay over the shown screens.
  std::shared_ptr<VTGestureUnlockViewController> showLock() {
    EXPECT_TRUE(VTPlatformAPIHandler::sharedInstance().syncGestureLockViewOnEnter([] {}));
    driver.settle();
    return VTGestureUnlockViewController::gestureCodeVC();
  }
};

struct Road {
  const char* name;
  std::function<void(SignOut&)> take;  // from a signed-in application to the signed-out one
};

TEST_F(SignOut, EveryRoadEndsTheSessionOnTheServer) {
  const Road roads[] = {
      {"settings",
       [](SignOut& t) {
         t.show(SettingViewController::create());
         ASSERT_TRUE(t.driver.tapText(SettingViewController::kLogoutButton));
         ASSERT_TRUE(t.driver.pressAlertButton(SettingViewController::kLogoutButton));
       }},
      {"phone binding an enterprise requires",
       [](SignOut& t) {
         auto binding = BindPhoneViewController::create();
         binding->setShowSkip(false);
         binding->setIs_forced_protected(true);
         t.show(binding);
         binding->backVC();
         t.driver.settle();
         ASSERT_TRUE(t.driver.pressAlertButton(0L));
       }},
      {"gesture screen after five wrong patterns",
       [](SignOut& t) {
         VTGestureCode::set_gestureCode("0124");
         auto screen = VTGestureCodeViewController::initWithGestureMode(VTGestureCodeViewController::kVerify);
         t.show(screen);
         for (int miss = 0; miss < 5; ++miss) screen->gestureCodeViewDidFinishStroke(*screen->gestureView());
         ASSERT_TRUE(t.driver.pressAlertButton("重新登录"));
       }},
      {"gesture screen an enterprise requires",
       [](SignOut& t) {
         auto screen = VTGestureCodeViewController::initWithGestureMode(VTGestureCodeViewController::kCreate);
         screen->setForced_gesture(true);
         t.show(screen);
         ASSERT_TRUE(t.driver.tapText("返回"));
         ASSERT_TRUE(t.driver.pressAlertButton("退出登录"));
       }},
      {"lock after five wrong patterns",
       [](SignOut& t) {
         ASSERT_NO_FATAL_FAILURE(t.lockWithPattern("01258"));
         auto overlay = t.showLock();
         ASSERT_TRUE(overlay);
         auto pad = overlay->gestureView();
         for (int miss = 0; miss < 5; ++miss) overlay->dealUnlock(*pad);
         ASSERT_TRUE(t.driver.pressAlertButton("重新登录"));
       }},
      {"lock's forgotten pattern",
       [](SignOut& t) {
         ASSERT_NO_FATAL_FAILURE(t.lockWithPattern("01258"));
         ASSERT_TRUE(t.showLock());
         ASSERT_TRUE(t.driver.tapText("忘记手势密码?"));
         ASSERT_TRUE(t.driver.pressAlertButton("重新登录"));
       }},
      {"the shell's sign-in-ended alert",
       [](SignOut& t) {
         t.show(VTViewController::create());
         t.appDelegate->login_status_invalid("");
         ASSERT_TRUE(t.driver.pressAlertButton("确定"));
       }},
  };
  // A user of each road's own (colleagues no other test of the binary signs in).
  const int users[] = {6, 28, 29, 31, 32, 33, 34};
  static_assert(std::size(users) == std::size(roads));
  for (std::size_t i = 0; i < std::size(roads); ++i) {
    const Road& road = roads[i];
    SCOPED_TRACE(road.name);
    signInAs(colleague(users[i]));
    const std::string token = sessionToken();
    ASSERT_TRUE(sessionAlive(token));
    road.take(*this);
    if (HasFatalFailure()) return;
    accepted("logoff");
    EXPECT_FALSE(VTSessionManager::sharedInstance().isLogined());
    EXPECT_FALSE(sessionAlive(token)) << "the server still takes the session";
    VTGestureUnlockViewController::removeGestureUnlockView();
  }
}

TEST_F(SignOut, AForgottenPatternIsSwitchedOffOnTheServerSoTheNextSignInHasNoLock) {
  const std::string user = colleague(35);
  signInAs(user);
  ASSERT_NO_FATAL_FAILURE(lockWithPattern("01258"));
  ASSERT_TRUE(showLock());
  ASSERT_TRUE(driver.tapText("忘记手势密码?"));
  ASSERT_TRUE(driver.pressAlertButton("重新登录"));
  accepted("set-pattern-lock");
  accepted("logoff");
  EXPECT_EQ(VTGestureCode::get_gestureCode(), "");
  EXPECT_FALSE(VTGestureCode::get_screenStatus());

  // Signing in again takes the lock from the server: off, no pattern.
  VTGestureCode::set_gestureCode("01258");
  VTGestureCode::set_screenStatus(true);
  signInAs(user);
  EXPECT_EQ(VTGestureCode::get_gestureCode(), "");
  EXPECT_FALSE(VTGestureCode::get_screenStatus());
}

// The workbench's lists asked for by one user and answered once another has signed in on the device:
// the app list goes into the folder of the user who asked, and the screens, now the other user's,
// hear of neither answer.
TEST_F(SignOut, AListAnsweredAfterAnotherUserSignedInStaysWithTheUserWhoAsked) {
  const std::string first = colleague(33);
  const std::string second = colleague(34);
  signInAs(first);
  const std::string firstList = Sandbox::documents() + "/" + first + "/" + WorkbenchHelper::kAppListCacheFile;
  ASSERT_TRUE(std::filesystem::exists(firstList)) << "the sign-in's own list";
  std::filesystem::remove(firstList);
  int appLists = 0;
  int oftenUsed = 0;
  NSNotificationCenter& center = NSNotificationCenter::defaultCenter();
  center.addObserver(this, WorkbenchHelper::kAppListFinishNotification, [&](const NSNotification&) { ++appLists; });
  center.addObserver(this, WorkbenchHelper::kGetMyOftenUsedNotification, [&](const NSNotification&) { ++oftenUsed; });
  WorkbenchHelper::requestAppListV2(1);
  WorkbenchHelper::requestGetMyOftenUsed(false, nullptr);
  // Handled only after the next sign-in has stored its user.
  signInAs(second);
  center.removeObserver(this);
  EXPECT_TRUE(std::filesystem::exists(firstList)) << "the first user's list in the first user's folder";
  EXPECT_EQ(appLists, 1) << "only the second user's own list is told";
  EXPECT_EQ(oftenUsed, 0);
}

}  // namespace
