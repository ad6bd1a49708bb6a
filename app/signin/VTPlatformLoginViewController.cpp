/*
 * Runs the enterprise sign-in form: it builds the views, keeps the login button and the greeting
 * in step with the typed text, and starts the login. Text changes go through textChanged, which
 * refreshes both checkFieldText and setCustomAvatar. The login button and the return key meet in
 * requestLogin, which hands over to VTViewController_Login; the outcome comes back as
 * notifications that take the progress display away and enable the button again. A sign-in from a
 * new device arrives as an alert instead, and answering it opens the code screen.
 */
#include "app/signin/VTPlatformLoginViewController.h"

#include <nlohmann/json.hpp>

#include "app/core/UIColor_HexRGB.h"
#include "app/core/Utility.h"
#include "app/settings/SettingsKeys.h"
#include "app/signin/LoginScreenSupport.h"
#include "app/signin/LoginUtil.h"
#include "app/signin/QNNavController.h"
#include "app/signin/SignInKeys.h"
#include "app/signin/VTViewController_Login.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSStringUtf16.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/uikit/UIApplication.h"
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

// Holds what the three inputs share; loadView adds the masking for the password alone.
std::shared_ptr<UITextField> platformField(const char* placeholder) {
  auto field = UITextField::create();
  field->setPlaceholder(placeholder);
  field->setFont(UIFont::systemFontOfSize(16));
  field->setTextColor(hex("333333"));
  field->setClearButtonMode(UITextFieldViewModeWhileEditing);
  field->clearButton()->setImage(UIImage::imageNamed("tf_icon_delete"), UIControlStateNormal);
  return field;
}


}  // namespace

// Two steps, because observe() needs a shared pointer to the screen and none exists while the
// constructor runs. A screen made with make_shared directly would miss the login outcome and have
// an empty default frame.
std::shared_ptr<VTPlatformLoginViewController> VTPlatformLoginViewController::create() {
  auto screen = std::make_shared<VTPlatformLoginViewController>();
  screen->viewDefaultFrame_ = UIScreen::mainScreen().bounds();
  screen->observe();
  return screen;
}

// Ends the registrations made in observe(), which use this same object as the observer.
VTPlatformLoginViewController::~VTPlatformLoginViewController() {
  NSNotificationCenter::defaultCenter().removeObserver(this);
}

void VTPlatformLoginViewController::observe() {
  auto self = std::static_pointer_cast<VTPlatformLoginViewController>(sharedController());
  NSNotificationCenter& center = NSNotificationCenter::defaultCenter();
  center.addObserver(self, &VTPlatformLoginViewController::keyboardChangeFrameNotification,
                     UIKeyboardWillChangeFrameNotification);
  center.addObserver(self, &VTPlatformLoginViewController::loginSucceeded, kChengfanLoginSuccess);
  center.addObserver(self, &VTPlatformLoginViewController::loginFailed, kChengfanLoginFailed);
  center.addObserver(self, &VTPlatformLoginViewController::willResignActive, UIApplicationWillResignActiveNotification);
}

// Creates the views without placing them; the frames are set in viewDidLayoutSubviews, once the
// width is known.
void VTPlatformLoginViewController::loadView() {
  // What the storyboard would hold.
  auto root = UIView::create(UIScreen::mainScreen().bounds());
  logoImageView_ = Support::makeLogo();
  lblWelcome_ = Support::makeWelcomeLabel(false);
  seg_env_ = Support::makeEnvironmentSwitch();
  txtf_entCode_ = platformField(kEntCodePlaceholder);
  userCodeField_ = platformField(kUserCodePlaceholder);
  passwordField_ = platformField(kPasswordPlaceholder);
  passwordField_->setSecureTextEntry(true);
  loginButton_ = Support::makeLoginButton(kLoginTitle);
  phoneLoginButton_ = Support::makeLink(kPhoneLoginTitle);
  issueButton_ = Support::makeLink(kLoginIssueTitle);
  for (const auto& view : std::initializer_list<std::shared_ptr<UIView>>{
           logoImageView_, lblWelcome_, seg_env_, txtf_entCode_, userCodeField_, passwordField_, loginButton_,
           phoneLoginButton_, issueButton_}) {
    root->addSubview(view);
  }
  // One separator per input row. viewDidLayoutSubviews indexes rowLines_ from 0 to 2, so the count
  // here and the loop there must change together.
  for (int i = 0; i < 3; ++i) {
    auto line = UIView::create();
    line->setBackgroundColor(hex("e5e5e5"));
    root->addSubview(line);
    rowLines_.push_back(line);
  }
  setView(root);
}

