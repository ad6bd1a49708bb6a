/*
 * Signs a user in with a phone number and password. loadView builds the views in code, viewDidLoad
 * wires them and fills in the stored phone and country code, and viewDidLayoutSubviews places
 * them, shifted up by keyboardLift_ while the keyboard covers the button. An edit of the phone
 * field is formatted for countryCode_, checked for completeness and matched against the recent
 * users to choose the greeting. The login itself goes to VTViewController_Login, and its alerts
 * come back to this screen, where they are told apart by tag.
 */
#include "app/signin/LoginByPhoneViewController.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "app/core/BmrHost.h"
#include "app/core/NSString_VTCategory.h"
#include "app/core/UIColor_HexRGB.h"
#include "app/core/Utility.h"
#include "app/settings/SettingsKeys.h"
#include "app/signin/LoginScreenSupport.h"
#include "app/signin/LoginUtil.h"
#include "app/signin/QNNavController.h"
#include "app/signin/SignInKeys.h"
#include "app/signin/VTPlatformLoginViewController.h"
#include "app/signin/VTViewController_Login.h"
#include "platform/foundation/NSStringUtf16.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/uikit/NSAttributedString.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UIKeyboard.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UISegmentedControl.h"
#include "platform/uikit/UIStoryboard.h"
#include "platform/uikit/UIWindow.h"

namespace Login = VTViewController_Login;
namespace Support = LoginScreenSupport;

namespace {

using UIColor_HexRGB::hex;

// Between 登录 and the keyboard's top while it shows.
constexpr CGFloat kKeyboardGap = 10;

// The phone field may show grouped digits; "138 0000 0000" has to become "13800000000" before it
// is compared or sent.
std::string withoutBlanks(std::string text) {
  std::erase(text, ' ');
  return text;
}

// Text and placeholder are white, the latter at 60 percent, because the fields lie on the blue
// header.
std::shared_ptr<UITextField> makeField(const char* placeholder) {
  auto field = UITextField::create();
  NSAttributeDictionary attributes;
  attributes.foregroundColor = UIColor::colorWithWhite(1, 0.6);
  field->setAttributedPlaceholder(NSAttributedString(placeholder, attributes));
  field->setFont(UIFont::systemFontOfSize(16));
  field->setTextColor(UIColor::whiteColor());
  field->setClearButtonMode(UITextFieldViewModeWhileEditing);
  field->clearButton()->setImage(UIImage::imageNamed("tf_icon_delete"), UIControlStateNormal);
  return field;
}


std::shared_ptr<UIView> makeLine() {
  auto line = UIView::create();
  line->setBackgroundColor(UIColor::colorWithWhite(1, 0.3));
  return line;
}

}  // namespace

std::shared_ptr<LoginByPhoneViewController> LoginByPhoneViewController::create() {
  return std::make_shared<LoginByPhoneViewController>();
}

