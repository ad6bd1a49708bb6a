/*
 * Runs the screen on which a user creates, changes or switches off the gesture code. The pad
 * reports each finished stroke to gestureCodeViewDidFinishStroke, which hands it to the handler
 * for the mode. Create and change gather strokes until two agree, while verify needs one match
 * with the stored code. Each then calls request_set_gesture, which stores the code locally, tells
 * the server, and puts the old code back if the server does not accept. The screen leaves through
 * popDelayed, or through a sign-out when the tries run out.
 */
#include "app/settings/VTGestureCodeViewController.h"

#include <nlohmann/json.hpp>

#include <cmath>

#include "app/core/BmrHost.h"
#include "app/core/ConsoleLog.h"
#include "app/core/HTTPRequestOperation.h"
#include "app/core/UIColor_HexRGB.h"
#include "app/core/Utility.h"
#include "app/core/VTCustomUI.h"
#include "app/core/VTKeys.h"
#include "app/core/VTNetworkManager.h"
#include "app/core/VTSessionManager.h"
#include "app/core/ValueFields.h"
#include "app/settings/SettingsKeys.h"
#include "app/settings/VTGestureCode.h"
#include "app/settings/VTGestureCodeView.h"
#include "app/settings/VTGestureTipView.h"
#include "app/settings/VTGestureUnlockViewController.h"
#include "app/shell/AppDelegate.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIApplicationDelegate.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIWindow.h"

namespace {

// Indexed by the gesture mode, so the order must follow the mode values.
constexpr const char* kTitles[] = {"手势密码", "更改密码", "输入密码"};
constexpr const char* kEnterPattern = "请输入手势密码";
constexpr const char* kEnterOldPattern = "请输入旧手势密码";
constexpr const char* kEnterAgain = "请再次设置手势密码";
constexpr const char* kEnterNewPattern = "请输入新的手势密码";
constexpr const char* kConfirmNewPattern = "请再次输入手势密码";
// The text names the minimum of 3 itself; change it together with kMinimumLength.
constexpr const char* kTooShort = "密码太短，最少3位，请重新输入";
constexpr const char* kMismatch = "密码不匹配，请重新设置";
constexpr const char* kTriesLeftFormat = "密码不正确，%d次重试后需重新登录";
constexpr const char* kLimitTitle = "超过错误次数限制，需重新登录岚拓澄帆";
constexpr const char* kSignInAgain = "重新登录";
constexpr const char* kSignOutSheetTitle = "退出后，你将不再收到来自岚拓澄帆的消息";
constexpr const char* kSignOut = "退出登录";
constexpr const char* kCancel = "取消";
constexpr const char* kSetSuccess = "设置成功";
constexpr const char* kNotStored = "手势密码保存失败，请重试";
constexpr const char* kStrokeColor = "a5dcff";
constexpr std::size_t kMinimumLength = 3;
// Matches the time the pad itself keeps a warning, so the preview and the pad clear together after
// a mismatch.
constexpr double kPadResetSeconds = 0.4;
constexpr double kBannerSeconds = 2.0;
constexpr double kLeaveAfterSuccessSeconds = 2.0;

using ValueFields::isOne;

std::shared_ptr<UILabel> whiteLabel(const CGRect& frame, CGFloat fontSize) {
  auto label = UILabel::create(frame);
  label->setFont(UIFont::systemFontOfSize(fontSize));
  label->setTextColor(UIColor::whiteColor());
  label->setTextAlignment(NSTextAlignmentCenter);
  label->setBackgroundColor(UIColor::clearColor());
  return label;
}

}  // namespace

std::shared_ptr<VTGestureCodeViewController> VTGestureCodeViewController::initWithGestureMode(
    long gestureMode) {
  auto screen = std::make_shared<VTGestureCodeViewController>();
  screen->gestureMode_ = gestureMode;
  // A mode outside the known range gets the create title, in line with
  // gestureCodeViewDidFinishStroke, which sends unknown modes to createMode.
  const long titleIndex = gestureMode >= kCreate && gestureMode <= kVerify ? gestureMode : kCreate;
  screen->navigationItem().setTitleView(VTCustomUI::titleLabel(kTitles[titleIndex]));
  // The prompt and the banner are laid out from the bar's bottom edge, whatever the bar's look.
  screen->setEdgesForExtendedLayout(UIRectEdgeNone);
  return screen;
}

