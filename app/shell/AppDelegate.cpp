/*
 * Keeps the running application in step with its server: it refreshes the signed-in user's record,
 * sends recorded events, looks for a newer build, fetches poster and launch pictures and follows
 * the network. Answers mostly arrive as an envelope whose "success" and "code" are tested before
 * "data" is used, and the results go to the user defaults, which other screens read. A user
 * refresh runs from `requestGetUserInfo` through `handleUserInfoAnswer` to `applyUserInfo`, which
 * may end in an alert. Callbacks that return to the delegate hold it weakly. Event passes run on a
 * global queue, while their busy flag is changed on the main one.
 */
#include "app/shell/AppDelegate.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <cmath>
#include <utility>

#include "app/contacts/ProfilePhotoBrowser.h"
#include "app/core/BmrHost.h"
#include "app/core/ContactCollectionStore.h"
#include "app/core/NSString_VTCategory.h"
#include "app/core/UIDevice_Vantrel.h"
#include "app/core/VTSessionManager.h"
#include "app/im/ImManager.h"
#include "app/settings/ProtectViewController.h"
#include "app/settings/SettingsKeys.h"
#include "app/settings/VTGestureCode.h"
#include "app/settings/VTGestureUnlockViewController.h"
#include "app/signin/LoginUtil.h"
#include "app/signin/VTViewController_Login.h"
#include "app/web/MainViewController.h"
#include "app/core/ConsoleLog.h"
#include "app/core/HTTPRequestOperation.h"
#include "app/core/Utility.h"
#include "app/core/ValueFields.h"
#include "app/core/UtilityKeys.h"
#include "app/core/VTKeys.h"
#include "app/core/UploadImageJobs.h"
#include "app/core/VTNetworkManager.h"
#include "app/core/WebService.h"
#include "app/scan/ActivityController.h"
#include "app/settings/UpdateViewController.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Reachability.h"
#include "platform/services/ImageLoader.h"
#include "platform/photos/PhotoBrowser.h"
#include "platform/uikit/ToastView.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITabBarController.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"

