/*
 * Covers the app with one full-screen lock that opens on the right pattern or a passed biometric
 * check. Showing puts a shared screen, inside a shared navigation controller, into a chosen
 * window. Unlocking and removal go through the same hide path, which takes the view down, runs the
 * screen's enter block and drops the shared objects. A finished stroke goes to dealUnlock, which
 * compares it with the stored pattern and counts misses down from five. The two alerts lead to a
 * sign-out instead, whose requests have to be created before the local logout.
 */
#include "app/settings/VTGestureUnlockViewController.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

#include "app/core/BmrHost.h"
#include "app/core/ConsoleLog.h"
#include "app/core/HTTPRequestOperation.h"
#include "app/core/SafeArea.h"
#include "app/core/UIColor_HexRGB.h"
#include "app/core/Utility.h"
#include "app/core/VTKeys.h"
#include "app/core/VTNetworkManager.h"
#include "app/core/VTSessionManager.h"
#include "app/core/WebService.h"
#include "app/settings/SettingsKeys.h"
#include "app/settings/VTGestureCode.h"
#include "app/settings/VTGestureCodeView.h"
#include "app/shell/AppDelegate.h"
#include "platform/device/LAContext.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UIKeyboard.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIWindow.h"

namespace {

constexpr const char* kUnlockTitle = "解锁";
constexpr const char* kPrompt = "请输入手势密码";
constexpr const char* kForgetTitle = "忘记手势密码?";
constexpr const char* kFaceIdTitle = "面容ID解锁";
constexpr const char* kTouchIdTitle = "指纹解锁";
constexpr const char* kLimitMessage = "超过错误次数限制，需要重新登录岚拓澄帆";
constexpr const char* kForgotMessage = "重新登录岚拓澄帆，同时关闭锁屏保护";
constexpr const char* kUnlockSignInAgain = "重新登录";
constexpr const char* kUnlockCancel = "取消";
constexpr const char* kUnlockTriesLeftFormat = "密码不正确，%d次重试后需要重新登录";
constexpr const char* kCountColor = "5af5ff";
constexpr const char* kUnlockStrokeColor = "a5dcff";

// Process-wide state of the overlay. The showing flag is read from any thread; the rest belongs to
// the main thread.
std::atomic<bool> IsGestureLockShowing{false};
std::atomic<bool> IsKeyboardDidShowing{false};
std::shared_ptr<VTGestureUnlockViewController>& sharedScreen() {
  static std::shared_ptr<VTGestureUnlockViewController> screen;
  return screen;
}
std::shared_ptr<UINavigationController>& sharedNav() {
  static std::shared_ptr<UINavigationController> nav;
  return nav;
}
// The window's states as found at the show, kept for the hide, since the show forces the window
// visible and touchable.
bool windowHidden = false;
bool windowInteractionEnabled = true;

}  // namespace

// Puts the count into the format and colours it. The format has to contain %d, or replace throws,
// and six characters must stand before it, as in the prompt used here, because the coloured range
// is fixed at position 6 and length 1. With a count of 4, just the 4 is tinted.
NSAttributedString VTGestureUnlockViewController::triesLeftText(const char* format, int count) {
  std::string text = format;
  text.replace(text.find("%d"), 2, std::to_string(count));
  NSMutableAttributedString attributed(
      text, {.font = UIFont::systemFontOfSize(16), .foregroundColor = UIColor::whiteColor()});
  NSAttributeDictionary countColor;
  countColor.foregroundColor = UIColor_HexRGB::colorFromHexRGB(Value(kCountColor));
  attributed.addAttributes(countColor, NSRange{6, 1});
  return attributed;
}

// Registers the keyboard observers once, however often it is called. The show calls it first
// because it picks its window by the keyboard flag, which reflects just the notices received since
// registration.
void VTGestureUnlockViewController::initialize() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The class itself observes, for the life of the process.
    static const int observer = 0;
    auto& center = NSNotificationCenter::defaultCenter();
    center.addObserver(&observer, UIKeyboardDidShowNotification,
                       [](const NSNotification&) { IsKeyboardDidShowing = true; });
    center.addObserver(&observer, UIKeyboardDidHideNotification,
                       [](const NSNotification&) { IsKeyboardDidShowing = false; });
  });
}

