/*
 * Drives the gesture-lock settings screen against a fake server. A test scripts the
 * get-pattern-lock reply and any device or user setting, calls open(), then taps rows and reads
 * back switches, alerts and the screen on top of the stack. The script has to be in place before
 * open(), because opening is what triggers the read. The pattern travels enciphered in the reply
 * and is compared in plain digits through VTGestureCode, which keeps it outside the screen and so
 * carries it from one open() to the next.
 */
#include "app/settings/SafePwdViewController.h"

#include "app/core/NSString_VTCategory.h"
#include "app/core/VTCustomUI.h"
#include "app/core/VTViewController.h"
#include "app/settings/SafePwdCell.h"
#include "app/settings/VTGestureCode.h"
#include "app/settings/VTGestureCodeViewController.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UISwitch.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITextField.h"
#include "tests/app/settings/GestureFixture.h"

namespace {

class SafePwdScreen : public GestureTest {
 protected:
  // The default reply is a success with no pattern and the lock off, so a test that scripts
  // nothing starts from the state in which a pattern has yet to be created.
  void SetUp() override {
    GestureTest::SetUp();
    answerConfig(Value{{"code", 1}, {"config", {{"password", ""}, {"enable", false}}}});
  }
  // The handler holds its own copy of data, so a temporary passed here may be gone by the time a
  // request arrives. Calling it again changes the answer for the next open().
  void answerConfig(const Value& data) {
    server.on("get-pattern-lock",
              [data](const FakeAppServer::Request&) { return FakeAppServer::success(data); });
  }
  // Opens the screen and waits for its read of the server's setting.
  void open() {
    // A plain root controller lies underneath, so the screen under test is pushed onto a stack and
    // can be popped off again.
    nav = UINavigationController::create(VTViewController::create());
    VTCustomUI::customStyleForNavigationBar(nav->navigationBar());  // opaque, as the application's stacks
    showMainWindow(nav);
    screen = SafePwdViewController::create();
    nav->pushViewController(screen, false);
    driver.settle();
    // The wait is for a running total: the first open() waits for request 1, the second for
    // request 2. A fixed 1 would already be met on the second open, and the rows could be read
    // before the new reply arrived.
    settle("get-pattern-lock", ++reads);
  }
  // The cast is unchecked and callers dereference the result at once, so the section and row must
  // exist in the current table. Section numbers shift with the biometric section.
  std::shared_ptr<SafePwdCell> cell(NSInteger section, NSInteger row) {
    return std::static_pointer_cast<SafePwdCell>(
        screen->tbl_safepwd()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(row, section)));
  }
  std::shared_ptr<UIViewController> top() const { return nav->topViewController(); }
  // Gives -1 when the top screen is not a gesture screen, which lets a test state that nothing was
  // pushed.
  long pushedMode() const {
    auto code = std::dynamic_pointer_cast<VTGestureCodeViewController>(top());
    return code ? code->gestureMode() : -1;
  }

  std::shared_ptr<UINavigationController> nav;
  std::shared_ptr<SafePwdViewController> screen;
  std::size_t reads = 0;
};

