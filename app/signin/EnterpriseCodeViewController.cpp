/*
 * Repeats a sign-in with an enterprise code added. The caller hands over the account, password and
 * login type; viewDidLoad builds the code field, and the next button sends everything through
 * VTViewController_Login::requestLogin. That call is given this screen, whose alert handler
 * carries on from there: a new-device alert opens the SMS code screen, and an accepted reset offer
 * opens the phone entry. Both routes split the full phone into a spaced local number and a country
 * code before they push.
 */
#include "app/signin/EnterpriseCodeViewController.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "app/core/UIColor_HexRGB.h"
#include "app/core/Utility.h"
#include "app/core/VTCustomUI.h"
#include "app/core/VTKeys.h"
#include "app/core/VTNetworkManager.h"
#include "app/settings/SettingsKeys.h"
#include "app/signin/InputPhoneViewController.h"
#include "app/signin/LoginScreenSupport.h"
#include "app/signin/LoginUtil.h"
#include "app/signin/LoginVerifyCodeViewController.h"
#include "app/signin/SignInKeys.h"
#include "app/signin/VTViewController_Login.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIStoryboard.h"
#include "platform/uikit/UITextField.h"

namespace {

constexpr CGFloat kEnterpriseInset = 30;
constexpr CGFloat kFieldTop = 30;
constexpr CGFloat kEnterpriseFieldHeight = 51;

std::shared_ptr<EnterpriseCodeViewController> enterpriseSelfOf(EnterpriseCodeViewController& screen) {
  return std::static_pointer_cast<EnterpriseCodeViewController>(screen.sharedController());
}

// Drops ASCII spaces wherever they stand, so "+86138 0000 0000" becomes "+8613800000000".
std::string withoutSpaces(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
  return text;
}

std::string stored(const char* key) {
  return Utility::noneNullString(NSUserDefaults::standardUserDefaults().objectForKey(key));
}

}  // namespace

void EnterpriseCodeViewController::registerStoryboard() {
  UIStoryboard::registerInitialViewController(kStoryboard, [] { return EnterpriseCodeViewController::create(); });
}

void EnterpriseCodeViewController::viewDidLoad() {
  VTViewController::viewDidLoad();
  auto self = enterpriseSelfOf(*this);
  navigationItem().setLeftBarButtonItem(
      VTCustomUI::whiteArrowItem(VTCustomUI::Action(self, &EnterpriseCodeViewController::back_login)));
  if (auto navigation = navigationController()) navigation->setNavigationBarHidden(false, true);
  navigationItem().setTitleView(VTCustomUI::titleLabel(kTitle));

  // The frames are worked out once from the screen's width, so they do not follow a later change
  // of the view's size.
  const CGFloat width = UIScreen::mainScreen().bounds().size.width;
  auto row = UIView::create({{0, kFieldTop}, {width, kEnterpriseFieldHeight}});
  row->setBackgroundColor(UIColor::whiteColor());
  view()->addSubview(row);
  txtf_code_ = UITextField::create({{kEnterpriseInset, 0}, {width - 2 * kEnterpriseInset, kEnterpriseFieldHeight}});
  txtf_code_->setFont(UIFont::systemFontOfSize(16));
  txtf_code_->setPlaceholder(kPlaceholder);
  txtf_code_->setClearButtonMode(UITextFieldViewModeWhileEditing);
  // The stored code is offered again, so a returning user can go straight on.
  txtf_code_->setText(stored(kEnterpriseCode));
  row->addSubview(txtf_code_);

  btn_next_ = UIButton::buttonWithType(UIButtonTypeCustom);
  // With the constants above the button's top is at 111 (30 + 51 + 30), and on a screen 320 wide
  // it is 260 wide.
  btn_next_->setFrame({{kEnterpriseInset, kFieldTop + kEnterpriseFieldHeight + 30}, {width - 2 * kEnterpriseInset, 44}});
  btn_next_->setTitle(kNextTitle, UIControlStateNormal);
  LoginUtil::setLoginButtonState(*btn_next_);
  btn_next_->layer().setCornerRadius(5);
  btn_next_->setClipsToBounds(true);
  btn_next_->addTarget(self, &EnterpriseCodeViewController::btn_next_touchUpInside, UIControlEventTouchUpInside);
  view()->addSubview(btn_next_);
}