void VTPlatformLoginViewController::viewDidLoad() {
  VTViewController::viewDidLoad();
  auto self = std::static_pointer_cast<VTPlatformLoginViewController>(sharedController());
  view()->setBackgroundColor(hex("FFFFFF"));
  for (const auto& field : {txtf_entCode_, userCodeField_, passwordField_}) {
    // The delegate is passed weakly, since the screen owns the fields and a strong pointer back
    // would keep both alive.
    field->setDelegate(std::weak_ptr<UITextFieldDelegate>(self));
    field->addTarget(self, &VTPlatformLoginViewController::textChanged, UIControlEventEditingChanged);
  }
  loginButton_->addTarget(self, &VTPlatformLoginViewController::loginButtonAction, UIControlEventTouchUpInside);
  phoneLoginButton_->addTarget(self, &VTPlatformLoginViewController::LoginByPhone_action, UIControlEventTouchUpInside);
  issueButton_->addTarget(self, &VTPlatformLoginViewController::login_issue_click, UIControlEventTouchUpInside);
  seg_env_->addTarget(self, &VTPlatformLoginViewController::segcontrol_valuechanged, UIControlEventValueChanged);

  // The stored code and account have to be in the fields before setCustomAvatar, which looks up
  // the greeting by their text.
  loadDefaultValue();
  Support::setUpEnvironmentSwitch(*seg_env_);
  setCustomAvatar();
}

void VTPlatformLoginViewController::viewWillAppear(bool animated) {
  VTViewController::viewWillAppear(animated);
  Support::prepareSignInStack(*this);
}

void VTPlatformLoginViewController::viewDidLayoutSubviews() {
  VTViewController::viewDidLayoutSubviews();
  const CGFloat width = view()->bounds().size.width;
  CGFloat y = Support::layoutGreeting(*logoImageView_, *lblWelcome_, *seg_env_, width);
  // Rows are 51 points high with the separator on the last one. If y starts at 200, the fields sit
  // at 200, 251 and 302, the lines at 250, 301 and 352, and y ends at 353. The button then starts
  // at 383 and the two links at 441.
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& field = i == 0 ? txtf_entCode_ : i == 1 ? userCodeField_ : passwordField_;
    field->setFrame(CGRectMake(30, y, width - 60, 51));
    rowLines_[i]->setFrame(CGRectMake(30, y + 50, width - 60, 1));
    y += 51;
  }
  loginButton_->setFrame(CGRectMake(30, y + 30, width - 60, 44));
  phoneLoginButton_->setFrame(CGRectMake(30, y + 30 + 44 + 14, 100, 30));
  issueButton_->setFrame(CGRectMake(width - 30 - 110, y + 30 + 44 + 14, 110, 30));
  issueButton_->setContentHorizontalAlignment(UIControlContentHorizontalAlignmentRight);
  phoneLoginButton_->setContentHorizontalAlignment(UIControlContentHorizontalAlignmentLeft);
  // Kept for the keyboard handler, which works out from it how far the form has to move.
  loginButtonDefaultFrame_ = loginButton_->frame();
}

// Fills in the account and the enterprise code but no password, so the closing check leaves the
// button disabled until one is typed.
void VTPlatformLoginViewController::loadDefaultValue() {
  NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
  userCodeField_->setText(defaults.stringForKey(kErpAccount));
  txtf_entCode_->setText(defaults.stringForKey(kEnterpriseCode));
  checkFieldText();
}

