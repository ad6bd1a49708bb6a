/*
 * Lets the user enter a password twice and sends it to the server, in one of two modes chosen by
 * type_: 1 sets the first password during sign-in, 2 changes an existing one. Edits in either
 * field feed one method that switches the buttons, and both submit buttons end in modifyDone,
 * which compares the fields before the request goes out. In the first mode a success or a skip
 * posts the notification that ends the sign-in, while going back abandons it; in the second mode
 * success just pops the screen. type_ has to be set before the view loads, because the title and
 * the buttons are chosen there.
 */
#include "app/signin/SetPwdViewController.h"

#include <nlohmann/json.hpp>

#include "app/core/BmrHost.h"
#include "app/core/ScreenRef.h"
#include "app/core/UIColor_HexRGB.h"
#include "app/core/Utility.h"
#include "app/core/VTCustomUI.h"
#include "app/core/VTKeys.h"
#include "app/core/VTNetworkManager.h"
#include "app/core/VTSessionManager.h"
#include "app/settings/SettingsKeys.h"
#include "app/signin/LoginUtil.h"
#include "app/signin/SignInKeys.h"
#include "app/signin/SignInRequest.h"
#include "app/signin/VTViewController_Login.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSStringUtf16.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIKeyboard.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UISwitch.h"
#include "platform/uikit/UITapGestureRecognizer.h"
#include "platform/uikit/UIWindow.h"

namespace {

constexpr const char* kConfirmTitle = "确定";
constexpr const char* kShowPassword = "显示密码";
constexpr const char* kPasswordPlaceholder = "请输入6-20位密码";
constexpr const char* kConfirmPlaceholder = "请再次输入密码";
constexpr CGFloat kFieldHeight = 50;
constexpr CGFloat kBoxTop = 55;

// Gives the shared pointer that button targets and weak delegates are made from.
std::shared_ptr<SetPwdViewController> selfOf(SetPwdViewController& screen) {
  return std::static_pointer_cast<SetPwdViewController>(screen.sharedController());
}

// Ends the sign-in: the shell shows the main interface.
void finishSignIn() { NSNotificationCenter::defaultCenter().postNotificationName(kChengfanLoginSuccess); }

}  // namespace