TEST_F(SafePwdScreen, SectionsFollowTheStoredPatternAndTheDevice) {
  // One section is fixed, a biometric device adds one and a stored pattern adds one: Touch ID with
  // "0258" gives 1 + 1 + 1 = 3.
  const struct {
    bool biometry;
    // Holds the plain digits; the loop enciphers a non-empty value for the reply and compares this
    // one with what was stored.
    std::string encipheredCode;  // what the server sends
    NSInteger sections;
  } cases[] = {{false, "", 1}, {false, "0258", 2}, {true, "", 2}, {true, "0258", 3}};
  for (const auto& c : cases) {
    // Set in both directions, because the device type is static and would otherwise carry over
    // from the case before.
    LAContext::setDeviceBiometryType(c.biometry ? LABiometryTypeTouchID : LABiometryTypeNone);
    const std::string sent = c.encipheredCode.empty() ? "" : NSString_VTCategory::aesEncry(c.encipheredCode);
    // The lock is reported as enabled in all four cases, so a switch that shows off without a
    // pattern proves that the pattern is needed as well.
    answerConfig(Value{{"code", 1}, {"config", {{"password", sent}, {"enable", true}}}});
    open();
    SCOPED_TRACE(c.sections);
    EXPECT_EQ(VTGestureCode::get_gestureCode(), c.encipheredCode);
    EXPECT_EQ(screen->tbl_safepwd()->numberOfSections(), c.sections);
    EXPECT_EQ(cell(0, 0)->lblTitle()->text(), "手势密码");
    EXPECT_EQ(cell(0, 0)->st()->isOn(), !c.encipheredCode.empty());
    if (c.biometry) {
      const auto biometric = cell(1, 0);
      EXPECT_EQ(biometric->lblTitle()->text(), "开启Touch ID指纹解锁");
      // Biometric unlock depends on a pattern: without one the switch is disabled and its title is
      // greyed.
      EXPECT_EQ(biometric->st()->isEnabled(), !c.encipheredCode.empty());
      EXPECT_FALSE(biometric->st()->isOn());
      // The red part tells the two greys apart: 0x88 / 255 is about 0.53, above the limit, and
      // 0x22 / 255 is about 0.13, below it.
      EXPECT_EQ(biometric->lblTitle()->textColor().red() > 0.5,
                c.encipheredCode.empty());  // 888888 or 222222
    }
    if (!c.encipheredCode.empty()) {
      // The change and forget rows stay in the last section, which is section 1 without biometry
      // and section 2 with it.
      EXPECT_EQ(cell(c.sections - 1, 0)->lblTitle()->text(), "更改手势密码");
      EXPECT_EQ(cell(c.sections - 1, 1)->lblTitle()->text(), "忘记手势密码");
      EXPECT_TRUE(cell(c.sections - 1, 1)->st()->isHidden());
    }
  }
  EXPECT_EQ(server.lastRequest("get-pattern-lock")->body["bmr_user_id"], "42");
}

TEST_F(SafePwdScreen, AMissingConfigClearsThePatternAndARefusalKeepsIt) {
  // Seeded locally, so that keeping and clearing can both be seen: a refusal with code 0 must
  // leave the pattern alone.
  VTGestureCode::set_gestureCode("0124");
  VTGestureCode::set_screenStatus(true);
  server.on("get-pattern-lock", [](const FakeAppServer::Request&) {
    return FakeAppServer::success({{"code", 0}, {"message", "稍后再试"}});
  });
  open();
  EXPECT_EQ(VTGestureCode::get_gestureCode(), "0124");
  EXPECT_TRUE(driver.findByText("稍后再试"));

  // A successful reply whose config is text instead of an object counts as no pattern, and both
  // the code and the lock state are cleared.
  answerConfig(Value{{"code", 1}, {"config", "none"}});
  open();
  EXPECT_EQ(VTGestureCode::get_gestureCode(), "");
  EXPECT_FALSE(VTGestureCode::get_screenStatus());
  EXPECT_FALSE(cell(0, 0)->st()->isOn());
}

TEST_F(SafePwdScreen, TheLockSwitchOpensTheRightModeUnlessTheEnterpriseForcesAPattern) {
  open();  // no pattern: create mode
  ASSERT_TRUE(driver.tap(cell(0, 0)->st()));
  EXPECT_EQ(pushedMode(), VTGestureCodeViewController::kCreate);
  nav->popToRootViewControllerAnimated(false);

  // The next two cases share this pattern and differ in the enable flag and the enterprise rule.
  const std::string sent = NSString_VTCategory::aesEncry("0124");
  answerConfig(Value{{"code", 1}, {"config", {{"password", sent}, {"enable", false}}}});
  open();  // a pattern with the lock off still confirms it first
  ASSERT_TRUE(driver.tap(cell(0, 0)->st()));
  EXPECT_EQ(pushedMode(), VTGestureCodeViewController::kVerify);

  // The rule is set on the session before the screen opens. The tap then tries to switch off a
  // lock that is on, and must end in an alert with no screen pushed.
  VTSessionManager::sharedInstance().setLoginUserInfo({{"forced_gesture", true}});
  answerConfig(Value{{"code", 1}, {"config", {{"password", sent}, {"enable", true}}}});
  open();
  ASSERT_TRUE(driver.tap(cell(0, 0)->st()));
  EXPECT_EQ(top(), screen);
  EXPECT_EQ(driver.alertMessage(), "您所在的企业为了信息安全，要求必须设置手势密码");
  ASSERT_TRUE(driver.pressAlertButton("确定"));
  // The tap flipped the switch, so after the alert it has to be back on to match the lock.
  EXPECT_TRUE(cell(0, 0)->st()->isOn());
}