namespace {

// An upper bound: `uploadPass` halves a batch that is too long for one request.
constexpr std::size_t kEventBatchSize = 50;
// The wait after a delivered batch, which spreads a long backlog over time.
constexpr double kEventPauseSeconds = 5.0;

constexpr const char* kActivityOpenUrlKey = "activity_open_url";
constexpr const char* kActivityConfigKey = "activity_config";
constexpr const char* kDeadlineKey = "deadline";
constexpr const char* kActiveTimeKey = "active_time";

constexpr const char* kPageCode = "page_code";
constexpr const char* kContactsPage = "200300";
constexpr const char* kMessagesPage = "200100";
// Holds the value from the previous refresh, so that `applyUserInfo` can tell when the server has
// changed it.
constexpr const char* kAddressEnable = "ud_address_enable";
constexpr const char* kCloudHost = "userDefaults_cloud_host";

std::string stored(const char* key) {
  return Utility::noneNullString(NSUserDefaults::standardUserDefaults().objectForKey(key));
}

// The record has to be a JSON object, since `value()` throws on other types. A missing key is
// passed on as null and comes back as text.
std::string field(const Value& record, const char* key) { return Utility::noneNullString(record.value(key, Value())); }

bool flag(const Value& record, const char* key, bool fallback) {
  return Utility::boolWithObject(record.value(key, Value()), fallback);
}

// The leading decimal digits of the first "."-separated part; 0 when there are none.
long installedBuild() {
  // Without a "." `find` returns `npos` and `substr` takes the whole text. "1024.3" gives 1024,
  // and "12a.4" gives 12 because the loop stops at the letter.
  const std::string version = Utility::noneNullString(NSBundle::mainBundle().objectForInfoDictionaryKey("CFBundleVersion"));
  long build = 0;
  for (char c : version.substr(0, version.find('.'))) {
    // The bound is tested before multiplying, so the largest result is 100000000 * 10 + 9 =
    // 1000000009, which fits even a 32-bit `long`.
    if (!std::isdigit(static_cast<unsigned char>(c)) || build > 100000000) break;
    build = build * 10 + (c - '0');
  }
  return build;
}

std::shared_ptr<UIView> rootView(const std::shared_ptr<UIWindow>& window) {
  // There may be no window or root controller yet; callers test for null and then show no toast.
  if (!window || !window->rootViewController()) return nullptr;
  return window->rootViewController()->view();
}

long statusNumber(Reachability::Status status) {
  switch (status) {
    case Reachability::Status::NotReachable: return 0;
    case Reachability::Status::ReachableViaWWAN: return 1;
    case Reachability::Status::ReachableViaWiFi: return 2;
  }
  // The same number that `monitorNetwork` uses for "not reported yet", which `statusName` calls
  // "Unknown".
  return -1;
}

const char* statusName(long status) {
  switch (status) {
    case 0: return "Not Reachable";
    case 1: return "Reachable via WWAN";
    case 2: return "Reachable via WiFi";
    default: return "Unknown";
  }
}

// Both fields must be 1 once their fraction is cut, so 1.0 passes and 0 or 2 does not. They have
// to be present as numbers: `get<double>()` throws on text or null.
bool accepted(const Value& envelope) {
  return std::trunc(envelope["success"].get<double>()) == 1 && std::trunc(envelope["code"].get<double>()) == 1;
}

// Decides whether events leave the log: `uploadPass` removes a batch only after this returned
// true.
bool delivered(const std::string& answer) { return accepted(Utility::parseHttpResponse(answer)); }

void storeActivityConfig(const Value& config) {
  NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
  const std::string picture = Utility::noneNullString(config.value("pic_url", Value()));
  const std::string activityId = Utility::noneNullString(config.value("activity_id", Value()));
  // A missing deadline becomes 0, which is never later than now, so such a poster is stored but
  // its picture is not fetched ahead.
  const Value deadline = Utility::numberWithObject(config.value(kDeadlineKey, Value()), 0);
  defaults.setObject(picture, ActivityController::kPictureKey);
  defaults.setObject(activityId, ActivityController::kActivityIdKey);
  defaults.setObject(deadline, kDeadlineKey);
  defaults.setObject(Utility::numberWithObject(config.value(kActiveTimeKey, Value()), 0), kActiveTimeKey);
  defaults.setObject(Utility::noneNullString(config.value("open_url", Value())), kActivityOpenUrlKey);
  defaults.setObject(config, kActivityConfigKey);
  defaults.synchronize();
  // Only a poster that has not ended is worth its download; the start is the poster's own test.
  const double now = std::trunc(NSDate::timeIntervalSince1970(NSDate::date())) * 1000.0;
  if (!picture.empty() && !activityId.empty() && deadline.get<double>() > now) {
    ImageLoader::sharedLoader().prefetchURLs({picture});
  }
}

}  // namespace

// Every answer, failures included, is followed by the poster check.
void AppDelegate::getActivityConfig() {
  // Without network there is no request and no poster check either; the check hangs on an answer
  // or a failure.
  if (!VTNetworkManager::sharedInstance().isReachable()) return;
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  // Copied into both callbacks, so it must not own the delegate.
  auto posterCheck = [weak] {
    if (auto self = weak.lock()) self->openActivity();
  };
  WebService::request_server(
      Bmr_Host() + "/api/bmr/get-activity-config", Value(), "text",
      [posterCheck](const WebService::Operation& operation, const Data& answer) {
        const std::string text(answer.begin(), answer.end());
        ConsoleLog::write(ConsoleLog::maskSecrets(text));
        if (!operation || operation->statusCode() != 200) return posterCheck();
        const Value envelope = Utility::parseHttpResponse(text);
        // A refused answer leaves the stored poster as it was; only an accepted one may replace or
        // blank it.
        if (!accepted(envelope)) return posterCheck();
        const Value config = envelope["data"].value("config", Value());
        if (config.is_object()) {
          storeActivityConfig(config);
          return posterCheck();
        }
        // Accepted but without a config: the picture and the link are blanked so that an earlier
        // poster is not offered again. The other stored poster values stay.
        NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
        defaults.setObject("", ActivityController::kPictureKey);
        defaults.setObject("", kActivityOpenUrlKey);
        defaults.synchronize();
        posterCheck();
      },
      [posterCheck](const WebService::Operation&, const NSError&) { posterCheck(); });
}

// Prepares and sends in one go, for the user id stored at this moment.
void AppDelegate::request_logoff() { prepare_logoff()(); }

std::function<void()> AppDelegate::prepare_logoff() {
  // The user id is read now, not when the returned function runs. A caller can therefore prepare
  // the request, clear the stored session and send afterwards.
  return prepareLogoffFor(NSUserDefaults::standardUserDefaults().objectForKey(kUserDefaultsBmrUserId));
}

