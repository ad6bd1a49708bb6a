// The life cycle: status, background time, the forced sign-out after a long absence, the lock on
// return, the refresh on becoming active; the forced-gesture check and the alerts' buttons.
#include <nlohmann/json.hpp>

#include <cmath>

#include "app/core/ConsoleLog.h"
#include "app/core/UploadImageJobs.h"
#include "app/core/Utility.h"
#include "app/core/VTKeys.h"
#include "app/core/VTSessionManager.h"
#include "app/messages/MessageViewController.h"
#include "app/settings/VTGestureCode.h"
#include "app/settings/VTGestureCodeViewController.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/VTPlatformAPIHandler.h"
#include "app/signin/BindPhoneViewController.h"
#include "app/web/MainViewController.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIStoryboard.h"

namespace {

// Compared with greater than: a count of 14 days keeps the user signed in, and 15 signs them out.
constexpr long kMaxDaysAway = 14;
constexpr const char* kBackgroundTime = "UserDefaultsBackgroundTime";
constexpr const char* kLastUseDate = "last_use_date";
constexpr const char* kGestureInterval = "ud_gesture_time_interval";

NSUserDefaults& lifecycleDefaults() { return NSUserDefaults::standardUserDefaults(); }

bool signedIn() { return VTSessionManager::sharedInstance().isLogined(); }

void storeNow(const char* key) { lifecycleDefaults().setDouble(NSDate::timeIntervalSince1970(NSDate::date()), key); }

// In milliseconds, as the message list takes its time, whereas storeNow writes seconds. The two
// must not be mixed.
double nowMilliseconds() { return static_cast<double>(NSDate::millisecondsSince1970(NSDate::date())); }

}  // namespace

void AppDelegate::applicationWillResignActive(UIApplication&) { appStatus_ = 2; }

void AppDelegate::applicationDidEnterBackground(UIApplication& application) {
  appStatus_ = 3;
  if (auto messages = getViewControllerByClass<MessageViewController>()) messages->set_msg_count_tabbar();
  // The time getTimeDifference measures from when the app comes back, and so the basis for locking
  // it.
  storeNow(kBackgroundTime);
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  // iOS suspends an app soon after it goes to the background, so time is asked for before the
  // upload starts. If that time runs out, the handler must end the task, or the system terminates
  // the app.
  backgroundTaskId_ = application.beginBackgroundTaskWithExpirationHandler([weak] {
    if (auto self = weak.lock()) self->endBackgroundTask();
  });
  startUploadEvent(true);
}

void AppDelegate::endBackgroundTask() {
  UIApplication::sharedApplication().endBackgroundTask(backgroundTaskId_);
  // Cleared after the call that needs it, so the member does not go on naming a task that has
  // ended.
  backgroundTaskId_ = UIBackgroundTaskInvalid;
}

// Decides what a return to the app needs, in order: a forced sign-out, the gesture lock, or just
// the refresh of the user record. The sign-out returns early, since a lock and a refresh make no
// sense without a user.
void AppDelegate::applicationWillEnterForeground(UIApplication& application) {
  application.setApplicationIconBadgeNumber(0);
  if (signedIn() && daysSinceLastUse() > kMaxDaysAway) {
    handleLogoutSuccessNotification(nullptr);
    return;
  }
  long interval = static_cast<long>(lifecycleDefaults().integerForKey(kGestureInterval));
  // integerForKey gives 0 when nothing is stored, so a missing interval, like a negative one,
  // becomes the default.
  if (interval < 1) interval = kGestureLockIntervalDefault;
  // Only a longer absence locks. With an interval of 60, an absence of 60.9 seconds is cut to 60
  // and passes, while 61 asks for the lock.
  if (getTimeDifference() > interval) {
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    // The refresh and the shortcut's action are handed over as a callback, so they can wait for
    // the lock screen. When the answer is that no lock is needed, handleForeground is called
    // directly below.
    enterForeground_need_show_gr_pwd_ = VTPlatformAPIHandler::sharedInstance().syncGestureLockViewOnEnter([weak] {
      auto self = weak.lock();
      if (!self) return;
      self->handleForeground();
      if (self->invoke_by_3dTouch_) self->openBy3dTouch();
    });
  } else {
    enterForeground_need_show_gr_pwd_ = false;
  }
  if (!enterForeground_need_show_gr_pwd_) handleForeground();
  if (signedIn()) upload_device_info();
}

void AppDelegate::applicationDidBecomeActive(UIApplication&) {
  // The offline uploads resume: pictures first, then recordings.
  UploadImageJobs::uploadImageThread();
  MainViewController::uploadFileThread();
  if (signedIn()) {
    // On a return iOS calls applicationWillEnterForeground first, so the last use is stamped anew
    // only after the check for a long absence has been made.
    storeNow(kLastUseDate);
    lifecycleDefaults().synchronize();
  }
  appStatus_ = kAppStatusActive;
  // Without a tab bar there is no message list to refresh.
  if (!tabbarController_) return;
  if (auto messages = getViewControllerByClass<MessageViewController>()) {
    // Read once, so the list's timestamp and its request carry the same moment.
    const double now = nowMilliseconds();
    messages->setTimestamp_msg_vantrel(now);
    messages->requestGetMsgList(now);
  }
}