void VTGestureCodeViewController::viewDidLoad() {
  VTViewController::viewDidLoad();
  if (auto navigation = navigationController()) {
    navigation->navigationBar().setShadowImage(UIImage::imageWithColor(UIColor::clearColor()));
  }
  const CGRect screen = UIScreen::mainScreen().bounds();
  const CGFloat W = screen.size.width;
  // Screens wider than 375 points get a looser layout. At width 390 the prompt is at y 40, the
  // error line at 70 and the 280-point pad at (55, 190); at 375 they are at 20, 50 and (57.5, 120)
  // with a 260-point pad.
  const bool wide = W > 375;
  auto background = UIImageView::createWithImage(UIImage::imageNamed("gesture_bg"));
  background->setFrame(screen);
  view()->addSubview(background);

  tipLabel_ = whiteLabel({{0, wide ? 40.0 : 20.0}, {W, 30}}, 18);
  tipLabel_->setText(gestureMode_ == kChange ? kEnterOldPattern : kEnterPattern);
  view()->addSubview(tipLabel_);
  lbl_error_ = whiteLabel({{0, CGRectGetMaxY(tipLabel_->frame())}, {W, 30}}, 16);
  view()->addSubview(lbl_error_);

  const CGFloat side = wide ? 280 : 260;
  gestureView_ = VTGestureCodeView::create(
      {{(W - side) / 2, CGRectGetMinY(lbl_error_->frame()) + (wide ? 120 : 70)}, {side, side}});
  gestureView_->setBackgroundColor(UIColor::clearColor());
  gestureView_->setStrokeColor(UIColor_HexRGB::colorFromHexRGB(Value(kStrokeColor)));
  gestureView_->setItemBackgroundImage(UIImage::imageNamed("gesture_normal"));
  gestureView_->setUncheckImage(nullptr);
  // Set after creation, so the dots shrink to 60 while their centres keep the spacing worked out
  // for the default 65.
  gestureView_->setCheckItemSize(60);
  gestureView_->setCheckImage(UIImage::imageNamed("gesture_check"));
  // With no warning picture, visited dots show just the background during a warning, and the
  // line's colour marks the error.
  gestureView_->setWarningImage(nullptr);
  auto self = std::static_pointer_cast<VTGestureCodeViewController>(sharedController());
  gestureView_->setDelegate(std::weak_ptr<VTGestureCodeViewDelegate>(self));
  view()->addSubview(gestureView_);

  // Tries for wrong patterns in change and verify mode. A correct old pattern does not refill
  // them.
  errorCount_ = 5;

  if (gestureMode_ == kCreate) {
    navigationItem().setLeftBarButtonItem(
        VTCustomUI::whiteArrowItem(VTCustomUI::Action(self, &VTGestureCodeViewController::back)));
  } else if (gestureMode_ == kVerify) {
    navigationItem().setHidesBackButton(true);
  }
}

// Runs after viewDidLoad, so it can take away the back arrow set there. The bar is shown when the
// screen sits in the application delegate's window; in another window, or without a navigation
// controller, the left button is removed.
void VTGestureCodeViewController::viewWillAppear(bool animated) {
  VTViewController::viewWillAppear(animated);
  auto navigation = navigationController();
  const auto delegate = UIApplication::sharedApplication().delegate();
  const auto window = navigation ? navigation->view()->window() : nullptr;
  if (window && delegate && window == delegate->window()) {
    navigation->setNavigationBarHidden(false, animated);
  } else {
    navigationItem().setLeftBarButtonItem(nullptr);
  }
}

// Called from inside the pad's setDone. The handlers copy the code first, because resetting the
// pad drops it.
void VTGestureCodeViewController::gestureCodeViewDidFinishStroke(VTGestureCodeView& view) {
  if (gestureMode_ == kVerify) {
    verifyMode(view);
  } else if (gestureMode_ == kChange) {
    changeMode(view);
  } else {
    createMode(view);
  }
}

// createCode_ is the state: empty means this is the first stroke, set means the stroke must repeat
// it. Each dot is one character, so "01" is refused as too short and "012" is accepted.
void VTGestureCodeViewController::createMode(VTGestureCodeView& view) {
  const std::string code = view.code().value_or("");
  if (!createCode_) {
    if (code.size() < kMinimumLength) {
      showBanner(kTooShort);
      resetLater(kPadResetSeconds);
      return;
    }
    lbl_error_->setText("");
    setPrompt(kEnterAgain);
    createCode_ = code;
    if (tipView_) tipView_->setPassCode(code);
    // The delay leaves the stroke visible for a moment. The pad is still done meanwhile and takes
    // no touches.
    resetLater(kPadResetSeconds);
    return;
  }
  if (code == *createCode_) {
    // The pattern stays on the pad and takes no strokes while the request is out.
    request_set_gesture(createCode_, true);
    return;
  }
  // A mismatch forgets the first pattern as well, so the user starts over. The pad needs no
  // resetLater here, since setWarning schedules its own reset.
  createCode_.reset();
  setPrompt(kEnterPattern);
  view.setWarning(true);
  lbl_error_->setText(kMismatch);
  if (tipView_) {
    tipView_->setPassCode(code);
    tipView_->createFail();
    auto preview = tipView_;
    DispatchQueue::main().after(kPadResetSeconds, [preview] { preview->reset(); });
  }
}

