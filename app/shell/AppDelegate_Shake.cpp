// The overlays the shell lays over whatever screen is on top: the feedback form on a shake, the
// share popup after a screenshot, the activity poster; and the answer of a WeChat share.
#include <cmath>

#include <nlohmann/json.hpp>

#include "app/core/ConsoleLog.h"
#include "app/core/ImageHelper.h"
#include "app/core/UIViewController_MJPopupViewController.h"
#include "app/core/UploadImageJobs.h"
#include "app/core/Utility.h"
#include "app/core/VTKeys.h"
#include "app/core/VTSessionManager.h"
#include "app/core/VTViewController.h"
#include "app/core/ValueFields.h"
#include "app/scan/ActivityController.h"
#include "app/scan/FeedbackController.h"
#include "app/scan/ScreenShareController.h"
#include "app/settings/ShakeFeedbackController.h"
#include "app/settings/VTGestureUnlockViewController.h"
#include "app/shell/AppDelegate.h"
#include "app/web/MainViewController.h"
#include "platform/device/CMMotionManager.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/services/ImageCache.h"
#include "platform/services/WeChatSendMessageResponse.h"
#include "platform/uikit/CGContext.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIWindow.h"

namespace {

bool isLandscape(UIDeviceOrientation orientation) {
  return orientation == UIDeviceOrientationLandscapeLeft || orientation == UIDeviceOrientationLandscapeRight;
}

std::string shakeStored(const char* key) {
  return Utility::noneNullString(NSUserDefaults::standardUserDefaults().objectForKey(key));
}

double storedNumber(const char* key) {
  return Utility::numberWithObject(NSUserDefaults::standardUserDefaults().objectForKey(key), 0).get<double>();
}

// The picture turned a quarter clockwise (or counter-clockwise), every pixel kept at scale 1: the
// screenshot of a screen turned sideways stands upright in the share popup.
std::shared_ptr<UIImage> quarterTurned(const std::shared_ptr<UIImage>& picture, bool clockwise) {
  if (!picture) return picture;
  const CGSize points = picture->size();
  const CGSize size = CGSizeMake(points.width * picture->scale(), points.height * picture->scale());
  UIGraphicsBeginImageContextWithOptions(CGSizeMake(size.height, size.width), false, 1.0);
  CGContextRef context = UIGraphicsGetCurrentContext();
  CGContextTranslateCTM(context, size.height / 2, size.width / 2);
  CGContextRotateCTM(context, clockwise ? M_PI_2 : -M_PI_2);
  picture->drawInRect(CGRectMake(-size.width / 2, -size.height / 2, size.width, size.height));
  auto turned = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  return turned;
}

// An overlay whose screen went away without its own close (a sign-out, a dismissed modal) is no
// longer up, whatever its flag says.
bool onWindow(const std::shared_ptr<UIViewController>& overlay) {
  const auto view = overlay ? overlay->viewIfLoaded() : nullptr;
  return view && view->window();
}

}  // namespace

void AppDelegate::initCMMotion() {
  if (!motionManager_) motionManager_ = CMMotionManager::create();
  motionManager_->stopAccelerometerUpdates();
  if (!motionManager_->isAccelerometerAvailable()) return;
  motionManager_->setAccelerometerUpdateInterval(kShakeInterval);
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  motionManager_->startAccelerometerUpdatesToQueue(
      DispatchQueue::createSerial("shake"), [weak](const CMAccelerometerData* data, const NSError*) {
        if (!data) return;
        const CMAcceleration& a = data->acceleration;
        if (std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z) <= kShakeThreshold) return;
        ConsoleLog::write("摇一摇");
        // Every strong reading asks; the form itself keeps a second one away.
        DispatchQueue::main().async([weak] {
          if (auto self = weak.lock()) self->showFeedbackView();
        });
      });
}

void AppDelegate::showFeedbackView() {
  if (isLandscape(UIDevice::currentDevice().orientation())) return;
  if (UIApplication::sharedApplication().applicationState() != UIApplicationStateActive) return;
  if (!VTSessionManager::sharedInstance().isLogined()) return;
  if (isShowingFeedback_ && !onWindow(feedBackVC_)) {
    isShowingFeedback_ = false;
    feedBackVC_.reset();
  }
  if (VTGestureUnlockViewController::isGestureLockShowing() || isShowingFeedback_) return;
  if (!ShakeFeedbackController::isShakeEnabled()) return;
  // Without a screen to show it on, nothing opens and the next shake may try again.
  auto top = Utility::getCurrentVC();
  if (!top) return;
  isShowingFeedback_ = true;
  auto form = FeedbackController::create(ImageHelper::imageWithScreenshot());
  feedBackVC_ = form;
  popType_ = 1;
  form->setCurrentVC(top);
  UIViewController_MJPopupViewController::presentPopupViewController(*top, form);
}

// An alert's window is key while it shows; what is laid on it would go with the alert.
std::shared_ptr<UIWindow> AppDelegate::overlayWindow() const {
  return window_ ? window_ : UIApplication::sharedApplication().keyWindow();
}