bool VTGestureUnlockViewController::isGestureLockShowing() {
  initialize();
  return IsGestureLockShowing.load();
}

void VTGestureUnlockViewController::setIsGestureLockShowing(bool showing) {
  initialize();
  IsGestureLockShowing.store(showing);
}

std::shared_ptr<VTGestureUnlockViewController> VTGestureUnlockViewController::gestureCodeVC() {
  return sharedScreen();
}

void VTGestureUnlockViewController::showGestureUnlockViewWithEnterBlock(EnterBlock enter) {
  showGestureUnlockView(true, std::move(enter));
}

// Not a silent removal: the waiting enter block runs here just as it does after an unlock.
void VTGestureUnlockViewController::removeGestureUnlockView() {
  showGestureUnlockView(false, sharedScreen() ? sharedScreen()->enter() : EnterBlock());
}

// Shows the overlay or takes it down. On a show the block is kept just when the screen is created;
// a further show while it is up reuses the screen with its first block. On a hide the enter
// argument is not used: the block stored in the screen runs, if there is one.
void VTGestureUnlockViewController::showGestureUnlockView(bool show, EnterBlock enter) {
  initialize();
  auto& screen = sharedScreen();
  auto& nav = sharedNav();
  UIApplication& application = UIApplication::sharedApplication();
  if (show) {
    if (!screen) {
      screen = std::make_shared<VTGestureUnlockViewController>();
      screen->setEnter(std::move(enter));
    }
    if (!nav) {
      nav = UINavigationController::create();
      nav->navigationBar().setBarStyle(UIBarStyleBlack);
    }
    nav->setViewControllers({screen});
    nav->view()->setFrame(UIScreen::mainScreen().bounds());
    std::shared_ptr<UIWindow> window;
    // With the keyboard up, the last window in the list is taken, so that the lock lies over the
    // keyboard too; otherwise it is the app delegate's window, with the key window as the fallback
    // for both.
    if (IsKeyboardDidShowing) {
      const auto windows = application.windows();
      if (!windows.empty()) window = windows.back();
    } else if (auto delegate = application.delegate()) {
      window = delegate->window();
    }
    if (!window) window = application.keyWindow();
    if (window) {
      windowHidden = window->isHidden();
      windowInteractionEnabled = window->isUserInteractionEnabled();
      window->setHidden(false);
      window->setUserInteractionEnabled(true);
      // The tag lets the hide recognise the window whose states were saved.
      window->setTag(kLockWindowTag);
    }
    IsGestureLockShowing = true;
    if (window && nav->view()->superview() != window) window->addSubview(nav->view());
    return;
  }
  // Only a hide that takes an overlay down gives its window back the states found at the show.
  const bool wasShown = nav != nullptr;
  if (nav) nav->view()->removeFromSuperview();
  nav.reset();
  const auto windows = application.windows();
  if (wasShown && !windows.empty()) {
    const auto& last = windows.back();
    // A key window keeps the visible, touchable state from the show. Only a last window that is
    // not key and bears the tag, as can happen when the keyboard was up, is restored.
    if (!last->isKeyWindow() && last->tag() == kLockWindowTag) {
      last->setHidden(windowHidden);
      last->setUserInteractionEnabled(windowInteractionEnabled);
    }
  }
  // The screen stays alive until its block has run, even when the block ends the session.
  const auto keep = screen;
  if (keep && keep->enter_) {
    // The member is emptied before the call, so a hide started from inside the block finds nothing
    // left to run. The showing flag still reads true when the block starts.
    EnterBlock block = std::move(keep->enter_);
    keep->enter_ = nullptr;
    block();
  }
  screen.reset();
  IsGestureLockShowing = false;
}

VTGestureUnlockViewController::VTGestureUnlockViewController() { setTitle(kUnlockTitle); }

VTGestureUnlockViewController::~VTGestureUnlockViewController() {
  // The orientation observer is registered under this pointer, so it has to go with the object.
  NSNotificationCenter::defaultCenter().removeObserver(this);
}