std::function<void()> AppDelegate::prepareLogoffFor(const Value& bmrUserId) {
  Value body = Value::object();
  // A value that is not stored stays out of the body.
  const Value device = NSUserDefaults::standardUserDefaults().objectForKey(kCacheDeviceId);
  // Takes texts and numbers only, so a null does not reach the server as a field.
  auto put = [&body](const char* field, const Value& value) {
    if (value.is_string() || value.is_number()) body[field] = value;
  };
  put("device_id", device);
  put("bmr_user_id", bmrUserId);
  // Both handlers are empty: signing off locally does not depend on the server's answer.
  return WebService::prepare_server(
      Bmr_Host() + "/api/bmr/logoff", body, "text", [](const WebService::Operation&, const Data&) {},
      [](const WebService::Operation&, const NSError&) {});
}

std::shared_ptr<AppDelegate> AppDelegate::shared() {
  // Null when the application has no delegate or one of another type, so callers have to test it.
  return std::dynamic_pointer_cast<AppDelegate>(UIApplication::sharedApplication().delegate());
}

bool AppDelegate::canChangeBadge() const {
  return (UIApplication::sharedApplication().currentUserNotificationSettings() & UIUserNotificationTypeBadge) != 0;
}

void AppDelegate::changeApplicationBadge(unsigned long number) {
  UIApplication& application = UIApplication::sharedApplication();
  // The system's number is signed, so the new one is converted before comparing. An unchanged
  // number is not set again.
  if (!canChangeBadge() || static_cast<long>(number) == application.applicationIconBadgeNumber()) return;
  application.setApplicationIconBadgeNumber(static_cast<long>(number));
}

bool AppDelegate::isFeedbackView(const std::shared_ptr<UIView>& popupView) {
  // `viewIfLoaded` compares without creating the view, which asking for `view()` could do.
  return popupView && feedBackVC_ && feedBackVC_->viewIfLoaded() == popupView;
}

void AppDelegate::onPopViewRemove(const std::shared_ptr<UIView>& popupView) {
  // Other popups report their removal here too; they must not clear the feedback state.
  if (!isFeedbackView(popupView)) return;
  feedBackVC_.reset();
  isShowingFeedback_ = false;
}

void AppDelegate::closeScreenShot() {
  // The pointer is moved out below, so a second call, or one made while the view is being removed,
  // ends here.
  if (!screenVC_) return;
  isShowingScreenShare_ = false;
  // Dropped only after its view is off the window, as the popup may be the caller.
  const std::shared_ptr<UIViewController> popup = std::move(screenVC_);
  if (auto view = popup->viewIfLoaded()) view->removeFromSuperview();
}

void AppDelegate::startUploadEvent(bool wait) {
  // One chain of passes at a time. Two would read the same oldest events, send them twice and then
  // remove more than was sent. The flag stays set over the pauses until `finishUpload`.
  if (isUploading_) return;
  isUploading_ = true;
  uploadEvents(wait);
}

// Schedules a single pass, now or after the pause. `uploadPass` calls it again while there is more
// to send, so the chain goes on without a loop that holds a thread.
void AppDelegate::uploadEvents(bool wait) {
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  auto pass = [weak] {
    if (auto self = weak.lock()) self->uploadPass();
  };
  if (wait) {
    DispatchQueue::global().after(kEventPauseSeconds, pass);
  } else {
    DispatchQueue::global().async(pass);
  }
}

// One batch, on a global queue. The delivered records are removed from the log as it stands after
// the answer, so events recorded while the batch was on its way stay for the next pass.
void AppDelegate::uploadPass() {
  Value batch = Utility::oldestEvents(kEventBatchSize);
  // An empty log ends the chain and lets the next `startUploadEvent` begin a new one.
  if (batch.empty()) return finishUpload();
  const std::string address = bmr_public_host() + "/api/bmr/upload-events";
  Value body = {{"events", batch}};
  body["bmr_user_id"] = Utility::noneNullString(NSUserDefaults::standardUserDefaults().objectForKey(kUserDefaultsBmrUserId));
  // The server refuses a body over its length bound, and would refuse the same batch at every
  // start: large events go in smaller batches, and one too large to go alone is dropped.
  while (batch.size() > 1 && !WebService::fitsServer(body, address)) {
    // Keeps the front half: 50 shrinks to 25, 12, 6, 3 and 1 as needed. Cutting from the back
    // leaves the oldest events in the batch, which is what `removeOldestEvents` takes off after
    // delivery.
    batch.erase(batch.begin() + static_cast<std::ptrdiff_t>(batch.size() / 2), batch.end());
    // The body holds its own copy of the batch, so it has to be refreshed before its length is
    // measured again.
    body["events"] = batch;
  }
  // True here only for a batch of one, as the loop above goes on while there are more.
  if (!WebService::fitsServer(body, address)) {
    ConsoleLog::write("upload-events: an event too large for any request is dropped");
    Utility::removeOldestEvents(1);
    // Nothing was sent, so the next pass follows without the pause.
    return uploadEvents(false);
  }
  // Waits for the answer on this thread, which is why passes stay off the main queue. After a
  // failure the events remain in the log and the chain ends until `startUploadEvent` is called
  // again.
  if (!delivered(WebService::requestSync(address, body))) return finishUpload();
  // Counts what was really sent, which may be fewer than were read at the start.
  Utility::removeOldestEvents(batch.size());
  uploadEvents(true);
}

