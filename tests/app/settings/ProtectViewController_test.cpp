/*
 * Drives the account protection screen, whose switch is drawn from two stored values: a flag and a
 * bound phone number. Tests put these in the defaults first, then open the screen and tap.
 * Depending on the stored state, a tap leads to the phone binding, to an alert, or straight to a
 * request to the server. The screen changes the stored flag only after an accepted answer; after a
 * refusal, a failure or a cancelled alert the switch goes back to what is stored.
 */
#include "app/settings/ProtectViewController.h"

#include "app/settings/ProtectCell.h"
#include "app/signin/BindPhoneViewController.h"
#include "platform/uikit/UINavigationItem.h"
#include "app/core/UIColor_HexRGB.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UISwitch.h"
#include "platform/uikit/UIStoryboard.h"
#include "platform/uikit/UITableView.h"
#include "tests/app/settings/AccountSecurityFixture.h"

namespace {

class ProtectScreen : public AccountSecurityTest {
 protected:
  void SetUp() override {
    AccountSecurityTest::SetUp();
    // Every change is accepted unless a test calls answer again with another reply.
    answer(FakeAppServer::success({{"code", 1}}));
  }
  void TearDown() override {
    // The application's own binding screen, as the program registers it, for the tests after this.
    BindPhoneViewController::registerStoryboard();
    AccountSecurityTest::TearDown();
  }
  void answer(FakeAppServer::Reply reply) {
    server.on("set-account-protect-status", [reply](const FakeAppServer::Request&) { return reply; });
  }
  // Waits for nothing, since opening this screen sends no request. The switch is drawn from the
  // defaults, so they have to be set before this call.
  void open() {
    screen = ProtectViewController::create();
    push(screen);
  }
  // Fetches the cell on every call, so the state read is that of the row as now shown. The result
  // is null when the table has no such cell.
  std::shared_ptr<UISwitch> toggle() {
    auto cell = std::static_pointer_cast<ProtectCell>(
        screen->tblProtect()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0)));
    return cell ? cell->st() : nullptr;
  }
  // Both values are needed, because either one alone leaves the switch off.
  void protectWithPhone() {
    defaults().setBool(true, kUserDefaultsAccountProtectStatus);
    defaults().setString("13800138000", kBindPhone);
  }
  // Reads the flag alone, so it can be true while the switch is off for want of a phone.
  bool storedOn() { return defaults().boolForKey(kUserDefaultsAccountProtectStatus); }

  std::shared_ptr<ProtectViewController> screen;
};

// An empty phone counts as none. Each case is checked twice, through the static function and
// through the switch of a newly opened screen, so the two can't drift apart.
TEST_F(ProtectScreen, TheSwitchShowsProtectedOnlyWithTheFlagAndABoundPhone) {
  const struct {
    Value flag;  // null: never stored
    Value phone;
    bool on;
  } cases[] = {
      {Value(), Value(), false},
      {true, Value(), false},
      {true, "", false},
      {false, "13800138000", false},
      {true, "13800138000", true},
      {true, 13800138000LL, true},  // a number stored by an older version still counts
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flag.dump() + " " + c.phone.dump());
    // A null in the table means the key is absent, so what the previous case stored has to go
    // first.
    defaults().removeObjectForKey(kUserDefaultsAccountProtectStatus);
    defaults().removeObjectForKey(kBindPhone);
    if (!c.flag.is_null()) defaults().setObject(c.flag, kUserDefaultsAccountProtectStatus);
    if (!c.phone.is_null()) defaults().setObject(c.phone, kBindPhone);
    EXPECT_EQ(ProtectViewController::isAccountProtected(), c.on);
    open();
    EXPECT_EQ(toggle()->isOn(), c.on);
  }
}

TEST_F(ProtectScreen, EveryOpeningMarksProtectionSeenAndRedrawsTheDots) {
  for (int opening = 1; opening <= 2; ++opening) {
    // Reset before each pass; otherwise the second opening would find the true left by the first
    // and prove nothing. The posts are not reset, so they add up to 1 and then 2.
    defaults().setBool(false, kUserDefaultsIsCheckProrect);
    open();
    EXPECT_TRUE(defaults().boolForKey(kUserDefaultsIsCheckProrect));
    EXPECT_EQ(dotPosts, opening);
    EXPECT_TRUE(driver.findByText("帐号保护"));
    EXPECT_TRUE(driver.findByText(
        "开启帐号保护后，在不常用的手机上登录岚拓澄帆，需要通过短信验证你的手机号码"));
  }
}