void VTGestureUnlockViewController::viewDidLoad() {
  VTViewController::viewDidLoad();
  const CGRect screenBounds = UIScreen::mainScreen().bounds();
  // The short and the long side, so that the layout does not follow the orientation.
  const CGFloat W = std::min(screenBounds.size.width, screenBounds.size.height);
  const CGFloat H = std::max(screenBounds.size.width, screenBounds.size.height);
  if (auto navigation = navigationController()) navigation->setNavigationBarHidden(true);
  navigationItem().setHidesBackButton(true);
  view()->setFrame({{0, 0}, {W, H}});
  auto background =
      UIImageView::createWithImage(UIImage::imageNamed(W == 320 ? "gesture_bg_320" : "gesture_bg"));
  background->setFrame({{0, 0}, {W, H}});
  view()->addSubview(background);

  const bool wide = W > 375;
  const CGFloat side = wide ? 280 : 270;
  // The buttons at the foot keep above the home indicator.
  const CGFloat buttonsTop = H - 50 - SafeArea::homeBand();
  // Centred across, then moved below the middle by 40 or 60 points. On a 375 by 667 screen the
  // side is 270, so the pad starts at x 52.5 and y 238.5 (198.5 + 40).
  v_ = VTGestureCodeView::create({{(W - side) / 2, (H - side) / 2 + (wide ? 60 : 40)}, {side, side}});
  v_->setBackgroundColor(UIColor::clearColor());
  v_->setStrokeColor(UIColor_HexRGB::colorFromHexRGB(Value(kUnlockStrokeColor)));
  v_->setItemBackgroundImage(UIImage::imageNamed("gesture_normal"));
  v_->setUncheckImage(nullptr);
  v_->setCheckItemSize(80);
  v_->setCheckImage(UIImage::imageNamed("gesture_check"));
  v_->setWarningImage(UIImage::imageNamed("gesture_error"));
  auto self = std::static_pointer_cast<VTGestureUnlockViewController>(sharedController());
  // Weak, since the screen owns the pad and a strong link back would keep both alive.
  v_->setDelegate(std::weak_ptr<VTGestureCodeViewDelegate>(self));
  view()->addSubview(v_);

  tipLabel_ = UILabel::create({{0, W < 375 ? 42.0 : 62.0}, {W, 30}});
  tipLabel_->setText(kPrompt);
  tipLabel_->setFont(UIFont::systemFontOfSize(20));
  tipLabel_->setTextColor(UIColor::whiteColor());
  tipLabel_->setTextAlignment(NSTextAlignmentCenter);
  tipLabel_->setBackgroundColor(UIColor::clearColor());
  view()->addSubview(tipLabel_);

  lbl_error_tip_ = UILabel::create({{0, CGRectGetMaxY(tipLabel_->frame()) + 8}, {W, 30}});
  lbl_error_tip_->setFont(UIFont::systemFontOfSize(16));
  lbl_error_tip_->setTextAlignment(NSTextAlignmentCenter);
  lbl_error_tip_->setBackgroundColor(UIColor::clearColor());
  lbl_error_tip_->setHidden(true);
  view()->addSubview(lbl_error_tip_);

  errorCount_ = 5;

  touchIdButton_ = UIButton::buttonWithType(UIButtonTypeCustom);
  touchIdButton_->setFrame({{20, buttonsTop}, {110, 30}});
  touchIdButton_->setBackgroundColor(UIColor::clearColor());
  if (Utility::biometryType() == 1) {
    touchIdButton_->setTitle(kFaceIdTitle, UIControlStateNormal);
  } else {
    touchIdButton_->setTitle(kTouchIdTitle, UIControlStateNormal);
    touchIdButton_->setImage(UIImage::imageNamed("fingerprint_icon"), UIControlStateNormal);
  }
  touchIdButton_->titleLabel()->setFont(UIFont::systemFontOfSize(14));
  touchIdButton_->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
  touchIdButton_->addTarget(self, &VTGestureUnlockViewController::fingerprint_lock,
                            UIControlEventTouchUpInside);
  view()->addSubview(touchIdButton_);

  forgetButton_ = UIButton::buttonWithType(UIButtonTypeCustom);
  forgetButton_->setTitle(kForgetTitle, UIControlStateNormal);
  forgetButton_->titleLabel()->setFont(UIFont::systemFontOfSize(14));
  forgetButton_->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
  forgetButton_->addTarget(self, &VTGestureUnlockViewController::forgetPassword, UIControlEventTouchUpInside);
  view()->addSubview(forgetButton_);

  // Both must hold: the device can check biometrics now, and the switch stored for the current
  // user is on. The prompt then comes up at once, without a tap; otherwise its button is hidden
  // and the forgot button moves to the middle.
  const bool biometrics =
      LAContext().canEvaluatePolicy(LAPolicyDeviceOwnerAuthenticationWithBiometrics) &&
      NSUserDefaults::standardUserDefaults().boolForKey(VTGestureCode::keyForCurrentUser(kTouchIdKeyFormat));
  if (biometrics) {
    touchIdButton_->setHidden(false);
    forgetButton_->setFrame({{W - 130, buttonsTop}, {100, 30}});
    read_touchId();
  } else {
    touchIdButton_->setHidden(true);
    forgetButton_->setFrame({{(W - 100) / 2, buttonsTop}, {100, 30}});
  }

  // Called once by hand, because a screen opened in landscape gets no change notice for it.
  statusBarOrientationChange();
  NSNotificationCenter::defaultCenter().addObserver(
      this, UIApplicationDidChangeStatusBarOrientationNotification,
      [weak = std::weak_ptr<VTGestureUnlockViewController>(self)](const NSNotification&) {
        if (auto screen = weak.lock()) screen->statusBarOrientationChange();
      });
}