void AppDelegate::finishUpload() {
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  // Back to the main queue, so that the flag is not written from the pass's own thread.
  DispatchQueue::main().async([weak] {
    if (auto self = weak.lock()) self->isUploading_ = false;
  });
}

void AppDelegate::updateView(const std::shared_ptr<UIView>& view, long buttonIndex) {
  // The tag tells the dialogs apart: one shown under another tag through
  // `request_check_update_by_local` does not open the download from here.
  if (view && view->tag() == kUpdateViewTag && buttonIndex == UpdateViewController::kUpdateIndex) {
    UIApplication::sharedApplication().openURL(download_url_);
  }
  // Runs for either button, so the dialog closes whether or not the update was chosen.
  if (updateVC_) updateVC_->view()->removeFromSuperview();
}

AppDelegate::~AppDelegate() { NSNotificationCenter::defaultCenter().removeObserver(this); }

void AppDelegate::monitorNetwork() {
  // Like any monitor, it knows nothing until its first report, which comes on a later turn.
  network_status_ = -1;
  Reachability& monitor = Reachability::reachabilityForInternetConnection();
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  // Registered before the notifier starts, so that no early change is missed.
  NSNotificationCenter::defaultCenter().addObserver(this, Reachability::kReachabilityChangedNotification,
                                                    [weak](const NSNotification&) {
                                                      if (auto self = weak.lock()) {
                                                        self->networkStatusChanged(statusNumber(
                                                            Reachability::reachabilityForInternetConnection()
                                                                .currentReachabilityStatus()));
                                                      }
                                                    });
  monitor.startNotifier();
  // Uploads queued without network go when it returns.
  UploadImageJobs::resumeWhenReachable();
  // Delivers the first report by hand, since the notification tells of changes only. Coming from
  // -1, it is not taken for a network that has returned.
  DispatchQueue::main().async([weak] {
    if (auto self = weak.lock()) {
      self->networkStatusChanged(
          statusNumber(Reachability::reachabilityForInternetConnection().currentReachabilityStatus()));
    }
  });
}

void AppDelegate::networkStatusChanged(long status) {
  ConsoleLog::write(std::string("Reachability: ") + statusName(status));
  // Only a known absence followed by something else counts: 0 to 2 refreshes the user, while -1 to
  // 2 and 1 to 2 do not.
  if (network_status_ == 0 && status != 0) {
    ConsoleLog::write("网络从无到有");
    // Without a session the server answers "login expired", which would raise the sign-out alert
    // over the sign-in screen.
    if (VTSessionManager::sharedInstance().isLogined()) requestGetUserInfo(false);
  }
  // Stored last, because the test above needs the previous value.
  network_status_ = status;
}

ContactCollectionStore* AppDelegate::managedObjectContext() {
  ContactCollectionStore& store = ContactCollectionStore::sharedInstance();
  // The pointer refers to the shared store and is not the caller's to delete; it is null when the
  // store cannot be opened.
  return store.open() ? &store : nullptr;
}

