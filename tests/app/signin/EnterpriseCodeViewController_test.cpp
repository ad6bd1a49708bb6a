#include "app/signin/EnterpriseCodeViewController.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/settings/SettingsKeys.h"
#include "app/signin/InputPhoneViewController.h"
#include "app/signin/LoginVerifyCodeViewController.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIStoryboard.h"
#include "platform/uikit/UITextField.h"
#include "tests/app/signin/SignInScreenFixture.h"

namespace {

class EnterpriseCodeScreen : public SignInScreenTest {
 protected:
  std::shared_ptr<EnterpriseCodeViewController> open(const std::string& userCode, const std::string& password,
                                                     int loginType) {
    auto screen = std::dynamic_pointer_cast<EnterpriseCodeViewController>(
        UIStoryboard::storyboardWithName(EnterpriseCodeViewController::kStoryboard)->instantiateInitialViewController());
    EXPECT_TRUE(screen);
    screen->setUserCode(userCode);
    screen->setPassword(password);
    screen->setLogin_type(loginType);
    push(screen, 2);
    return screen;
  }
  void submit(const std::shared_ptr<EnterpriseCodeViewController>& screen, const std::string& code) {
    driver.clear(screen->txtf_code());
    driver.type(screen->txtf_code(), code);
    ASSERT_TRUE(driver.tap(screen->btn_next()));
    settle();
  }
  // An action for arranging a test; the answer's code.
  static long long api(const std::string& action, const Value& body) {
    long long code = 0;
    bool done = false;
    SignInRequest::post(bmr_public_host() + "/api/bmr/" + action, body, [&](const SignInRequest::Answer& answer) {
      done = true;
      code = answer.envelope.value("code", Value(0)).get<long long>();
    });
    RunLoop::runUntil([&] { return done; });
    return code;
  }
};

TEST_F(EnterpriseCodeScreen, AnUnknownCodeAsksAgainAndTheRightOneSignsIn) {
  auto first = open(" demo ", sharedServer().demoPassword(), 2);
  submit(first, "nosuch");
  auto again = std::dynamic_pointer_cast<EnterpriseCodeViewController>(driver.topViewController());
  ASSERT_TRUE(again);
  EXPECT_NE(again, first);
  EXPECT_EQ(again->userCode(), "demo");  // the account the login sent
  EXPECT_EQ(loginSuccesses, 0);

  // A wide space from an input method, or any other space separator, is trimmed like a blank or a tab.
  submit(again, " \u3000\u2002cfdemo\u202f\u00a0\t");
  EXPECT_EQ(loginSuccesses, 1);
  EXPECT_EQ(defaults().stringForKey("EnterpriseCode"), "cfdemo");
  EXPECT_EQ(defaults().stringForKey(kUserDefaultsBmrUserId), LocalAppServer::kDemoUserId);
}

TEST_F(EnterpriseCodeScreen, BackReturnsToTheFirstScreenAndAnEmptyCodeSendsNothing) {
  defaults().setString("cfdemo", "EnterpriseCode");
  auto screen = open("demo", "x", 2);
  EXPECT_EQ(screen->txtf_code()->text(), "cfdemo");
  driver.clear(screen->txtf_code());
  ASSERT_TRUE(driver.tap(screen->btn_next()));
  settle();
  EXPECT_FALSE(driver.frontAlert());
  EXPECT_FALSE(screen->progressStarting());

  ASSERT_TRUE(driver.tapText("返回"));
  EXPECT_EQ(nav->viewControllers().size(), 1u);

  screen = open("demo", "x", 2);
  Reachability::setOverride(Reachability::Status::NotReachable);
  submit(screen, "cfdemo");
  EXPECT_EQ(driver.alertMessage(), "无网络信号，请检查您的网络设置");
}

TEST_F(EnterpriseCodeScreen, TheNewDeviceAlertLeadsToTheCodeThatConfirmsTheDevice) {
  // A protected colleague with a password, first seen on another device.
  sharedServer().signInDevice(colleagueId(26), "another-device");  // the setup acts as the colleague
  ASSERT_EQ(api("set-password", {{"bmr_user_id", colleagueId(26)}, {"password", "pass-10026"}}), 1);
  ASSERT_EQ(api("login", {{"login_type", "2"}, {"user_code", "emp1026"}, {"password", "pass-10026"},
                          {"tenant_code", "cfdemo"}, {"device_id", "another-device"}}),
            1);
  ASSERT_EQ(api("set-account-protect-status", {{"bmr_user_id", colleagueId(26)}, {"protected", 1}}), 1);

  auto screen = open("emp1026", "pass-10026", 2);
  submit(screen, "cfdemo");
  ASSERT_NE(driver.alertMessage(), "");
  ASSERT_TRUE(driver.pressAlertButton("确定"));
  auto code = std::dynamic_pointer_cast<LoginVerifyCodeViewController>(driver.topViewController());
  ASSERT_TRUE(code);
  EXPECT_EQ(code->codeType(), 3);
  EXPECT_EQ(code->code(), "+86");
  // Before the device is confirmed the server shows the phone masked; the code goes to it all the same.
  EXPECT_EQ(code->strPhoneNumber(), "139 **** 3562");
  EXPECT_FALSE(VTSessionManager::sharedInstance().isLogined());

  driver.type(code->txtf_code(), "1234");
  settle();
  EXPECT_EQ(loginSuccesses, 1);
  EXPECT_TRUE(VTSessionManager::sharedInstance().isLogined());
  EXPECT_EQ(defaults().stringForKey(kUserDefaultsBmrUserId), colleagueId(26));
  // The confirmed sign-in stores the whole number the verification gave: later sign-ins use it.
  EXPECT_EQ(defaults().stringForKey(kBindPhone), "+8613910003562");
  EXPECT_EQ(defaults().objectForKey(kUserInfo)["phone"], "+8613910003562");
}

// The refused sign-in hides the waiting indicator the screen started: a retry shows it again, and
// while it shows the next button cannot be tapped a second time.
TEST_F(EnterpriseCodeScreen, ARetryAfterAWrongPasswordWaitsUnderTheIndicatorAgain) {
  auto screen = open("emp1008", "wrong-password", 2);
  submit(screen, "cfdemo");
  EXPECT_EQ(driver.alertMessage(), "账号或密码错误");
  EXPECT_FALSE(screen->progressStarting());
  EXPECT_FALSE(ProgressHUD::HUDForView(*screen->view()));
  ASSERT_TRUE(driver.pressAlertButton("确定"));

  // The button's action, without the loop running on to the answer.
  screen->btn_next()->sendActionsForControlEvents(UIControlEventTouchUpInside);
  EXPECT_TRUE(screen->progressStarting());
  const auto waiting = ProgressHUD::HUDForView(*screen->view());
  ASSERT_TRUE(waiting);
  EXPECT_EQ(waiting->labelText(), "请稍候...");
  EXPECT_FALSE(driver.tap(screen->btn_next())) << "the indicator covers the button";
  settle();
  EXPECT_EQ(driver.alertMessage(), "账号或密码错误");
  EXPECT_FALSE(screen->progressStarting());
}

TEST_F(EnterpriseCodeScreen, TheResetOfferLeadsToTheSmsSignInWithTheSamePhone) {
  defaults().setInteger(2, "FailToLoadCount");  // two wrong passwords in a row already
  auto screen = open("+86 13910003699", "wrong-one", 0);
  submit(screen, "cfdemo");
  EXPECT_EQ(driver.alertTitle(), EnterpriseCodeViewController::kResetOfferTitle);
  ASSERT_TRUE(driver.pressAlertButton("是"));
  auto input = std::dynamic_pointer_cast<InputPhoneViewController>(driver.topViewController());
  ASSERT_TRUE(input);
  EXPECT_EQ(input->txtf_phone()->text(), "139 1000 3699");
  EXPECT_EQ(input->countryCode(), "+86");
  EXPECT_TRUE(input->isLoginAction());

  // "否" only closes it.
  screen = open("+8613910003699", "wrong-one", 0);
  submit(screen, "cfdemo");
  ASSERT_TRUE(driver.pressAlertButton("否"));
  EXPECT_EQ(driver.topViewController(), screen);
}

}  // namespace
