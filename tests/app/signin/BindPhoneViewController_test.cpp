/*
 * Walks the phone-binding screen from typing a number through the code screen to where the user
 * ends up. The tests share open, which builds the screen from its storyboard and pushes it onto a
 * stack, and next, which types a number and asks for its code. What follows depends on how the
 * screen was opened: an ordinary binding returns down the stack, a forced one returns to the
 * controller the app delegate remembers, and one that ends a sign-in only reports success. Back
 * and skip are checked for the same cases.
 */
#include "app/signin/BindPhoneViewController.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/signin/LoginVerifyCodeViewController.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIStoryboard.h"
#include "platform/uikit/UITextField.h"
#include "tests/app/signin/SignInScreenFixture.h"

namespace {

class BindPhoneScreen : public SignInScreenTest {
 protected:
  void open(bool showSkip, bool forced = false, int loginStatus = 0, int below = 2) {
    screen = std::dynamic_pointer_cast<BindPhoneViewController>(
        UIStoryboard::storyboardWithName(BindPhoneViewController::kStoryboard)->instantiateInitialViewController());
    // A failed ASSERT returns from this helper only; the calling test goes on.
    ASSERT_TRUE(screen);
    // The properties are set before the push, so the screen has them by the time it appears.
    screen->setShowSkip(showSkip);
    screen->setIs_forced_protected(forced);
    screen->setLogin_status(loginStatus);
    push(screen, below);
  }
  void next(const std::string& digits) {
    driver.type(screen->txtf_phone(), digits);
    ASSERT_TRUE(driver.tapText(PhoneEntryViewController::kNextTitle));
    settle();
  }

