/*
 * Builds the row with country code and number, filters and regroups what is typed, and asks the
 * server about the number before the SMS code screen opens. An edit passes
 * shouldChangeCharactersInRange, then textFieldDidChange regroups the text and sets the next
 * button's state. A tap on that button reaches the subclass through nextAction, and checkPhone
 * does the request for it. The views exist only after viewDidLoad, and the code view and the
 * number field get their frames in setViewCountryCode, so that call has to follow loading.
 */
#include "app/signin/PhoneEntryViewController.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "app/core/UIColor_HexRGB.h"
#include "app/core/UITextField_ExtentRange.h"
#include "app/core/Utility.h"
#include "app/core/VTCustomUI.h"
#include "app/signin/CountryCodeView.h"
#include "app/core/VTKeys.h"
#include "app/core/VTNetworkManager.h"
#include "app/signin/LoginUtil.h"
#include "app/signin/LoginVerifyCodeViewController.h"
#include "app/signin/SelectCountryController.h"
#include "app/signin/SignInRequest.h"
#include "platform/foundation/NSStringUtf16.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIStoryboard.h"

namespace {

constexpr CGFloat kRowTop = 30;
constexpr CGFloat kButtonGap = 30;

}  // namespace

void PhoneEntryViewController::viewDidLoad() {
  VTViewController::viewDidLoad();
  view()->setBackgroundColor(UIColor::whiteColor());
  if (auto navigation = navigationController()) {
    navigation->setNavigationBarHidden(false, true);
    VTCustomUI::customStyleForNavigationBar(navigation->navigationBar());
  }
  const CGFloat width = UIScreen::mainScreen().bounds().size.width;
  auto self = std::static_pointer_cast<PhoneEntryViewController>(sharedController());

  viewPhone_ = UIView::create({{0, kRowTop}, {width, kRowHeight}});
  viewPhone_->setBackgroundColor(UIColor::whiteColor());
  // One point high on the row's last point: y is 50 in a row of 51. On a 320-point screen it is
  // 260 wide, 30 in from either side.
  auto underline = UIView::create({{kRowInset, kRowHeight - 1}, {width - 2 * kRowInset, 1}});
  underline->setBackgroundColor(UIColor_HexRGB::colorFromHexRGB(Value("dddddd")));
  viewPhone_->addSubview(underline);
  view()->addSubview(viewPhone_);

  txtf_phone_ = UITextField::create();
  txtf_phone_->setFont(UIFont::systemFontOfSize(16));
  txtf_phone_->setPlaceholder(kPlaceholder);
  txtf_phone_->setKeyboardType(UIKeyboardTypeNumberPad);
  txtf_phone_->setClearButtonMode(UITextFieldViewModeWhileEditing);
  txtf_phone_->setDelegate(std::weak_ptr<UITextFieldDelegate>(self));
  txtf_phone_->addTarget(self, &PhoneEntryViewController::textFieldDidChange, UIControlEventEditingChanged);
  viewPhone_->addSubview(txtf_phone_);

  btn_next_ = UIButton::buttonWithType(UIButtonTypeCustom);
  // The top is 30 + 51 + 30 = 111, clear of the row.
  btn_next_->setFrame({{kRowInset, kRowTop + kRowHeight + kButtonGap}, {width - 2 * kRowInset, 44}});
  btn_next_->setTitle(kNextTitle, UIControlStateNormal);
  btn_next_->layer().setCornerRadius(5);
  btn_next_->setClipsToBounds(true);
  btn_next_->addTarget(self, &PhoneEntryViewController::onNext, UIControlEventTouchUpInside);
  LoginUtil::setNextButtonState(*btn_next_);
  view()->addSubview(btn_next_);

  codeView_ = CountryCodeView::create();
  codeView_->setDelegate_codeView(std::weak_ptr<CountryCodeViewDelegate>(self));
  viewPhone_->addSubview(codeView_);
}

// A fixed target for the button; the virtual call picks the subclass's action.
void PhoneEntryViewController::onNext() { nextAction(); }

void PhoneEntryViewController::setViewCountryCode(const std::string& code) {
  // The code view's width depends on the code, so the field is placed from it. With a width of 60
  // in a 320-point row, the field starts at 30 + 60 + 10 = 100 and is 320 - 30 - 100 = 190 wide.
  const double width = codeView_->updateFrame(code, kRowHeight);
  const CGRect row = viewPhone_->bounds();
  codeView_->setFrame({{kRowInset, 0}, {width, kRowHeight}});
  const CGFloat fieldLeft = kRowInset + width + kFieldGap;
  txtf_phone_->setFrame({{fieldLeft, 0}, {row.size.width - kRowInset - fieldLeft, kRowHeight}});
  formatPhoneNumberByCode(code, *txtf_phone_);
}

