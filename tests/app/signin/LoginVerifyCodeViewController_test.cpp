/*
 * Drives the SMS code screen through its code types: 0 submits nothing, 1 signs in, 2 binds a
 * phone and 3 confirms a new device. Opening the screen asks the server for a code and starts the
 * countdown, and an accepted request is counted in a daily record in the user defaults. For types
 * 1 to 3 the fourth digit submits the code by itself, so typeCode() is enough to reach the answer.
 * The fault tests point the host at their own FakeAppServer before opening, because opening
 * already sends a request.
 */
#include "app/signin/LoginVerifyCodeViewController.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/signin/InputPhoneViewController.h"
#include "app/signin/SetPwdViewController.h"
#include "app/signin/VTViewController_Login.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSDateFormatter.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITextField.h"
#include "tests/app/signin/SignInScreenFixture.h"
#include "tests/support/server/FakeAppServer.h"

namespace {

class VerifyCodeScreen : public SignInScreenTest {
 protected:
  void open(int type, const std::string& shownPhone, int below = 2) {
    screen = LoginVerifyCodeViewController::create();
    screen->setCodeType(type);
    screen->setStrPhoneNumber(shownPhone);
    screen->setCode("+86");
    push(screen, below);
    // Settling lets the code request sent on opening be answered, so a test can check the
    // countdown, the toast and the record straight away.
    settle();
  }
  void typeCode(const std::string& digits) {
    driver.type(screen->txtf_code(), digits);
    settle();
  }
  std::string boxes() const {
    std::string shown;
    // Boxes are numbered from 1 and the bar goes before each but the first, so an empty code reads
    // "|||" and 12 reads "1|2||".
    for (int box = 1; box <= 4; ++box) shown += (box > 1 ? "|" : "") + screen->lbl_code(box)->text();
    return shown;
  }
  static Value record() { return defaults().dictionaryForKey(LoginVerifyCodeViewController::kDailyRecordKey); }
  static std::string today() { return NSDateFormatter("yyyy-MM-dd").stringFromDate(NSDate::date()); }
  bool resendShown() const { return UIDriver::isVisible(*screen->view_codeError()); }
  bool countdownShown() const { return UIDriver::isVisible(*screen->lbl_countdown_tip()); }

