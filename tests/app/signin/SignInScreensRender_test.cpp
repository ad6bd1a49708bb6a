// Each screen of the code, phone and password steps drawn on the narrowest and the widest phone,
// with the frames the screens set in code.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

#include "app/signin/BindPhoneViewController.h"
#include "app/signin/CountryCodeView.h"
#include "app/signin/EnterpriseCodeViewController.h"
#include "app/signin/InputPhoneViewController.h"
#include "app/signin/LoginVerifyCodeViewController.h"
#include "app/signin/RemoveBindViewController.h"
#include "app/signin/SelectCountryController.h"
#include "app/signin/SetPwdViewController.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UISwitch.h"
#include "platform/uikit/UITextField.h"
#include "tests/app/signin/SignInScreenFixture.h"

namespace {

class SignInScreensRender : public SignInScreenTest {
 protected:
  // Takes the common base class, so the phone entry and the phone binding are held to the same row
  // layout.
  void checkPhoneRow(const PhoneEntryViewController& screen, CGFloat width) {
    const CGRect code = screen.codeView()->frame();
    EXPECT_DOUBLE_EQ(code.origin.x, 30);
    EXPECT_DOUBLE_EQ(code.size.height, 51);
    const CGRect field = screen.txtf_phone()->frame();
    // The field's start follows from the measured width of the code view plus a gap of 10. Its
    // right edge is fixed 30 from the side: 290 on the 320 phone, 384 on the 414 one.
    EXPECT_DOUBLE_EQ(field.origin.x, code.origin.x + code.size.width + 10);
    EXPECT_DOUBLE_EQ(field.origin.x + field.size.width, width - 30);
    EXPECT_DOUBLE_EQ(field.size.height, 51);
  }
};

TEST_F(SignInScreensRender, EveryScreenFitsTheNarrowAndTheWidePhone) {
  signedInAs(colleagueId(30));
  // Stored before any screen is made, so the unbinding picture has a number to show.
  defaults().setString(colleaguePhone(30), "BindPhone");
  defaults().setString("cfdemo", "EnterpriseCode");
  const struct {
    UIScreenModel model;
    CGFloat width;
  } phones[] = {{UIScreenModel::Phone320x568, 320}, {UIScreenModel::Phone414x896, 414}};
  for (const auto& phone : phones) {
    // Switched before the round creates its screens, so each of them is laid out for this width
    // from the start.
    UIScreen::mainScreen().setModel(phone.model);
    const CGFloat W = phone.width;
    const std::string suffix = "-" + std::to_string(static_cast<int>(W)) + ".png";
    SCOPED_TRACE(W);

    auto code = LoginVerifyCodeViewController::create();
    code->setCodeType(2);
    code->setCode("+86");
    // Gives each width its own number: 137 0000 0620 for 320 and 137 0000 0714 for 414.
    code->setStrPhoneNumber("137 0000 0" + std::to_string(300 + static_cast<int>(W)));
    push(code);
    settle();
    driver.type(code->txtf_code(), "12");
    // The y is taken from the frame itself, so only x, width and height are really checked.
    EXPECT_EQ(code->view_border()->frame(), CGRectMake(50, code->view_border()->frame().origin.y, W - 100, 56));
    // A quarter of the border's width: 55 on the 320 phone, with separators at 55, 110 and 165,
    // and 78.5 on the 414 one. Separators are 48 high in a row of 56, leaving 4 above and below.
    const CGFloat box = (W - 100) / 4;
    for (int i = 1; i <= 4; ++i) EXPECT_EQ(code->lbl_code(i)->frame(), CGRectMake((i - 1) * box, 0, box, 56));
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(code->sepLine(i)->frame(), CGRectMake(i * box, 4, 1, 48));
    EXPECT_TRUE(driver.saveScreenPNG("signin/sms-code" + suffix));
    sandbox.advance(30);
    EXPECT_TRUE(driver.saveScreenPNG("signin/sms-code-resend" + suffix));

    auto input = InputPhoneViewController::create();
    input->setPhone("138 0000 0000");
    push(input);
    checkPhoneRow(*input, W);
    EXPECT_TRUE(driver.saveScreenPNG("signin/phone-entry" + suffix));

    // Fatal on failure, since the next picture would otherwise show the phone entry under the
    // country list's name.
    ASSERT_TRUE(driver.tap(input->codeView()));
    EXPECT_TRUE(driver.saveScreenPNG("signin/country-list" + suffix));

    auto bind = BindPhoneViewController::create();
    bind->setShowSkip(true);
    push(bind);
    driver.type(bind->txtf_phone(), "85212345678");
    // Checked after typing, so the row must keep its layout with a number in it.
    checkPhoneRow(*bind, W);
    EXPECT_TRUE(driver.saveScreenPNG("signin/bind-phone" + suffix));

    push(RemoveBindViewController::create());
    EXPECT_TRUE(driver.saveScreenPNG("signin/remove-bind" + suffix));

    for (int type : {1, 2}) {
      auto password = SetPwdViewController::create();
      password->setType(type);
      push(password);
      // The switch keeps its own width, as the platform's does.
      EXPECT_EQ(password->swh()->frame().origin, CGPointMake(W - 65, 190));
      // The label ends at W - 70, five short of the switch: on the 320 phone it runs from 185 to
      // 250 and the switch starts at 255.
      EXPECT_EQ(password->lblpwd()->frame(), CGRectMake(W - 135, 195, 65, 21));
      // Holds for both types, although the button is hidden for type 2.
      EXPECT_EQ(password->btnNextStep()->frame(), CGRectMake(15, 240, W - 30, 40));
      EXPECT_TRUE(driver.saveScreenPNG("signin/set-password-" + std::to_string(type) + suffix));
    }

    push(EnterpriseCodeViewController::create());
    EXPECT_TRUE(driver.saveScreenPNG("signin/enterprise-code" + suffix));
  }
}

}  // namespace