void SetPwdViewController::viewDidLoad() {
  VTViewController::viewDidLoad();
  auto self = selfOf(*this);
  navigationItem().setLeftBarButtonItem(
      VTCustomUI::whiteArrowItem(VTCustomUI::Action(self, &SetPwdViewController::popViewController)));
  navigationItem().setTitleView(VTCustomUI::titleLabel(type_ == 1 ? kSetTitle : kChangeTitle));
  // Must run before the rest of this method, which positions and styles the views made there.
  buildViews();

  rightButton_ = UIButton::buttonWithType(UIButtonTypeCustom);
  rightButton_->setFrame({{0, 0}, {70, 44}});
  rightButton_->setTitleColor(UIColor_HexRGB::colorFromHexRGB(Value("249bFF")), UIControlStateNormal);
  rightButton_->setTitleColor(UIColor_HexRGB::colorFromHexRGB(Value("dddddd")), UIControlStateDisabled);
  rightButton_->titleLabel()->setFont(UIFont::systemFontOfSize(16));
  rightButton_->setContentHorizontalAlignment(UIControlContentHorizontalAlignmentRight);
  // In mode 2 the bar button submits and the button on the page is hidden. Otherwise the bar
  // button skips and the page button submits.
  if (type_ == 2) {
    rightButton_->setTitle(kDone, UIControlStateNormal);
    // Stays off until textFieldDidChange finds both fields long enough.
    rightButton_->setEnabled(false);
    rightButton_->addTarget(self, &SetPwdViewController::modifyDone, UIControlEventTouchUpInside);
    btnNextStep_->setHidden(true);
  } else {
    rightButton_->setTitle(kSkip, UIControlStateNormal);
    rightButton_->setEnabled(true);
    rightButton_->addTarget(self, &SetPwdViewController::skipButtonAction, UIControlEventTouchUpInside);
    btnNextStep_->setHidden(false);
  }
  navigationItem().setRightBarButtonItem(UIBarButtonItem::createWithCustomView(rightButton_));

  const CGFloat width = UIScreen::mainScreen().bounds().size.width;
  // A content width of 0 rules out sideways scrolling.
  scrContent_->setContentSize({0, 100});
  // The recognizer lives in a view this screen owns, so a strong capture would form a cycle.
  scrContent_->addGestureRecognizer(UITapGestureRecognizer::create([weak = std::weak_ptr<SetPwdViewController>(self)](
                                                                       UIGestureRecognizer&) {
    if (auto screen = weak.lock()) screen->tapGr_scrView();
  }));
  view_bg_->layer().setBorderWidth(1);
  view_bg_->layer().setBorderColor(UIColor_HexRGB::colorFromHexRGB(Value("dddddd")));

  // On a width of 375 the switch runs from 310 to 359, and its label below from 240 to 305,
  // leaving a gap of 5. Their middles share one height: 190 + 15.5 and 195 + 10.5 are both 205.5.
  swh_ = UISwitch::create({{width - 65, 190}, {49, 31}});
  swh_->setOnTintColor(UIColor_HexRGB::colorFromHexRGB(Value("69bafe")));
  swh_->setTintColor(UIColor::whiteColor());
  swh_->addTarget(self, &SetPwdViewController::watchPwd_action, UIControlEventValueChanged);
  scrContent_->addSubview(swh_);
  lblpwd_->setFrame({{width - 135, 195}, {65, 21}});

  // Matches the fields, which makeField creates as secure.
  isPwdSecure_ = true;
  // Both fields report to the same method, because the buttons depend on the two lengths together.
  txtf_pwd_->addTarget(self, &SetPwdViewController::textFieldDidChange, UIControlEventEditingChanged);
  txtf_pwd_confirm_->addTarget(self, &SetPwdViewController::textFieldDidChange, UIControlEventEditingChanged);

  btnNextStep_->setFrame({{15, 240}, {width - 30, 40}});
  btnNextStep_->layer().setCornerRadius(5);
  btnNextStep_->setClipsToBounds(true);
  btnNextStep_->setEnabled(false);
  LoginUtil::setLoginButtonState(*btnNextStep_);

  lblPhone_->setText(Utility::noneNullString(NSUserDefaults::standardUserDefaults().objectForKey(kBindPhone)));
  // The switch shows the opposite of the flag: on means the passwords are readable, so it starts
  // off.
  swh_->setOn(!isPwdSecure_, true);
}

void SetPwdViewController::buildViews() {
  const CGFloat width = UIScreen::mainScreen().bounds().size.width;
  auto self = selfOf(*this);
  // The scroll area is the screen's whole area under the bar, so it can move above the keyboard.
  scrContent_ = UIScrollView::create(view()->bounds());
  scrContent_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
  view()->addSubview(scrContent_);

  lblPhone_ = UILabel::create({{15, 18}, {width - 30, 22}});
  lblPhone_->setFont(UIFont::systemFontOfSize(15));
  lblPhone_->setTextColor(UIColor_HexRGB::colorFromHexRGB(Value("666666")));
  scrContent_->addSubview(lblPhone_);

  // One point wider than the screen on each side, so the border of 1 set in viewDidLoad shows only
  // at the top and bottom. On a width of 375 the box runs from -1 to 376. Its height of 2 * 50 + 1
  // = 101 holds two fields and the line between them.
  view_bg_ = UIView::create({{-1, kBoxTop}, {width + 2, 2 * kFieldHeight + 1}});
  view_bg_->setBackgroundColor(UIColor::whiteColor());
  scrContent_->addSubview(view_bg_);
  // view_bg_ must exist by now, since makeField adds the field to it. The 16 inside the box is 15
  // on the screen, in line with the phone label.
  txtf_pwd_ = makeField(kPasswordPlaceholder, {{16, 0}, {width - 30, kFieldHeight}});
  auto line = UIView::create({{16, kFieldHeight}, {width - 16, 1}});
  line->setBackgroundColor(UIColor_HexRGB::colorFromHexRGB(Value("dddddd")));
  view_bg_->addSubview(line);
  // Starts at 51, just below the line that fills 50 to 51.
  txtf_pwd_confirm_ = makeField(kConfirmPlaceholder, {{16, kFieldHeight + 1}, {width - 30, kFieldHeight}});

  // Has no frame yet; viewDidLoad places it beside the switch.
  lblpwd_ = UILabel::create();
  lblpwd_->setFont(UIFont::systemFontOfSize(14));
  lblpwd_->setTextColor(UIColor_HexRGB::colorFromHexRGB(Value("666666")));
  lblpwd_->setText(kShowPassword);
  scrContent_->addSubview(lblpwd_);

  btnNextStep_ = UIButton::buttonWithType(UIButtonTypeCustom);
  btnNextStep_->setTitle(kConfirmTitle, UIControlStateNormal);
  btnNextStep_->addTarget(self, &SetPwdViewController::confirm_action, UIControlEventTouchUpInside);
  scrContent_->addSubview(btnNextStep_);
}