  std::shared_ptr<BindPhoneViewController> screen;
  int bindPosts = 0;
};

TEST_F(BindPhoneScreen, ANewNumberIsBoundThroughItsCodeAndTheStackReturns) {
  // The account starts with a phone, so the test can also check that the old number stops working.
  signedInAs(colleagueId(10), Value{{"name", "同事"}, {"phone", colleaguePhone(10)}});
  NSNotificationCenter::defaultCenter().addObserver(this, "bind_phone_success",
                                                    [this](const NSNotification&) { ++bindPosts; });
  open(false);
  auto settingsScreen = nav->viewControllers()[1];
  next("13700000210");
  auto code = std::dynamic_pointer_cast<LoginVerifyCodeViewController>(driver.topViewController());
  ASSERT_TRUE(code);
  // Type 2 is the code screen whose code goes out with bind-phone.
  EXPECT_EQ(code->codeType(), 2);
  EXPECT_EQ(code->strPhoneNumber(), "137 0000 0210");

  // The fourth digit submits the code by itself; no button is tapped.
  driver.type(code->txtf_code(), "1234");
  settle();
  // The return skips both the code screen and the binding screen, ending at the controller that
  // was below them.
  EXPECT_EQ(driver.topViewController(), settingsScreen);
  EXPECT_EQ(bindPosts, 1);
  EXPECT_EQ(defaults().stringForKey("BindPhone"), "+8613700000210");
  EXPECT_EQ(defaults().stringForKey("ud-country-code"), "+86");
  EXPECT_TRUE(defaults().boolForKey("UserDefaultsAccountProtectStatus"));
  EXPECT_EQ(VTSessionManager::sharedInstance().loginUserInfo()["phone"], "+8613700000210");
  EXPECT_EQ(VTSessionManager::sharedInstance().loginUserInfo()["name"], "同事");
  // Opened with login status 0, the binding is a change of settings and must not report a sign-in.
  EXPECT_EQ(loginSuccesses, 0);
  // The server now signs the account in by the new number, not the old one.
  EXPECT_EQ(phoneKnown("+8613700000210"), 1);
  EXPECT_EQ(phoneKnown(colleaguePhone(10)), -1);
}

TEST_F(BindPhoneScreen, AForcedBindingReturnsToTheScreenTheShellRemembered) {
  signedInAs(colleagueId(16), Value{{"forced_protected", true}});
  // Three controllers lie below, so the remembered one at index 0 is not the one an ordinary
  // binding would return to.
  open(false, true, 0, 3);
  const auto entrance = nav->viewControllers()[0];
  appDelegate->setVc_entrance_forced_protected(entrance);
  next("13700000216");
  driver.type(std::dynamic_pointer_cast<LoginVerifyCodeViewController>(driver.topViewController())->txtf_code(), "1234");
  settle();
  EXPECT_EQ(driver.topViewController(), entrance);
  EXPECT_EQ(defaults().stringForKey("BindPhone"), "+8613700000216");
}

TEST_F(BindPhoneScreen, ABindingThatEndsASignInOnlyFinishesIt) {
  signedInAs(colleagueId(11));
  open(true, false, 1988);
  next("13700000211");
  // Counted with the code screen already on top: an equal count afterwards means nothing was
  // popped, and the success notice is the only outcome.
  const std::size_t depth = nav->viewControllers().size();
  driver.type(std::dynamic_pointer_cast<LoginVerifyCodeViewController>(driver.topViewController())->txtf_code(), "1234");
  settle();
  EXPECT_EQ(loginSuccesses, 1);
  EXPECT_EQ(nav->viewControllers().size(), depth);
}

TEST_F(BindPhoneScreen, ANumberOfAnotherAccountIsRefused) {
  signedInAs(colleagueId(12));
  open(false);
  // Dropping three characters removes "+86", because the field takes the digits without the
  // country code.
  next(colleaguePhone(13).substr(3));
  EXPECT_EQ(driver.alertMessage(), BindPhoneViewController::kBoundElsewhere);
  ASSERT_TRUE(driver.pressAlertButton("确定"));
  EXPECT_EQ(driver.topViewController(), screen);
}

TEST_F(BindPhoneScreen, TheSignInFlowMaySkipAfterBeingToldWhereToBindLater) {
  signedInAs(colleagueId(12));
  open(true, false, 1988);
  ASSERT_TRUE(driver.tapText(BindPhoneViewController::kSkipTitle));
  EXPECT_EQ(driver.alertMessage(), BindPhoneViewController::kSkipMessage);
  // Tapping skip only shows the message; the sign-in is finished by the alert's own button.
  EXPECT_EQ(loginSuccesses, 0);
  ASSERT_TRUE(driver.pressAlertButton(BindPhoneViewController::kSkipButton));
  EXPECT_EQ(loginSuccesses, 1);

  // Back ends the unfinished sign-in.
  open(true, false, 1988);
  const auto below = nav->viewControllers()[1];
  // In this flow back signs out at once, without the question the forced case asks.
  ASSERT_TRUE(driver.tap(screen->backBtn()));
  EXPECT_FALSE(VTSessionManager::sharedInstance().isLogined());
  EXPECT_EQ(driver.topViewController(), below);
}

TEST_F(BindPhoneScreen, AnEnterpriseThatForcesProtectionOffersNoSkipAndBackOnlySignsOut) {
  signedInAs(colleagueId(12), Value{{"forced_protected", true}});
  // The screen is told to show skip, yet the forced_protected of the signed-in record overrules
  // it.
  open(true, false, 1988);
  EXPECT_FALSE(driver.findByText(BindPhoneViewController::kSkipTitle));

  int logouts = 0;
  NSNotificationCenter::defaultCenter().addObserver(this, VTLogoutSuccessNotification,
                                                    [&](const NSNotification&) { ++logouts; });
  // Signed in explicitly, so that the cancelled and the confirmed sign-out give different results
  // below.
  VTSessionManager::sharedInstance().setLogined(true);
  open(false, true);
  ASSERT_TRUE(driver.tap(screen->backBtn()));
  EXPECT_EQ(driver.alertTitle(), BindPhoneViewController::kSignOutTitle);
  ASSERT_TRUE(driver.pressAlertButton(BindPhoneViewController::kCancel));
  EXPECT_EQ(driver.topViewController(), screen);
  EXPECT_TRUE(VTSessionManager::sharedInstance().isLogined());
  ASSERT_TRUE(driver.tap(screen->backBtn()));
  ASSERT_TRUE(driver.pressAlertButton(BindPhoneViewController::kSignOutButton));
  settle();
  EXPECT_FALSE(VTSessionManager::sharedInstance().isLogined());
  EXPECT_EQ(logouts, 1);
}

TEST_F(BindPhoneScreen, NextWaitsForTheDigitsOfTheCodeShown) {
  signedInAs(colleagueId(12));
  open(false);
  // Ten digits, one short of what +86 needs. Had the paste kept its "2" and dropped only the line
  // feed, the button would be enabled here already.
  driver.type(screen->txtf_phone(), "1370000021");
  screen->txtf_phone()->insertText("2\n");  // a paste with a line feed is refused whole
  EXPECT_FALSE(screen->btn_next()->isEnabled());
  driver.type(screen->txtf_phone(), "2");
  EXPECT_TRUE(screen->btn_next()->isEnabled());
  EXPECT_EQ(screen->txtf_phone()->text(), "137 0000 0212");
}

}  // namespace