void AppDelegate::takeScreenshot(const NSNotification*) {
  if (isShowingScreenShare_ || !VTSessionManager::sharedInstance().isLogined()) return;
  if (VTGestureUnlockViewController::isGestureLockShowing()) return;
  auto host = overlayWindow();
  if (!host) return;
  isShowingScreenShare_ = true;
  auto picture = ImageHelper::imageWithScreenshot();
  auto top = Utility::getCurrentVC();
  // Turned back only when the screen itself turned (the status bar's orientation, which the
  // screenshot follows): a device held sideways over a screen that stayed upright is shared upright.
  if (std::dynamic_pointer_cast<MainViewController>(top)) {
    const UIInterfaceOrientation orientation = UIApplication::sharedApplication().statusBarOrientation();
    if (orientation == UIInterfaceOrientationLandscapeRight) {
      picture = quarterTurned(ImageHelper::imageWithScreenshot(), true);
    } else if (orientation == UIInterfaceOrientationLandscapeLeft) {
      picture = quarterTurned(ImageHelper::imageWithScreenshot(), false);
    }
  }
  auto popup = ScreenShareController::create(picture);
  popup->view()->setFrame(UIScreen::mainScreen().bounds());
  if (top) popup->setCurrentVC(top);
  screenVC_ = popup;
  host->addSubview(popup->view());
}

void AppDelegate::openActivity() {
  NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
  const std::string seen = shakeStored(kUserDefaultsBmrUserId) + "+" + shakeStored(ActivityController::kActivityIdKey);
  const Value users = defaults.objectForKey(ActivityController::kUsersKey);
  if (users.is_array()) {
    for (const Value& user : users) {
      if (user.is_string() && user.get<std::string>() == seen) return request_check_update(false);
    }
  }
  const std::string picture = shakeStored(ActivityController::kPictureKey);
  const bool cached = !picture.empty() && ImageCache::sharedImageCache().diskImageExistsWithKey(picture);
  const double now = static_cast<double>(NSDate::millisecondsSince1970(NSDate::date()));
  const double deadline = storedNumber("deadline");
  const double active = storedNumber("active_time");
  const bool due = cached && (deadline <= 0 || deadline > now) && now > active;
  if (!due) return request_check_update(false);
  if (isShowActivity_ && onWindow(activityVC_)) return;
  isShowActivity_ = false;
  // With no screen to lay it on, the update check comes instead, as after a closed poster.
  auto top = Utility::getCurrentVC();
  if (!top) return request_check_update(false);
  auto poster = ActivityController::create();
  poster->view()->setFrame(UIScreen::mainScreen().bounds());
  poster->setDelegate_activity(std::weak_ptr<ActivityDelegate>(shared_from_this()));
  popType_ = 1;
  activityVC_ = poster;
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  // The form needs no such word: the delegate hears its removal (onPopViewRemove).
  UIViewController_MJPopupViewController::presentPopupViewController(*top, poster, [weak] {
    if (auto self = weak.lock()) {
      self->activityVC_.reset();
      self->isShowActivity_ = false;
    }
  });
  isShowActivity_ = true;
}

void AppDelegate::poster_click() {
  auto page = MainViewController::create();
  page->setStartPage(shakeStored("activity_open_url"));
  page->setHidesBottomBarWhenPushed(true);
  const Value config = NSUserDefaults::standardUserDefaults().objectForKey("activity_config");
  if (config.is_object()) {
    const int shareType = ValueFields::wholeNumber<int>(config, "share_type", 1);
    page->setShareType(shareType);
    if (shareType == 0 || shareType == 2) {
      page->setShareTitle(Utility::noneNullString(config.value("title", Value())));
      page->setShareDescription(Utility::noneNullString(config.value("description", Value())));
      page->setShareImageUrl(Utility::noneNullString(config.value("pic_url", Value())));
    }
    Utility::saveEvens(kActivityPosterEvent,
                       Value{{"id", Utility::noneNullString(config.value("activity_id", Value()))},
                             {"title", Utility::noneNullString(config.value("title", Value()))}},
                       0, 0, 0);
  }
  auto top = Utility::getCurrentVC();
  if (auto navigation = top ? top->navigationController() : nullptr) navigation->pushViewController(page, true);
}

void AppDelegate::dismiss_activity() {
  if (auto top = Utility::getCurrentVC()) UIViewController_MJPopupViewController::dismissPopupViewControllerWithanimation(*top);
  activityVC_.reset();
}

void AppDelegate::onReq(const std::string&) {}

void AppDelegate::onResp(const WeChatSendMessageResponse& response) {
  if (response.errCode == 0) return showDialogTip(0);
  showDialogTip(response.errCode == -2 ? 1 : 2);
}

void AppDelegate::showDialogTip(int kind) {
  if (kind == 1) return;
  std::shared_ptr<UIView> host = window_ ? window_ : UIApplication::sharedApplication().keyWindow();
  if (!host) return;
  if (kind == 0) {
    VTViewController::makeTip(host, VTViewController::kTipOkIcon, "已分享");
  } else {
    VTViewController::makeTip(host, VTViewController::kTipErrorIcon, "分享失败");
  }
}

// The offline upload queue is no cache: its jobs and their pictures stay until they are sent.
void AppDelegate::clearChooseImage() { UploadImageJobs::removeAllButQueued(); }