// Three stages, told apart by which fields are set: gr_old_ empty asks for the stored pattern,
// gr_new_ empty asks for the new one, and otherwise the stroke confirms it.
void VTGestureCodeViewController::changeMode(VTGestureCodeView& view) {
  const std::optional<std::string> code = view.code();
  if (!gr_old_) {
    // The check that a code exists matters: two empty optionals compare equal, so without it a
    // missing code would match a missing stored one.
    if (code && code == VTGestureCode::get_gestureCode()) {
      gr_old_ = code;
      lbl_error_->setText("");
      setPrompt(kEnterNewPattern);
    } else {
      countWrongPattern();
      view.setWarning(true);
    }
    view.reset();
    return;
  }
  if (!gr_new_) {
    gr_new_ = code;
    lbl_error_->setText("");
    setPrompt(kConfirmNewPattern);
    view.reset();
    return;
  }
  gr_confirm_ = code;
  if (gr_confirm_ == gr_new_) {
    request_set_gesture(gr_confirm_, true);
    return;
  }
  setPrompt(kEnterNewPattern);
  lbl_error_->setText(kMismatch);
  // Only the new pattern is asked for again; gr_old_ stays set, so the old one need not be
  // repeated.
  gr_new_.reset();
  gr_confirm_.reset();
  view.reset();
}

// A match switches the lock off by sending an empty code with enable false. A cleared code, stored
// as "", matches no stroke, because a finished stroke has at least one dot.
void VTGestureCodeViewController::verifyMode(VTGestureCodeView& view) {
  if (view.code() && view.code() == VTGestureCode::get_gestureCode()) {
    request_set_gesture(std::string(), false);
    return;
  }
  countWrongPattern();
  view.setWarning(true);
  view.reset();
}

// Counts down from 5: the first four wrong patterns show 4, 3, 2 and 1 tries left, and the fifth
// finds the count at 1, raises the alert and shows 0.
void VTGestureCodeViewController::countWrongPattern() {
  if (errorCount_ <= 1) {
    auto self = std::static_pointer_cast<VTGestureCodeViewController>(sharedController());
    // Kept in a field so that the click handler can recognise this alert.
    limitAlert_ =
        UIAlertView::create(kLimitTitle, "", std::weak_ptr<UIAlertViewDelegate>(self), kSignInAgain);
    limitAlert_->show();
  }
  --errorCount_;
  lbl_error_->setAttributedText(VTGestureUnlockViewController::triesLeftText(kTriesLeftFormat, errorCount_));
}

// The button index is ignored: whichever button closes the limit alert signs the user out.
void VTGestureCodeViewController::alertViewClickedButtonAtIndex(UIAlertView& alertView, long) {
  if (&alertView != limitAlert_.get()) return;
  limitAlert_.reset();
  if (auto delegate = AppDelegate::shared()) delegate->request_logoff();
  VTGestureUnlockViewController::removeGestureUnlockView();
  VTSessionManager::sharedInstance().logout();
}

// Shows one banner at a time. The timer holds the banner it was started for, so an older timer
// cannot take down a newer banner.
void VTGestureCodeViewController::showBanner(const std::string& text) {
  if (banner_) banner_->removeFromSuperview();
  banner_ = whiteLabel({{0, 0}, {UIScreen::mainScreen().bounds().size.width, 20}}, 14);
  banner_->setBackgroundColor(UIColor::grayColor());
  banner_->setText(text);
  view()->addSubview(banner_);
  auto banner = banner_;
  DispatchQueue::main().after(kBannerSeconds, [banner] { banner->removeFromSuperview(); });
}

void VTGestureCodeViewController::resetLater(double seconds) {
  // Captures the pad rather than the screen, so a pending reset does not keep the controller
  // alive.
  auto pad = gestureView_;
  DispatchQueue::main().after(seconds, [pad] { pad->reset(); });
}

void VTGestureCodeViewController::setPrompt(const std::string& text) {
  tipLabel_->setText(text);
  tipLabel_->setTextColor(UIColor::whiteColor());
}