void LoginByPhoneViewController::loadView() {
  // What the storyboard would hold: a blue header with the greeting and the two input rows, the
  // login button and the other ways in below it.
  auto root = UIView::create(UIScreen::mainScreen().bounds());
  header_ = UIView::create();
  header_->setBackgroundColor(hex("249bff"));
  imgLogo_ = Support::makeLogo();
  lblName_ = Support::makeWelcomeLabel(true);
  seg_env_ = Support::makeEnvironmentSwitch();
  seg_env_->setTintColor(UIColor::whiteColor());
  viewPhone_ = UIView::create();
  viewPwd_ = UIView::create();
  txtf_phone_ = makeField(kPhonePlaceholder);
  txtf_phone_->setKeyboardType(UIKeyboardTypeNumberPad);
  txtf_pwd_ = makeField(kPasswordPlaceholder);
  txtf_pwd_->setSecureTextEntry(true);
  phoneLine_ = makeLine();
  pwdLine_ = makeLine();
  viewPhone_->addSubview(txtf_phone_);
  viewPhone_->addSubview(phoneLine_);
  viewPwd_->addSubview(txtf_pwd_);
  viewPwd_->addSubview(pwdLine_);
  // The list type is spelled out because the elements are pointers to different view classes, from
  // which a plain braced list could not deduce one type.
  for (const std::shared_ptr<UIView>& view : std::initializer_list<std::shared_ptr<UIView>>{
           imgLogo_, lblName_, seg_env_, viewPhone_, viewPwd_}) {
    header_->addSubview(view);
  }
  btn_login_ = Support::makeLoginButton(kLoginTitle);
  accountButton_ = Support::makeLink(kAccountLoginTitle);
  smsButton_ = Support::makeLink(kSmsLoginTitle);
  issueButton_ = Support::makeLink(kLoginIssueTitle);
  issueButton_->setTitleColor(hex("999999"), UIControlStateNormal);
  for (const std::shared_ptr<UIView>& view : std::initializer_list<std::shared_ptr<UIView>>{
           header_, btn_login_, accountButton_, smsButton_, issueButton_}) {
    root->addSubview(view);
  }
  setView(root);
}

void LoginByPhoneViewController::viewDidLoad() {
  VTViewController::viewDidLoad();
  auto self = std::static_pointer_cast<LoginByPhoneViewController>(sharedController());
  view()->setBackgroundColor(hex("FFFFFF"));
  for (const auto& field : {txtf_phone_, txtf_pwd_}) {
    field->setDelegate(std::weak_ptr<UITextFieldDelegate>(self));
    field->addTarget(self, &LoginByPhoneViewController::textChanged, UIControlEventEditingChanged);
  }
  btn_login_->addTarget(self, &LoginByPhoneViewController::btn_login_by_phone, UIControlEventTouchUpInside);
  accountButton_->addTarget(self, &LoginByPhoneViewController::btn_login_by_account, UIControlEventTouchUpInside);
  smsButton_->addTarget(self, &LoginByPhoneViewController::btn_login_by_varifyCode, UIControlEventTouchUpInside);
  issueButton_->addTarget(self, &LoginByPhoneViewController::btn_login_issue, UIControlEventTouchUpInside);
  seg_env_->addTarget(self, &LoginByPhoneViewController::segcontrol_valuechanged, UIControlEventValueChanged);

  NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
  // The flag is written when the tip is answered, not when it is shown, so a tip that was never
  // answered comes back the next time.
  if (!defaults.boolForKey(kFirstShowTip)) {
    auto tip = UIAlertView::create(kTipTitle, kTipMessage, std::weak_ptr<UIAlertViewDelegate>(self), kTipButton);
    tip->setTag(Login::kFirstUseTipAlertTag);
    tip->show();
  }
  // Set before setViewCountryCode below, which formats the text already in the field.
  txtf_phone_->setText(LoginUtil::getNoneCountryCodePhone(Value(defaults.stringForKey(kBindPhone))));

  // The code view has to exist before setViewCountryCode, which uses it without a check.
  codeView_ = CountryCodeView::create();
  codeView_->setDelegate_codeView(std::weak_ptr<CountryCodeViewDelegate>(self));
  codeView_->lblCode()->setTextColor(UIColor::whiteColor());
  codeView_->vLine()->setBackgroundColor(UIColor::colorWithRed(216 / 255.0, 216 / 255.0, 216 / 255.0, 1));
  codeView_->vLine()->setAlpha(0.3);
  codeView_->imgArrow()->setImage(UIImage::imageNamed("select_code_arrow"));
  viewPhone_->addSubview(codeView_);
  const std::string stored = defaults.stringForKey(kCountryCode);
  setViewCountryCode(stored.empty() ? "+86" : stored);

  Support::setUpEnvironmentSwitch(*seg_env_);
  setCustomAvatar();
  // Setting a field's text in code sends no editing event in UIKit, so the button's first state is
  // worked out here.
  checkFieldText();
}

