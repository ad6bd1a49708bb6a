/*
 * Drives the gesture lock the way a person meets it: the shell raises it, a finger draws on its
 * pad, and it goes away by the right pattern, by biometrics, by a fifth miss or by the
 * forgotten-pattern button. The fixture first stores pattern and switch for the signed-in user and
 * shows a window, because the lock needs all of these before it can come up. The tests then raise
 * the overlay, act on it, and check what is left behind: the overlay itself, the order of the
 * enter block and the logout, the stored pattern, and the requests the fake server received.
 */
#include "app/settings/VTGestureUnlockViewController.h"

#include <cstdlib>
#include <vector>

#include "app/core/VTToast.h"
#include "app/core/VTViewController.h"
#include "app/settings/VTGestureCode.h"
#include "app/shell/VTPlatformAPIHandler.h"
#include "platform/foundation/KeychainStore.h"
#include "platform/uikit/ToastView.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UIWindow.h"
#include "tests/app/settings/GestureFixture.h"

namespace {

class GestureUnlock : public GestureTest {
 protected:
  // Runs the base set-up first: it stores user ID "42", and the key the pattern is kept under
  // carries that ID ("gesture3.0+42"). A pattern stored earlier would sit under another key.
  void SetUp() override {
    GestureTest::SetUp();
    VTGestureCode::set_gestureCode("0148");
    VTGestureCode::set_screenStatus(true);
    window = showMainWindow(UINavigationController::create(VTViewController::create()));
  }
  // Puts the lock up as the shell does on return; the block records its runs.
  bool lock() {
    // The block captures the fixture and stays with the overlay until an unlock or a sign-out. A
    // test may end while the lock is still up, so the base TearDown sets the block to null before
    // it removes the overlay.
    const bool shown = VTPlatformAPIHandler::sharedInstance().syncGestureLockViewOnEnter([this] {
      events.push_back("enter");
      ++enters;
    });
    driver.settle();
    return shown;
  }
  // Null while no lock is up. The helpers below dereference it without a check, so they may be
  // called only between a successful lock() and the end of that lock.
  std::shared_ptr<VTGestureUnlockViewController> overlay() const {
    return VTGestureUnlockViewController::gestureCodeVC();
  }
  // A miss leaves its warning on the pad for 0.4 s.
  void unlockWith(const std::string& code) {
    // The digits are dot numbers, left to right and top to bottom from 0: column is digit % 3, row
    // is digit / 3. "0148" runs top left, top middle, centre, bottom right; "036" runs down the
    // left column and is a miss.
    draw(*overlay()->gestureView(), code);
    // Moves the clock past the warning, so that the next drawing starts on a pad that takes it as
    // a new pattern.
    sandbox.advance(0.4);
  }
  std::shared_ptr<UILabel> errorTip() const {
    // The tip is recognised by its attributed text, not by its wording, so the same search serves
    // whatever count it shows. Null means no miss has been reported yet.
    for (const auto& label : driver.findAllByClass<UILabel>({overlay()->view().get(), true})) {
      if (label->hasAttributedText()) return label;
    }
    return nullptr;
  }
  // Puts "logout" in the same list as "enter", so that one comparison proves which came first. The
  // address of the list is the observer, because the base already observes this notification under
  // the fixture's own address.
  void watchLogoutOrder() {
    NSNotificationCenter::defaultCenter().addObserver(
        &events, VTLogoutSuccessNotification, [this](const NSNotification&) { events.push_back("logout"); });
  }
  void TearDown() override {
    // Goes before the base TearDown and runs for the tests that did not watch the order too;
    // removing an observer that was not added does nothing.
    NSNotificationCenter::defaultCenter().removeObserver(&events);
    GestureTest::TearDown();
  }

