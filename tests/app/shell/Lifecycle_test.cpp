/*
 * Drives the application delegate through launch, background, foreground and termination, with a
 * fake server answering its requests and a clock that the tests move by hand. Each test calls
 * launch() first, then moves the application or calls the delegate directly, lets the run loop
 * drain and checks what is left: the status, the stored times, the alerts, the controllers on
 * screen and the requests logged. That log keeps growing during a test, so expectations about new
 * requests compare against a count taken beforehand. The defaults, the session and the gesture
 * lock are shared state, so the order of the set-up steps matters in most of these tests.
 */
#include <nlohmann/json.hpp>

#include "app/core/Utility.h"
#include "app/settings/VTGestureCode.h"
#include "app/settings/VTGestureCodeViewController.h"
#include "app/settings/VTGestureUnlockViewController.h"
#include "app/signin/BindPhoneViewController.h"
#include "platform/foundation/NSDate.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UINavigationController.h"
#include "tests/app/shell/LaunchFixture.h"

namespace {

class LifecycleTest : public LaunchTest {
 protected:
  void SetUp() override {
    LaunchTest::SetUp();
    defaults().setBool(true, "V2");
  }
  void TearDown() override {
    // The lock view and its flag are reached through static calls and belong to no fixture object.
    // Both are cleared here so that a test ending with the lock up does not hand it to the next
    // one.
    VTGestureUnlockViewController::removeGestureUnlockView();
    VTGestureUnlockViewController::setIsGestureLockShowing(false);
    LaunchTest::TearDown();
  }
  // Away for `seconds`, then back.
  void awayFor(double seconds) {
    UIApplication& application = UIApplication::sharedApplication();
    application.enterBackground();
    // The clock moves between the two transitions, so the absence the delegate measures is exactly
    // `seconds`.
    sandbox.advance(seconds);
    application.enterForeground();
    // A fatal assertion in a helper returns only from the helper; the calling test carries on with
    // its own expectations.
    ASSERT_TRUE(sandbox.runUntilIdle());
  }
  // Sets the pattern and the screen status together. The tests call it after launch(), so the lock
  // is configured in an application that is already running.
  void lockConfigured() {
    VTGestureCode::set_gestureCode("01258");
    VTGestureCode::set_screenStatus(true);
  }
};

TEST_F(LifecycleTest, BackgroundAndActiveMoveTheStatusAndTheTimes) {
  launch();
  UIApplication& application = UIApplication::sharedApplication();
  application.resignActive();
  // The status is 2 after resigning active, 3 in the background, kAppStatusActive after the return
  // and 4 after terminating.
  EXPECT_EQ(delegate->appStatus(), 2);
  application.enterBackground();
  EXPECT_EQ(delegate->appStatus(), 3);
  // Comparing the doubles exactly works because the clock stands still between the transition and
  // this line.
  EXPECT_EQ(defaults().doubleForKey("UserDefaultsBackgroundTime"), NSDate::timeIntervalSince1970(NSDate::date()));
  EXPECT_EQ(application.backgroundTaskCount(), 1u);
  EXPECT_TRUE(delegate->isUploading()) << "the event upload starts, waiting first";
  // Expiry has to give the background task back: the stored identifier must return to the invalid
  // value and not keep naming a task that has ended.
  application.expireBackgroundTasks();
  EXPECT_EQ(delegate->backgroundTaskId(), UIBackgroundTaskInvalid);

  sandbox.advance(10);
  // A badge is set while the application is away, so the zero below can only come from the return
  // to the foreground.
  application.setApplicationIconBadgeNumber(4);
  application.enterForeground();
  EXPECT_EQ(application.applicationIconBadgeNumber(), 0);
  // The badge, the status and the last use are checked before the loop runs, so they must be set
  // during the transition itself. Only the requests further down need the loop.
  EXPECT_EQ(delegate->appStatus(), AppDelegate::kAppStatusActive);
  EXPECT_EQ(defaults().doubleForKey("last_use_date"), NSDate::timeIntervalSince1970(NSDate::date()));
  ASSERT_TRUE(sandbox.runUntilIdle());
  EXPECT_FALSE(server.requestsFor("get-user-info").empty()) << "no lock: the refresh runs at once";
  EXPECT_FALSE(server.requestsFor("pv").empty());
  application.terminate();
  EXPECT_EQ(delegate->appStatus(), 4);
}

TEST_F(LifecycleTest, TheLockShowsOnlyPastTheIntervalAndTheRefreshWaitsForTheUnlock) {
  struct Case {
    std::optional<long> interval;
    double away;
    bool locks;
  };
  // The limit is strict: with an interval of 30, 30 seconds away does not lock and 31 does. A
  // missing interval behaves like 30. The row with 0 is away for 31 seconds, so it would lock
  // under the default as well.
  const Case cases[] = {{30, 30, false}, {30, 31, true}, {std::nullopt, 30, false}, {std::nullopt, 31, true},
                        {0, 31, true},   {120, 100, false}, {120, 121, true}};
  launch();
  lockConfigured();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "interval " << c.interval.value_or(-1) << ", away " << c.away);
    // Without the removal, a row with no interval would run with the number the row before it
    // stored.
    defaults().removeObjectForKey("ud_gesture_time_interval");
    if (c.interval) defaults().setInteger(*c.interval, "ud_gesture_time_interval");
    // Launch and the earlier rows have already asked for the user info, so only the growth from
    // here counts.
    const std::size_t refreshes = server.requestsFor("get-user-info").size();
    awayFor(c.away);
    EXPECT_EQ(VTGestureUnlockViewController::isGestureLockShowing(), c.locks);
    EXPECT_EQ(delegate->enterForeground_need_show_gr_pwd(), c.locks);
    // Without a lock the count grows by one at once. With a lock it must stay put until the view
    // is taken down below.
    EXPECT_EQ(server.requestsFor("get-user-info").size(), refreshes + (c.locks ? 0 : 1));
    if (c.locks) {
      // Taking the lock down counts as the unlock: the waiting refresh goes then.
      VTGestureUnlockViewController::removeGestureUnlockView();
      ASSERT_TRUE(sandbox.runUntil([&] { return server.requestsFor("get-user-info").size() == refreshes + 1; }));
      // Drains what the refresh started, so that nothing from this row is counted in the next.
      ASSERT_TRUE(sandbox.runUntilIdle());
    }
  }
}