void LoginByPhoneViewController::viewWillAppear(bool animated) {
  VTViewController::viewWillAppear(animated);
  Support::prepareSignInStack(*this);
}

// Stacks everything downwards from the height the greeting takes. If that were 200 and a row 50
// high, the header would be 320 tall, the button would start at 350, the two links at 408 and the
// issue link at 452.
void LoginByPhoneViewController::viewDidLayoutSubviews() {
  VTViewController::viewDidLayoutSubviews();
  const CGFloat width = view()->bounds().size.width;
  const CGFloat rows = Support::layoutGreeting(*imgLogo_, *lblName_, *seg_env_, width);
  viewPhone_->setFrame(CGRectMake(0, rows, width, kRowHeight));
  viewPwd_->setFrame(CGRectMake(0, rows + kRowHeight, width, kRowHeight));
  header_->setFrame(CGRectMake(0, 0, width, rows + 2 * kRowHeight + 20));
  const CGFloat below = CGRectGetMaxY(header_->frame());
  btn_login_->setFrame(CGRectMake(30, below + 30, width - 60, 44));
  const CGFloat links = below + 30 + 44 + 14;
  accountButton_->setFrame(CGRectMake(30, links, 100, 30));
  accountButton_->setContentHorizontalAlignment(UIControlContentHorizontalAlignmentLeft);
  smsButton_->setFrame(CGRectMake(width - 30 - 100, links, 100, 30));
  smsButton_->setContentHorizontalAlignment(UIControlContentHorizontalAlignmentRight);
  issueButton_->setFrame(CGRectMake((width - 120) / 2, links + 44, 120, 30));
  layoutRows();
  // The frames above are computed afresh on each pass, so subtracting the lift here never adds up
  // over repeated layouts.
  if (keyboardLift_ <= 0) return;
  for (const auto& lifted : std::initializer_list<std::shared_ptr<UIView>>{header_, btn_login_, accountButton_, smsButton_, issueButton_}) {
    CGRect frame = lifted->frame();
    frame.origin.y -= keyboardLift_;
    lifted->setFrame(frame);
  }
}

// The rows follow the width of the country code: the code view 30 points in, the phone field 10
// points right of it and 30 points short of the row's end; the password field lines up with it.
void LoginByPhoneViewController::layoutRows() {
  // There is nothing to line up with until viewDidLoad has made the code view.
  if (!codeView_) return;
  const CGFloat width = viewPhone_->bounds().size.width;
  codeView_->setFrame(CGRectMake(30, 0, codeWidth_, kRowHeight));
  const CGFloat left = 30 + codeWidth_ + 10;
  // With a row 320 wide and a code view 56 wide, the field starts at 96 and is 194 wide. The clamp
  // keeps the width from going negative in a very narrow row, for instance before the first real
  // layout.
  txtf_phone_->setFrame(CGRectMake(left, 0, std::max<CGFloat>(0, width - 30 - left), kRowHeight));
  txtf_pwd_->setFrame(CGRectMake(left, 0, std::max<CGFloat>(0, width - 30 - left), kRowHeight));
  phoneLine_->setFrame(CGRectMake(30, kRowHeight - 0.5, std::max<CGFloat>(0, width - 60), 0.5));
  pwdLine_->setFrame(CGRectMake(30, kRowHeight - 0.5, std::max<CGFloat>(0, width - 60), 0.5));
}

// The new width must be stored before layoutRows reads it. The greeting is looked up again because
// a recent user matches by country code as well as by number.
void LoginByPhoneViewController::setViewCountryCode(const std::string& code) {
  countryCode_ = code;
  codeWidth_ = codeView_->updateFrame(code, kRowHeight);
  layoutRows();
  formatPhoneNumberByCode(code, *txtf_phone_);
  setCustomAvatar();
}