  std::shared_ptr<UIWindow> window;
  int enters = 0;
  std::vector<std::string> events;
};

TEST_F(GestureUnlock, TheLockComesOnlyWithAStoredPatternTheSwitchOnAndASignedInUser) {
  const struct {
    std::string code;
    // One row for each condition, with the other two met: no pattern, switch off, signed out. A
    // lock that skips one of the checks fails on exactly that row.
    bool on, signedIn;
  } refused[] = {{"", true, true}, {"0148", false, true}, {"0148", true, false}};
  for (const auto& c : refused) {
    VTGestureCode::set_gestureCode(c.code);
    VTGestureCode::set_screenStatus(c.on);
    VTSessionManager::sharedInstance().setLogined(c.signedIn);
    EXPECT_FALSE(lock());
    EXPECT_FALSE(VTGestureUnlockViewController::isGestureLockShowing());
    EXPECT_FALSE(overlay());
  }
  EXPECT_EQ(enters, 0);

  // The last row left the session signed out and an earlier one turned the switch off, so all
  // three conditions are put back before the positive half.
  VTGestureCode::set_gestureCode("0148");
  VTGestureCode::set_screenStatus(true);
  VTSessionManager::sharedInstance().setLogined(true);
  EXPECT_TRUE(lock());
  EXPECT_TRUE(VTGestureUnlockViewController::isGestureLockShowing());
  ASSERT_TRUE(overlay());
  // It is the navigation controller's view that hangs in the window, not the lock's own view; the
  // tag marks the window that carries it.
  EXPECT_EQ(overlay()->navigationController()->view()->superview(), window);
  EXPECT_EQ(window->tag(), VTGestureUnlockViewController::kLockWindowTag);
  EXPECT_TRUE(driver.findByText("请输入手势密码"));
  EXPECT_TRUE(driver.findByText("忘记手势密码?"));
}

TEST_F(GestureUnlock, ASecondCallKeepsTheFirstLockAndNeverRunsItsBlock) {
  ASSERT_TRUE(lock());
  const auto first = overlay();
  // A miss brings the count from 5 to 4. If the second call built a new overlay, the count would
  // be back at 5, so 4 shows that the first one was kept.
  unlockWith("012");
  int secondRuns = 0;
  // The answer is true because a lock is showing, even though this block is dropped.
  EXPECT_TRUE(VTPlatformAPIHandler::sharedInstance().syncGestureLockViewOnEnter([&] { ++secondRuns; }));
  EXPECT_EQ(overlay(), first);
  EXPECT_EQ(overlay()->errorCount(), 4);

  unlockWith("0148");
  EXPECT_FALSE(VTGestureUnlockViewController::isGestureLockShowing());
  EXPECT_FALSE(overlay());
  EXPECT_EQ(enters, 1);
  EXPECT_EQ(secondRuns, 0);
  // The test's own pointer keeps the old screen alive, so a missing navigation controller shows
  // that it was really taken out of its stack.
  EXPECT_FALSE(first->navigationController());
  EXPECT_TRUE(server.requests().empty());

  // A new lock has five tries again.
  ASSERT_TRUE(lock());
  EXPECT_EQ(overlay()->errorCount(), 5);
}

TEST_F(GestureUnlock, ACodeAnEarlierVersionKeptInTheDefaultsStillUnlocks) {
  // SetUp put the pattern in the keychain. Deleting it there leaves the defaults as the sole
  // source, as an upgraded user would have it.
  KeychainStore::deletePassword(KeychainStore::defaultService(), "gesture3.0+42");
  defaults().setString("0148", "gesture3.0+42");
  ASSERT_TRUE(lock());
  // Checked before anything is drawn: raising the lock is enough to move the code to the keychain
  // and delete the plain copy.
  EXPECT_EQ(KeychainStore::passwordForService(KeychainStore::defaultService(), "gesture3.0+42"), "0148");
  EXPECT_FALSE(defaults().hasObjectForKey("gesture3.0+42"));

  unlockWith("0148");
  EXPECT_FALSE(VTGestureUnlockViewController::isGestureLockShowing());
  EXPECT_EQ(enters, 1);
}

TEST_F(GestureUnlock, ToastsAreDroppedWhileTheLockShows) {
  ASSERT_TRUE(lock());
  // The same text is sent before and after the unlock, so the lock is the only difference between
  // the toast that is missing and the one that shows.
  VTToast::showToastMessage("新消息");
  driver.settle();
  EXPECT_FALSE(ToastView::activeToast(*window));
  unlockWith("0148");
  VTToast::showToastMessage("新消息");
  driver.settle();
  ASSERT_TRUE(ToastView::activeToast(*window));
  EXPECT_EQ(ToastView::activeToast(*window)->message(), "新消息");
}

TEST_F(GestureUnlock, TheFifthMissSignsOutAndLeavesThePatternAsItWas) {
  ASSERT_TRUE(lock());
  watchLogoutOrder();
  // Four misses count down 4, 3, 2, 1 without an alert; the fifth is drawn apart because it
  // behaves differently.
  for (int left = 4; left >= 1; --left) {
    unlockWith("036");
    ASSERT_TRUE(errorTip());
    EXPECT_EQ(errorTip()->text(), "密码不正确，" + std::to_string(left) + "次重试后需要重新登录");
    EXPECT_FALSE(driver.frontAlert());
  }
  // Uses draw() and not unlockWith(), so the clock does not move and the pad is seen as the last
  // miss leaves it.
  draw(*overlay()->gestureView(), "036");
  EXPECT_EQ(errorTip()->text(), "密码不正确，0次重试后需要重新登录");
  EXPECT_EQ(overlay()->gestureView()->code(), std::nullopt);  // cleared at once, no warning
  EXPECT_EQ(driver.alertMessage(), "超过错误次数限制，需要重新登录岚拓澄帆");
  ASSERT_TRUE(driver.pressAlertButton("重新登录"));
  settle("logoff");
  EXPECT_EQ(events, (std::vector<std::string>{"enter", "logout"}));
  EXPECT_FALSE(VTGestureUnlockViewController::isGestureLockShowing());
  EXPECT_FALSE(VTSessionManager::sharedInstance().isLogined());
  // Too many misses sign the user out but do not switch the lock off: no switch-off is sent, so
  // pattern and switch wait for the next sign-in.
  EXPECT_TRUE(server.requestsFor("set-pattern-lock").empty());
  EXPECT_EQ(VTGestureCode::get_gestureCode(), "0148");
  EXPECT_TRUE(VTGestureCode::get_screenStatus());
}

TEST_F(GestureUnlock, ForgotRunsTheBlockBeforeSignOutAndSwitchesTheLockOff) {
  ASSERT_TRUE(lock());
  watchLogoutOrder();
  ASSERT_TRUE(driver.tapText("忘记手势密码?"));
  EXPECT_EQ(driver.alertMessage(), "重新登录岚拓澄帆，同时关闭锁屏保护");
  // Cancelling must leave the lock up; otherwise this button would be a way round the pattern.
  ASSERT_TRUE(driver.pressAlertButton("取消"));
  EXPECT_TRUE(VTGestureUnlockViewController::isGestureLockShowing());

  ASSERT_TRUE(driver.tapText("忘记手势密码?"));
  ASSERT_TRUE(driver.pressAlertButton("重新登录"));
  // Checked before waiting for either request: the block, the logout notification and the removal
  // of the overlay do not depend on the server's answers.
  EXPECT_EQ(events, (std::vector<std::string>{"enter", "logout"}));
  EXPECT_FALSE(VTGestureUnlockViewController::isGestureLockShowing());
  settle("set-pattern-lock");
  settle("logoff");
  const auto request = server.lastRequest("set-pattern-lock");
  EXPECT_EQ(request->body["password"], "");
  EXPECT_EQ(request->body["enable"], false);
  EXPECT_EQ(request->body["bmr_user_id"], "42");
  // The switch-off needs the session the logoff ends: it goes first, and both carry that session.
  std::vector<std::string> order;
  // A request sent without a session gets a suffix, so the one comparison below covers both the
  // order and the session.
  for (const auto& sent : server.requests()) order.push_back(sent.action + (sent.signedIn ? "" : " without a session"));
  EXPECT_EQ(order, (std::vector<std::string>{"set-pattern-lock", "logoff"}));
  EXPECT_EQ(VTGestureCode::get_gestureCode(), "");
  EXPECT_FALSE(VTGestureCode::get_screenStatus());
}

TEST_F(GestureUnlock, ForgotWithoutNetworkStillSignsOutAndKeepsThePattern) {
  defaults().removeObjectForKey(kUserDefaultsBmrUserId);
  // Stored again after the user ID is gone, because the key depends on that ID and the pattern
  // from SetUp would not be found.
  VTGestureCode::set_gestureCode("0148");
  VTGestureCode::set_screenStatus(true);
  ASSERT_TRUE(lock());
  // The network goes only once the lock is up, so that the sign-out alone meets the missing
  // connection.
  Reachability::setOverride(Reachability::Status::NotReachable);
  ASSERT_TRUE(driver.tapText("忘记手势密码?"));
  ASSERT_TRUE(driver.pressAlertButton("重新登录"));
  EXPECT_EQ(logouts, 1);
  EXPECT_EQ(enters, 1);
  ASSERT_TRUE(sandbox.runUntilIdle());
  EXPECT_TRUE(server.requestsFor("set-pattern-lock").empty());
  EXPECT_EQ(VTGestureCode::get_gestureCode(), "0148");
  // Said as the overlay goes: it stays in sight after it.
  EXPECT_TRUE(driver.showsMessage("无网络信号，请检查您的网络设置"));
}

// The answer comes after the overlay has gone: its refusal is still heard, and nothing is stored.
TEST_F(GestureUnlock, ForgotRefusedByTheServerSaysSoAfterTheOverlayHasGone) {
  // Takes the place of the fixture's accepting reply. The call itself succeeds; the refusal is the
  // inner code 0 with its message.
  server.on("set-pattern-lock", [](const FakeAppServer::Request&) {
    return FakeAppServer::success({{"code", 0}, {"message", "关闭失败"}});
  });
  ASSERT_TRUE(lock());
  ASSERT_TRUE(driver.tapText("忘记手势密码?"));
  ASSERT_TRUE(driver.pressAlertButton("重新登录"));
  EXPECT_FALSE(VTGestureUnlockViewController::gestureCodeVC());
  settle("set-pattern-lock");
  EXPECT_TRUE(driver.showsMessage("关闭失败"));
  EXPECT_EQ(VTGestureCode::get_gestureCode(), "0148");
}

TEST_F(GestureUnlock, ABiometricSuccessUnlocksAndAFailureLeavesThePattern) {
  LAContext::setDeviceBiometryType(LABiometryTypeTouchID);
  // The setting is kept per user: the key is the user ID followed by "touchid".
  defaults().setBool(true, "42touchid");
  ASSERT_TRUE(lock());
  const auto button = driver.findByText("指纹解锁");
  ASSERT_TRUE(button);
  EXPECT_TRUE(std::static_pointer_cast<UIButton>(button)->currentImage());
  const auto forget = driver.findByText("忘记手势密码?");
  // With a biometric button beside it the forgotten-pattern button moves right, to x = 245.
  // Without one it is centred: (375 - 100) / 2 = 137.5.
  EXPECT_EQ(forget->frame().origin.x, 375 - 130);
  // The prompt opens with the lock, before the button has been tapped.
  EXPECT_EQ(LAContext::pendingPrompts(), std::vector<std::string>{"请验证已有指纹"});

  ASSERT_TRUE(LAContext::answerPrompt(LAContext::PromptAnswer::Failure));
  ASSERT_TRUE(sandbox.runUntilIdle());
  EXPECT_TRUE(VTGestureUnlockViewController::isGestureLockShowing());
  // A failed fingerprint costs none of the five tries.
  EXPECT_EQ(overlay()->errorCount(), 5);

  // The button asks again. Exactly one pending prompt means the failed one is not still waiting
  // beside it.
  ASSERT_TRUE(driver.tap(button));
  ASSERT_EQ(LAContext::pendingPrompts().size(), 1u);
  ASSERT_TRUE(LAContext::answerPrompt(LAContext::PromptAnswer::Success));
  ASSERT_TRUE(sandbox.runUntil([] { return !VTGestureUnlockViewController::isGestureLockShowing(); }));
  EXPECT_EQ(enters, 1);
}

TEST_F(GestureUnlock, NoBiometricButtonWithoutTheSettingOrTheDeviceAndFaceIdHasItsOwnTitle) {
  const struct {
    LABiometryType device;
    bool setting;
    const char* title;  // null: no button
  } cases[] = {
      {LABiometryTypeTouchID, false, nullptr},
      {LABiometryTypeNone, true, nullptr},
      {LABiometryTypeFaceID, true, "面容ID解锁"},
  };
  for (const auto& c : cases) {
    LAContext::resetDevice();
    LAContext::setDeviceBiometryType(c.device);
    defaults().setBool(c.setting, "42touchid");
    ASSERT_TRUE(lock());
    SCOPED_TRACE(c.device);
    if (c.title) {
      EXPECT_TRUE(driver.findByText(c.title));
      EXPECT_FALSE(std::static_pointer_cast<UIButton>(driver.findByText(c.title))->currentImage());
      EXPECT_EQ(LAContext::pendingPrompts(), std::vector<std::string>{"使用面容ID解锁"});
    } else {
      EXPECT_FALSE(driver.findByText("指纹解锁"));
      EXPECT_EQ(driver.findByText("忘记手势密码?")->frame().origin.x, (375 - 100) / 2.0);
      EXPECT_TRUE(LAContext::pendingPrompts().empty());
    }
    // Closes this case's lock; if it stayed up, the next lock() would keep the old overlay with
    // the old buttons.
    unlockWith("0148");
  }
}

TEST_F(GestureUnlock, WithTheKeyboardUpTheLockGoesOnTheLastWindowWhichGetsItsStatesBack) {
  auto field = UITextField::create({{20, 100}, {200, 30}});
  window->addSubview(field);
  ASSERT_TRUE(field->becomeFirstResponder());
  driver.settle();
  auto top = UIWindow::create();
  // Gives the window states of its own, hidden and without interaction, which the lock must change
  // to be usable and restore afterwards.
  top->setWindowLevel(UIWindowLevelStatusBar);
  top->setUserInteractionEnabled(false);
  ASSERT_EQ(UIApplication::sharedApplication().windows().back(), top);

  ASSERT_TRUE(lock());
  EXPECT_EQ(overlay()->navigationController()->view()->superview(), top);
  EXPECT_FALSE(top->isHidden());
  EXPECT_TRUE(top->isUserInteractionEnabled());
  EXPECT_EQ(top->tag(), VTGestureUnlockViewController::kLockWindowTag);

  draw(*overlay()->gestureView(), "0148");
  // Hidden and untouchable again as before the lock, while the lock's tag stays on the window.
  EXPECT_TRUE(top->isHidden());
  EXPECT_FALSE(top->isUserInteractionEnabled());
  EXPECT_EQ(top->tag(), VTGestureUnlockViewController::kLockWindowTag);
  field->resignFirstResponder();
  driver.settle();
}

// Drawn after a miss on every phone: the pad, its tip and both buttons clear of the home band.
TEST_F(GestureUnlock, RendersForAPersonToLookAtOnEveryPhone) {
  LAContext::setDeviceBiometryType(LABiometryTypeTouchID);
  defaults().setBool(true, "42touchid");
  for (const auto model : kFourPhones) {
    const std::string name = usePhone(model);
    SCOPED_TRACE(name);
    window->setHidden(true);  // the phone before
    window = showMainWindow(UINavigationController::create(VTViewController::create()));
    ASSERT_TRUE(lock());
    // A new lock comes up on each phone, so this single miss leaves 4 tries every time.
    unlockWith("0367");
    EXPECT_EQ(errorTip()->text(), "密码不正确，4次重试后需要重新登录");
    EXPECT_TRUE(driver.saveScreenPNG("settings/gesture_lock-" + name + ".png"));
    const auto image = overlay()->navigationController()->view()->snapshotImage(1);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size().width, UIScreen::mainScreen().bounds().size.width);
    // Answers the prompt that opened with the lock; the right pattern then closes the overlay, and
    // the next phone starts with neither.
    ASSERT_TRUE(LAContext::answerPrompt(LAContext::PromptAnswer::Failure));
    unlockWith("0148");
    ASSERT_FALSE(VTGestureUnlockViewController::isGestureLockShowing());
  }
}

}  // namespace