  std::shared_ptr<LoginVerifyCodeViewController> screen;
};

TEST_F(VerifyCodeScreen, TypingFillsTheBoxesAndOnlyAWholeCodeCanBeSubmitted) {
  open(0, "137 0000 0001");  // a type that never submits
  typeCode("12a3");
  EXPECT_EQ(screen->txtf_code()->text(), "123");
  EXPECT_EQ(boxes(), "1|2|3|");
  EXPECT_FALSE(screen->btn_next()->isEnabled());
  EXPECT_DOUBLE_EQ(screen->btn_next()->alpha(), 0.2);
  typeCode("4");
  EXPECT_EQ(boxes(), "1|2|3|4");
  EXPECT_TRUE(screen->btn_next()->isEnabled());
  EXPECT_FALSE(screen->txtf_code()->isFirstResponder());  // the keyboard went with the fourth digit
  // The fourth digit took the focus away, so it has to come back before a digit is deleted the way
  // a user would do it.
  screen->txtf_code()->becomeFirstResponder();
  screen->txtf_code()->deleteBackward();
  settle();
  EXPECT_EQ(boxes(), "1|2|3|");
  EXPECT_FALSE(screen->btn_next()->isEnabled());

  // A pasted code fills every box, and a longer paste keeps its first four digits.
  driver.clear(screen->txtf_code());
  screen->txtf_code()->insertText("9876");
  settle();
  EXPECT_EQ(boxes(), "9|8|7|6");
  driver.clear(screen->txtf_code());
  screen->txtf_code()->becomeFirstResponder();
  screen->txtf_code()->insertText("543210");
  settle();
  EXPECT_EQ(screen->txtf_code()->text(), "5432");
  EXPECT_EQ(boxes(), "5|4|3|2");
  EXPECT_TRUE(screen->btn_next()->isEnabled());
}

TEST_F(VerifyCodeScreen, WrongAndExpiredCodesAreRefusedAndClearedForAnotherTry) {
  signedInAs(colleagueId(1));
  open(2, "137 0000 0101");
  EXPECT_EQ(screen->lblPhone()->text(), "验证码已发送到手机: +86 137 0000 0101");

  typeCode("0000");
  EXPECT_EQ(driver.alertMessage(), "验证码错误");
  ASSERT_TRUE(driver.pressAlertButton("确定"));
  EXPECT_EQ(screen->txtf_code()->text(), "");
  EXPECT_EQ(boxes(), "|||");
  EXPECT_FALSE(screen->btn_next()->isEnabled());

  expireCode("+8613700000101");
  typeCode("1234");
  EXPECT_EQ(driver.alertMessage(), "验证码已失效，请重新获取");
  ASSERT_TRUE(driver.pressAlertButton("确定"));
  EXPECT_EQ(defaults().stringForKey("BindPhone"), "");
  EXPECT_EQ(driver.topViewController(), screen);
}

TEST_F(VerifyCodeScreen, ANewCodeCanBeAskedForOnceTheCountdownHasRunOut) {
  signedInAs(colleagueId(23));
  open(2, "137 0000 0102");
  EXPECT_TRUE(screen->isCountingDown());
  EXPECT_EQ(screen->lbl_countdown_tip()->text(), "重新获取验证码(29')");
  EXPECT_FALSE(resendShown());
  EXPECT_EQ(record(), (Value{{"times", "1"}, {"date", today()}}));

  // 29 less 28 leaves 1, the last value shown; one more step swaps the countdown for the resend
  // button instead of showing 0.
  sandbox.advance(28);
  EXPECT_EQ(screen->lbl_countdown_tip()->text(), "重新获取验证码(1')");
  EXPECT_FALSE(resendShown());
  sandbox.advance(1);
  EXPECT_TRUE(resendShown());
  EXPECT_FALSE(countdownShown());
  EXPECT_FALSE(screen->isCountingDown());

  ASSERT_TRUE(driver.tapText(LoginVerifyCodeViewController::kResendTitle));
  settle();
  EXPECT_EQ(screen->lbl_countdown_tip()->text(), "重新获取验证码(29')");
  EXPECT_TRUE(countdownShown());
  EXPECT_EQ(record()["times"], "2");
  // While it counts a second ask sends nothing.
  screen->btn_getVarifyCode_action();
  settle();
  EXPECT_EQ(record()["times"], "2");

  // The new code binds.
  typeCode("1234");
  EXPECT_EQ(defaults().stringForKey("BindPhone"), "+8613700000102");
}

TEST_F(VerifyCodeScreen, OpenedOfflineItSaysSoAndStartsNoCountdown) {
  signedInAs(colleagueId(3));
  Reachability::setOverride(Reachability::Status::NotReachable);
  open(2, "137 0000 0103");
  EXPECT_EQ(shownToast(), LoginVerifyCodeViewController::kCodeOfflineToast);
  EXPECT_FALSE(screen->isCountingDown());
  EXPECT_FALSE(resendShown());
  // Nothing was sent, so this opening does not use up one of the day's ten codes.
  EXPECT_TRUE(record().is_null());
  Reachability::setOverride(Reachability::Status::ReachableViaWiFi);
}

TEST_F(VerifyCodeScreen, TenAcceptedCodesADayAreAllTheDeviceAsksFor) {
  signedInAs(colleagueId(24));
  const struct {
    Value stored;
    bool sent;
    Value after;
  } cases[] = {
      {Value{{"times", "10"}, {"date", today()}}, false, Value{{"times", "10"}, {"date", today()}}},
      {Value{{"times", "9"}, {"date", today()}}, true, Value{{"times", "10"}, {"date", today()}}},
      {Value{{"times", "10"}, {"date", "2000-01-01"}}, true, Value{{"times", "1"}, {"date", today()}}},
  };
  // Each case opens its own number, ending in 0110, 0111 and 0112, so that one case's request does
  // not bear on the next.
  int phone = 110;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored.dump());
    // Stored before opening, because the screen weighs the record when it asks for its code. A
    // full day sends nothing, nine becomes ten, and a ten from another date starts again at 1.
    defaults().setObject(c.stored, LoginVerifyCodeViewController::kDailyRecordKey);
    open(2, "137 0000 0" + std::to_string(phone++));
    EXPECT_EQ(screen->isCountingDown(), c.sent);
    EXPECT_EQ(shownToast(), c.sent ? "" : LoginVerifyCodeViewController::kDailyLimitToast);
    EXPECT_EQ(record(), c.after);
  }
}

