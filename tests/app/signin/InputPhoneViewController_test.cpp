/*
 * Drives the phone entry screen through the fixture's UI driver and checks both what the user sees
 * and what is handed on. Typed text is filtered, grouped by the chosen country code and measured
 * against that code's digit count, which decides whether the next button is enabled. The button
 * leads to the code screen, or to a toast when the number is unknown or the network is down.
 * open() has to run before the other helpers, since it sets the screen they work on, and results
 * are checked after settle().
 */
#include "app/signin/InputPhoneViewController.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/core/UITextField_ExtentRange.h"
#include "app/signin/CountryCodeView.h"
#include "app/signin/LoginVerifyCodeViewController.h"
#include "app/signin/SelectCountryController.h"
#include "platform/foundation/NSStringUtf16.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITextField.h"
#include "tests/app/signin/SignInScreenFixture.h"

namespace {

class PhoneEntryScreen : public SignInScreenTest {
 protected:
  // Everything is set before push(), so the screen has its number, code and login flag when it is
  // shown. Called without arguments it comes up on +86, as the first test checks.
  void open(const std::string& phone = "", const std::string& code = "") {
    screen = InputPhoneViewController::create();
    screen->setPhone(phone);
    screen->setCode(code);
    screen->setIsLoginAction(true);
    push(screen);
  }
  void typePhone(const std::string& digits) {
    driver.type(screen->txtf_phone(), digits);
    settle();
  }
  // Picks a row of the country list opened from the code view.
  void chooseCountry(const std::string& name) {
    // A failed ASSERT ends only this helper, not the test that called it, so the checks after a
    // failed choice still run.
    ASSERT_TRUE(driver.tap(screen->codeView()));
    auto list = std::dynamic_pointer_cast<SelectCountryController>(driver.topViewController());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->title(), SelectCountryController::kTitle);
    ASSERT_TRUE(driver.tapText(name));
    ASSERT_EQ(driver.topViewController(), screen);
  }

  std::shared_ptr<InputPhoneViewController> screen;
};

TEST_F(PhoneEntryScreen, TheNumberIsGroupedWhileTypingAndNextWaitsForTheCodesDigits) {
  open();
  EXPECT_EQ(screen->countryCode(), "+86");
  EXPECT_FALSE(screen->btn_next()->isEnabled());
  const struct {
    std::string typed;
    std::string shown;
    bool next;
  } steps[] = {{"138", "138", false}, {"0", "138 0", false}, {"000", "138 0000", false},
               {"000", "138 0000 000", false}, {"0", "138 0000 0000", true}};
  for (const auto& step : steps) {
    typePhone(step.typed);
    SCOPED_TRACE(step.shown);
    EXPECT_EQ(screen->txtf_phone()->text(), step.shown);
    // The caret is counted in UTF-16 units, spaces included: after "138 0" it must stand at 5.
    // Inserting a space moves the text along, and a caret left behind would put the next digit in
    // the wrong place.
    EXPECT_EQ(UITextField_ExtentRange::selectedRange(*screen->txtf_phone()).location,
              NSStringUtf16::length(step.shown));  // the caret stays at the end
    EXPECT_EQ(screen->btn_next()->isEnabled(), step.next);
    EXPECT_DOUBLE_EQ(screen->btn_next()->alpha(), step.next ? 1.0 : 0.2);
  }
  // Deleting across a space takes the space with it.
  screen->txtf_phone()->deleteBackward();
  settle();
  EXPECT_EQ(screen->txtf_phone()->text(), "138 0000 000");
}

TEST_F(PhoneEntryScreen, TheCountryPickerChangesTheGroupingAndTheDigitLimit) {
  open();
  typePhone("12345678");
  EXPECT_EQ(screen->txtf_phone()->text(), "123 4567 8");
  EXPECT_FALSE(screen->btn_next()->isEnabled());

  chooseCountry("中国香港");
  EXPECT_EQ(screen->countryCode(), "+852");
  // The same eight digits go from 3-4-1 to 4-4, and eight make a whole number for +852 while +86
  // waits for eleven.
  EXPECT_EQ(screen->txtf_phone()->text(), "1234 5678");
  EXPECT_TRUE(screen->btn_next()->isEnabled());
  // The number field starts 10 points right of the wider code.
  const CGRect code = screen->codeView()->frame();
  EXPECT_DOUBLE_EQ(screen->txtf_phone()->frame().origin.x, code.origin.x + code.size.width + 10);

  chooseCountry("澳大利亚");
  EXPECT_EQ(screen->countryCode(), "+61");
  EXPECT_EQ(screen->txtf_phone()->text(), "1234 5678");  // other codes leave the number as it is
  EXPECT_EQ(screen->phoneValue(), "+6112345678");
}

TEST_F(PhoneEntryScreen, OnlyDigitsGoIntoTheNumberAndTwentyCharactersAtMost) {
  open();
  typePhone("13a8");
  EXPECT_EQ(screen->txtf_phone()->text(), "138");
  // A grouped paste, and pastes with a line feed or a line feed alone.
  for (const char* paste : {"0000 1111", "0013\n8000", "\n", "0013\n"}) {
    // Each paste is refused whole rather than stripped to its digits: 138 followed by 00001111
    // would have made a full eleven-digit number.
    screen->txtf_phone()->insertText(paste);
    settle();
    EXPECT_EQ(screen->txtf_phone()->text(), "138") << paste;
  }
  // Beyond eleven digits the grouping goes; twenty characters are the end.
  typePhone("12345678901234567890");
  // The three digits already there leave room for seventeen of the twenty typed.
  EXPECT_EQ(screen->txtf_phone()->text(), "13812345678901234567");
}

TEST_F(PhoneEntryScreen, AKnownNumberOpensTheCodeScreenAndAnUnknownOneSaysWhy) {
  open("130 1234 5678", "+86");
  ASSERT_TRUE(driver.tapText(PhoneEntryViewController::kNextTitle));
  settle();
  auto toast = ToastView::activeToast(*screen->view());
  ASSERT_TRUE(toast);
  EXPECT_EQ(toast->message(), "该手机号未注册");
  EXPECT_EQ(toast->position(), ToastPositionCenter);

  driver.clear(screen->txtf_phone());
  // substr(3) drops the leading +86, since the field takes the number without its country code.
  typePhone(colleaguePhone(9).substr(3));
  ASSERT_TRUE(driver.tapText(PhoneEntryViewController::kNextTitle));
  settle();
  auto code = std::dynamic_pointer_cast<LoginVerifyCodeViewController>(driver.topViewController());
  ASSERT_TRUE(code);
  EXPECT_EQ(code->strPhoneNumber(), "139 1000 1233");
  EXPECT_EQ(code->code(), "+86");
  EXPECT_EQ(code->codeType(), 1);
  EXPECT_EQ(code->login_type(), 0);
  EXPECT_TRUE(code->is_login_operation());
  EXPECT_TRUE(code->isCountingDown());  // its code request went through
}

TEST_F(PhoneEntryScreen, WithoutNetworkNothingIsSent) {
  open("139 1000 1233", "+86");
  // Set after open(), so it is the tap that meets the missing network.
  Reachability::setOverride(Reachability::Status::NotReachable);
  ASSERT_TRUE(driver.tapText(PhoneEntryViewController::kNextTitle));
  settle();
  EXPECT_EQ(shownToast(), "无网络信号，请检查您的网络设置");
  EXPECT_EQ(driver.topViewController(), screen);
}

}  // namespace