// Code and account must hold more than blanks, while the password counts as typed: one made of
// spaces is enough to enable the button.
void VTPlatformLoginViewController::checkFieldText() {
  const bool ready = !Support::trim(txtf_entCode_->text(), true).empty() &&
                     !Support::trim(userCodeField_->text(), true).empty() && !passwordField_->text().empty();
  loginButton_->setEnabled(ready);
}

// Looks for a recent user with the same enterprise code and account, ignoring case, among the
// records of the current environment. The first match wins. With either field empty the list isn't
// searched, and showWelcome gets no record, as it does when nothing matches.
void VTPlatformLoginViewController::setCustomAvatar() {
  const std::string enterprise = Support::trim(txtf_entCode_->text());
  const std::string account = Support::trim(userCodeField_->text());
  std::optional<Value> match;
  if (!enterprise.empty() && !account.empty()) {
    for (const Value& record : Support::recentUsers()) {
      if (!record.is_object() || !Support::isOfCurrentEnvironment(record)) continue;
      const std::string tenant = Support::trim(Utility::noneNullString(record.value("tenant_code", Value())));
      const std::string user = Support::trim(Utility::noneNullString(record.value("erp_user_code", Value())));
      if (Support::equalsIgnoringCase(tenant, enterprise) && Support::equalsIgnoringCase(user, account)) {
        match = record;
        break;
      }
    }
  }
  Support::showWelcome(logoImageView_, *lblWelcome_, match);
}

void VTPlatformLoginViewController::loginButtonAction(UIButton&) { requestLogin(); }

void VTPlatformLoginViewController::login_issue_click(UIButton&) { openLoginQa(); }

void VTPlatformLoginViewController::LoginByPhone_action(UIButton&) {
  auto window = view()->window();
  auto phone = UIStoryboard::storyboardWithName("LoginByPhoneViewController")->instantiateInitialViewController();
  // Replaces the root of the window instead of pushing, so there is no way back from the phone
  // login to this stack. Nothing happens while the view is in no window.
  if (window && phone) window->setRootViewController(QNNavController::create(phone));
}

void VTPlatformLoginViewController::textChanged(UITextField& field) {
  // shouldChangeCharactersInRange turns down only a single typed space. A pasted "AB 12" gets past
  // it and becomes "AB12" here.
  if (&field == txtf_entCode_.get() && field.text().find(' ') != std::string::npos) {
    std::string text = field.text();
    std::erase(text, ' ');
    field.setText(text);
  }
  checkFieldText();
  setCustomAvatar();
}

void VTPlatformLoginViewController::segcontrol_valuechanged(UISegmentedControl& control) {
  Support::environmentSwitchChanged(control);
  // Recent users belong to an environment, so the same code and account may match another record,
  // or none, after the switch.
  setCustomAvatar();
}

void VTPlatformLoginViewController::endEditing() {
  for (const auto& field : {txtf_entCode_, userCodeField_, passwordField_}) {
    if (field->isFirstResponder()) field->resignFirstResponder();
  }
}

void VTPlatformLoginViewController::requestLogin() {
  // beginSignIn can refuse, and then no request goes out. Otherwise the account and the enterprise
  // code are sent trimmed, the password exactly as typed.
  if (!Support::beginSignIn(*this, {userCodeField_, passwordField_})) return;
  Login::requestLogin(*this, Support::trim(userCodeField_->text()), passwordField_->text(), Login::kLoginByAccount,
                      Support::trim(txtf_entCode_->text()));
}

void VTPlatformLoginViewController::keyboardChangeFrameNotification(const NSNotification& notification) {
  // Only the 480-point screens move the form; on taller ones the view stays where it is.
  if (UIScreen::mainScreen().bounds().size.height > 480) return;
  const CGFloat top = UIKeyboard::rectFromUserInfo(notification.userInfo(), UIKeyboardFrameEndUserInfoKey).origin.y;
  // Leaves 5 points between button and keyboard. With the button ending at 427 and the keyboard
  // starting at 264, the offset is 264 - 427 - 5 = -168, which puts the button's end at 259.
  const CGFloat offset = top - CGRectGetMaxY(loginButtonDefaultFrame_) - 5;
  auto self = std::static_pointer_cast<VTPlatformLoginViewController>(sharedController());
  UIView::animateWithDuration(0.3, [self, top, offset] {
    // Starts from the default frame and not from the current one, so repeated notifications don't
    // add up. A keyboard top equal to the screen height means the keyboard is gone, and the view
    // returns to its default place.
    CGRect frame = self->viewDefaultFrame_;
    if (top != self->viewDefaultFrame_.size.height) frame.origin.y += offset;
    self->view()->setFrame(frame);
  });
}