UIInterfaceOrientationMask AppDelegate::supportedInterfaceOrientationsForWindow(const std::shared_ptr<UIWindow>&) {
  // Tested first, so the lock overlay stays upright even over a page or photo that may rotate.
  if (VTGestureUnlockViewController::isGestureLockShowing()) return UIInterfaceOrientationMaskPortrait;
  if (!tabbarController_) return UIInterfaceOrientationMaskPortrait;
  auto stack = std::dynamic_pointer_cast<UINavigationController>(tabbarController_->selectedViewController());
  const auto top = stack ? stack->topViewController() : nullptr;
  // A web page decides for itself. The casts give null for other screens, or when the selected tab
  // is no navigation stack, and the answer is then portrait.
  if (const auto page = std::dynamic_pointer_cast<MainViewController>(top)) {
    return page->enableLandscape() ? UIInterfaceOrientationMaskAllButUpsideDown : UIInterfaceOrientationMaskPortrait;
  }
  if (std::dynamic_pointer_cast<PhotoBrowser>(top) || std::dynamic_pointer_cast<ProfilePhotoBrowser>(top)) {
    return UIInterfaceOrientationMaskAll;
  }
  return UIInterfaceOrientationMaskPortrait;
}

// The argument has no name and no effect; callers get the same refresh with either value.
void AppDelegate::requestGetUserInfo(bool) {
  const Value body = {{"device_id", stored(kCacheDeviceId)},
                      {"bmr_user_id", stored(kUserDefaultsBmrUserId)},
                      {"tenant_code", field(VTSessionManager::sharedInstance().loginUserInfo(), "tenant_code")},
                      {"app_cache_host", stored(kCloudHost)}};
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  // The user and session number are noted at sending time, to be compared with the current ones
  // when the answer arrives.
  const std::string askedFor = stored(kUserDefaultsBmrUserId);
  const std::uint64_t session = VTSessionManager::sharedInstance().sessionNumber();
  WebService::request_server(
      bmr_public_host() + "/api/bmr/get-user-info", body, "text",
      [weak, askedFor, session](const WebService::Operation& operation, const Data& answer) {
        auto self = weak.lock();
        if (!self || !operation) return;
        // An answer for a session that has ended since (a sign-out, a new sign-in, of this user or
        // another) would overwrite the current user's record or end the current session.
        const VTSessionManager& current = VTSessionManager::sharedInstance();
        if (!current.isLogined() || current.sessionNumber() != session || stored(kUserDefaultsBmrUserId) != askedFor) {
          return;
        }
        self->handleUserInfoAnswer(static_cast<int>(operation->statusCode()), std::string(answer.begin(), answer.end()));
      },
      [](const WebService::Operation&, const NSError&) {});
}

void AppDelegate::handleUserInfoAnswer(int status, const std::string& text) {
  if (status != 200) return;
  ConsoleLog::write(ConsoleLog::maskSecrets(text));
  const Value envelope = Utility::parseHttpResponse(text);
  if (std::trunc(envelope["success"].get<double>()) != 1) return;
  const double code = std::trunc(envelope["code"].get<double>());
  // Codes from -4 to -1 mean that the login no longer holds: -2 raises the sign-out alert with the
  // server's message, while 0 or 2 is dropped silently by the next line.
  if (code >= -4 && code <= -1) return login_status_invalid(Utility::noneNullString(envelope["message"]));
  if (code != 1) return;
  // Anything but an object is replaced by an empty one, so that the lookup below cannot throw.
  const Value data = envelope["data"].is_object() ? envelope["data"] : Value::object();
  const Value userInfo = data.value("user_info", Value());
  if (!userInfo.is_object()) return;
  applyUserInfo(VTViewController_Login::check_userinfo_field(userInfo));
}