// Turns the portrait layout by a transform instead of laying it out again. Each call sets the
// whole transform, so turns do not add up; 3π/2 ends in the same position as a quarter turn the
// other way.
void VTGestureUnlockViewController::statusBarOrientationChange() {
  switch (UIApplication::sharedApplication().statusBarOrientation()) {
    case UIInterfaceOrientationLandscapeRight:
      view()->setTransform(CGAffineTransformMakeRotation(3 * M_PI / 2));
      break;
    case UIInterfaceOrientationLandscapeLeft:
      view()->setTransform(CGAffineTransformMakeRotation(M_PI / 2));
      break;
    default:
      view()->setTransform(CGAffineTransformIdentity);
      break;
  }
}

void VTGestureUnlockViewController::fingerprint_lock() { read_touchId(); }

// Runs at load and from the button, so the policy is asked again here. The reply may come on
// another thread, hence the hop to the main queue before the overlay is touched.
void VTGestureUnlockViewController::read_touchId() {
  LAContext context;
  if (!context.canEvaluatePolicy(LAPolicyDeviceOwnerAuthenticationWithBiometrics)) return;
  std::weak_ptr<VTGestureUnlockViewController> weak =
      std::static_pointer_cast<VTGestureUnlockViewController>(sharedController());
  context.evaluatePolicy(LAPolicyDeviceOwnerAuthenticationWithBiometrics, Utility::localizedReason(),
                         [weak](bool success, const std::optional<NSError>&) {
                           // A failed or cancelled prompt leaves the pattern as the way in.
                           if (!success) return;
                           DispatchQueue::main().async([weak] {
                             // A late answer for an overlay that has gone unlocks nothing.
                             auto screen = weak.lock();
                             if (screen && screen == sharedScreen()) screen->lock_success();
                           });
                         });
}

void VTGestureUnlockViewController::lock_success() { showGestureUnlockView(false, enter_); }

void VTGestureUnlockViewController::gestureCodeViewDidFinishStroke(VTGestureCodeView& view) {
  dealUnlock(view);
}

void VTGestureUnlockViewController::dealUnlock(VTGestureCodeView& view) {
  // A pad without a code can never count as a match.
  if (view.code() && view.code() == VTGestureCode::get_gestureCode()) {
    lock_success();
    return;
  }
  // Tested before the count drops. From 5, the first four misses show a warning and leave 4, 3, 2
  // and 1; the fifth finds 1, clears the pad, raises the sign-in alert and leaves 0.
  if (errorCount_ <= 1) {
    view.reset();
    auto self = std::static_pointer_cast<VTGestureUnlockViewController>(sharedController());
    auto alert =
        UIAlertView::create("", kLimitMessage, std::weak_ptr<UIAlertViewDelegate>(self), kUnlockSignInAgain);
    alert->setTag(kLimitAlertTag);
    alert->show();
  } else {
    view.setWarning(true);
  }
  --errorCount_;
  showErrorCount();
}

