// The phone-and-password screen against the local app server: its first-use tip, its input rules,
// wrong passwords up to the reset offer and the server's lock, a sign-in by phone.
#include "tests/app/signin/SignInFixture.h"

#include "app/core/UtilityKeys.h"
#include "app/settings/SettingsKeys.h"
#include "app/signin/CountryCodeView.h"
#include "app/signin/LoginByPhoneViewController.h"
#include "app/signin/QNNavController.h"
#include "platform/foundation/NSBundle.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UISegmentedControl.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIKeyboard.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIStoryboard.h"
#include "platform/uikit/UIWindow.h"

namespace {

namespace Login = VTViewController_Login;

// Opens the phone-and-password screen inside a QNNavController and works its fields. show() builds
// a new screen at each call, so a test can open it twice to see what was remembered; the success
// and failure counts come from the base fixture.
class PhoneLoginTest : public SignInTest {
 protected:
  // The screen with its first-use tip already seen, unless asked.
  std::shared_ptr<LoginByPhoneViewController> show(bool tipSeen = true) {
    // Set before the screen exists; otherwise the tip's alert would stand over the form and be the
    // one that later alert checks find.
    if (tipSeen) defaults().setBool(true, kFirstShowTip);
    auto screen = std::dynamic_pointer_cast<LoginByPhoneViewController>(
        UIStoryboard::storyboardWithName(LoginByPhoneViewController::kStoryboard)->instantiateInitialViewController());
    // An EXPECT, because the ASSERT macros of gtest return without a value and cannot be used in a
    // function that has a result.
    EXPECT_TRUE(screen);
    driver.showInWindow(QNNavController::create(screen));
    return screen;
  }
  void signIn(LoginByPhoneViewController& screen, const std::string& phone, const std::string& password) {
    // Emptied so that a second attempt does not append its digits to the first one's number.
    driver.clear(screen.txtf_phone());
    driver.type(screen.txtf_phone(), phone);
    driver.type(screen.txtf_pwd(), password);
    // The streamed values show why a tap failed, such as a disabled button or an alert in front. A
    // failed ASSERT leaves only signIn(), and the calling test goes on.
    ASSERT_TRUE(driver.tapText(LoginByPhoneViewController::kLoginTitle))
        << driver.navigationStack().size() << " enabled " << screen.btn_login()->isEnabled() << " alert "
        << driver.alertMessage() << " phone " << screen.txtf_phone()->text() << " pwd " << screen.txtf_pwd()->text();
    settle();
  }
};

TEST_F(PhoneLoginTest, TheFirstUseTipShowsUntilItsButtonIsTapped) {
  show(false);
  EXPECT_EQ(driver.alertTitle(), LoginByPhoneViewController::kTipTitle);
  EXPECT_EQ(driver.alertMessage(), LoginByPhoneViewController::kTipMessage);
  driver.pressAlertButton(LoginByPhoneViewController::kTipButton);
  EXPECT_TRUE(defaults().boolForKey(kFirstShowTip));
  // A second, new screen shows that the tip is remembered in the defaults and not in the screen
  // that showed it.
  show(false);
  EXPECT_FALSE(driver.frontAlert());
}

TEST_F(PhoneLoginTest, ThePhoneFieldTakesDigitsOnlyGroupedAndTheButtonFollowsTheRules) {
  auto screen = show();
  EXPECT_EQ(screen->codeView()->lblCode()->text(), "+86");
  driver.type(screen->txtf_phone(), "138a 0013");
  EXPECT_EQ(screen->txtf_phone()->text(), "138 0013");
  // Refused whole: without its line feed the paste would have added 8000 and completed the number.
  screen->txtf_phone()->insertText("80\n00");  // a pasted line feed
  EXPECT_EQ(screen->txtf_phone()->text(), "138 0013");
  driver.type(screen->txtf_phone(), "8000");  // nine digits: eleven characters with the groups
  driver.type(screen->txtf_pwd(), "12345");
  // The phone is complete by now, 138 0013 8000, so it is the five-character password that holds
  // the button back; the sixth character releases it.
  EXPECT_FALSE(screen->btn_login()->isEnabled());
  driver.type(screen->txtf_pwd(), "6");
  EXPECT_TRUE(screen->btn_login()->isEnabled());
  driver.type(screen->txtf_pwd(), std::string(20, 'x'));
  // Six characters were there before, so fourteen of the twenty x's fit.
  EXPECT_EQ(screen->txtf_pwd()->text().size(), 20u);
}

TEST_F(PhoneLoginTest, AStoredHongKongPhoneShowsItsEightDigitsGrouped) {
  // Both are stored before show(), so the screen finds them when it loads. The phone is kept with
  // its country code, which is taken off before the other eight digits are grouped 4-4.
  defaults().setString("+85212345678", kBindPhone);
  defaults().setString("+852", kCountryCode);
  auto screen = show();
  EXPECT_EQ(screen->codeView()->lblCode()->text(), "+852");
  EXPECT_EQ(screen->txtf_phone()->text(), "1234 5678");
  // The rows follow the code's width: the phone field starts 10 points right of the code view.
  EXPECT_EQ(screen->txtf_phone()->frame().origin.x, CGRectGetMaxX(screen->codeView()->frame()) + 10);
  EXPECT_EQ(screen->txtf_pwd()->frame().origin.x, screen->txtf_phone()->frame().origin.x);
  EXPECT_EQ(screen->codeView()->frame().size.height, 51);
}

TEST_F(PhoneLoginTest, WrongPasswordsShowTheMessageTwiceThenOfferTheResetUntilTheServerLocks) {
  auto screen = show();
  const std::string phone = "13910000548";  // a colleague without a password yet, used by no other test
  for (int attempt = 1; attempt <= 2; ++attempt) {
    signIn(*screen, phone, "wrong-1");
    EXPECT_EQ(driver.alertMessage(), "账号或密码错误") << attempt;
    driver.pressAlertButton("确定");
    // The count lives in the defaults, so it outlasts the screen. It goes to 1 and then 2, and
    // each of these attempts is also reported as a failure.
    EXPECT_EQ(defaults().integerForKey(kFailToLoadCount), attempt);
  }
  EXPECT_EQ(failures, 2);

  // From a count of 2 a wrong password brings the reset offer instead. The count stays at 2 and no
  // further failure is reported, so the fourth attempt gets the same offer as the third.
  for (int attempt = 3; attempt <= 4; ++attempt) {
    signIn(*screen, phone, "wrong-1");
    EXPECT_EQ(driver.alertTitle(), Login::kResetPasswordTitle) << attempt;
    EXPECT_EQ(driver.alertMessage(), "");
    EXPECT_EQ(failures, 2);
    EXPECT_EQ(defaults().integerForKey(kFailToLoadCount), 2);
    if (attempt == 3) {
      driver.pressAlertButton("否");
      EXPECT_EQ(driver.navigationStack().size(), 1u);
    } else {
      driver.pressAlertButton("是");  // on to an SMS sign-in
      auto next = top<OpenedScreen>();
      ASSERT_TRUE(next);
      EXPECT_EQ(next->name, "InputPhoneViewController");
      // The number is passed on grouped, and apart from its country code.
      EXPECT_EQ(next->settings, (Value{{"phone", "139 1000 0548"}, {"code", "+86"}, {"isLoginAction", true}}));
      ASSERT_TRUE(driver.tapText("返回"));
      EXPECT_EQ(driver.navigationStack().size(), 1u);
    }
  }

  // The fifth wrong password locks the account on the server, and then even the right one is refused.
  signIn(*screen, phone, "wrong-1");
  EXPECT_EQ(driver.alertMessage(), "密码错误次数过多，请15分钟后再试");
  driver.pressAlertButton("确定");
  // The answer that the account is locked clears the local count; the lock itself is the server's.
  EXPECT_EQ(defaults().integerForKey(kFailToLoadCount), 0);
  sharedServer().signInDevice("u10004", "setup-device");  // the setup acts as the colleague
  ASSERT_EQ(api("set-password", {{"bmr_user_id", "u10004"}, {"password", "right-pass"}})["code"], 1);
  ASSERT_EQ(apiLogin(0, "+8613910000548", "wrong-2", "", deviceId)["code"], -2);
  // The checked wrong login and these four make five, the number that locked the account above, so
  // the right password meets a lock even if set-password lifted the first one.
  for (int i = 0; i < 4; ++i) apiLogin(0, "+8613910000548", "wrong-2", "", deviceId);
  signIn(*screen, phone, "right-pass");
  // Only the opening words are looked for, so the waiting time named after them may differ.
  EXPECT_NE(driver.alertMessage().find("密码错误次数过多"), std::string::npos) << driver.alertMessage();
  EXPECT_FALSE(defaults().boolForKey(kIsLogin));
}

TEST_F(PhoneLoginTest, TheDemoUserSignsInByPhoneAndPassword) {
  auto screen = show();
  signIn(*screen, "13800000000", sharedServer().demoPassword());
  EXPECT_FALSE(driver.frontAlert()) << driver.alertMessage();
  EXPECT_EQ(successes, 1);
  EXPECT_EQ(defaults().integerForKey(kLoginType), 0);
  EXPECT_EQ(defaults().stringForKey(kUserDefaultsBmrUserId), LocalAppServer::kDemoUserId);
  EXPECT_EQ(defaults().objectForKey(kUdEvents)[0]["event_id"], "20000_00_02");
}

// Return in the phone field goes on to the password; there it signs in, as on the enterprise form.
TEST_F(PhoneLoginTest, ReturnInThePasswordSignsIn) {
  auto screen = show();
  driver.clear(screen->txtf_phone());
  // The typed line feed stands for the Return key, whereas one inside a pasted text gets the paste
  // refused.
  driver.type(screen->txtf_phone(), "13800000000\n");
  EXPECT_TRUE(screen->txtf_pwd()->isFirstResponder());
  driver.type(screen->txtf_pwd(), sharedServer().demoPassword() + "\n");
  settle();
  EXPECT_FALSE(driver.frontAlert()) << driver.alertMessage();
  EXPECT_EQ(successes, 1);
}

// On the smallest phone the keyboard would cover 登录: the form rises above it, and comes back down.
TEST_F(PhoneLoginTest, At320TheSignInButtonStaysAboveTheKeyboard) {
  // Set before show(), so that the form is laid out for 320 points from the start.
  UIScreen::mainScreen().setModel(UIScreenModel::Phone320x568);
  auto screen = show();
  driver.type(screen->txtf_phone(), "13800000000");
  driver.type(screen->txtf_pwd(), "secret");
  driver.settle();
  ASSERT_TRUE(UIKeyboard::sharedKeyboard().isVisible());
  // Converting to a null view gives window coordinates, which can be compared with the keyboard's
  // frame; the button's own frame is relative to its superview.
  const CGRect button = screen->btn_login()->convertRectToView(screen->btn_login()->bounds(), nullptr);
  EXPECT_LE(CGRectGetMaxY(button), UIKeyboard::sharedKeyboard().frame().origin.y);
  // While typing, the greeting's logo rises off the top, as a form scrolled above a keyboard does.
  LayoutCheckOptions typing;
  // The logo alone is excused from the layout check; the other views are still held to it.
  typing.ignore = {screen->imgLogo().get()};
  EXPECT_TRUE(driver.saveScreenPNG("signin/phone-login-320-keyboard.png", typing));
  EXPECT_TRUE(driver.tap(screen->btn_login())) << "reachable by a finger";
  settle();
  screen->txtf_pwd()->resignFirstResponder();
  driver.settle();
  const CGRect back = screen->btn_login()->convertRectToView(screen->btn_login()->bounds(), nullptr);
  EXPECT_GT(CGRectGetMaxY(back), CGRectGetMaxY(button)) << "down again";
}

TEST_F(PhoneLoginTest, ANewDeviceAsksForTheSmsCodeOfThePhoneAsTyped) {
  sharedServer().signInDevice("u10008", "setup-device");
  ASSERT_EQ(api("set-password", {{"bmr_user_id", "u10008"}, {"password", "pass-10008"}})["code"], 1);
  // This login makes setup-device a known device before the protection is turned on, so the
  // sign-in from the screen, which comes from another device, counts as new. The password has to
  // be set first, or this login would fail.
  ASSERT_EQ(apiLogin(0, "+8613910001096", "pass-10008", "", "setup-device")["code"], 1);
  ASSERT_EQ(api("set-account-protect-status", {{"bmr_user_id", "u10008"}, {"protected", 1}})["code"], 1);
  auto screen = show();
  signIn(*screen, "13910001096", "pass-10008");
  EXPECT_EQ(driver.alertMessage(), Login::kNewDeviceText);
  EXPECT_FALSE(defaults().boolForKey(kIsLogin));
  // The password was right, but no user is stored before the SMS code has confirmed the device.
  EXPECT_TRUE(defaults().objectForKey(kUserInfo).is_null());
  driver.pressAlertButton("确定");
  auto verify = top<OpenedScreen>();
  ASSERT_TRUE(verify);
  EXPECT_EQ(verify->settings, (Value{{"strPhoneNumber", "139 1000 1096"}, {"codeType", 3}, {"login_type", 0},
                                     {"code", "+86"}}));
}

TEST_F(PhoneLoginTest, SwitchingToTheEnterpriseAccountReplacesTheWindowsRoot) {
  auto screen = show();
  // Held before the tap: the switch puts a new stack of one screen into this same window instead
  // of pushing, so there is no way back to the old form.
  auto window = driver.keyWindow();
  ASSERT_TRUE(driver.tapText(LoginByPhoneViewController::kAccountLoginTitle));
  auto stack = std::dynamic_pointer_cast<QNNavController>(window->rootViewController());
  ASSERT_TRUE(stack);
  EXPECT_EQ(stack->viewControllers().size(), 1u);
  EXPECT_NE(stack->topViewController(), screen);
  EXPECT_TRUE(driver.findByText("请输入企业代码"));
}

TEST_F(PhoneLoginTest, ARecentUserIsGreetedOnlyInItsEnvironmentAndWithItsCountryCode) {
  NSBundle::mainBundle().overrideDeployment(
      {{"server", {{"hosts", {{"production", "p.example"}, {"prerelease", "pre.example"}, {"test", "t.example"}}}}}});
  // A cached user belongs to the host that is set when it is stored. Both are therefore stored
  // under environment 3 before the switch to 2, where the screen at first does not know them.
  setBmr_public_host(NSString_VTCategory::publicHostOfEnvironment(3));
  Utility::updateUserInfoCache({{"bmr_user_id", "u1"}, {"name", "测试"}, {"phone", "+8613900000001"}});
  Utility::updateUserInfoCache({{"bmr_user_id", "u2"}, {"name", "港"}, {"phone", "+85212345678"}});
  setBmr_public_host(NSString_VTCategory::publicHostOfEnvironment(2));

  auto screen = show();
  EXPECT_FALSE(screen->seg_env()->isHidden());
  EXPECT_EQ(screen->seg_env()->selectedSegmentIndex(), 0);
  driver.type(screen->txtf_phone(), "13900000001");
  EXPECT_EQ(screen->lblName()->text(), "欢迎使用岚拓澄帆");  // signed in on the test host
  // The switch's second segment picks the test host.
  const CGRect segment = screen->seg_env()->convertRectToView(screen->seg_env()->bounds(), nullptr);
  // Ten points inside the right edge lands in the second segment, and the host changes under the
  // number already typed.
  driver.tapAt(CGPointMake(CGRectGetMaxX(segment) - 10, CGRectGetMidY(segment)));
  EXPECT_EQ(bmr_public_host(), "http://t.example");
  EXPECT_EQ(screen->lblName()->text(), "欢迎回来");

  driver.clear(screen->txtf_phone());
  driver.type(screen->txtf_phone(), "12345678");
  EXPECT_EQ(screen->lblName()->text(), "欢迎使用岚拓澄帆");  // a Hong Kong number, but "+86" chosen
  // The digits stay and only the code changes: +852 with 12345678 is the cached number, so the
  // greeting changes without further typing.
  screen->setViewCountryCode("+852");                           // as the country list hands it back
  EXPECT_EQ(screen->txtf_phone()->text(), "1234 5678");
  EXPECT_EQ(screen->lblName()->text(), "欢迎回来");
}

TEST_F(PhoneLoginTest, TheCountryCodeAndSmsLinksOpenTheirScreens) {
  auto screen = show();
  // Seven digits are too few to sign in, but both links still work, and the unfinished number goes
  // along to the SMS screen.
  driver.type(screen->txtf_phone(), "1390000");
  ASSERT_TRUE(driver.tap(screen->codeView()));
  auto list = top<OpenedScreen>();
  ASSERT_TRUE(list);
  EXPECT_EQ(list->name, "SelectCountryController");
  ASSERT_TRUE(driver.tapText("返回"));
  ASSERT_TRUE(driver.tapText(LoginByPhoneViewController::kSmsLoginTitle));
  auto sms = top<OpenedScreen>();
  ASSERT_TRUE(sms);
  EXPECT_EQ(sms->settings, (Value{{"phone", "139 0000"}, {"code", "+86"}, {"isLoginAction", true}}));
}

// Drawn on the small phones and on both with the sensor housing, where the bars grow.
TEST_F(PhoneLoginTest, RendersOnEveryPhone) {
  // Keeps the previous window so that it can be hidden before the next phone is drawn, since each
  // show() opens another one.
  std::shared_ptr<UIWindow> before;
  for (const auto model : {UIScreenModel::Phone320x568, UIScreenModel::Phone414x736, UIScreenModel::Phone375x812,
                           UIScreenModel::Phone414x896}) {
    if (before) before->setHidden(true);  // the phone before
    const std::string name = usePhone(model);
    const CGSize size = UIScreen::mainScreen().bounds().size;
    SCOPED_TRACE(name);
    auto screen = show();
    driver.type(screen->txtf_phone(), "13800000000");
    driver.type(screen->txtf_pwd(), "secret");
    EXPECT_TRUE(screen->btn_login()->isEnabled());
    EXPECT_EQ(screen->codeView()->frame().origin.x, 30);
    // Both side margins are 30 points, so on the 320-point phone the field has to end at 290.
    EXPECT_EQ(CGRectGetMaxX(screen->txtf_phone()->frame()), size.width - 30);
    // A touch on the background puts the keyboard away.
    driver.tapAt({5, size.height - 5});
    EXPECT_FALSE(UIKeyboard::sharedKeyboard().isVisible());
    EXPECT_TRUE(driver.saveScreenPNG("signin/phone-" + name + ".png"));
    before = screen->view()->window();
  }
}

}  // namespace
