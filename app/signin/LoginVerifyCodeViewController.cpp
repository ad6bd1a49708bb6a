/*
 * Takes a four-digit code sent to a phone and submits it for the purpose codeType_ names: signing
 * in, binding the phone or confirming the device. viewDidLoad() builds the views and then requests
 * a code, which starts a countdown that ends by offering a resend. Typing passes through
 * shouldChangeCharactersInRange(), which draws the boxes, and textFieldDidChange(), which submits
 * at the fourth digit through actionGetVarifyCaptcha(). Answers may come after the user has left,
 * so the binding and the device check compare the sign-in number taken before sending with the
 * current one.
 */
#include "app/signin/LoginVerifyCodeViewController.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>

#include "app/core/BmrHost.h"
#include "app/core/DeviceKey.h"
#include "app/core/ScreenRef.h"
#include "app/core/UIColor_HexRGB.h"
#include "app/core/UIDevice_Vantrel.h"
#include "app/core/Utility.h"
#include "app/core/UtilityKeys.h"
#include "app/core/VTCustomUI.h"
#include "app/core/VTKeys.h"
#include "app/core/VTNetworkManager.h"
#include "app/core/VTSessionManager.h"
#include "app/settings/SettingsKeys.h"
#include "app/shell/AppDelegate.h"
#include "app/signin/BindPhoneViewController.h"
#include "app/signin/LoginUtil.h"
#include "app/signin/SignInKeys.h"
#include "app/signin/SignInRequest.h"
#include "app/signin/VTViewController_Login.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSDateFormatter.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSStringUtf16.h"
#include "platform/foundation/NSTimer.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/NSAttributedString.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIScreen.h"