std::shared_ptr<UITextField> SetPwdViewController::makeField(const std::string& placeholder, const CGRect& frame) {
  auto field = UITextField::create(frame);
  field->setFont(UIFont::systemFontOfSize(16));
  field->setPlaceholder(placeholder);
  field->setSecureTextEntry(true);
  field->setClearButtonMode(UITextFieldViewModeWhileEditing);
  // Makes the length limit in shouldChangeCharactersInRange apply to this field.
  field->setDelegate(std::weak_ptr<UITextFieldDelegate>(selfOf(*this)));
  view_bg_->addSubview(field);
  return field;
}

// Works out the text the edit would give and judges that, not the typed part alone. So pasting
// over a selection in a full field is accepted when the result still fits.
bool SetPwdViewController::shouldChangeCharactersInRange(UITextField& textField, NSRange range,
                                                         const std::string& replacement) {
  // A line break arriving alone, as from the return key, skips the length check.
  if (replacement == "\n") return true;
  // Ranges and lengths count UTF-16 units, not the bytes of the std::string; a Chinese character
  // is one unit but three bytes in UTF-8. For example, "abcdef" with the range at 2 of length 3
  // replaced by "X" gives "abXf".
  const std::string next = NSStringUtf16::stringByReplacingCharactersInRange(textField.text(), range, replacement);
  if (NSStringUtf16::length(next) > kMaxLength) {
    toast(Value(kTooLong));
    // The cut takes the end of the whole result, even when the new characters went into the
    // middle. Returning false below keeps the field from applying the edit again on top of it.
    textField.setText(NSStringUtf16::substringToIndex(next, kMaxLength));
    // A text set here is no editing change: the buttons must follow the cut text themselves.
    textFieldDidChange();
    return false;
  }
  return true;
}

void SetPwdViewController::textFieldDidChange() {
  // Only lengths count here; whether the two texts agree is left to modifyDone, so the buttons can
  // be on while they differ.
  const bool enough = NSStringUtf16::length(txtf_pwd_->text()) >= kMinLength &&
                      NSStringUtf16::length(txtf_pwd_confirm_->text()) >= kMinLength;
  btnNextStep_->setEnabled(enough);
  rightButton_->setEnabled(enough);
  // Skipping the first password is always possible.
  if (type_ == 1) rightButton_->setEnabled(true);
}

void SetPwdViewController::watchPwd_action() {
  // The flag leads, and the switch and both fields are set from it, so the three stay in step. The
  // first use turns the flag from true to false, the switch on and both texts readable.
  isPwdSecure_ = !isPwdSecure_;
  swh_->setOn(!isPwdSecure_, true);
  txtf_pwd_->setSecureTextEntry(isPwdSecure_);
  txtf_pwd_confirm_->setSecureTextEntry(isPwdSecure_);
}

void SetPwdViewController::tapGr_scrView() {
  // Either field may hold the keyboard, so both give it up.
  txtf_pwd_->resignFirstResponder();
  txtf_pwd_confirm_->resignFirstResponder();
}

void SetPwdViewController::confirm_action() { modifyDone(); }

void SetPwdViewController::modifyDone() {
  // A mismatch sends nothing and leaves both texts in place for correction.
  if (txtf_pwd_->text() != txtf_pwd_confirm_->text()) {
    auto alert = UIAlertView::create("", kMismatch, std::weak_ptr<UIAlertViewDelegate>(selfOf(*this)), kAlertButton);
    alert->show();
    return;
  }
  requestSetPwd();
}