TEST_F(LifecycleTest, WithoutAPatternOrSignedOutNothingLocks) {
  launch();
  // Ten minutes is far past the default limit of 30 seconds, so the missing pattern is what keeps
  // the lock away, not the time.
  awayFor(600);
  EXPECT_FALSE(VTGestureUnlockViewController::isGestureLockShowing());

  lockConfigured();
  signOut();
  // Counted after the sign-out, because launch and the first return send reports of their own.
  const std::size_t reports = server.requestsFor("pv").size();
  awayFor(600);
  EXPECT_FALSE(VTGestureUnlockViewController::isGestureLockShowing());
  EXPECT_EQ(server.requestsFor("pv").size(), reports) << "no device report without a user";
}

TEST_F(LifecycleTest, ReturningOnTheFifteenthDaySignsOutButOnTheFourteenthItDoesNot) {
  launch();
  // Last use 14 days ago keeps the session, and the tab bar controller is still there. With 15
  // days the return drops it and puts the sign-in screen up.
  storeLastUse(14);
  UIApplication::sharedApplication().enterBackground();
  UIApplication::sharedApplication().enterForeground();
  ASSERT_TRUE(sandbox.runUntilIdle());
  EXPECT_TRUE(delegate->tabbarController());

  storeLastUse(15);
  // Becoming active stamps the last use, so the day is set again between the two moves.
  UIApplication::sharedApplication().enterBackground();
  storeLastUse(15);
  UIApplication::sharedApplication().enterForeground();
  ASSERT_TRUE(sandbox.runUntilIdle());
  EXPECT_FALSE(delegate->tabbarController());
  ASSERT_TRUE(signInScreen());
  EXPECT_EQ(signInScreen()->title(), "VTPlatformLoginVC");
}