namespace {

constexpr const char* kTitle = "输入验证码";
constexpr const char* kSubmitTitle = "确定";
constexpr const char* kNoCodeText = "没有收到验证码？";
constexpr CGFloat kSideInset = 50;  // the boxes span the screen width less 100
constexpr CGFloat kPhoneTop = 24;
constexpr CGFloat kBorderTop = 64;
constexpr CGFloat kBorderHeight = 56;
constexpr CGFloat kButtonTop = 150;
constexpr CGFloat kTipTop = 210;

UIColor verifyCodeRgb(int red, int green, int blue) { return UIColor::colorWithRed(red / 255.0, green / 255.0, blue / 255.0, 1); }

// The same text is stored as "date" and compared later, so a changed pattern would make the stored
// record count as another day and restart the daily count.
std::string todayText() { return NSDateFormatter("yyyy-MM-dd").stringFromDate(NSDate::date()); }

// The count is stored as text. A missing, non-numeric or overflowing value counts as 0, because
// std::stoll reports the last two by throwing. The record must be an object; callers make sure
// through sameDay.
long long timesOf(const Value& record) {
  const std::string text = Utility::noneNullString(record.value("times", Value()));
  try {
    return text.empty() ? 0 : std::stoll(text);
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace

LoginVerifyCodeViewController::~LoginVerifyCodeViewController() { releaseTimer(); }

// The typed handle that targets, delegates and callbacks are registered with. The cast is
// unchecked, so sharedController() has to answer this very object.
std::shared_ptr<LoginVerifyCodeViewController> LoginVerifyCodeViewController::self() {
  return std::static_pointer_cast<LoginVerifyCodeViewController>(sharedController());
}

// The form sent to the server: with code_ "+86" and "138 0013 8000" the result is
// "+8613800138000". The blanks exist only for display.
std::string LoginVerifyCodeViewController::phoneValue() const {
  std::string digits = strPhoneNumber_;
  digits.erase(std::remove(digits.begin(), digits.end(), ' '), digits.end());
  return code_ + digits;
}

// The order matters: buildViews() creates the views the later steps style and lay out, and the
// code is requested last because starting the countdown writes to the tip label. Opening the
// screen therefore already uses one of the day's codes if the server accepts the request.
void LoginVerifyCodeViewController::viewDidLoad() {
  VTViewController::viewDidLoad();
  view()->setBackgroundColor(UIColor::whiteColor());
  if (auto navigation = navigationController()) {
    navigation->setNavigationBarHidden(false, true);
    VTCustomUI::customStyleForNavigationBar(navigation->navigationBar());
  }
  navigationItem().setTitleView(VTCustomUI::titleLabel(kTitle));
  buildViews();

  view_border_->layer().setCornerRadius(5);
  view_border_->setClipsToBounds(true);
  view_border_->layer().setBorderWidth(1);
  view_border_->layer().setBorderColor(verifyCodeRgb(221, 221, 221));
  txtf_code_->addTarget(self(), &LoginVerifyCodeViewController::textFieldDidChange, UIControlEventEditingChanged);
  LoginUtil::setNextButtonState(*btn_next_);
  configNextButtonStatus(false);

  seconds_ = kCountdownSeconds;
  showResendArea(false);

  if (!strPhoneNumber_.empty()) {
    // "验证码已发送到手机:" in grey, then the code and the number in blue.
    NSMutableAttributedString text("验证码已发送到手机: " + code_ + " " + strPhoneNumber_);
    NSAttributeDictionary grey;
    grey.foregroundColor = UIColor_HexRGB::colorFromHexRGB(Value("888888"));
    // The grey part is the first 10 characters, colon included; index 10 is the blank and blue
    // starts at 11. With "+86" and "138 0013 8000" the text has 28 characters, so 17 are blue.
    // Rewording the sentence means adjusting these numbers.
    text.addAttributes(grey, NSMakeRange(0, 10));
    NSAttributeDictionary blue;
    blue.foregroundColor = verifyCodeRgb(0, 140, 238);
    text.addAttributes(blue, NSMakeRange(11, text.length() - 11));
    lblPhone_->setAttributedText(text);
  }
  layoutBoxes();
  requestGetVarifyCode();
}

void LoginVerifyCodeViewController::viewWillAppear(bool animated) {
  VTViewController::viewWillAppear(animated);
  // Runs at each appearance, so the keyboard also returns when the user comes back to this screen.
  txtf_code_->becomeFirstResponder();
}

void LoginVerifyCodeViewController::buildViews() {
  const CGFloat width = UIScreen::mainScreen().bounds().size.width;
  lblPhone_ = UILabel::create({{20, kPhoneTop}, {width - 40, 20}});
  lblPhone_->setFont(UIFont::systemFontOfSize(14));
  lblPhone_->setTextAlignment(NSTextAlignmentCenter);
  lblPhone_->setAdjustsFontSizeToFitWidth(true);
  view()->addSubview(lblPhone_);

  view_border_ = UIView::create({{kSideInset, kBorderTop}, {width - 2 * kSideInset, kBorderHeight}});
  view()->addSubview(view_border_);
  // Boxes and lines are created without frames here; layoutBoxes() places them afterwards.
  for (auto& box : lbl_code_) {
    box = UILabel::create();
    box->setFont(UIFont::boldSystemFontOfSize(26));
    box->setTextAlignment(NSTextAlignmentCenter);
    box->setTextColor(UIColor_HexRGB::colorFromHexRGB(Value("333333")));
    view_border_->addSubview(box);
  }
  for (auto& line : sepLine_) {
    line = UIView::create();
    line->setBackgroundColor(verifyCodeRgb(221, 221, 221));
    view_border_->addSubview(line);
  }
  // The one field that takes the typing lies over the boxes without showing itself, so a tap on
  // the boxes brings the keyboard.
  txtf_code_ = UITextField::create(view_border_->frame());
  txtf_code_->setTextColor(UIColor::clearColor());
  // The tint colours the caret, which would otherwise blink over the boxes.
  txtf_code_->setTintColor(UIColor::clearColor());
  txtf_code_->setKeyboardType(UIKeyboardTypeNumberPad);
  txtf_code_->setDelegate(std::weak_ptr<UITextFieldDelegate>(self()));
  // Must be added after view_border_: the later sibling lies on top and receives the taps.
  view()->addSubview(txtf_code_);

  btn_next_ = UIButton::buttonWithType(UIButtonTypeCustom);
  btn_next_->setFrame({{20, kButtonTop}, {width - 40, 44}});
  btn_next_->setTitle(kSubmitTitle, UIControlStateNormal);
  btn_next_->layer().setCornerRadius(5);
  btn_next_->setClipsToBounds(true);
  btn_next_->addTarget(self(), &LoginVerifyCodeViewController::btn_Login_action, UIControlEventTouchUpInside);
  view()->addSubview(btn_next_);

  lbl_countdown_tip_ = UILabel::create({{20, kTipTop}, {width - 40, 20}});
  lbl_countdown_tip_->setFont(UIFont::systemFontOfSize(14));
  lbl_countdown_tip_->setTextColor(UIColor_HexRGB::colorFromHexRGB(Value("999999")));
  lbl_countdown_tip_->setTextAlignment(NSTextAlignmentCenter);
  view()->addSubview(lbl_countdown_tip_);

  // Centred on the same line as the countdown tip (200 to 240 against 210 to 230), because
  // showResendArea() shows one in place of the other.
  view_codeError_ = UIView::create({{20, kTipTop - 10}, {width - 40, 40}});
  auto noCode = UILabel::create({{0, 0}, {(width - 40) / 2, 40}});
  noCode->setFont(UIFont::systemFontOfSize(14));
  noCode->setTextColor(UIColor_HexRGB::colorFromHexRGB(Value("999999")));
  noCode->setTextAlignment(NSTextAlignmentRight);
  noCode->setText(kNoCodeText);
  view_codeError_->addSubview(noCode);
  auto resend = UIButton::buttonWithType(UIButtonTypeCustom);
  resend->setFrame({{(width - 40) / 2, 0}, {(width - 40) / 2, 40}});
  resend->setTitle(kResendTitle, UIControlStateNormal);
  resend->setTitleColor(verifyCodeRgb(0, 140, 238), UIControlStateNormal);
  resend->titleLabel()->setFont(UIFont::systemFontOfSize(14));
  resend->setContentHorizontalAlignment(UIControlContentHorizontalAlignmentLeft);
  resend->addTarget(self(), &LoginVerifyCodeViewController::btn_getVarifyCode_action, UIControlEventTouchUpInside);
  view_codeError_->addSubview(resend);
  view()->addSubview(view_codeError_);
}

void LoginVerifyCodeViewController::layoutBoxes() {
  // The 100 has to stay twice kSideInset, or the boxes no longer fill the border view. On a width
  // of 320 each box is 55 wide, at 0, 55, 110 and 165, with lines at 55, 110 and 165.
  const CGFloat box = (UIScreen::mainScreen().bounds().size.width - 100) / 4;
  const CGFloat height = view_border_->bounds().size.height;
  for (int i = 0; i < kCodeLength; ++i) {
    lbl_code_[i]->setFrame({{i * box, 0}, {box, height}});
  }
  for (int i = 0; i < 3; ++i) sepLine_[i]->setFrame({{(i + 1) * box, 4}, {1, height - 8}});
}

// Places past the end of the text are emptied, so after a deletion "123" to "12" the third box
// goes blank.
void LoginVerifyCodeViewController::showBoxes(const std::string& text) {
  // Every box shows the field's character at its place, so a pasted code fills all four.
  for (int i = 0; i < kCodeLength; ++i) {
    lbl_code_[i]->setText(static_cast<std::size_t>(i) < NSStringUtf16::length(text)
                              ? NSStringUtf16::substringWithRange(text, NSMakeRange(static_cast<std::size_t>(i), 1))
                              : "");
  }
}

// The dimming is what marks the button as disabled, since setNextButtonState() gives it the same
// blue in the normal and the disabled state.
void LoginVerifyCodeViewController::configNextButtonStatus(bool enabled) {
  btn_next_->setEnabled(enabled);
  btn_next_->setAlpha(enabled ? 1.0 : 0.2);
}

// Runs before the field changes, so the boxes are drawn from the text that is about to result, not
// from the field's own. Input that Utility::isNumber() rejects leaves field and boxes as they are.
bool LoginVerifyCodeViewController::shouldChangeCharactersInRange(UITextField& textField, NSRange range,
                                                                  const std::string& replacement) {
  if (replacement == "\n") return true;
  if (!Utility::isNumber(replacement)) return false;
  const std::string next = NSStringUtf16::stringByReplacingCharactersInRange(textField.text(), range, replacement);
  if (NSStringUtf16::length(next) <= static_cast<std::size_t>(kCodeLength)) {
    showBoxes(next);
    return true;
  }
  // A paste of more than four digits keeps the first four, shown and handled as typed.
  textField.setText(NSStringUtf16::substringToIndex(next, kCodeLength));
  showBoxes(textField.text());
  // Setting the text in code sends no editing-changed event, so the handler is called by hand.
  // With "12" in the field, pasting "3456" at the end gives "123456"; the field is set to "1234"
  // and the code is submitted.
  textFieldDidChange();
  // The field already holds the shortened text; answering true would make UIKit insert the paste
  // as well.
  return false;
}

// The fourth digit submits without a tap on the button. The button is enabled first, so the same
// code can be sent again after a failure.
void LoginVerifyCodeViewController::textFieldDidChange() {
  if (NSStringUtf16::length(txtf_code_->text()) == static_cast<std::size_t>(kCodeLength)) {
    txtf_code_->resignFirstResponder();
    configNextButtonStatus(true);
    actionGetVarifyCaptcha();
    return;
  }
  configNextButtonStatus(false);
}

// Does not check the length itself; it relies on the button being disabled until four digits are
// in.
void LoginVerifyCodeViewController::btn_Login_action() {
  txtf_code_->resignFirstResponder();
  actionGetVarifyCaptcha();
}

void LoginVerifyCodeViewController::popViewController() {
  if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
}

// Only the device check gives up the sign-in here, and it does so before the base class leaves the
// screen.
void LoginVerifyCodeViewController::backVC() {
  if (codeType_ == 3) VTViewController_Login::abandonSignIn();
  VTViewController::backVC();
}

// True for the device check and for a binding that belongs to a sign-in, not for a binding opened
// from elsewhere.
bool LoginVerifyCodeViewController::isForcedStep() const {
  return codeType_ == 3 || loginStatus_ == VTViewController_Login::kLoginStatusBinding;
}

void LoginVerifyCodeViewController::didMoveToParentViewController(UIViewController* parent) {
  VTViewController::didMoveToParentViewController(parent);
  // A null parent means the screen has been removed, which also covers ways out that bypass
  // backVC(), such as the swipe back. After backVC() the same call can therefore run a second
  // time.
  if (!parent && codeType_ == 3) VTViewController_Login::abandonSignIn();
}

// Sends the entered code; it does not fetch one. Type 1 signs in, 2 binds the phone and 3 confirms
// the device, while any other value sends nothing.
void LoginVerifyCodeViewController::actionGetVarifyCaptcha() {
  switch (codeType_) {
    case 1:
      requestLoginByVarifyCode();
      break;
    case 2:
      requestBindPhone();
      break;
    case 3:
      requestVarifyCaptcha();
      break;
    default:
      break;
  }
}

void LoginVerifyCodeViewController::showResendArea(bool shown) {
  view_codeError_->setHidden(!shown);
  lbl_countdown_tip_->setHidden(shown);
}

// Requests a code in fixed steps: network check, daily limit, countdown, request. The first two
// return before the timer starts, so a refused attempt neither counts down nor changes the stored
// record.
void LoginVerifyCodeViewController::requestGetVarifyCode() {
  if (!VTNetworkManager::sharedInstance().isReachable()) {
    toast(Value(kCodeOfflineToast));
    return;
  }
  NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
  const Value record = defaults.dictionaryForKey(kDailyRecordKey);
  const std::string today = todayText();
  // A record of another day, or none at all, lifts the limit, and the count starts again at 1 with
  // the next accepted code.
  const bool sameDay = record.is_object() && Utility::noneNullString(record.value("date", Value())) == today;
  // Tests the count this request would reach. Were the limit 5, a stored 4 gives 5 and is sent,
  // while a stored 5 gives 6 and is refused.
  if (sameDay && timesOf(record) + 1 > kMaxCodesPerDay) {
    toast(Value(kDailyLimitToast));
    return;
  }
  const Value body =
      SignInRequest::makeBody({{"phone", Value(phoneValue())},
                               {"device_id", SignInRequest::storedValue(kCacheDeviceId)},
                               {DeviceKey::kField, storedDeviceKey()}});

  // Started before the answer is known, so the resend button stays hidden while the request runs,
  // and the countdown goes on even if the server refuses.
  timer_ = NSTimer::scheduledTimer(1.0, self(), &LoginVerifyCodeViewController::timerFireMethod, Value(), true);
  // The first tick is made by hand; the tip would otherwise stay without its number for a second.
  if (auto timer = timer_.lock()) timerFireMethod(*timer);

  // A sign-in operation asks the public host, other uses ask Bmr_Host().
  const std::string host = isLoginOperation_ ? bmr_public_host() : Bmr_Host();
  std::weak_ptr<LoginVerifyCodeViewController> weak = self();
  SignInRequest::post(host + "/api/bmr/get-captcha", body,
                      [weak, sameDay, record, today](const SignInRequest::Answer& answer) {
                        if (!answer.ok()) return;
                        if (answer.done()) {
                          // Only codes the server accepted count, against the record read before sending.
                          const long long times = sameDay ? timesOf(record) + 1 : 1;
                          // Written with the day read before sending, so an answer arriving after
                          // midnight still counts for the day of the request. This needs no
                          // screen; only the refusal message below does.
                          NSUserDefaults::standardUserDefaults().setObject(
                              Value{{"times", std::to_string(times)}, {"date", today}}, kDailyRecordKey);
                          return;
                        }
                        if (auto screen = weak.lock()) screen->toast(Value(answer.message()));
                      });
}

// Called once a second. Starting from 3 it shows 2 at once and 1 a second later, and on the next
// tick offers the resend, so the number 0 never appears.
void LoginVerifyCodeViewController::timerFireMethod(NSTimer&) {
  if (seconds_ == 1) {
    showResendArea(true);
    releaseTimer();
    // Set back for the next countdown, which starts from this field and does not set it itself.
    seconds_ = kCountdownSeconds;
    return;
  }
  showResendArea(false);
  --seconds_;
  char text[64];
  std::snprintf(text, sizeof text, "重新获取验证码(%d')", seconds_);
  lbl_countdown_tip_->setText(text);
}

// Does nothing when no timer is left, so it can be called at any time. The screen refers to the
// timer only weakly, hence the lock.
void LoginVerifyCodeViewController::releaseTimer() {
  if (auto timer = timer_.lock(); timer && timer->isValid()) timer->invalidate();
  timer_.reset();
}

void LoginVerifyCodeViewController::btn_getVarifyCode_action() {
  // A second request during the countdown would schedule another timer and overwrite the reference
  // to the first, which could then no longer be stopped from here.
  if (isCountingDown()) return;
  requestGetVarifyCode();
}

void LoginVerifyCodeViewController::requestLoginByVarifyCode() {
  if (!VTNetworkManager::sharedInstance().isReachable()) {
    toast(Value(kNoNetworkToast));
    return;
  }
  // No handler here takes the indicator down: the screen is handed to
  // VTViewController_Login::requestLogin(), which carries on from this point.
  showHUD(true);
  // A sign-in operation sends no tenant; otherwise the stored enterprise code goes along, as ""
  // when it is missing.
  const std::string tenantCode =
      isLoginOperation_ ? "" : Utility::noneNullString(NSUserDefaults::standardUserDefaults().objectForKey(kEnterpriseCode));
  VTViewController_Login::requestLogin(*this, phoneValue(), txtf_code_->text(), VTViewController_Login::kLoginBySmsCode,
                                       tenantCode);
}

// Binds the phone, either as the last step of a sign-in or from within the app; loginStatus_
// decides which and so what follows success. An answer that is not ok() only stops the loading
// display.
void LoginVerifyCodeViewController::requestBindPhone() {
  if (!VTNetworkManager::sharedInstance().isReachable()) {
    toast(Value(kNoNetworkToast));
    return;
  }
  const std::string phone = phoneValue();
  // The typed code travels in the field "password".
  const Value body = SignInRequest::makeBody({{"bmr_user_id", SignInRequest::storedValue(kUserDefaultsBmrUserId)},
                                              {"phone", Value(phone)},
                                              {"password", Value(txtf_code_->text())}});
  startLoading();
  std::weak_ptr<LoginVerifyCodeViewController> weak = self();
  // Taken before sending, so that the handler can tell whether this sign-in is still the current
  // one.
  const std::uint64_t signIn = VTViewController_Login::unfinishedSignIn();
  // The server binds whether or not the user is still on this screen: what is stored follows it
  // either way, and only the screen's own steps need the screen.
  SignInRequest::post(Bmr_Host() + "/api/bmr/bind-phone", body,
                      [weak, phone, code = code_, loginStatus = loginStatus_, signIn](const SignInRequest::Answer& answer) {
    // Locked once for the whole handler: the screen is either there until its end or treated as
    // gone throughout.
    auto screen = weak.lock();
    if (screen) screen->stopLoading();
    if (!answer.ok()) return;
    // A sign-in left since (its session ended with it) is not finished by a late binding.
    // The server replaced the device's key with this one whether or not the sign-in is still wanted.
    if (answer.done()) DeviceKey::keepFrom(answer.envelope.value("data", Value()));
    const bool finishesSignIn = loginStatus == VTViewController_Login::kLoginStatusBinding;
    if (answer.done() && finishesSignIn && VTViewController_Login::unfinishedSignIn() != signIn) return;
    if (answer.done()) {
      NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
      defaults.setBool(true, kUserDefaultsAccountProtectStatus);
      defaults.setString(phone, kBindPhone);
      defaults.setString(code, kCountryCode);
      // The phone goes into the session's user info and into its cached copy; updating one alone
      // would let the two disagree.
      Value userInfo = VTSessionManager::sharedInstance().loginUserInfo();
      userInfo["phone"] = phone;
      VTSessionManager::sharedInstance().setLoginUserInfo(userInfo);
      Utility::updateUserInfoCache(userInfo);
      NSNotificationCenter& center = NSNotificationCenter::defaultCenter();
      // Within a sign-in, success is only announced. The early return skips the navigation and the
      // notifications meant for a binding made from inside the app.
      if (loginStatus == VTViewController_Login::kLoginStatusBinding) {
        center.postNotificationName(kChengfanLoginSuccess);
        return;
      }
      const Value stored = defaults.objectForKey(kUserInfo);
      const bool forced = stored.is_object() && Utility::boolWithObject(stored.value("forced_protected", Value()), false);
      std::shared_ptr<UIViewController> entrance;
      if (auto delegate = AppDelegate::shared()) entrance = delegate->vc_entrance_forced_protected();
      // Without the screen there is nothing to pop, but the notifications below still go out.
      if (auto navigation = screen ? screen->navigationController() : nullptr) {
        const auto screens = navigation->viewControllers();
        // Back to where the required binding was opened from: below every binding screen.
        const auto binding = std::find_if(screens.begin(), screens.end(), [](const auto& shown) {
          return std::dynamic_pointer_cast<BindPhoneViewController>(shown) != nullptr;
        });
        std::shared_ptr<UIViewController> back;
        // The entrance counts only if it lies below the first binding screen. For a stack of root,
        // settings, binding and this screen with settings as entrance, the search finds settings
        // and pops to it.
        if (forced && entrance && std::find(screens.begin(), binding, entrance) != binding) {
          back = entrance;
        } else if (forced && binding != screens.end() && binding != screens.begin()) {
          // With no usable entrance, a forced binding returns to the screen directly beneath the
          // first binding screen. The test against begin() keeps the step back inside the stack.
          back = *(binding - 1);
        } else if (screens.size() > 1) {
          // Otherwise the target is the screen just above the root, which exists only when the
          // stack holds at least two.
          back = screens[1];
        }
        if (back) navigation->popToViewController(back, true);
      }
      center.postNotificationName(kBindPhoneSuccess);
      center.postNotificationName(kNotificationDotInSetting);
      return;
    }
    // When this answers true nothing more is shown for the answer; the remaining cases concern
    // only a visible screen.
    if (SignInRequest::endsSignIn(answer, signIn)) return;
    if (!screen) return;
    // Two kinds of refusal: one with succeeded() set opens an alert, whose dismissal empties the
    // code, while the rest show a toast and leave the code in the boxes.
    if (answer.succeeded()) {
      if (!answer.message().empty()) screen->alertWithMessage(answer.message());
      return;
    }
    screen->toast(Value(answer.message()));
  });
}

// Confirms a new device for the sign-in in progress. Success finishes that sign-in and announces
// it, but only if it is still the one this request was sent for.
void LoginVerifyCodeViewController::requestVarifyCaptcha() {
  if (!VTNetworkManager::sharedInstance().isReachable()) {
    toast(Value(kCodeOfflineToast));
    return;
  }
  const Value body = SignInRequest::makeBody({{"phone", Value(phoneValue())},
                                              {"captcha", Value(txtf_code_->text())},
                                              {"bmr_user_id", verifiedUserId()},
                                              {"action", Value(1)},
                                              {"device_id", SignInRequest::storedValue(kCacheDeviceId)},
                                              {"os_version", Value(UIDevice_Vantrel::systemVersion())},
                                              {"device_name", Value(UIDevice_Vantrel::deviceName())}});
  startLoading();
  const ScreenRef<LoginVerifyCodeViewController> screen(self());
  // User and sign-in number are both remembered, because either may change before the answer: the
  // number also tells apart two sign-ins of the same user.
  const std::optional<Value> verified = verifiedUserId();
  const std::uint64_t signIn = VTViewController_Login::unfinishedSignIn();
  SignInRequest::post(Bmr_Host() + "/api/bmr/verify-captcha", body,
                      [screen, verified, signIn](const SignInRequest::Answer& answer) {
    screen.update([](LoginVerifyCodeViewController& shown) { shown.stopLoading(); });
    // A request without an answer shows its error text so the user can try again. An answer that
    // came but is not ok() ends quietly on the next check.
    if (!answer.answered) {
      screen.update([&](LoginVerifyCodeViewController& shown) { shown.toast(Value(answer.errorText)); });
      return;
    }
    if (!answer.ok()) return;
    if (answer.done()) {
      const Value data = answer.envelope.value("data", Value());
      // The server replaced the device's key with this one whether or not the sign-in is still wanted.
      DeviceKey::keepFrom(data);
      // The device is confirmed: the sign-in ends unless the user left it meanwhile (which ended
      // its session) or another has begun since.
      if (verifiedUserId() != verified || VTViewController_Login::unfinishedSignIn() != signIn) return;
      // A sign-in held back for this check is stored now, as any sign-in is, with what the server
      // gives only once the device is confirmed.
      const Value confirmed = data.is_object() ? data.value("user_info", Value()) : Value();
      // If there was no held-back sign-in to complete, the session is only marked as signed in.
      if (!VTViewController_Login::completePendingSignIn(confirmed)) VTSessionManager::sharedInstance().setLogined(true);
      // Queued on the main queue instead of posted from inside the handler, so observers run in a
      // turn of their own.
      DispatchQueue::main().async([] { NSNotificationCenter::defaultCenter().postNotificationName(kChengfanLoginSuccess); });
      return;
    }
    if (SignInRequest::endsSignIn(answer, signIn)) return;
    // A wrong or expired code is a refusal with a message: shown as the binding shows it, and
    // dismissing it clears the code for another try.
    screen.update([&](LoginVerifyCodeViewController& shown) {
      if (!answer.succeeded()) {
        shown.toast(Value(answer.message()));
      } else if (!answer.message().empty()) {
        shown.alertWithMessage(answer.message());
      }
    });
  });
}

std::optional<Value> LoginVerifyCodeViewController::storedDeviceKey() {
  const auto key = DeviceKey::stored();
  return key ? std::optional<Value>(Value(*key)) : std::nullopt;
}

// Names the user for the request and, after the answer, serves as the comparison value. Once the
// held-back sign-in is gone it falls back to the stored id, so a different id there makes the late
// answer count as outdated.
std::optional<Value> LoginVerifyCodeViewController::verifiedUserId() {
  // A sign-in held back by the new-device check names the user; nothing of it is stored yet.
  if (const auto& pending = VTViewController_Login::pendingSignIn()) {
    const std::string id = Utility::noneNullString(pending->userInfo.value("bmr_user_id", Value()));
    if (!id.empty()) return Value(id);
  }
  return SignInRequest::storedValue(kUserDefaultsBmrUserId);
}

// The screen is the alert's delegate, so dismissing the alert leads to clearCode() whichever
// button was used.
void LoginVerifyCodeViewController::alertWithMessage(const std::string& message) {
  auto alert = UIAlertView::create("", message, std::weak_ptr<UIAlertViewDelegate>(self()), kAlertButton);
  alert->show();
}

void LoginVerifyCodeViewController::alertViewClickedButtonAtIndex(UIAlertView&, long) { clearCode(); }

// Emptying the field in code sends no editing event, so the boxes and the button have to be reset
// here as well. Left out, the old digits would stay visible and the button enabled over an empty
// field.
void LoginVerifyCodeViewController::clearCode() {
  txtf_code_->becomeFirstResponder();
  txtf_code_->setText("");
  showBoxes("");
  configNextButtonStatus(false);
}
