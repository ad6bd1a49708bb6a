/*
 * Exercises the password screen in its two uses: type 1 sets the first password while signing in,
 * type 2 changes an existing one. Tests open the screen, fill both fields with enter() and submit,
 * then read the outcome from the alert or toast, the navigation stack and the count of login
 * notifications. Whether the server took a password is checked by signInCode(), which tries to log
 * in with it. New passwords stay on the shared server, so the tests that set one use different
 * colleagues.
 */
#include "app/signin/SetPwdViewController.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/core/Utility.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UISwitch.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UIWindow.h"
#include "tests/app/signin/SignInScreenFixture.h"

namespace {

class SetPwdScreen : public SignInScreenTest {
 protected:
  // The type is set before push(), which shows the view, so the buttons appear for the right use
  // from the start. Each call replaces both the screen and the stack, which lets one test open it
  // several times.
  void open(int type) {
    screen = SetPwdViewController::create();
    screen->setType(type);
    push(screen, 2);
  }
  // Each field is cleared first because typing adds to what is there; this way a test can call it
  // repeatedly.
  void enter(const std::string& password, const std::string& confirmation) {
    driver.clear(screen->txtf_pwd());
    driver.type(screen->txtf_pwd(), password);
    driver.clear(screen->txtf_pwd_confirm());
    driver.type(screen->txtf_pwd_confirm(), confirmation);
  }
  // The login answer's code for the phone and password.
  static long long signInCode(const std::string& phone, const std::string& password) {
    // Stays 0 when the answer carries no code, which matches neither the 1 of an accepted login
    // nor the -2 expected for a wrong password.
    long long code = 0;
    bool done = false;
    SignInRequest::post(bmr_public_host() + "/api/bmr/login", Utility::makeLoginRequestBody(phone, password, 0, ""),
                        [&](const SignInRequest::Answer& answer) {
                          done = true;
                          code = answer.envelope.value("code", Value(0)).get<long long>();
                        });
    // The callback writes to locals by reference, so the function must not return before it has
    // run.
    RunLoop::runUntil([&] { return done; });
    return code;
  }