TEST_F(LifecycleTest, TheForcedGestureCheckAlertsOnceAndItsButtonOpensTheForcedCodeScreen) {
  launch();
  VTSessionManager::sharedInstance().setLoginUserInfo({{"tenant_id", "t1"}, {"forced_gesture", true}});
  delegate->handle_forece_gesture();
  // The second call comes before the pause of the first has run out, so two checks are pending at
  // once and still only one alert may follow.
  delegate->handle_forece_gesture();
  EXPECT_FALSE(driver.frontAlert()) << "the check waits on the loop first";
  sandbox.advance(AppDelegate::kForcedGesturePauseSeconds);
  ASSERT_TRUE(sandbox.runUntilIdle());
  ASSERT_TRUE(driver.frontAlert());
  EXPECT_EQ(driver.alertMessage(), AppDelegate::kForcedGestureText);
  // The check ends in either the alert or the configuration request, never in both.
  EXPECT_TRUE(server.requestsFor("get-activity-config").empty());
  EXPECT_TRUE(delegate->show_alert_force_gr());

  ASSERT_TRUE(driver.pressAlertButton("确定"));
  ASSERT_TRUE(sandbox.runUntilIdle());
  // A second alert hidden behind the first would come to the front now, which is why this is
  // checked after the button press.
  EXPECT_FALSE(driver.frontAlert()) << "one alert, however often the check ran";
  EXPECT_FALSE(delegate->show_alert_force_gr());
  auto screen = std::dynamic_pointer_cast<VTGestureCodeViewController>(driver.topViewController());
  ASSERT_TRUE(screen);
  EXPECT_TRUE(screen->hidesBottomBarWhenPushed());

  // With the code screen on top, or a code set, the activity configuration is asked for instead.
  delegate->handle_forece_gesture();
  sandbox.advance(AppDelegate::kForcedGesturePauseSeconds);
  ASSERT_TRUE(sandbox.runUntilIdle());
  EXPECT_FALSE(driver.frontAlert());
  // The log was empty while the alert was up, so this single request belongs to the third call.
  EXPECT_EQ(server.requestsFor("get-activity-config").size(), 1u);
}

TEST_F(LifecycleTest, TheLoginInvalidAlertSignsOffAndOutWhateverTheButton) {
  launch();
  delegate->login_status_invalid("");
  ASSERT_TRUE(driver.frontAlert());
  EXPECT_EQ(driver.alertMessage(), AppDelegate::kLoginInvalidText);
  ASSERT_TRUE(driver.pressAlertButton("确定"));
  // The sign-off request is awaited first; the loop then drains so that the answer can finish the
  // sign-out before the session and the screens are checked.
  ASSERT_TRUE(sandbox.runUntil([&] { return !server.requestsFor("logoff").empty(); }));
  ASSERT_TRUE(sandbox.runUntilIdle());
  EXPECT_FALSE(delegate->isAlertShow());
  EXPECT_FALSE(VTSessionManager::sharedInstance().isLogined());
  EXPECT_FALSE(delegate->tabbarController());
  ASSERT_TRUE(signInScreen());
}