TEST_F(ProtectScreen, SwitchingOnWithABoundPhoneAsksTheServerAndStoresTheAnswer) {
  // Only the phone is stored. With no flag the switch starts off, so the tap asks for on and no
  // alert comes first.
  defaults().setString("13800138000", kBindPhone);
  open();
  ASSERT_TRUE(driver.tap(toggle()));
  settle("set-account-protect-status");
  const auto request = server.lastRequest("set-account-protect-status");
  EXPECT_EQ(request->body["protected"], true);
  EXPECT_EQ(request->body["bmr_user_id"], "42");
  EXPECT_TRUE(storedOn());
  EXPECT_TRUE(driver.findByText("帐号保护已开启"));
  EXPECT_EQ(dotPosts, 2);  // the opening and the change
  EXPECT_TRUE(toggle()->isOn());
}

TEST_F(ProtectScreen, SwitchingOnWithoutAPhoneOpensTheBindingInsteadOfARequest) {
  auto binding = VTViewController::create();
  // The factory hands back this one object, so the top of the navigation stack can be compared
  // with it by identity.
  UIStoryboard::registerInitialViewController("BindPhoneViewController", [binding] { return binding; });
  defaults().setBool(true, kUserDefaultsAccountProtectStatus);  // stale: no phone any more
  open();
  EXPECT_FALSE(toggle()->isOn());
  ASSERT_TRUE(driver.tap(toggle()));
  EXPECT_EQ(nav->topViewController(), binding);

  // The binding stores a phone and protection; coming back shows it.
  defaults().setString("13800138000", kBindPhone);
  // The flag has been on since the start, so the phone was the only missing half. Coming back has
  // to read the defaults again, as the screen was drawn while there was no phone.
  nav->popViewControllerAnimated(false);
  driver.settle();
  EXPECT_TRUE(toggle()->isOn());
  EXPECT_TRUE(server.requestsFor("set-account-protect-status").empty());
}

TEST_F(ProtectScreen, SwitchingOnWithoutAPhoneOpensTheRealBindingWithoutSkipAndBackShowsTheSwitchOff) {
  BindPhoneViewController::registerStoryboard();
  open();
  ASSERT_TRUE(driver.tap(toggle()));
  // The cast gives null if another screen is on top, and the assertion then stops the test before
  // it is dereferenced.
  auto bind = std::dynamic_pointer_cast<BindPhoneViewController>(nav->topViewController());
  ASSERT_TRUE(bind) << "the sign-in subsystem's binding screen";
  EXPECT_FALSE(bind->showSkip());
  EXPECT_FALSE(bind->navigationItem().rightBarButtonItem()) << "no skip offered from the settings";
  EXPECT_TRUE(driver.findByText(BindPhoneViewController::kTitle));
  ASSERT_TRUE(driver.tap(bind->backBtn()));
  driver.settle();
  EXPECT_EQ(nav->topViewController(), screen);
  EXPECT_TRUE(VTSessionManager::sharedInstance().isLogined()) << "leaving the binding keeps the session";
  // Nothing was bound, so returning redraws the switch as off although the tap had turned it on.
  EXPECT_FALSE(toggle()->isOn());
  EXPECT_TRUE(server.requestsFor("set-account-protect-status").empty());
}

TEST_F(ProtectScreen, WithoutTheBindingScreenTheSwitchFallsBack) {
  // With no storyboard under this name there is nothing to push, and the switch that the tap
  // turned on must not stay on.
  UIStoryboard::unregisterStoryboard("BindPhoneViewController");
  open();
  ASSERT_TRUE(driver.tap(toggle()));
  EXPECT_EQ(nav->topViewController(), screen);
  EXPECT_FALSE(toggle()->isOn());
  EXPECT_TRUE(server.requestsFor("set-account-protect-status").empty());
}

TEST_F(ProtectScreen, AnEnterpriseThatForcesProtectionKeepsItOnWithoutARequest) {
  protectWithPhone();
  VTSessionManager::sharedInstance().setLoginUserInfo({{"forced_protected", 1}});
  open();
  ASSERT_TRUE(driver.tap(toggle()));
  EXPECT_EQ(driver.alertMessage(), "当前企业要求必须开启帐号保护");
  // Here the confirming button only dismisses the message. The button with the same title in the
  // alert for switching off sends the request.
  ASSERT_TRUE(driver.pressAlertButton("确定"));
  EXPECT_TRUE(toggle()->isOn());
  EXPECT_TRUE(storedOn());
  EXPECT_TRUE(server.requestsFor("set-account-protect-status").empty());
}