void AppDelegate::applyUserInfo(const Value& info) {
  NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
  // The record is stored before the notification goes out, because listeners such as the mine tab
  // re-read it from the session manager.
  VTSessionManager::sharedInstance().setLoginUserInfo(info);
  NSNotificationCenter::defaultCenter().postNotificationName("sync_user_info");

  const std::string phone = field(info, "phone");
  defaults.setString(field(info, "bmr_user_id"), kUserDefaultsBmrUserId);
  defaults.setString(field(info, "page_code"), kPageCode);
  defaults.setString(phone, kBindPhone);
  defaults.setString(LoginUtil::getCountryCodeByPhone(Value(phone)), "ud-country-code");
  Utility::updateUserInfoCache(info);

  const bool isProtected = flag(info, "protected", false);
  defaults.setBool(isProtected, "UserDefaultsAccountProtectStatus");
  // Missing counts as true, so an answer without this field cannot trigger the sign-out below.
  const bool oftenDevice = flag(info, "often_device", true);

  // The server sends the code enciphered; it goes to the gesture store, never to the console.
  const std::string gesture = field(info, "gesture_password");
  // Empty text is stored as it is instead of being deciphered, which clears the code held on this
  // device.
  VTGestureCode::set_gestureCode(gesture.empty() ? std::string() : NSString_VTCategory::aesDecry(gesture));
  VTGestureCode::set_screenStatus(flag(info, "gesture_enable", false));
  defaults.setObject(Utility::numberWithObject(info.value("gesture_time_interval", Value()), 30),
                     "ud_gesture_time_interval");

  // The message service's account data is saved first, as the login on the next line takes no
  // arguments of its own.
  ImManager::sharedInstance().saveImInfo(info.value("im", Value()));
  ImManager::sharedInstance().initAndLoginIm();

  const Value cloud = info.value("cloud", Value());
  // An answer without a "cloud" object leaves the stored host alone.
  if (cloud.is_object()) defaults.setString(ValueFields::host(cloud, "host"), kCloudHost);
  setBmr_Host(NSString_VTCategory::getHostAddress());

  const std::string logo = field(info, "tenant_logo_url");
  if (!logo.empty()) ImageLoader::sharedLoader().prefetchURLs({logo});

  const bool addressEnable = flag(info, "address_enable", true);
  // Read before the new value is written further down. With nothing stored it counts as true, so a
  // first refresh with the address book enabled is not seen as a change.
  const bool previousAddressEnable = Utility::boolWithObject(defaults.objectForKey(kAddressEnable), true);
  const bool forcedProtected = flag(info, "forced_protected", false);
  // The first matching branch wins, so one refresh raises at most one of these alerts. Ending the
  // login comes before asking for a phone or for protection, and the gesture check runs only when
  // none of them applies.
  if (!oftenDevice && isProtected && !phone.empty()) {
    login_status_invalid("");
  } else if (addressEnable != previousAddressEnable) {
    login_status_invalid(kSettingsChangedText);
  } else if (forcedProtected && phone.empty()) {
    // One binding however many refreshes ask for it: each return to the foreground asks again, and
    // the code is read in another app.
    if (show_alert_forced_protect_ || phoneBindingShown()) return;
    // Set before the alert is shown, so that a further refresh finds it and returns.
    show_alert_forced_protect_ = true;
    showOneButtonAlert(kForcedProtectText, "前往开启", kForcedProtectAlertTag);
  } else if (forcedProtected && !isProtected) {
    if (show_alert_open_protect_) return;
    show_alert_open_protect_ = true;
    showOneButtonAlert(kOpenProtectText, "确定", kOpenProtectAlertTag);
  } else {
    handle_forece_gesture();
  }
  // Written only after the comparison above; done earlier, the old value would be lost and a
  // change could not be noticed.
  defaults.setBool(addressEnable, kAddressEnable);
  // With the address book switched off, a stored start page of "200300" is replaced by "200100",
  // so the application does not open on it.
  if (!addressEnable && stored(kPageCode) == kContactsPage) defaults.setString(kMessagesPage, kPageCode);
}

void AppDelegate::sessionEndedByServer(const std::string& message) {
  // Several requests may be refused at about the same time; the first raises the alert and sets
  // `isAlertShow_`, and the rest stop here.
  if (!tabbarController_ || isAlertShow_) return;
  ConsoleLog::write("the server ended the session");
  login_status_invalid(message);
}

void AppDelegate::signInEndedByServer(const std::string& message) {
  // The counterpart for the time before the tabs exist: it acts only while a sign-in is
  // unfinished, so the two methods do not both answer one refusal.
  if (tabbarController_ || !VTViewController_Login::unfinishedSignIn()) return;
  ConsoleLog::write("the server ended the sign-in under way");
  VTViewController_Login::forgetSignIn();
  VTSessionManager::sharedInstance().logout();
  // Uses its own tag and leaves `isAlertShow_` untouched, unlike `login_status_invalid`.
  showOneButtonAlert(message.empty() ? kLoginInvalidText : message, "确定", kSignInEndedAlertTag);
}

void AppDelegate::login_status_invalid(const std::string& message) {
  isAlertShow_ = true;
  // Callers may pass an empty message, as `applyUserInfo` does for an unfamiliar device; the
  // standard text then stands in.
  showOneButtonAlert(message.empty() ? kLoginInvalidText : message, "确定", kLoginInvalidAlertTag);
}

void AppDelegate::showOneButtonAlert(const std::string& message, const std::string& button, long tag) {
  auto alert = UIAlertView::create("", message, std::weak_ptr<UIAlertViewDelegate>(shared_from_this()), button);
  // Set before showing, since the tag is how the delegate recognises which alert was answered.
  alert->setTag(tag);
  alert->show();
}