void PhoneEntryViewController::countryCodeClick() {
  auto list = std::dynamic_pointer_cast<SelectCountryController>(
      UIStoryboard::storyboardWithName(SelectCountryController::kStoryboard)->instantiateInitialViewController());
  auto navigation = navigationController();
  // The cast gives null when the storyboard's first screen is of another type; the tap then does
  // nothing, as it does outside a navigation stack.
  if (!list || !navigation) return;
  list->setBaseVC(std::static_pointer_cast<VTViewController>(sharedController()));
  navigation->pushViewController(list, true);
}

bool PhoneEntryViewController::shouldChangeCharactersInRange(UITextField& textField, NSRange,
                                                             const std::string& replacement) {
  if (&textField != txtf_phone_.get()) return true;
  // Digits only: a pasted line feed would pass the number check and break the number sent.
  if (!LoginUtil::isDigits(replacement)) return false;
  // Taken here because the field still holds the text and selection from before the edit; by
  // textFieldDidChange they are gone.
  setPreviousTextFieldContent(textField.text());
  setPreviousSelection(UITextField_ExtentRange::selectedRange(textField));
  // An empty replacement is a deletion and is exempt from the length limit. The length is in
  // UTF-16 units and counts the grouping too.
  return replacement.empty() || NSStringUtf16::length(textField.text()) < kMaxFieldLength;
}

void PhoneEntryViewController::textFieldDidChange() {
  formatPhoneNumberByCode(countryCode(), *txtf_phone_);
  checkButtonStatus();
}

void PhoneEntryViewController::checkButtonStatus() {
  // Counts the digits without the grouping: for "+86", 11 digits shown with two spaces are 13
  // characters but count as 11, which meets the limit. A limit of 0 enables the button even for an
  // empty field.
  const std::size_t digits = UITextField_ExtentRange::textPhoneNumber(*txtf_phone_).size();
  const bool enabled = static_cast<long>(digits) >= Utility::getPhoneNumberLimit(countryCode());
  btn_next_->setEnabled(enabled);
  btn_next_->setAlpha(enabled ? 1.0 : 0.2);
}

// Empty until the code view and its label exist.
std::string PhoneEntryViewController::countryCode() const {
  return codeView_ && codeView_->lblCode() ? codeView_->lblCode()->text() : "";
}

std::string PhoneEntryViewController::phoneValue() const {
  return countryCode() + UITextField_ExtentRange::textPhoneNumber(*txtf_phone_);
}

void PhoneEntryViewController::checkPhone(const std::string& host, const std::string& bmrUserId, const char* type,
                                          Prepare prepare, Refused refused) {
  if (!VTNetworkManager::sharedInstance().isReachable()) {
    toast(Value(kNoNetworkToast));
    return;
  }
  startLoading();
  const Value body = {{"bmr_user_id", bmrUserId}, {"type", type}, {"phone", phoneValue()}};
  // Held weakly so a pending request doesn't keep the screen alive; if it is gone when the answer
  // comes, neither callback runs.
  std::weak_ptr<PhoneEntryViewController> weak = std::static_pointer_cast<PhoneEntryViewController>(sharedController());
  // What was shown when asked: the next screen gets the number as the user saw it.
  const std::string shown = txtf_phone_->text();
  const std::string code = countryCode();
  SignInRequest::post(host + "/api/bmr/check-phone", body,
                      [weak, shown, code, prepare = std::move(prepare),
                       refused = std::move(refused)](const SignInRequest::Answer& answer) {
                        auto screen = weak.lock();
                        if (!screen) return;
                        // Comes before the answer is examined, so loading ends on every path
                        // below.
                        screen->stopLoading();
                        if (!answer.ok()) return;
                        if (!answer.done()) {
                          refused(*screen, answer);
                          return;
                        }
                        auto verify = LoginVerifyCodeViewController::create();
                        verify->setStrPhoneNumber(shown);
                        verify->setCode(code);
                        // Runs before the push, so the mode is set by the time the screen loads.
                        // The code type starts at 0, which never submits, so `prepare` must choose
                        // one.
                        prepare(*verify);
                        // The screen may have left its stack while waiting; the new one is then
                        // dropped unshown.
                        if (auto navigation = screen->navigationController()) navigation->pushViewController(verify, true);
                      });
}