TEST_F(VerifyCodeScreen, ARefusedRequestIsNotCountedButItsCountdownRuns) {
  signedInAs(colleagueId(24));
  open(2, "12");  // too short for the server
  EXPECT_EQ(shownToast(), "手机号格式不正确");
  // The two part ways here: the countdown runs even after a refusal, while the daily count moves
  // on only when the request was accepted.
  EXPECT_TRUE(screen->isCountingDown());
  EXPECT_TRUE(record().is_null());
}

TEST_F(VerifyCodeScreen, ANewDeviceIsConfirmedByTheCodeAndTheSignInEnds) {
  signedInAs(colleagueId(25));
  // Has to follow signedInAs(): the device then has a user who is not logged in, and the accepted
  // code is what turns that on again.
  VTSessionManager::sharedInstance().setLogined(false);  // as the new-device alert leaves it
  open(3, "139 1000 3425");
  typeCode("1234");
  EXPECT_EQ(loginSuccesses, 1);
  EXPECT_TRUE(VTSessionManager::sharedInstance().isLogined());

  // A wrong code is told and can be typed again.
  open(3, "139 1000 3425");
  typeCode("9999");
  EXPECT_EQ(driver.alertMessage(), "验证码错误");
}

}  // namespace

namespace {

// A tenant server that answers the verification with a fault, or none at all.
class VerifyCodeFaults : public VerifyCodeScreen {
 protected:
  FakeAppServer tenant;
};

TEST_F(VerifyCodeFaults, ACodeTheServerWillNotSendIsToldAndNotCounted) {
  signedInAs(colleagueId(25));
  tenant.on("get-captcha", [](const FakeAppServer::Request&) {
    return FakeAppServer::success({{"code", -1}, {"message", "验证码获取次数超限，请明天再试"}});
  });
  setBmr_Host(tenant.baseURL());
  open(2, "137 0000 0130");
  EXPECT_EQ(shownToast(), "验证码获取次数超限，请明天再试");
  EXPECT_TRUE(record().is_null());
}

TEST_F(VerifyCodeFaults, ABodyEndsAtItsFirstMissingValue) {
  signedInAs(colleagueId(25));
  std::vector<std::pair<std::string, Value>> bodies;
  for (const char* action : {"get-captcha", "bind-phone"}) {
    // The action is captured by value, since the loop variable is gone when a request arrives, and
    // bodies by reference, so that the test sees what was collected.
    tenant.on(action, [&bodies, action](const FakeAppServer::Request& request) {
      bodies.emplace_back(action, request.body);
      return FakeAppServer::success({{"code", -1}, {"message", "参数错误"}});
    });
  }
  setBmr_Host(tenant.baseURL());
  // Both ids have to be gone before opening, as the first body is built then. In get-captcha the
  // phone comes before the missing device_id and is kept; in bind-phone the missing bmr_user_id
  // comes before the phone, so the phone is lost although it has a value.
  defaults().removeObjectForKey(kCacheDeviceId);
  defaults().removeObjectForKey(kUserDefaultsBmrUserId);
  open(2, "137 0000 0140");
  EXPECT_TRUE(screen->isCountingDown());
  typeCode("1234");
  settle();
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[0].first, "get-captcha");
  // The request channel adds its own "platform" and "version_name" to every body.
  EXPECT_EQ(bodies[0].second.value("phone", Value()), "+8613700000140");
  EXPECT_FALSE(bodies[0].second.contains("device_id"));
  EXPECT_EQ(bodies[1].first, "bind-phone");
  for (const char* key : {"bmr_user_id", "phone", "password"}) EXPECT_FALSE(bodies[1].second.contains(key)) << key;
  EXPECT_EQ(shownToast(), "参数错误");
  EXPECT_TRUE(record().is_null());
}