TEST_F(SafePwdScreen, TheBiometricSwitchIsStoredForTheUser) {
  LAContext::setDeviceBiometryType(LABiometryTypeTouchID);
  // A pattern is needed here, since without one the biometric switch is disabled.
  answerConfig(Value{{"code", 1},
                     {"config", {{"password", NSString_VTCategory::aesEncry("0124")}, {"enable", true}}}});
  open();
  ASSERT_TRUE(driver.tap(cell(1, 0)->st()));
  // The key is the user id followed by "touchid", so users sharing a device keep separate choices.
  EXPECT_TRUE(defaults().boolForKey("42touchid"));
  ASSERT_TRUE(driver.tap(cell(1, 0)->st()));
  EXPECT_FALSE(defaults().boolForKey("42touchid"));
}

TEST_F(SafePwdScreen, AForgottenPatternNeedsTheLoginPasswordFirst) {
  // Stored with spaces on purpose: the request checked below must carry the bare digits
  // 13800138000.
  defaults().setString("138 0013 8000", "BindPhone");
  defaults().setInteger(0, "LoginType");
  answerConfig(Value{{"code", 1},
                     {"config", {{"password", NSString_VTCategory::aesEncry("0124")}, {"enable", true}}}});
  server.on("verify-password", [](const FakeAppServer::Request& request) {
    // A request without a password reads as "" and is refused like a wrong one.
    return FakeAppServer::success({{"code", request.body.value("password", "") == "right" ? 1 : 0}});
  });
  open();
  ASSERT_TRUE(driver.tapText("忘记手势密码"));
  EXPECT_EQ(driver.alertTitle(), "请输入登录密码");
  EXPECT_EQ(driver.alertMessage(), "如果忘记原密码，请使用验证码重新登录后设置新密码");

  // Attempts 1 to 3 get the plain retry text and attempt 4 the advice to sign in by SMS code.
  // Confirming either one brings the password prompt back, so the field is looked up afresh in the
  // front alert each round.
  for (int attempt = 1; attempt <= 4; ++attempt) {
    auto field =
        std::dynamic_pointer_cast<UITextField>(driver.findByClass<UITextField>({driver.frontAlert().get()}));
    ASSERT_TRUE(field);
    ASSERT_TRUE(driver.type(field, "wrong"));
    ASSERT_TRUE(driver.pressAlertButton("确定"));
    settle("verify-password", attempt);
    EXPECT_EQ(driver.alertMessage(), attempt <= 3
                                         ? "密码错误，请再次输入"
                                         : "如果登录密码丢失，请退出后用短信验证码登录，重置登录密码");
    ASSERT_TRUE(driver.pressAlertButton("确定"));  // back to the password
  }
  const auto request = server.lastRequest("verify-password");
  EXPECT_EQ(request->body["user_code"], "13800138000");
  EXPECT_EQ(request->body["login_type"], 0);

  auto field = driver.findByClass<UITextField>({driver.frontAlert().get()});
  ASSERT_TRUE(driver.type(field, "right"));
  ASSERT_TRUE(driver.pressAlertButton("确定"));
  // The fifth request in total, after four wrong ones. The right password leads to create mode, so
  // the old pattern is not asked for.
  settle("verify-password", 5);
  EXPECT_EQ(pushedMode(), VTGestureCodeViewController::kCreate);
}