void SetPwdViewController::requestSetPwd() {
  if (!VTNetworkManager::sharedInstance().isReachable()) {
    toast(Value(kNoNetworkToast));
    return;
  }
  const Value body = {{"bmr_user_id", Utility::noneNullString(NSUserDefaults::standardUserDefaults().objectForKey(
                                          kUserDefaultsBmrUserId))},
                      {"password", txtf_pwd_->text()}};
  // The callback reaches the screen only through this reference. The mode and the sign-in mark are
  // copied beside it, so it can decide what to do without reading the screen.
  const ScreenRef<SetPwdViewController> screen(selfOf(*this));
  const int type = type_;
  // Taken before sending, to be compared with the mark in force when the answer comes.
  const std::uint64_t signIn = VTViewController_Login::unfinishedSignIn();
  SignInRequest::post(Bmr_Host() + "/api/bmr/set-password", body, [screen, type, signIn](const SignInRequest::Answer& answer) {
    // Tested first, so a request without an answer gets the fixed failure text. An answer that
    // came but is not ok ends without a message here, and one that is ok but not done shows the
    // server's own.
    if (!answer.answered) {
      screen.update([](SetPwdViewController& shown) { shown.toast(Value(kFailed)); });
      return;
    }
    if (!answer.ok()) return;
    if (!answer.done()) {
      screen.update([&](SetPwdViewController& shown) { shown.toast(Value(answer.message())); });
      return;
    }
    // Returns before the sign-in code below, so changing a password never posts the login
    // notification.
    if (type == 2) {
      // The tip lies on the key window: it tells of the change also when the screen has gone.
      if (!answer.message().empty()) VTViewController::showDialogTipSuccess(answer.message());
      screen.update([](SetPwdViewController& shown) {
        if (auto navigation = shown.navigationController()) navigation->popViewControllerAnimated(true);
      });
      return;
    }
    screen.update([&](SetPwdViewController& shown) { shown.toast(Value(answer.message())); });
    // Back from the first password ends the sign-in (its session too): a later answer must not
    // finish it, or another begun since, behind the user's back.
    if (VTSessionManager::sharedInstance().isLogined() && VTViewController_Login::unfinishedSignIn() == signIn) {
      finishSignIn();
    }
  });
}

// Posts the same notification as a saved first password, without reading the fields or sending a
// request.
void SetPwdViewController::skipButtonAction() { finishSignIn(); }

void SetPwdViewController::popViewController() {
  // Leaving the first password ends the sign-in, its session on the server too; leaving a change
  // keeps the user signed in.
  if (type_ == 1) {
    VTSessionManager::sharedInstance().setLogined(false);
    VTViewController_Login::abandonSignIn();
  }
  if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
}

void SetPwdViewController::didMoveToParentViewController(UIViewController* parent) {
  VTViewController::didMoveToParentViewController(parent);
  // A null parent means the screen has left its container. This also covers ways out that bypass
  // popViewController, such as a swipe back or a replaced stack.
  if (!parent && type_ == 1) VTViewController_Login::abandonSignIn();
}

void SetPwdViewController::keyboardWillShow(const NSNotification& notification) {
  const CGRect keyboard = UIKeyboard::rectFromUserInfo(notification.userInfo(), UIKeyboardFrameEndUserInfoKey);
  // The keyboard's frame is in the window; its top in this view bounds what stays visible.
  const CGRect inView = view()->convertRectFromView(keyboard, view()->window().get());
  // Taller than the page's content, whose button ends at 280. With 336 left visible, 400 leaves 64
  // to scroll.
  scrContent_->setContentSize({0, 400});
  const CGRect bounds = view()->bounds();
  UIView::animateWithDuration(0.3, [this, bounds, inView] {
    // The lower bound of 0 prevents a negative height when the keyboard's top lies above this
    // view.
    scrContent_->setFrame({{bounds.origin.x, 0}, {bounds.size.width, std::max<CGFloat>(0, inView.origin.y)}});
  });
}

void SetPwdViewController::keyboardWillHide(const NSNotification&) {
  // Undoes both changes of keyboardWillShow: the short content height and the full frame.
  scrContent_->setContentSize({0, 100});
  const CGRect bounds = view()->bounds();
  UIView::animateWithDuration(0.3, [this, bounds] { scrContent_->setFrame(bounds); });
}