TEST_F(VerifyCodeFaults, ABindingAnsweredAfterTheUserLeftIsStoredAllTheSame) {
  signedInAs(colleagueId(27));
  int bound = 0;
  NSNotificationCenter::defaultCenter().addObserver(this, "bind_phone_success", [&bound](const NSNotification&) { ++bound; });
  tenant.on("get-captcha", [](const FakeAppServer::Request&) { return FakeAppServer::success({{"code", 1}}); });
  // The user goes back while the binding is on its way: the main queue gets the back before the answer.
  tenant.on("bind-phone", [this](const FakeAppServer::Request&) {
    // Queued before the reply is returned, so the pop runs first and the answer finds the screen
    // gone. The reset drops the test's own reference, which would otherwise keep the object alive;
    // screen is null from then on and must not be used after typeCode().
    DispatchQueue::main().async([this] {
      nav->popViewControllerAnimated(false);
      screen.reset();
    });
    return FakeAppServer::success({{"code", 1}});
  });
  setBmr_Host(tenant.baseURL());
  open(2, "137 0000 0150");
  // Taken while the screen still exists. Its expiry shows that the pending request did not keep
  // the screen alive, and the checks after it show that the binding was stored without it.
  std::weak_ptr<LoginVerifyCodeViewController> gone = screen;
  typeCode("1234");
  EXPECT_TRUE(gone.expired());
  EXPECT_EQ(defaults().stringForKey("BindPhone"), "+8613700000150");
  EXPECT_TRUE(defaults().boolForKey("UserDefaultsAccountProtectStatus"));
  EXPECT_EQ(bound, 1);
}

TEST_F(VerifyCodeFaults, ALostVerificationIsToldAndAServerFaultIsNot) {
  signedInAs(colleagueId(25));
  tenant.on("get-captcha", [](const FakeAppServer::Request&) { return FakeAppServer::success({{"code", 1}}); });
  tenant.on("verify-captcha", [](const FakeAppServer::Request&) { return FakeAppServer::status(500, "fault"); });
  setBmr_Host(tenant.baseURL());
  open(3, "139 1000 3425");
  typeCode("1234");
  // A status of 500 brings neither toast nor alert, but the progress display must have stopped and
  // no success may be reported.
  EXPECT_EQ(shownToast(), "");
  EXPECT_FALSE(driver.frontAlert());
  EXPECT_FALSE(screen->progressStarting());
  EXPECT_EQ(loginSuccesses, 0);

  std::string gone;
  {
    // The server is destroyed at the end of this block, which leaves an address where nothing
    // answers: a lost connection rather than a bad status.
    FakeAppServer closed;
    gone = closed.baseURL();
  }
  setBmr_Host(gone);
  // The field holds four digits at most, so any left from the first try would keep the new ones
  // out and nothing would be submitted.
  driver.clear(screen->txtf_code());
  typeCode("1234");
  EXPECT_NE(shownToast(), "");
  EXPECT_EQ(loginSuccesses, 0);
}

}  // namespace

namespace {

TEST_F(VerifyCodeScreen, TheSmsSignInTellsAWrongCodeAndThenAsksForAFirstPassword) {
  auto input = InputPhoneViewController::create();
  input->setPhone("139 1000 3836");  // colleague 28, who has no password
  input->setCode("+86");
  input->setIsLoginAction(true);
  push(input);
  // The code screen is reached through the phone screen and not by open(), so its type and login
  // settings are the ones a real sign-in gets.
  ASSERT_TRUE(driver.tapText(PhoneEntryViewController::kNextTitle));
  settle();
  screen = std::dynamic_pointer_cast<LoginVerifyCodeViewController>(driver.topViewController());
  ASSERT_TRUE(screen);

  typeCode("9999");
  EXPECT_EQ(driver.alertMessage(), "验证码错误");
  ASSERT_TRUE(driver.pressAlertButton("确定"));
  EXPECT_EQ(screen->txtf_code()->text(), "");
  EXPECT_EQ(loginSuccesses, 0);

  typeCode("1234");
  auto password = std::dynamic_pointer_cast<SetPwdViewController>(driver.topViewController());
  ASSERT_TRUE(password);
  EXPECT_EQ(password->type(), 1);
  EXPECT_TRUE(VTSessionManager::sharedInstance().isLogined());
  EXPECT_EQ(defaults().stringForKey(kUserDefaultsBmrUserId), colleagueId(28));
  // The user is logged in already, but success is reported only when the password screen is left,
  // here by skipping it.
  EXPECT_EQ(loginSuccesses, 0);
  ASSERT_TRUE(driver.tapText(SetPwdViewController::kSkip));
  EXPECT_EQ(loginSuccesses, 1);
}

}  // namespace