void VTGestureUnlockViewController::showErrorCount() {
  lbl_error_tip_->setHidden(false);
  lbl_error_tip_->setAttributedText(triesLeftText(kUnlockTriesLeftFormat, errorCount_));
}

void VTGestureUnlockViewController::forgetPassword(UIButton&) {
  auto self = std::static_pointer_cast<VTGestureUnlockViewController>(sharedController());
  auto alert = UIAlertView::create("", kForgotMessage, std::weak_ptr<UIAlertViewDelegate>(self), kUnlockCancel,
                                   {kUnlockSignInAgain});
  alert->setTag(kForgotAlertTag);
  alert->show();
}

void VTGestureUnlockViewController::alertViewClickedButtonAtIndex(UIAlertView& alertView, long buttonIndex) {
  // The forgot alert has its cancel button at index 0 and the sign-in button at 1; the limit alert
  // has a single button, index 0.
  const bool forgot = alertView.tag() == kForgotAlertTag && buttonIndex == 1;
  const bool limit = alertView.tag() == kLimitAlertTag && buttonIndex == 0;
  if (!forgot && !limit) return;
  auto keep = sharedController();
  // The logoff ends the server session, which the switch-off still needs: both are made now, with
  // the session, and the logoff is sent once the switch-off is answered.
  auto delegate = AppDelegate::shared();
  std::function<void()> logoff = delegate ? delegate->prepare_logoff() : nullptr;
  // The forgot road also switches the lock off; after the fifth miss pattern and switch stay.
  if (forgot) {
    request_set_gesture("", false, std::move(logoff));
  } else if (logoff) {
    logoff();
  }
  // Comes after the requests are started and before the local logout, so the enter block runs
  // while the session manager has not yet logged out.
  removeGestureUnlockView();
  VTSessionManager::sharedInstance().logout();
}

// Sends pattern and switch to the server and changes the local store only once it agrees. The
// optional callback runs whether the device is offline, the server answers or the transfer fails,
// so a logoff waiting in it is not lost. Offline, no pattern request is sent and the store stays
// as it was.
void VTGestureUnlockViewController::request_set_gesture(const std::string& password, bool enable,
                                                        std::function<void()> then) {
  if (!VTNetworkManager::sharedInstance().isReachable()) {
    toast(kNoNetworkToast);
    if (then) then();
    return;
  }
  Value body = {{"password", password}, {"enable", enable}};
  const Value userId = NSUserDefaults::standardUserDefaults().objectForKey(kUserDefaultsBmrUserId);
  // An id of another kind, such as null, is left out of the body.
  if (userId.is_string() || userId.is_number()) body["bmr_user_id"] = userId;
  // The answer usually comes after the overlay has gone: the store follows the server regardless, and a
  // refusal is still said (the screen is held for its toast, which then shows on the key window).
  auto self = std::static_pointer_cast<VTGestureUnlockViewController>(sharedController());
  WebService::request_server(
      Bmr_Host() + kSetPatternLockAction, body, "text",
      [self, password, enable, then](const WebService::Operation& operation, const Data& answer) {
        // Called before the answer is judged, so a refusal or a status other than 200 does not
        // hold the logoff back.
        if (then) then();
        const std::string text(answer.begin(), answer.end());
        ConsoleLog::write(ConsoleLog::maskSecrets(text));
        if (!operation || operation->statusCode() != 200) return;
        const Value envelope = Utility::parseHttpResponse(text);
        // Accepts numbers whose whole part is 1, so 1 and 1.0 pass, while true or the text "1"
        // does not. Both fields below must pass before the store changes.
        const auto isOne = [](const Value& number) {
          return number.is_number() && std::trunc(number.get<double>()) == 1;
        };
        if (isOne(envelope["success"]) && isOne(envelope["code"])) {
          VTGestureCode::set_gestureCode(password);
          VTGestureCode::set_screenStatus(enable);
          return;
        }
        self->toast(Utility::noneNullString(envelope["message"]));
      },
      [then](const WebService::Operation&, const NSError&) {
        // A failed transfer releases the logoff too, but leaves the store alone and shows no
        // message.
        if (then) then();
      });
}