void AppDelegate::request_update_device_token() {
  const Value body = {{"device_id", stored(kCacheDeviceId)},
                      {"device_token", stored(kDeviceToken)},
                      {"bmr_user_id", stored(kUserDefaultsBmrUserId)}};
  WebService::request_server(
      Bmr_Host() + "/api/bmr/update-device-token?", body, "text", [](const WebService::Operation&, const Data&) {},
      [](const WebService::Operation&, const NSError&) {});
}

void AppDelegate::upload_device_info() {
  if (!VTNetworkManager::sharedInstance().isReachable()) return;
  NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
  const NSBundle& bundle = NSBundle::mainBundle();
  const Value session = VTSessionManager::sharedInstance().loginUserInfo();
  // A value that is missing stays out of its dictionary.
  auto put = [](Value& into, const char* name, const Value& value) {
    // Null values are skipped, but `stored` returns text, so "bmr_user_id" is present even when it
    // is empty.
    if (!value.is_null()) into[name] = value;
  };
  Value user = Value::object();
  put(user, "tenant_id", session.value("tenant_id", Value()));
  put(user, "user_id", defaults.objectForKey(kUserDefaultsContactId));
  put(user, "user_name", session.value("name", Value()));
  user["bmr_user_id"] = stored(kUserDefaultsBmrUserId);
  Value device = {{"os", 1}, {"os_version", UIDevice_Vantrel::systemVersion()}};
  put(device, "deviceId", defaults.objectForKey(kCacheDeviceId));
  put(device, "version_name", bundle.objectForInfoDictionaryKey("CFBundleShortVersionString"));
  put(device, "build_no", bundle.objectForInfoDictionaryKey("CFBundleVersion"));
  device["device_model"] = Utility::getDeviceName();
  device["device_brand"] = "苹果";
  const Value body = {{"user_info", user}, {"device_info", device}, {"from", "bmr"}};
  WebService::request_server(
      Bmr_Host() + "/api/bmr/pv", body, "text", [](const WebService::Operation&, const Data&) {},
      [](const WebService::Operation&, const NSError&) {});
}

bool AppDelegate::needShowAccountProtectFlag() const {
  // The same test as the mine tab's protection half. True means that nothing is left to point out,
  // and `handleUpdateAnswer` then hides the dot.
  return NSUserDefaults::standardUserDefaults().boolForKey(kUserDefaultsIsCheckProrect) ||
         ProtectViewController::isAccountProtected();
}

void AppDelegate::request_check_update(bool feedback) {
  // Skips the check when the current date formats to the same text as at the last request.
  // `request_check_update_by_local` has no such test and asks again.
  if (Utility::stringFromDate(NSDate::date()) == update_last_call_time_) return;
  request_check_update_by_local(feedback, kUpdateViewTag);
}

void AppDelegate::request_check_update_by_local(bool feedback, long tag) {
  if (!VTNetworkManager::sharedInstance().isReachable()) {
    if (!feedback) return;
    // A screen that waits for the check must be told even when nothing is sent; a check without
    // feedback ends silently.
    NSNotificationCenter::defaultCenter().postNotificationName(kCheckUpdateFinish);
    if (auto view = rootView(window_)) ToastView::makeToast(view, kNoNetworkText);
    return;
  }
  // Stamped on sending, so a request that fails also counts and is not repeated by
  // `request_check_update` under the same date text.
  update_last_call_time_ = Utility::stringFromDate(NSDate::date());
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  WebService::request_server(
      bmr_public_host() + "/api/bmr/upgrade", Value{{"platform", "1"}}, "text",
      [weak, feedback, tag](const WebService::Operation& operation, const Data& answer) {
        auto self = weak.lock();
        if (!self) return;
        // A missing operation is passed as status 0, which the handler treats like any answer
        // other than 200.
        self->handleUpdateAnswer(feedback, tag, operation ? static_cast<int>(operation->statusCode()) : 0,
                                 std::string(answer.begin(), answer.end()));
      },
      [feedback](const WebService::Operation&, const NSError&) {
        if (feedback) NSNotificationCenter::defaultCenter().postNotificationName(kCheckUpdateFinish);
      });
}