// The number must reach the digit limit of its country and the password must have at least six
// characters. Lengths are counted in UTF-16 units, as NSString counts them.
void LoginByPhoneViewController::checkFieldText() {
  const std::string phone = Support::trim(txtf_phone_->text(), true);
  const bool ready = NSStringUtf16::length(phone) >= static_cast<std::size_t>(Utility::getPhoneNumberLimit(countryCode_)) &&
                     NSStringUtf16::length(txtf_pwd_->text()) > 5;
  btn_login_->setEnabled(ready);
}

// Looks for the first recent user of the current environment whose number and country code both
// equal what is entered. Both sides are compared without the country code in the number, which is
// why the code needs its own test. With an empty field or no match, showWelcome gets an empty
// optional.
void LoginByPhoneViewController::setCustomAvatar() {
  const std::string phone = withoutBlanks(txtf_phone_->text());
  std::optional<Value> match;
  if (!phone.empty()) {
    for (const Value& record : Support::recentUsers()) {
      if (!record.is_object() || !Support::isOfCurrentEnvironment(record)) continue;
      const Value stored = record.value("phone", Value());
      if (LoginUtil::getNoneCountryCodePhone(stored) == phone && LoginUtil::getCountryCodeByPhone(stored) == countryCode_) {
        match = record;
        break;
      }
    }
  }
  Support::showWelcome(imgLogo_, *lblName_, match);
}

void LoginByPhoneViewController::btn_login_by_phone(UIButton&) { requestLogin(); }

// Lifts the content just enough to keep the login button above the keyboard. Without a window the
// keyboard's frame cannot be converted to this view's coordinates, so nothing moves.
void LoginByPhoneViewController::keyboardWillShow(const NSNotification& notification) {
  const CGRect keyboard = UIKeyboard::rectFromUserInfo(notification.userInfo(), UIKeyboardFrameEndUserInfoKey);
  auto window = view()->window();
  if (!window) return;
  const CGFloat keyboardTop = view()->convertRectFromView(keyboard, window.get()).origin.y;
  // Adding the current lift gives the button's unlifted position, so a repeated notification
  // yields the same result. With the bottom at 394 and the keyboard's top at 350 the lift is 394 +
  // 10 - 350 = 54; next time the frame ends at 340, and 340 + 54 is 394 again.
  const CGFloat buttonBottom = CGRectGetMaxY(btn_login_->frame()) + keyboardLift_;
  keyboardLift_ = std::max<CGFloat>(0, buttonBottom + kKeyboardGap - keyboardTop);
  view()->setNeedsLayout();
  // Layout runs at once so that the button's frame agrees with keyboardLift_ before the next
  // notification reads both.
  view()->layoutIfNeeded();
}

void LoginByPhoneViewController::keyboardWillHide(const NSNotification&) {
  keyboardLift_ = 0;
  view()->setNeedsLayout();
  view()->layoutIfNeeded();
}

// Return moves from the phone to the password, and there it signs in if the button is enabled.
// With an incomplete entry it just closes the keyboard.
bool LoginByPhoneViewController::textFieldShouldReturn(UITextField& field) {
  if (&field == txtf_phone_.get()) {
    txtf_pwd_->becomeFirstResponder();
  } else if (&field == txtf_pwd_.get()) {
    if (btn_login_->isEnabled()) requestLogin();
    field.resignFirstResponder();
  }
  return true;
}

void LoginByPhoneViewController::btn_login_issue(UIButton&) { openLoginQa(); }

void LoginByPhoneViewController::btn_login_by_account(UIButton&) {
  auto window = view()->window();
  auto account = VTViewController::initFromNibNamed(VTPlatformLoginViewController::kStoryboard);
  // The account screen replaces the window's root inside a new navigation controller instead of
  // being pushed, so back does not lead here. If the window or the screen is missing, the current
  // root stays.
  if (window && account) window->setRootViewController(QNNavController::create(account));
}