// Goes past whatever screens lie between this one and the first of the stack.
void EnterpriseCodeViewController::back_login() {
  if (auto navigation = navigationController()) navigation->popToRootViewControllerAnimated(true);
}

void EnterpriseCodeViewController::btn_next_touchUpInside() {
  if (txtf_code_->text().empty()) return;
  requestLogin();
}

void EnterpriseCodeViewController::requestLogin() {
  // Checked before startLoading, so this early return leaves no loading state behind.
  if (!VTNetworkManager::sharedInstance().isReachable()) {
    showAlert(kNoNetworkToast);
    return;
  }
  startLoading();
  // Input methods type wide spaces too; they are trimmed like the ASCII ones.
  const std::string tenantCode = LoginScreenSupport::trim(txtf_code_->text());
  // An account name loses its outer blanks and keeps inner ones, which may belong to it; for the
  // other login types the spaces are just grouping and all of them go.
  const std::string account = loginType_ == VTViewController_Login::kLoginByAccount
                                  ? LoginScreenSupport::trim(userCode_)
                                  : withoutSpaces(userCode_);
  VTViewController_Login::requestLogin(*this, account, password_, loginType_, tenantCode);
}

void EnterpriseCodeViewController::alertViewClickedButtonAtIndex(UIAlertView& alertView, long buttonIndex) {
  // Tested by tag and without looking at the button, so any answer to the new-device alert leads
  // to the SMS code.
  if (alertView.tag() == kNewDeviceAlertTag) {
    openVerifyCode();
    return;
  }
  // The reset offer is recognised by its title, so kResetOfferTitle must stay equal to the text
  // the alert is created with. Button 1 accepts the offer.
  if (alertView.title() == kResetOfferTitle && buttonIndex == 1) openInputPhone();
}

void EnterpriseCodeViewController::openVerifyCode() {
  // The new device is confirmed with an SMS code to the phone of the sign-in held back for it, as
  // on the sign-in screens; the verification then completes that sign-in.
  const auto& pending = VTViewController_Login::pendingSignIn();
  // When no sign-in is held back, the phone stored as bound stands in; a held-back one without a
  // "phone" entry gives an empty string.
  const Value phone = pending ? pending->userInfo.value("phone", Value("")) : Value(stored(kBindPhone));
  auto verify = LoginVerifyCodeViewController::create();
  verify->setCodeType(3);
  verify->setLogin_type(loginType_);
  verify->setStrPhoneNumber(LoginUtil::getSpaceSeperatePhone(Value(LoginUtil::getNoneCountryCodePhone(phone))));
  verify->setCode(LoginUtil::getCountryCodeByPhone(phone));
  if (auto navigation = navigationController()) navigation->pushViewController(verify, true);
}

void EnterpriseCodeViewController::openInputPhone() {
  // The reset offer follows wrong passwords of a phone sign-in: the phone entry of the SMS
  // sign-in, with the number of the attempt.
  const Value phone(withoutSpaces(userCode_));
  auto input = InputPhoneViewController::create();
  // Number and code are set before the push because the phone screen copies them into its views in
  // viewDidLoad.
  input->setPhone(LoginUtil::getSpaceSeperatePhone(Value(LoginUtil::getNoneCountryCodePhone(phone))));
  input->setCode(LoginUtil::getCountryCodeByPhone(phone));
  // Makes the phone screen check the number at the public host instead of Bmr_Host().
  input->setIsLoginAction(true);
  if (auto navigation = navigationController()) navigation->pushViewController(input, true);
}