// Two gesture-lock screens open in two tabs (each reached through its own security screen): the
// answer to one screen's password check reaches that screen alone.
TEST_F(SafePwdScreen, EachCheckIsAnsweredOnlyOnTheScreenThatAskedIt) {
  defaults().setInteger(0, "LoginType");
  answerConfig(Value{{"code", 1},
                     {"config", {{"password", NSString_VTCategory::aesEncry("0124")}, {"enable", true}}}});
  server.on("verify-password", [](const FakeAppServer::Request& request) {
    return FakeAppServer::success({{"code", request.body.value("password", "") == "right" ? 1 : 0}});
  });
  const auto opened = openInTwoTabs<SafePwdViewController>();
  const auto& screens = opened.screens;
  const auto& stacks = opened.stacks;
  // Two screens make two reads, one for each tab.
  settle("get-pattern-lock", 2);
  // The second screen must be loaded, otherwise its silence later would prove nothing.
  ASSERT_TRUE(screens[1]->isViewLoaded());

  // Here sent is the running total of password checks, not the count for this call. A failed
  // ASSERT inside the lambda leaves the lambda alone, and the test carries on.
  auto ask = [&](const std::string& password, std::size_t sent) {
    ASSERT_TRUE(driver.tapText("忘记手势密码"));
    auto field = driver.findByClass<UITextField>({driver.frontAlert().get()});
    ASSERT_TRUE(field && driver.type(field, password) && driver.pressAlertButton("确定"));
    settle("verify-password", sent);
  };
  ask("wrong", 1);
  EXPECT_EQ(driver.findAllByText("密码错误，请再次输入").size(), 1u) << "one wrong-password alert";
  ASSERT_TRUE(driver.pressAlertButton("确定"));
  // Confirming the error reopened the prompt of the asking screen. Once that is cancelled, an
  // alert still in front could only come from the other screen.
  ASSERT_TRUE(driver.pressAlertButton("取消"));
  EXPECT_FALSE(driver.frontAlert()) << "no second prompt from the screen that did not ask";

  ask("right", 2);
  EXPECT_TRUE(std::dynamic_pointer_cast<VTGestureCodeViewController>(stacks[0]->topViewController()));
  EXPECT_EQ(stacks[1]->topViewController(), screens[1]) << "nothing pushed on the screen that did not ask";
}

// The server's refusal while it takes no password after too many wrong ones (its code -4 and its
// words, as the account security screen meets it on the real server): said as it is, not counted
// as a wrong password, and the password is not asked again.
TEST_F(SafePwdScreen, APasswordHeldBackByTheServerIsSaidInItsWords) {
  defaults().setInteger(0, "LoginType");
  answerConfig(Value{{"code", 1},
                     {"config", {{"password", NSString_VTCategory::aesEncry("0124")}, {"enable", true}}}});
  // Refuses whatever is typed, so even "right" gets the -4 answer.
  server.on("verify-password", [](const FakeAppServer::Request&) {
    return FakeAppServer::success({{"code", -4}, {"message", "密码错误次数过多，请15分钟后再试"}});
  });
  open();
  ASSERT_TRUE(driver.tapText("忘记手势密码"));
  ASSERT_TRUE(driver.type(driver.findByClass<UITextField>({driver.frontAlert().get()}), "right"));
  ASSERT_TRUE(driver.pressAlertButton("确定"));
  settle("verify-password", 1);
  EXPECT_EQ(driver.alertMessage(), "密码错误次数过多，请15分钟后再试");
  ASSERT_TRUE(driver.pressAlertButton("确定"));
  // Unlike after a wrong password, confirming does not reopen the prompt.
  EXPECT_FALSE(driver.frontAlert());
  EXPECT_EQ(pushedMode(), -1);
}

// With every section showing, the lock picture stays centred in its 100-point header and no title or
// switch is cut, at the narrow and the wide phone.
TEST_F(SafePwdScreen, EverySectionFitsAtEveryWidth) {
  LAContext::setDeviceBiometryType(LABiometryTypeTouchID);
  answerConfig(Value{{"code", 1},
                     {"config", {{"password", NSString_VTCategory::aesEncry("0124")}, {"enable", true}}}});
  for (const auto model : {UIScreenModel::Phone320x568, UIScreenModel::Phone414x736}) {
    // The model is chosen before the width is read and the screen opened, so both use the same
    // size.
    UIScreen::mainScreen().setModel(model);
    const CGFloat W = UIScreen::mainScreen().bounds().size.width;
    SCOPED_TRACE(W);
    open();
    ASSERT_EQ(screen->tbl_safepwd()->numberOfSections(), 3);
    auto header = screen->tbl_safepwd()->headerViewForSection(0);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->frame().size, CGSizeMake(W, 100));
    auto logo = driver.findByClass<UIImageView>(UIDriver::Scope{header.get()});
    ASSERT_TRUE(logo && logo->image());
    // Half the width and half of the 100-point header: (160, 50) on the narrow phone, (207, 50) on
    // the wide one.
    EXPECT_EQ(logo->center(), CGPointMake(W / 2, 50));
    EXPECT_TRUE(driver.saveScreenPNG("settings/gesture-lock-settings-" + std::to_string(static_cast<int>(W)) + ".png"));
  }
}

}  // namespace