void LoginByPhoneViewController::btn_login_by_varifyCode(UIButton&) { openInputPhoneView(true); }

// The target screen is named by a string and its properties by keys, so these must follow any
// renaming in InputPhoneViewController.
void LoginByPhoneViewController::openInputPhoneView(bool isLoginAction) {
  Login::pushScreen(*this, "InputPhoneViewController",
                    {{"phone", txtf_phone_->text()}, {"code", countryCode_}, {"isLoginAction", isLoginAction}});
}

void LoginByPhoneViewController::countryCodeClick() { Login::pushScreen(*this, "SelectCountryController", Value::object()); }

void LoginByPhoneViewController::textChanged(UITextField& field) {
  // Formatting comes first, so that the two checks after it see the final text.
  if (&field == txtf_phone_.get()) formatPhoneNumberByCode(countryCode_, field);
  checkFieldText();
  setCustomAvatar();
}

// Recent users are filtered by environment, so the greeting is chosen again after the switch has
// taken effect.
void LoginByPhoneViewController::segcontrol_valuechanged(UISegmentedControl& control) {
  Support::environmentSwitchChanged(control);
  setCustomAvatar();
}

void LoginByPhoneViewController::endEditing() {
  for (const auto& field : {txtf_phone_, txtf_pwd_}) {
    if (field->isFirstResponder()) field->resignFirstResponder();
  }
}

// A refusal by beginSignIn ends the attempt. The account sent is the country code joined to the
// bare digits, such as "+8613800000000", while the password goes on exactly as typed.
void LoginByPhoneViewController::requestLogin() {
  if (!Support::beginSignIn(*this, {txtf_phone_, txtf_pwd_})) return;
  Login::requestLogin(*this, countryCode_ + withoutBlanks(txtf_phone_->text()), txtf_pwd_->text(),
                      Login::kLoginByPassword, "");
}

bool LoginByPhoneViewController::shouldChangeCharactersInRange(UITextField& field, NSRange,
                                                               const std::string& replacement) {
  // This is the length before the edit. An empty replacement is a deletion and passes the limit,
  // so a full field can still be shortened.
  const std::size_t length = NSStringUtf16::length(field.text());
  if (&field == txtf_pwd_.get()) return replacement.empty() || length < kFieldLimit;
  if (&field != txtf_phone_.get()) return true;
  if (!LoginUtil::isDigits(replacement)) return false;
  // The field still holds its old text and selection at this point, the last chance to keep them;
  // textChanged runs after the edit and by then both have changed.
  setPreviousTextFieldContent(field.text());
  setPreviousSelection(field.selectedRange());
  checkFieldText();
  return replacement.empty() || length < kFieldLimit;
}

// Routes by tag: the new-device alert goes on to the SMS code whichever button was pressed, and
// the first-use tip records that it was answered. An alert with neither tag opens the phone entry
// when button 1 is chosen.
void LoginByPhoneViewController::alertViewClickedButtonAtIndex(UIAlertView& alert, long buttonIndex) {
  if (alert.tag() == Login::kNewDeviceAlertTag) {
    Login::pushScreen(*this, "LoginVerifyCodeViewController",
                      {{"strPhoneNumber", txtf_phone_->text()},
                       {"codeType", 3},
                       {"login_type", Login::kLoginByPassword},
                       {"code", countryCode_}});
    return;
  }
  if (alert.tag() == Login::kFirstUseTipAlertTag) {
    NSUserDefaults::standardUserDefaults().setBool(true, kFirstShowTip);
    return;
  }
  if (buttonIndex == 1) openInputPhoneView(true);
}

// A touch that reaches the screen itself closes the keyboard and is then passed on to the base
// class.
void LoginByPhoneViewController::touchesBegan(const UITouchSet& touches, UIEvent* event) {
  endEditing();
  VTViewController::touchesBegan(touches, event);
}