void VTPlatformLoginViewController::loginSucceeded(const NSNotification&) {
  showHUD(false);
  loginButton_->setEnabled(true);
  NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
  // Only a success resets this counter; loginFailed leaves it as it is.
  defaults.setInteger(0, kFailToLoadCount);
  defaults.synchronize();
}

void VTPlatformLoginViewController::loginFailed(const NSNotification&) {
  showHUD(false);
  loginButton_->setEnabled(true);
}

void VTPlatformLoginViewController::willResignActive(const NSNotification&) {
  // Masks the password again before the app leaves the foreground. The observer is registered in
  // create(), ahead of loadView, so the field may not exist yet.
  if (passwordField_) passwordField_->setSecureTextEntry(true);
}

bool VTPlatformLoginViewController::shouldChangeCharactersInRange(UITextField& field, NSRange,
                                                                  const std::string& replacement) {
  if (&field == txtf_entCode_.get()) return replacement != " ";
  if (&field == passwordField_.get()) {
    // An empty replacement is a deletion and has to pass, or a full field could not be edited.
    // Once the text holds 20 UTF-16 units, nothing but deletions gets through.
    return replacement.empty() || NSStringUtf16::length(field.text()) < kPasswordLimit;
  }
  return true;
}

// Return walks from enterprise code to account to password. On the password it submits if the
// button is enabled, and puts the keyboard away in both cases.
bool VTPlatformLoginViewController::textFieldShouldReturn(UITextField& field) {
  if (&field == txtf_entCode_.get()) {
    userCodeField_->becomeFirstResponder();
  } else if (&field == userCodeField_.get()) {
    passwordField_->becomeFirstResponder();
  } else if (&field == passwordField_.get()) {
    if (loginButton_->isEnabled()) requestLogin();
    field.resignFirstResponder();
  }
  return true;
}

void VTPlatformLoginViewController::textFieldDidBeginEditing(UITextField& field) {
  if (&field != passwordField_.get()) return;
  // Coming back to the password starts it afresh. The check must follow, because the now empty
  // field has to disable the login button.
  field.setText("");
  checkFieldText();
}

void VTPlatformLoginViewController::alertViewClickedButtonAtIndex(UIAlertView& alert, long) {
  // Only the new-device alert leads on, whichever of its buttons was pressed.
  if (alert.tag() != Login::kNewDeviceAlertTag) return;
  // The held-back sign-in names the phone; nothing of it was stored.
  const Value phone = Login::pendingSignIn() ? Login::pendingSignIn()->userInfo.value("phone", Value(""))
                                             : Value(NSUserDefaults::standardUserDefaults().stringForKey(kBindPhone));
  // The number and its country code travel as separate settings, under the keys that the maker in
  // registerScreenMakers reads. The login type tells the code screen that this sign-in began with
  // an account.
  Login::pushScreen(*this, "LoginVerifyCodeViewController",
                    {{"strPhoneNumber", LoginUtil::getSpaceSeperatePhone(Value(LoginUtil::getNoneCountryCodePhone(phone)))},
                     {"codeType", 3},
                     {"login_type", Login::kLoginByAccount},
                     {"code", LoginUtil::getCountryCodeByPhone(phone)}});
}

void VTPlatformLoginViewController::touchesBegan(const UITouchSet& touches, UIEvent* event) {
  // A touch outside the fields puts the keyboard away, and is then passed on to the base class.
  endEditing();
  VTViewController::touchesBegan(touches, event);
}