// The user-info answer raises the alert and its button opens the real binding screen, forced: back
// offers only signing out and leaves the screen where it is.
TEST_F(LifecycleTest, ForcedProtectionOpensTheBindingScreenThatBackCannotLeave) {
  // The existing registration goes before the sign-in storyboards are registered, and both steps
  // come before launch(), so that the button further down creates a real BindPhoneViewController.
  UIStoryboard::unregisterStoryboard("BindPhoneViewController");
  registerSignInStoryboards();
  launch();
  auto workbench = std::dynamic_pointer_cast<UINavigationController>(delegate->tabbarController()->viewControllers()[1]);
  delegate->tabbarController()->setSelectedIndex(1);
  ASSERT_TRUE(sandbox.runUntilIdle());
  // Remembered before the push: the delegate must later name this screen as the one the binding
  // screen was entered from.
  const auto top = workbench->topViewController();

  // The answer is replaced only after launch, so the user info fetched at launch does not raise
  // the alert early.
  answer("get-user-info", FakeAppServer::success(
                              {{"code", 1},
                               {"user_info", {{"bmr_user_id", "42"}, {"phone", ""}, {"forced_protected", true}}}}));
  settle("get-user-info", [&] { delegate->requestGetUserInfo(false); });
  ASSERT_EQ(driver.alertMessage(), AppDelegate::kForcedProtectText);
  ASSERT_TRUE(driver.pressAlertButton("前往开启"));
  driver.settle();
  EXPECT_FALSE(delegate->show_alert_forced_protect());
  // Two controllers are the tab's root and the binding screen, so it was pushed once and onto the
  // selected tab.
  ASSERT_EQ(workbench->viewControllers().size(), 2u);
  auto binding = std::dynamic_pointer_cast<BindPhoneViewController>(workbench->topViewController());
  ASSERT_TRUE(binding);
  EXPECT_TRUE(binding->is_forced_protected());
  EXPECT_FALSE(binding->showSkip());
  EXPECT_TRUE(binding->hidesBottomBarWhenPushed());
  EXPECT_EQ(delegate->vc_entrance_forced_protected(), top);

  ASSERT_TRUE(driver.tap(binding->backBtn()));
  EXPECT_EQ(driver.alertTitle(), BindPhoneViewController::kSignOutTitle);
  ASSERT_TRUE(driver.pressAlertButton(BindPhoneViewController::kCancel));
  driver.settle();
  EXPECT_EQ(workbench->topViewController(), binding);
  EXPECT_TRUE(VTSessionManager::sharedInstance().isLogined());

  // Cancel closed the alert, so back has to be tapped again to reach the sign-out button.
  ASSERT_TRUE(driver.tap(binding->backBtn()));
  ASSERT_TRUE(driver.pressAlertButton(BindPhoneViewController::kSignOutButton));
  ASSERT_TRUE(sandbox.runUntil([&] { return !server.requestsFor("logoff").empty(); }));
  ASSERT_TRUE(sandbox.runUntilIdle());
  EXPECT_FALSE(VTSessionManager::sharedInstance().isLogined());
  EXPECT_FALSE(delegate->tabbarController());
}

TEST_F(LifecycleTest, TheOpenProtectionAlertSwitchesProtectionOn) {
  launch();
  delegate->setShow_alert_open_protect(true);
  // The alert is built by hand with the tag the delegate uses for this question. It holds the
  // delegate weakly, so the fixture's own pointer is what keeps the delegate alive until the
  // button is pressed.
  auto alert = UIAlertView::create("", AppDelegate::kOpenProtectText, std::weak_ptr<UIAlertViewDelegate>(delegate), "确定");
  alert->setTag(AppDelegate::kOpenProtectAlertTag);
  alert->show();
  ASSERT_TRUE(driver.pressAlertButton("确定"));
  ASSERT_TRUE(sandbox.runUntil([&] { return !server.requestsFor("set-account-protect-status").empty(); }));
  EXPECT_FALSE(delegate->show_alert_open_protect());
  const auto request = server.lastRequest("set-account-protect-status");
  ASSERT_TRUE(request);
  // A missing "protected" becomes a null value and then false, so a request without the field
  // fails here and prints its body.
  EXPECT_TRUE(Utility::boolWithObject(request->body.value("protected", Value()), false)) << request->body.dump();
}

TEST_F(LifecycleTest, TheBadgeChangesOnlyWhenBadgesArePermittedAndTheNumberIsNew) {
  UIApplication& application = UIApplication::sharedApplication();
  // Set before launch, so that the launch already meets a user who allows alerts but no badges.
  application.setUserNotificationPermission(UIUserNotificationTypeAlert);
  launch();
  // Written straight to the application, past the delegate's check, to give a number that the
  // refused change must leave alone.
  application.setApplicationIconBadgeNumber(5);
  delegate->changeApplicationBadge(2);
  EXPECT_EQ(application.applicationIconBadgeNumber(), 5) << "the user allowed no badge";

  application.setUserNotificationPermission(UIUserNotificationTypeBadge);
  // Both the permission and the registered settings now include the badge, so the same call with
  // the same number goes through.
  application.registerUserNotificationSettings(UIUserNotificationTypeBadge | UIUserNotificationTypeAlert);
  delegate->changeApplicationBadge(2);
  EXPECT_EQ(application.applicationIconBadgeNumber(), 2);
}

}  // namespace