void VTGestureCodeViewController::back(UIControl&) { swipeBack(); }

// In the forced flow the user can't simply leave without a pattern; going back offers to sign out
// instead, and cancelling stays on the screen.
void VTGestureCodeViewController::swipeBack() {
  if (!forced_gesture_) {
    VTViewController::backVC();
    return;
  }
  auto self = std::static_pointer_cast<VTGestureCodeViewController>(sharedController());
  UIActionSheet::create(kSignOutSheetTitle, std::weak_ptr<UIActionSheetDelegate>(self), kCancel, kSignOut)
      ->showInView(view());
}

void VTGestureCodeViewController::actionSheetClickedButtonAtIndex(UIActionSheet& sheet, long buttonIndex) {
  if (buttonIndex != sheet.destructiveButtonIndex()) return;
  if (auto delegate = AppDelegate::shared()) delegate->request_logoff();
  VTSessionManager::sharedInstance().logout();
}

// An empty code with enable false removes the lock. The order matters: the network check comes
// before anything is changed, then the old code is read, then the new one is written, so each
// later failure has something to restore.
void VTGestureCodeViewController::request_set_gesture(const std::optional<std::string>& code, bool enable) {
  // A copy, since the caller passes one of its own fields and the answer arrives later.
  const std::string password = code.value_or("");
  if (!VTNetworkManager::sharedInstance().isReachable()) {
    toast(kNoNetworkToast);
    return;
  }
  // The lock takes the new code before the server hears of it: a code the keychain refused would leave
  // the lock on the old pattern while the server, and the user, took the new one.
  const std::string previous = VTGestureCode::get_gestureCode().value_or("");
  if (!VTGestureCode::set_gestureCode(password)) {
    toast(kNotStored);
    return popDelayed();
  }
  Value body = {{"password", password}, {"enable", enable}};
  const Value userId = NSUserDefaults::standardUserDefaults().objectForKey(kUserDefaultsBmrUserId);
  // The id is sent as stored, text or number; with any other type the field is left out.
  if (userId.is_string() || userId.is_number()) body["bmr_user_id"] = userId;
  // The screen waits for the answer; what the server did not accept is put back.
  auto self = std::static_pointer_cast<VTGestureCodeViewController>(sharedController());
  WebService::request_server(
      Bmr_Host() + kSetPatternLockAction, body, "text",
      [self, password, previous, enable](const WebService::Operation& operation, const Data& data) {
        self->answer(operation, data, password, previous, enable);
      },
      [self, previous](const WebService::Operation&, const NSError&) {
        VTGestureCode::set_gestureCode(previous);
        self->popDelayed();
      });
}

// Settles the stored code once the server has replied. A missing operation or a status other than
// 200 restores the old code without a message; a refusal inside the envelope also shows the
// server's text.
void VTGestureCodeViewController::answer(const WebService::Operation& operation, const Data& data,
                                         const std::string& code, const std::string& previous, bool enable) {
  const std::string text(data.begin(), data.end());
  ConsoleLog::write(ConsoleLog::maskSecrets(text));
  if (!operation || operation->statusCode() != 200) {
    VTGestureCode::set_gestureCode(previous);
    return popDelayed();
  }
  const Value envelope = Utility::parseHttpResponse(text);
  // Both fields must pass: a reply with status 200 can still be a refusal.
  if (!isOne(envelope["success"]) || !isOne(envelope["code"])) {
    VTGestureCode::set_gestureCode(previous);
    toast(Utility::noneNullString(envelope["message"]));
    return popDelayed();
  }
  // Written again: a user-record refresh answered while this request was out put the server's
  // earlier pattern in the store.
  VTGestureCode::set_gestureCode(code);
  // The lock switch changes only here, after acceptance, so the failure paths have just the code
  // to put back.
  VTGestureCode::set_screenStatus(enable);
  // Switching the lock off leaves at once; setting a code first shows the success message for two
  // seconds.
  if (code.empty() || !enable) return popDelayed();
  showDialogTipSuccess(kSetSuccess);
  auto self = std::static_pointer_cast<VTGestureCodeViewController>(sharedController());
  DispatchQueue::main().after(kLeaveAfterSuccessSeconds, [self] { self->popDelayed(); });
}

// Pops immediately; a wait, where wanted, is the caller's. Failures end here too, so the forced
// flow goes on to the activity check whether or not a pattern was set.
void VTGestureCodeViewController::popDelayed() {
  if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
  // The forced flow held the shell's activity check back until the pattern was settled.
  if (!forced_gesture_) return;
  if (auto delegate = AppDelegate::shared()) delegate->getActivityConfig();
}