TEST_F(ProtectScreen, SwitchingOffIsConfirmedFirst) {
  protectWithPhone();
  open();
  ASSERT_TRUE(driver.tap(toggle()));
  EXPECT_EQ(driver.alertMessage(), "关闭帐号保护，帐号的安全性将降低");
  // The tap has already flipped the switch on the screen, so cancelling has to turn it back on.
  ASSERT_TRUE(driver.pressAlertButton("取消"));
  EXPECT_TRUE(toggle()->isOn());
  EXPECT_TRUE(server.requestsFor("set-account-protect-status").empty());

  ASSERT_TRUE(driver.tap(toggle()));
  ASSERT_TRUE(driver.pressAlertButton("确定"));
  // The flag is cleared only when the answer arrives, so the checks below must wait for it.
  settle("set-account-protect-status");
  EXPECT_EQ(server.lastRequest("set-account-protect-status")->body["protected"], false);
  EXPECT_FALSE(storedOn());
  EXPECT_TRUE(driver.findByText("帐号保护已关闭"));
  EXPECT_FALSE(toggle()->isOn());
}

TEST_F(ProtectScreen, FailuresLeaveTheSettingAndShowTheStoredState) {
  const struct {
    const char* name;
    FakeAppServer::Reply reply;
    const char* shown;  // null: nothing to look for
  } cases[] = {
      {"refused", FakeAppServer::success({{"code", 0}, {"message", "请先绑定手机"}}), "请先绑定手机"},
      {"failed", FakeAppServer::failure("服务器繁忙"), "服务器繁忙"},
      {"http error", FakeAppServer::status(500), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Stored again for each case, so that each one starts protected and its tap asks for off.
    protectWithPhone();
    answer(c.reply);
    open();
    // All cases share one server, so the wait is for one request more than the earlier cases have
    // sent.
    const auto before = server.requestsFor("set-account-protect-status").size();
    ASSERT_TRUE(driver.tap(toggle()));
    ASSERT_TRUE(driver.pressAlertButton("确定"));
    settle("set-account-protect-status", before + 1);
    EXPECT_TRUE(storedOn());
    EXPECT_TRUE(toggle()->isOn());
    if (c.shown) {
      EXPECT_TRUE(driver.findByText(c.shown));
    }
  }
  EXPECT_EQ(dotPosts, 3);  // the openings only
}

TEST_F(ProtectScreen, OfflineOrUnreachableServerLeavesTheSwitchOff) {
  defaults().setString("13800138000", kBindPhone);
  open();
  setOffline(true);
  ASSERT_TRUE(driver.tap(toggle()));
  EXPECT_TRUE(driver.findByText("无网络信号，请检查您的网络设置"));
  // Off is also the stored state here: a phone is bound, but the flag was never set.
  EXPECT_FALSE(toggle()->isOn());
  EXPECT_EQ(server.requestCount(), 0u);

  setOffline(false);
  setBmr_Host(closedHost());
  // Asks for on again only because the switch fell back after the first tap.
  ASSERT_TRUE(driver.tap(toggle()));
  // The request can't reach the fake server, so there is no count to settle on. The test watches
  // the switch itself until the failed connection turns it off.
  ASSERT_TRUE(sandbox.runUntil([&] { return !toggle()->isOn(); }));
  EXPECT_FALSE(storedOn());
}

// The explanation under the switch keeps its place and size at the narrow and the wide phone and is
// never cut.
TEST_F(ProtectScreen, TheExplanationFitsAtEveryWidth) {
  protectWithPhone();
  for (const auto model : {UIScreenModel::Phone320x568, UIScreenModel::Phone414x736}) {
    UIScreen::mainScreen().setModel(model);
    const CGFloat W = UIScreen::mainScreen().bounds().size.width;
    SCOPED_TRACE(W);
    open();
    auto text = std::dynamic_pointer_cast<UILabel>(
        driver.findByText("开启帐号保护后，在不常用的手机上登录岚拓澄帆，需要通过短信验证你的手机号码"));
    ASSERT_TRUE(text);
    // The text starts at 20 and is 30 narrower than the screen, so it ends 10 short of the right
    // edge: at 310 on the 320 phone and at 404 on the 414 one.
    EXPECT_EQ(text->frame(), CGRectMake(20, 0, W - 30, 50));
    EXPECT_EQ(text->textColor(), UIColor_HexRGB::colorFromHexRGB(Value("666666")));
    EXPECT_EQ(screen->tblProtect()->rectForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0)).size.height, 44);
    EXPECT_TRUE(toggle()->isOn());
    EXPECT_TRUE(driver.saveScreenPNG("settings/protect-" + std::to_string(static_cast<int>(W)) + ".png"));
  }
}

}  // namespace