  std::shared_ptr<SetPwdViewController> screen;
};

TEST_F(SetPwdScreen, BothEntriesNeedSixCharactersAndTwentyAreTheMost) {
  open(2);
  EXPECT_EQ(screen->rightButton()->titleForState(UIControlStateNormal), SetPwdViewController::kDone);
  EXPECT_TRUE(screen->btnNextStep()->isHidden());
  // Five characters against six: one short entry is enough to disable both buttons, even though
  // the other is long enough.
  enter("abcde", "abcdef");
  EXPECT_FALSE(screen->rightButton()->isEnabled());
  EXPECT_FALSE(screen->btnNextStep()->isEnabled());
  enter("abcdef", "abcdef");
  EXPECT_TRUE(screen->rightButton()->isEnabled());
  EXPECT_TRUE(screen->btnNextStep()->isEnabled());

  driver.clear(screen->txtf_pwd());
  // Twenty-one characters: the final X is one too many and is dropped, while the twenty before it
  // stay.
  driver.type(screen->txtf_pwd(), "abcdefghij0123456789X");
  EXPECT_EQ(screen->txtf_pwd()->text(), "abcdefghij0123456789");
  EXPECT_EQ(shownToast(), SetPwdViewController::kTooLong);
  driver.type(screen->txtf_pwd(), "\n");  // a line feed is always taken
  driver.clear(screen->txtf_pwd());
  // Thirty digits in one insertion: the first twenty are kept instead of the whole paste being
  // refused.
  screen->txtf_pwd()->insertText("012345678901234567890123456789");  // a paste keeps its first twenty
  EXPECT_EQ(screen->txtf_pwd()->text(), "01234567890123456789");

  // A paste cut to twenty into empty fields leaves enough in both: the buttons follow the cut text.
  driver.clear(screen->txtf_pwd_confirm());
  driver.clear(screen->txtf_pwd());
  screen->txtf_pwd()->insertText("abcdefghijklmnopqrstuvwxyz");
  driver.clear(screen->txtf_pwd_confirm());
  // Twenty-six letters are cut after the twentieth, so the field ends in t.
  screen->txtf_pwd_confirm()->insertText("abcdefghijklmnopqrstuvwxyz");
  EXPECT_EQ(screen->txtf_pwd_confirm()->text(), "abcdefghijklmnopqrst");
  EXPECT_TRUE(screen->rightButton()->isEnabled());
  EXPECT_TRUE(screen->btnNextStep()->isEnabled());
}

TEST_F(SetPwdScreen, DifferentEntriesAreToldAndNothingIsSent) {
  signedInAs(colleagueId(20));
  open(2);
  // Both entries have twenty characters and differ only in the last one, 9 against x, so they pass
  // the length rule and only a full comparison tells them apart.
  enter("abcdefghij0123456789", "abcdefghij012345678x");
  ASSERT_TRUE(driver.tapText(SetPwdViewController::kDone));
  EXPECT_EQ(driver.alertMessage(), SetPwdViewController::kMismatch);
  ASSERT_TRUE(driver.pressAlertButton("确定"));
  settle();
  // The server still refuses the typed password, which shows that it was not set; an accepted one
  // gives 1, as in the next test.
  EXPECT_EQ(signInCode(colleaguePhone(20), "abcdefghij0123456789"), -2);
}

TEST_F(SetPwdScreen, AChangedPasswordSignsInAndBackLeavesTheUserSignedIn) {
  signedInAs(colleagueId(21));
  open(2);
  const auto below = nav->viewControllers()[1];
  enter("n3w-secret", "n3w-secret");
  ASSERT_TRUE(driver.tapText(SetPwdViewController::kDone));
  settle();
  EXPECT_EQ(driver.topViewController(), below);
  EXPECT_EQ(signInCode(colleaguePhone(21), "n3w-secret"), 1);

  // The first screen was popped by its success, so Back needs a new one. For a change it must keep
  // the session, unlike Back from a first password.
  open(2);
  ASSERT_TRUE(driver.tapText("返回"));
  EXPECT_TRUE(VTSessionManager::sharedInstance().isLogined());
}

TEST_F(SetPwdScreen, TheFirstPasswordMayBeSkippedOrSetAndBackUnfinishesTheSignIn) {
  signedInAs(colleagueId(22));
  open(1);
  EXPECT_FALSE(screen->btnNextStep()->isHidden());
  // Enabled with both fields empty, because for type 1 this button skips and does not submit.
  EXPECT_TRUE(screen->rightButton()->isEnabled());
  enter("abc", "abc");
  EXPECT_TRUE(screen->rightButton()->isEnabled());  // skipping is always possible
  EXPECT_FALSE(screen->btnNextStep()->isEnabled());
  ASSERT_TRUE(driver.tapText(SetPwdViewController::kSkip));
  EXPECT_EQ(loginSuccesses, 1);

  // The fixture only counts the login notification and replaces nothing, so the screen is still up
  // after the skip and can go on to set a password.
  enter("first-pass", "first-pass");
  ASSERT_TRUE(driver.tap(screen->btnNextStep()));
  settle();
  // One from the skip and one from the password just set.
  EXPECT_EQ(loginSuccesses, 2);
  EXPECT_EQ(signInCode(colleaguePhone(22), "first-pass"), 1);

  ASSERT_TRUE(driver.tapText("返回"));
  // Back from a first password drops the session, so the user is not left half signed in.
  EXPECT_FALSE(VTSessionManager::sharedInstance().isLogined());
}

// The word of success is said in the same call that ends the sign-in, when the shell replaces the
// sign-in stack: it stays in sight over the main interface. A change says it on its tip after the pop.
TEST_F(SetPwdScreen, TheServersWordOfSuccessOutlivesTheScreenThatAsked) {
  NSNotificationCenter::defaultCenter().addObserver(this, "ChengfanLoginSuccess", [this](const NSNotification&) {
    // Plays the shell's part: replacing the root takes the whole sign-in stack out of the window
    // while the screen is still finishing.
    driver.keyWindow()->setRootViewController(VTViewController::create());
  });
  signedInAs(colleagueId(29));
  open(1);
  enter("first-pass", "first-pass");
  ASSERT_TRUE(driver.tap(screen->btnNextStep()));
  settle();
  EXPECT_FALSE(nav->view()->window()) << "the sign-in stack was replaced";
  EXPECT_TRUE(driver.showsMessage("密码设置成功"));
  // Removes all that is registered for this test, the fixture's counter included, so
  // loginSuccesses no longer moves and the second half keeps its stack.
  NSNotificationCenter::defaultCenter().removeObserver(this);

  signedInAs(colleagueId(31));
  open(2);
  enter("n3w-secret", "n3w-secret");
  ASSERT_TRUE(driver.tapText(SetPwdViewController::kDone));
  settle();
  EXPECT_NE(driver.topViewController(), screen);
  EXPECT_TRUE(driver.showsMessage("密码设置成功"));
}

TEST_F(SetPwdScreen, TheSwitchShowsBothEntries) {
  open(1);
  EXPECT_TRUE(screen->txtf_pwd()->isSecureTextEntry());
  EXPECT_FALSE(screen->swh()->isOn());
  ASSERT_TRUE(driver.tap(screen->swh()));
  EXPECT_TRUE(screen->swh()->isOn());
  EXPECT_FALSE(screen->txtf_pwd()->isSecureTextEntry());
  EXPECT_FALSE(screen->txtf_pwd_confirm()->isSecureTextEntry());
  // A second tap must hide both entries again, so the switch is tried in both directions.
  ASSERT_TRUE(driver.tap(screen->swh()));
  EXPECT_TRUE(screen->txtf_pwd()->isSecureTextEntry());
  EXPECT_TRUE(screen->txtf_pwd_confirm()->isSecureTextEntry());
}

TEST_F(SetPwdScreen, TheFormScrollsAboveTheKeyboardAndBack) {
  open(2);
  const CGRect whole = screen->view()->bounds();
  EXPECT_EQ(screen->scrContent()->frame(), whole);
  ASSERT_TRUE(driver.tap(screen->txtf_pwd()));
  // Gives the keyboard's animation time to end before the frame is read.
  sandbox.advance(0.5);
  const CGRect shown = screen->scrContent()->frame();
  EXPECT_DOUBLE_EQ(shown.origin.y, 0);
  // Only the height shrinks while the top stays at 0; it is compared with the full height so the
  // test does not depend on one keyboard size.
  EXPECT_LT(shown.size.height, whole.size.height);
  EXPECT_DOUBLE_EQ(screen->scrContent()->contentSize().height, 400);
  ASSERT_TRUE(driver.tap(screen->scrContent()));  // a tap on the form puts the keyboard away
  sandbox.advance(0.5);
  EXPECT_FALSE(screen->txtf_pwd()->isFirstResponder());
  EXPECT_EQ(screen->scrContent()->frame(), whole);
  // The content height goes from 400 with the keyboard up to 100 without it, so hiding the
  // keyboard must restore this along with the frame.
  EXPECT_DOUBLE_EQ(screen->scrContent()->contentSize().height, 100);
}

TEST_F(SetPwdScreen, WithoutAnswerOrNetworkTheUserIsTold) {
  open(2);
  enter("abcdef", "abcdef");
  Reachability::setOverride(Reachability::Status::NotReachable);
  // No settle() follows: without a network the message has to be there as soon as the tap returns.
  ASSERT_TRUE(driver.tapText(SetPwdViewController::kDone));
  EXPECT_EQ(shownToast(), "无网络信号，请检查您的网络设置");
}

// No answer at all (nothing listens at the host): either use says the password was not set, and the
// user stays on the screen, a first password's sign-in unfinished.
TEST_F(SetPwdScreen, NoAnswerSaysThePasswordWasNotSet) {
  signedInAs(colleagueId(19));
  for (const int type : {1, 2}) {
    SCOPED_TRACE("type " + std::to_string(type));
    open(type);
    setBmr_Host("http://127.0.0.1:9");
    enter("abcdef", "abcdef");
    // The submitting button differs: for type 1 the right button would skip, and for type 2 the
    // next-step button is hidden.
    ASSERT_TRUE(driver.tap(type == 1 ? screen->btnNextStep() : screen->rightButton()));
    settle();
    EXPECT_EQ(shownToast(), SetPwdViewController::kFailed);
    EXPECT_EQ(driver.topViewController(), screen);
    // Matters most for type 1, where a failed attempt must not complete the sign-in.
    EXPECT_EQ(loginSuccesses, 0);
    // The host is global, so it is put back before the next round opens its screen.
    setBmr_Host(NSString_VTCategory::getHostAddress());
  }
}

}  // namespace
