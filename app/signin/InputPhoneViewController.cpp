/*
 * Takes a phone number for a sign-in by SMS code. The number and country code given by the opener
 * are put into the inherited entry views on load, and the next button has the number checked. The
 * verify screen is set up for an SMS login, while other answers end in a toast here.
 */
#include "app/signin/InputPhoneViewController.h"

#include <nlohmann/json.hpp>

#include "app/core/BmrHost.h"
#include "app/core/VTCustomUI.h"
#include "app/core/VTKeys.h"
#include "app/signin/LoginVerifyCodeViewController.h"
#include "app/signin/SignInKeys.h"
#include "app/signin/SignInRequest.h"
#include "app/signin/VTViewController_Login.h"
#include "platform/uikit/ToastView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"

void InputPhoneViewController::viewDidLoad() {
  PhoneEntryViewController::viewDidLoad();
  auto self = std::static_pointer_cast<InputPhoneViewController>(sharedController());
  navigationItem().setTitleView(VTCustomUI::titleLabel(kTitle));
  navigationItem().setLeftBarButtonItem(
      VTCustomUI::whiteArrowItem(VTCustomUI::Action(self, &InputPhoneViewController::popViewController)));
  // The number goes in before the country code, because setting the code applies its digit limit
  // to what the field already holds.
  txtf_phone_->setText(phone_);
  if (code_.empty()) code_ = "+86";
  setViewCountryCode(code_);
}

void InputPhoneViewController::viewDidAppear(bool animated) {
  PhoneEntryViewController::viewDidAppear(animated);
  txtf_phone_->becomeFirstResponder();
}

// The digit limit depends on the code, so the next button's state is worked out again after each
// change.
void InputPhoneViewController::setViewCountryCode(const std::string& code) {
  PhoneEntryViewController::setViewCountryCode(code);
  checkButtonStatus();
}

void InputPhoneViewController::popViewController() {
  if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
}

void InputPhoneViewController::btnNext_action() { requestCheckPhone(); }

void InputPhoneViewController::requestCheckPhone() {
  // A sign-in asks the public host; any other use asks Bmr_Host().
  checkPhone(
      isLoginAction_ ? bmr_public_host() : Bmr_Host(), "", "0",
      [](LoginVerifyCodeViewController& verify) {
        verify.setCodeType(VTViewController_Login::kLoginBySmsCode);
        verify.setLogin_type(VTViewController_Login::kLoginByPassword);
        verify.setIs_login_operation(true);
      },
      [](PhoneEntryViewController& screen, const SignInRequest::Answer& answer) {
        if (!answer.succeeded()) {
          screen.toast(Value(answer.message()));
        } else if (!answer.message().empty()) {
          ToastView::makeToast(screen.view(), answer.message(), 3.0, ToastPositionCenter);
        }
      });
}