void AppDelegate::handleUpdateAnswer(bool feedback, long tag, int status, const std::string& text) {
  // Posted before the early returns below, so a waiting screen is released whatever the answer
  // holds.
  if (feedback) NSNotificationCenter::defaultCenter().postNotificationName(kCheckUpdateFinish);
  ConsoleLog::write(ConsoleLog::maskSecrets(text));
  if (status != 200) return;
  auto toast = [this](const char* message) {
    if (auto view = rootView(window_)) ToastView::makeToast(view, message);
  };
  const Value envelope = Utility::parseHttpResponse(text);
  if (std::trunc(envelope["success"].get<double>()) != 1) {
    // An unsuccessful answer is shown as "up to date" to someone who asked, and is passed over
    // otherwise.
    if (feedback) toast(kUpToDateText);
    return;
  }
  const Value upgrade = envelope["data"].value("upgrade", Value());
  if (std::trunc(envelope["code"].get<double>()) != 1 || !upgrade.is_object()) return;
  // A build is a number: a text, even of digits, announces nothing.
  const long long serverBuild = ValueFields::numberOnly<long long>(upgrade, "version_code", 0);
  // A missing number is 0, which no installed build is below, so it announces nothing. Installed
  // 120 against 125 opens the dialog; 125 against 125 does not.
  if (installedBuild() < serverBuild) {
    isNewVersion_ = true;
    if (rd_setting_) rd_setting_->setHidden(false);
    download_url_ = ValueFields::webAddress(upgrade, "downloadurl");
    auto dialog = UpdateViewController::initWithNotes(field(upgrade, "remark"), field(upgrade, "version"),
                                                      flag(upgrade, "forced", false));
    dialog->view()->setFrame(UIScreen::mainScreen().bounds());
    // `updateView` receives this view back and reads the tag to decide whether the button may open
    // the download.
    dialog->view()->setTag(tag);
    dialog->setDelegate_updatevc(std::weak_ptr<UpdateVCDelegate>(shared_from_this()));
    // A dialog still up from an earlier answer gives way to the new one.
    if (updateVC_) updateVC_->view()->removeFromSuperview();
    if (auto host = overlayWindow()) host->addSubview(dialog->view());
    // Keeps the controller alive while its view is on the window, and lets `updateView` or a later
    // answer remove it.
    updateVC_ = dialog;
    NSNotificationCenter::defaultCenter().postNotificationName(kNotifyNewVersion);
    return;
  }
  isNewVersion_ = false;
  // No new version is left to announce, so the dot now depends on account protection alone.
  if (rd_setting_) rd_setting_->setHidden(needShowAccountProtectFlag());
  if (feedback) toast(kUpToDateText);
}

void AppDelegate::getConfigImage() { requestLaunchConfig(false); }

void AppDelegate::requestCfnLaunchConfig() { requestLaunchConfig(true); }

// One request for both launch pictures; the argument picks the address and the pair of stored
// keys, so the two results do not overwrite each other.
void AppDelegate::requestLaunchConfig(bool product) {
  if (!VTNetworkManager::sharedInstance().isReachable()) return;
  const std::string action = product ? "get-cfn-launch-config" : "get-launch-config";
  WebService::request_server(
      Bmr_Host() + "/api/bmr/" + action, Value(), "text",
      [product](const WebService::Operation& operation, const Data& answer) {
        if (!operation || operation->statusCode() != 200) return;
        const Value envelope = Utility::parseHttpResponse(std::string(answer.begin(), answer.end()));
        if (!accepted(envelope)) return;
        NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
        // The spelling "lanuch" is part of the stored key names. Correcting it here alone would
        // lose touch with values already saved and with code that reads them.
        const char* pictureKey = product ? "cfn_lanuch_pic_url" : "lanuch_pic_url";
        const char* linkKey = product ? "cfn_lanuch_url" : "lanuch_url";
        const Value config = envelope["data"].value("config", Value());
        // An accepted answer without a config withdraws the picture, so both values are blanked; a
        // refused or failed one returns earlier and leaves them in place.
        if (!config.is_object()) {
          defaults.setString("", pictureKey);
          defaults.setString("", linkKey);
          defaults.synchronize();
          return;
        }
        if (product) defaults.setObject(config, "cfn_launch_config");
        const std::string picture = field(config, "pic_url");
        // Stored even when empty, which replaces an earlier picture; the download on the next line
        // needs a real address.
        defaults.setString(picture, pictureKey);
        if (!picture.empty()) ImageLoader::sharedLoader().prefetchURLs({picture});
        defaults.setString(field(config, "open_url"), linkKey);
        defaults.synchronize();
      },
      [](const WebService::Operation&, const NSError&) {});
}