void AppDelegate::applicationWillTerminate(UIApplication&) {
  appStatus_ = 4;
  ConsoleLog::write("applicationWillTerminate");
}

long AppDelegate::getTimeDifference() const {
  const Value stored = lifecycleDefaults().objectForKey(kBackgroundTime);
  // A missing or non-numeric time gives 0, which exceeds no positive interval and so does not
  // lock. A stored 1000 read at 1090.7 gives 90.7, returned as 90.
  const double since = stored.is_number() ? NSDate::timeIntervalSince1970(NSDate::date()) - stored.get<double>() : 0;
  char line[64];
  std::snprintf(line, sizeof line, "getTimeDifference : %.1f", since);
  ConsoleLog::write(line);
  // A stored time no difference can be taken from counts as none.
  return Values::wholePart<long>(since).value_or(0);
}

void AppDelegate::handleForeground() {
  // No refresh while the alert about an invalid sign-in is up; its button clears isAlertShow_ and
  // signs out.
  if (signedIn() && !isAlertShow_) requestGetUserInfo(false);
}

void AppDelegate::handle_forece_gesture() {
  // The pause lets the screens of a sign-in settle before the check looks at the top one; the
  // main loop keeps turning meanwhile.
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  DispatchQueue::main().after(kForcedGesturePauseSeconds, [weak] {
    if (auto self = weak.lock()) self->runForcedGestureCheck();
  });
}

void AppDelegate::runForcedGestureCheck() {
  const bool forced =
      Utility::boolWithObject(VTSessionManager::sharedInstance().loginUserInfo().value("forced_gesture", Value()), false);
  const bool onGestureScreen = std::dynamic_pointer_cast<VTGestureCodeViewController>(Utility::getCurrentVC()) != nullptr;
  // Nothing has to be forced when the enterprise does not ask for it, a gesture is already set, or
  // the user is on the gesture screen now. The launch then goes on to the activity.
  if (!forced || VTGestureCode::has_gestureCode() || onGestureScreen) {
    getActivityConfig();
    return;
  }
  // The check can run again while its alert is still open; the mark keeps a second one from
  // stacking on top. The alert's button clears it.
  if (show_alert_force_gr_) return;
  show_alert_force_gr_ = true;
  showOneButtonAlert(kForcedGestureText, "确定", kForcedGestureAlertTag);
}

void AppDelegate::pushOnTopScreen(const std::shared_ptr<UIViewController>& screen) {
  auto top = Utility::getCurrentVC();
  auto navigation = top ? top->navigationController() : nullptr;
  // Without a screen or a navigation controller on top the push is dropped, and the caller is not
  // told.
  if (!screen || !navigation) return;
  navigation->pushViewController(screen, true);
}

// Acts on the alert's tag alone; the index of the button pressed is ignored. Each case first
// clears its alert's mark, so the same alert can be shown again later even if the rest of the case
// stops early.
void AppDelegate::alertViewClickedButtonAtIndex(UIAlertView& alertView, long) {
  switch (alertView.tag()) {
    case kLoginInvalidAlertTag:
      isAlertShow_ = false;
      // The request goes out before logout() ends the local session.
      request_logoff();
      VTSessionManager::sharedInstance().logout();
      break;
    case kForcedGestureAlertTag: {
      show_alert_force_gr_ = false;
      auto gesture = VTGestureCodeViewController::initWithGestureMode(0);
      gesture->setForced_gesture(true);
      gesture->setHidesBottomBarWhenPushed(true);
      pushOnTopScreen(gesture);
      break;
    }
    case kForcedProtectAlertTag: {
      show_alert_forced_protect_ = false;
      // A binding came up meanwhile (the sign-in's own): one is all the user needs.
      if (phoneBindingShown()) break;
      auto board = UIStoryboard::storyboardWithName("BindPhoneViewController");
      auto binding = board ? board->instantiateInitialViewController() : nullptr;
      auto top = Utility::getCurrentVC();
      // Everything the push needs is checked before anything is changed, so a missing storyboard
      // or navigation controller leaves the current screen as it is.
      if (!binding || !top || !top->navigationController()) break;
      // Forced: back offers only signing out, so the enterprise's protection cannot be walked past.
      if (auto screen = std::dynamic_pointer_cast<BindPhoneViewController>(binding)) {
        screen->setShowSkip(false);
        screen->setIs_forced_protected(true);
      }
      binding->setHidesBottomBarWhenPushed(true);
      // Remembers the screen the binding was opened from. It is taken before the push, as
      // afterwards the top screen would be the binding itself.
      vc_entrance_forced_protected_ = top;
      top->navigationController()->pushViewController(binding, true);
      break;
    }
    case kOpenProtectAlertTag:
      show_alert_open_protect_ = false;
      Utility::requestSetAccountProtectStatus(true, false, nullptr, nullptr);
      break;
    default:
      break;
  }
}
