// The process's launch: the set-up steps in their fixed order, up to the first screen.
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdio>
#include <vector>

#include "app/contacts/ContactObjectManager.h"
#include "app/contacts/VTContactManager.h"
#include "app/core/AppDeployment.h"
#include "app/core/BmrHost.h"
#include "app/core/CommonHelper.h"
#include "app/core/ConsoleLog.h"
#include "app/core/NSString_VTCategory.h"
#include "app/core/UIColor_HexRGB.h"
#include "app/core/Utility.h"
#include "app/core/UtilityKeys.h"
#include "app/core/VTDefineUDID.h"
#include "app/core/VTKeys.h"
#include "app/core/VTSessionManager.h"
#include "app/im/ImManager.h"
#include "app/settings/SettingsKeys.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/SYAppStart.h"
#include "app/shell/VTPlatformAPIHandler.h"
#include "app/signin/WelcomeViewController.h"
#include "app/workbench/WorkbenchHelper.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/KeychainStore.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSHTTPCookieStorage.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSURLCache.h"
#include "platform/foundation/NSURLSession.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/services/AnalyticsClient.h"
#include "platform/services/CrashReporter.h"
#include "platform/services/QQClient.h"
#include "platform/services/SpeechUtility.h"
#include "platform/services/WeChatClient.h"
#include "platform/uikit/UIAppearance.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITabBar.h"
#include "platform/uikit/UIWindow.h"

namespace {

// Both capacities are in bytes: 8 * 1024 * 1024 is 8,388,608 for memory, and the disk share is
// four times that.
constexpr std::size_t kURLCacheMemory = 8 * 1024 * 1024;
constexpr std::size_t kURLCacheDisk = 32 * 1024 * 1024;
constexpr long kCrashReportSceneTag = 7808;
constexpr const char* kRecentVersion = "RecentVersion";
constexpr const char* kAlertsAllowed = "alerts_allowed";
constexpr const char* kFirstRun = "first_run";
constexpr const char* kDeviceIdApp = "ud-deviceId-app";
constexpr const char* kReadMsgTip = "is_read_msg_tip";
constexpr const char* kShareDescription = "岚拓澄帆";

NSUserDefaults& defaults() { return NSUserDefaults::standardUserDefaults(); }

std::string launchStored(const char* key) { return Utility::noneNullString(defaults().objectForKey(key)); }

// A launchStored value as the crash reporter's format prints it: "(null)" when there is none.
std::string printed(const char* key) {
  const Value value = defaults().objectForKey(key);
  return value.is_null() ? "(null)" : Utility::noneNullString(value);
}

// The user id the reporter's service sees: a keyed digest, so a report tells one user from another
// without carrying the phone, enterprise code or account.
std::string opaqueUserId(const std::string& userId) {
  // The stored device id is the key, so the digest stays the same on one device while the id and
  // the user text stay the same, and differs on another device. storeDeviceIdentifier has to run
  // before this, or a first start would have no id to use as key.
  const std::string key = launchStored(kCacheDeviceId);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // HMAC returns null on failure, and the reporter then gets an empty id rather than the readable
  // text. On success length is 32 for SHA-256, which fits the buffer sized for the largest digest
  // OpenSSL offers.
  if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(userId.data()),
            userId.size(), digest, &length)) {
    return "";
  }
  std::string hex;
  // Two hex digits and the terminating zero that snprintf writes.
  char pair[3];
  for (unsigned int i = 0; i < length; ++i) {
    // The padding keeps each byte at two digits: 0x0a gives "0a", not "a", so the 32 bytes always
    // make 64 characters.
    std::snprintf(pair, sizeof pair, "%02x", digest[i]);
    hex += pair;
  }
  return hex;
}

}  // namespace

// Builds the delegate inside a shared_ptr, which the other methods depend on: their observers take
// weak_from_this(), and that yields an empty pointer for an object no shared_ptr owns. The cookie
// policy and the cache are process-wide and are set first, so they hold for requests made during
// the launch.
std::shared_ptr<AppDelegate> AppDelegate::create() {
  // Before the launch: every cookie is accepted, and responses are cached in memory and on disk.
  NSHTTPCookieStorage::sharedHTTPCookieStorage().setCookieAcceptPolicy(NSHTTPCookieAcceptPolicy::Always);
  NSURLCache::setSharedURLCache(std::make_shared<NSURLCache>(kURLCacheMemory, kURLCacheDisk, "nsurlcache"));
  auto delegate = std::shared_ptr<AppDelegate>(new AppDelegate());
  delegate->isShowingFeedback_ = false;
  delegate->isShowingScreenShare_ = false;
  delegate->isOpenLaunchDetail_ = false;
  return delegate;
}

// Holds the caller for the given time while the main loop goes on turning, so timers, drawing and
// notifications still run. State may therefore have changed by the time it returns, and callers
// should read it afresh.
void AppDelegate::waitOnMainLoop(double seconds) {
  if (Clock::current().isManual()) {
    // Time passes as it would for a live loop; tests see everything that falls due meanwhile.
    RunLoop::advance(seconds);
    return;
  }
  bool done = false;
  auto timer = RunLoop::schedule(Clock::current().now() + Clock::seconds(seconds), [&done] { done = true; });
  // The timer normally ends the loop; the limit, 30 seconds beyond the wait asked for, ends it if
  // the timer does not fire.
  RunLoop::runUntil([&done] { return done; }, seconds + 30);
  // The timer's closure holds a reference to the local variable done, so it must not be able to
  // fire once this function has returned.
  timer.cancel();
}

void AppDelegate::prepareFirstScreen() {
  // Read here on the calling thread and copied into both closures, so the background work uses the
  // state at launch and does not touch the session manager from another thread.
  const bool signedIn = VTSessionManager::sharedInstance().isLogined();
  // Not before the launch picture is drawn, which this work would only hold up.
  RunLoop::schedule(Clock::current().now() + Clock::seconds(kPrepareAfterSeconds), [signedIn] {
    DispatchQueue::global().async([signedIn] {
      NSURLSession::prepare();
      // The system font in the sizes the screens use most.
      std::vector<UIFont> fonts;
      // Nine regular sizes, 10 to 18, and five bold ones, 14 to 18, make 14 fonts handed over in
      // one call.
      for (int size = 10; size <= 18; ++size) fonts.push_back(UIFont::systemFontOfSize(size));
      for (int size = 14; size <= 18; ++size) fonts.push_back(UIFont::boldSystemFontOfSize(size));
      UIFont::prepare(fonts);
      if (signedIn) prepareTabBarImages();
    });
  });
}

// Runs the launch in a fixed order: settings and entry point first, then the launch picture with
// its pause, then the services, and the window last. Later steps read what earlier ones stored,
// such as the device id and the invoke_by flags, so moving a step means checking who reads its
// result.
bool AppDelegate::applicationDidFinishLaunchingWithOptions(UIApplication& application, const Value& launchOptions) {
  // The launch's settings, its synchronisations included, are written once when it ends, off the main
  // thread: nothing waits for the disk before the first screen.
  NSUserDefaults::Batch settingsWrittenOnce;
  configGloableStyle();
  // Only a missing setting gets the deployment's default. A stored false is not null, so a choice
  // made earlier survives each launch.
  if (defaults().objectForKey(kUserDefaultsEnableHttps).is_null()) {
    defaults().setBool(AppDeployment::httpsByDefault(), kUserDefaultsEnableHttps);
  }
  setupIFly();
  monitorNetwork();
  configShakeEnable();
  popType_ = 0;
  isUploading_ = false;
  // The push, shortcut or link that started the app is kept only for a signed-in user. Otherwise
  // the flags are cleared, so the code after a sign-in does not take the launch for one of these.
  if (VTSessionManager::sharedInstance().isLogined()) {
    captureLaunchEntry(launchOptions);
  } else {
    invoke_by_push_ = false;
    invoke_by_3dTouch_ = false;
    invoke_by_scheme_ = false;
  }
  resetLaunchFlags();
  // Must come before startCrashReporterAndAnalytics, whose user id digest is keyed with the
  // identifier stored here.
  storeDeviceIdentifier();
  setBmr_Host(NSString_VTCategory::getHostAddress());
  setBmr_public_host(NSString_VTCategory::getPublicCloudHost());
  startCrashReporterAndAnalytics();
  defaults().setString("", kReadMsgTip);
  defaults().setBool(false, kUserDefaultsIsCheckProrect);

  // The launch picture is drawn while the loop turns through the pause; a first start's guide pictures
  // are decoded meanwhile.
  if (!isIntroduceViewShowed()) WelcomeViewController::preparePictures();
  // The picture's detail may be pressed during the pause, before there is a screen to open it on:
  // enterApplication opens it then.
  std::weak_ptr<AppDelegate> entering = weak_from_this();
  // Registered before SYAppStart::show() and the pause, so a press on the picture is recorded from
  // the first moment it is visible. The weak pointer keeps the notification center from holding
  // the delegate alive.
  NSNotificationCenter::defaultCenter().addObserver(this, kOpenLaunchDetailNotification, [entering](const NSNotification&) {
    if (auto self = entering.lock()) self->launchDetailPressed_ = true;
  });
  SYAppStart::show();
  prepareFirstScreen();
  waitOnMainLoop(kLaunchPauseSeconds);

  // Asked again rather than remembered from above, because the main loop has been turning through
  // the pause and the session may have changed.
  if (VTSessionManager::sharedInstance().isLogined()) {
    ImManager::sharedInstance().initAndLoginIm();
    ImManager::sharedInstance().readImUserInfoCacheToMemory();
    getConfigImage();
    WorkbenchHelper::requestAppListV2(0);
  }
  // Copies the identifier under a second key. By now storeDeviceIdentifier has filled the first
  // one, also on a first start.
  defaults().setObject(defaults().objectForKey(kCacheDeviceId), kDeviceIdApp);
  WeChatClient::sharedInstance().registerApp(AppDeployment::weChatAppId(), kShareDescription);
  QQClient::sharedInstance().registerApp(AppDeployment::qqAppId());
  platformHandler_ = &VTPlatformAPIHandler::sharedInstance();
  appStatus_ = kAppStatusActive;

  application.setStatusBarHidden(false);
  askAlertPermissions();

  window_ = UIWindow::create(UIScreen::mainScreen().bounds());
  window_->makeKeyAndVisible();
  // The window has to exist and be key before this call, which puts the first screen into it.
  enterApplication();

  // The check also records the running version, so a second call in the same launch would answer
  // false. Other code should read isFirstLaunch_ instead of calling it again.
  isFirstLaunch_ = isFirstLaunchOfCurrentVersion();
  if (isFirstLaunch_) setDefaults();
  registerLoginAndLogoutNotification(true);
  changeApplicationBadge(0);
  // With access granted before, the phone book is read now (and watched), ready for the screens.
  ContactObjectManager::launch();

  // The observers live in a center that outlasts this call, so each takes a weak pointer and does
  // nothing once the delegate is gone.
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  NSNotificationCenter& center = NSNotificationCenter::defaultCenter();
  center.addObserver(this, kNotificationDotInSetting, [weak](const NSNotification&) {
    if (auto self = weak.lock()) self->setRedDotOnMineModule();
  });
  center.addObserver(this, UIApplicationUserDidTakeScreenshotNotification, [weak](const NSNotification& note) {
    if (auto self = weak.lock()) self->takeScreenshot(&note);
  });
  requestCfnLaunchConfig();
  return true;
}

// Sorts out what started the app: a push, a shortcut item, a universal link or a URL. Each kind is
// tested on its own and sets its own flag, and the details needed later are kept beside it: the
// payload, its sn, the shortcut's type and the link.
void AppDelegate::captureLaunchEntry(const Value& launchOptions) {
  // Looking up a key with value() throws on anything but a JSON object, so launch options that are
  // null or of another kind become an empty object and every lookup below falls back to its
  // default.
  const Value options = launchOptions.is_object() ? launchOptions : Value::object();
  const Value payload = options.value(UIApplicationLaunchOptionsRemoteNotificationKey, Value());
  // Any payload other than null counts as a push, even one that is no object. For example, {"sn":
  // "42"} sets the flag and leaves "42" in custom_sn_.
  invoke_by_push_ = !payload.is_null();
  if (invoke_by_push_) {
    setDic_im_push(payload);
    custom_sn_ = Utility::noneNullString(payload.is_object() ? payload.value("sn", Value()) : Value());
  }
  // Every system this runs on has shortcut items and universal links.
  invoke_by_3dTouch_ = false;
  const Value shortcut = options.value(UIApplicationLaunchOptionsShortcutItemKey, Value());
  // Both flags get the same answer in one step, so they agree after a launch with or without a
  // shortcut.
  invoke_by_3dTouch_ = appLaunchBy3dTouch_ = !shortcut.is_null();
  if (invoke_by_3dTouch_) {
    // The shortcut may come as an object with a type field or as the bare type itself; both forms
    // end up as text in shortcutType_.
    shortcutType_ = Utility::noneNullString(shortcut.is_object() ? shortcut.value("type", Value()) : shortcut);
  }
  invoke_by_universal_links_ = false;
  const Value activity = options.value(UIApplicationLaunchOptionsUserActivityDictionaryKey, Value());
  // A user activity alone is not enough: only the web browsing type stands for a universal link,
  // and other activities leave the flag false. The object test comes first because value() would
  // throw on another kind.
  if (activity.is_object() &&
      Utility::noneNullString(activity.value(UIApplicationLaunchOptionsUserActivityTypeKey, Value())) ==
          NSUserActivityTypeBrowsingWeb) {
    invoke_by_universal_links_ = true;
  }
  invoke_by_scheme_ = false;
  const std::string url = Utility::noneNullString(options.value(UIApplicationLaunchOptionsURLKey, Value()));
  // An empty link counts as none, so scheme_link_ is only replaced when there is something to
  // open.
  if (!url.empty()) {
    invoke_by_scheme_ = true;
    scheme_link_ = url;
  }
}

// Clears the search modes and the marks for alerts on screen. A mark left at true would keep its
// alert from being shown, as runForcedGestureCheck does with show_alert_force_gr_.
void AppDelegate::resetLaunchFlags() {
  VTContactManager::sharedInstance().setIsSearchPeopleByMsg(false);
  VTContactManager::sharedInstance().setIsSearchPeopleByContact(false);
  invoke_no_often_device_ = false;
  show_alert_force_gr_ = false;
  show_alert_forced_protect_ = false;
  show_alert_open_protect_ = false;
}

// Makes sure an identifier is in the settings and, once there is one, copies it to the keychain. A
// launch that creates the identifier only stores it; the keychain copy is made by the next launch,
// which finds it there.
void AppDelegate::storeDeviceIdentifier() {
  const std::string deviceId = launchStored(kCacheDeviceId);
  if (!deviceId.empty() && !defaults().boolForKey(kUDIDKeyChainSaved)) {
    // The mark is set only after the keychain took the value, so a failed write is tried again at
    // the next launch.
    if (KeychainStore::setPassword(deviceId, KeychainStore::defaultService(), "UDID")) {
      defaults().setBool(true, kUDIDKeyChainSaved);
    }
  } else if (deviceId.empty()) {
    defaults().setString(VTDefineUDID::UDID_ios7(), kCacheDeviceId);
  }
}

// Starts the crash reporter and then the analytics, and names the user to both. The upload address
// is set before the reporter starts, so the reporter does not begin without it. The user id is
// built from the session and from stored settings, so those have to be in place.
void AppDelegate::startCrashReporterAndAnalytics() {
  CrashReporter& reporter = CrashReporter::sharedInstance();
  reporter.setUploadAddress(AppDeployment::crashReportUploadAddress());
  reporter.startWithAppId(NSString_VTCategory::getBuglyId(), NSString_VTCategory::getAppChannel(), true);
  reporter.setSceneTag(kCrashReportSceneTag);
  setBuglyUserId();

  AnalyticsClient& analytics = AnalyticsClient::sharedInstance();
  analytics.startWithAccountId(AppDeployment::analyticsAccountId());
  const Value info = VTSessionManager::sharedInstance().loginUserInfo();
  auto field = [&info](const char* key) { return Utility::noneNullString(info.value(key, Value())); };
  const Value userId = defaults().objectForKey(kUserDefaultsBmrUserId);
  // Dimension 1 is left unset when no user id is stored, while the other three are set in every
  // case from the session's user record.
  if (!userId.is_null()) analytics.setCustomDimension(1, "user_id", Utility::noneNullString(userId));
  analytics.setCustomDimension(2, "company_id", field("tenant_id"));
  analytics.setCustomDimension(3, "user_name", field("name"));
  analytics.setCustomDimension(4, "tenant_name", field("tenant_name"));
}

// In UIKit, appearance settings reach a bar when it enters a window, so this runs before the
// window and its bars are made.
void AppDelegate::configGloableStyle() {
  UIAppearance::forClass<UINavigationBar>().set("shellStyle", [](UINavigationBar& bar) {
    CommonHelper::setNavBarStyle(bar, Value("ffffff"), Value("000000"));
  });
  // The tab items' titles: grey, blue when chosen.
  UIAppearance::forClass<UITabBar>().set("shellStyle", [](UITabBar& bar) {
    bar.setUnselectedItemTintColor(UIColor_HexRGB::colorFromHexRGB(Value("858e99")));
    bar.setTintColor(UIColor_HexRGB::colorFromHexRGB(Value("229aff")));
  });
}

void AppDelegate::setupIFly() { SpeechUtility::sharedInstance().createUtility("appid=" + AppDeployment::speechAppId()); }

void AppDelegate::configShakeEnable() {
  // Writes only when nothing is stored: a user who switched shaking off has a stored false, which
  // is not null and stays.
  if (defaults().objectForKey(kUserDefaultsShakeEnable).is_null()) defaults().setObject(Value(true), kUserDefaultsShakeEnable);
}

// Joins the fields in a fixed order, with "(null)" for a missing setting, so each position keeps
// its meaning. EnterpriseCode E1, no ErpAccount, phone 555 and the name Ann give
// 【E1,(null),555,Ann】. A change in any field also changes the digest made from it.
void AppDelegate::setBuglyUserId() {
  const std::string name = Utility::noneNullString(VTSessionManager::sharedInstance().loginUserInfo().value("name", Value()));
  const std::string userId =
      "【" + printed("EnterpriseCode") + "," + printed("ErpAccount") + "," + printed(kBindPhone) + "," + name + "】";
  // The readable id carries the phone, enterprise code and account: it leaves only where a
  // deployment says so.
  CrashReporter::sharedInstance().setUserIdentifier(AppDeployment::crashReportSendsUserId() ? userId
                                                                                             : opaqueUserId(userId));
}

// Asks for the alert types first and then for remote notifications. The system answers the first
// request later, through applicationDidRegisterUserNotificationSettings.
void AppDelegate::askAlertPermissions() {
  UIApplication& application = UIApplication::sharedApplication();
  application.registerUserNotificationSettings(UIUserNotificationTypeBadge | UIUserNotificationTypeSound |
                                               UIUserNotificationTypeAlert);
  application.registerForRemoteNotifications();
}

void AppDelegate::applicationDidRegisterUserNotificationSettings(UIApplication&, unsigned long) {
  defaults().setObject(Value(true), kAlertsAllowed);
}

bool AppDelegate::isFirstLaunchOfCurrentVersion() {
  const std::string version =
      Utility::noneNullString(NSBundle::mainBundle().objectForInfoDictionaryKey("CFBundleShortVersionString"));
  const Value recent = defaults().objectForKey(kRecentVersion);
  // The type is tested before get, which would throw on a stored value that is no string. The
  // versions are compared only for equality: with "3.1" stored, a start of "3.2" stores the new
  // one and returns true, the next start returns false, and going back to "3.1" counts as first
  // again.
  if (recent.is_string() && recent.get<std::string>() == version) return false;
  defaults().setString(version, kRecentVersion);
  defaults().synchronize();
  return true;
}

// Runs at the first launch of each version, so an update resets both values just as a new
// installation does.
void AppDelegate::setDefaults() {
  defaults().setObject(Value(false), kAlertsAllowed);
  defaults().setDouble(NSDate::timeIntervalSince1970(NSDate::date()), kFirstRun);
  defaults().synchronize();
}

void AppDelegate::registerLoginAndLogoutNotification(bool add) {
  // The flag lets the observers be added once only. A second set would handle each sign-in and
  // sign-out twice.
  if (!add || loginObserversAdded_) return;
  loginObserversAdded_ = true;
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  NSNotificationCenter& center = NSNotificationCenter::defaultCenter();
  center.addObserver(this, kLoginSuccessNotification, [weak](const NSNotification& note) {
    if (auto self = weak.lock()) self->handleLoginSuccessNotification(&note);
  });
  center.addObserver(this, VTLogoutSuccessNotification, [weak](const NSNotification& note) {
    if (auto self = weak.lock()) self->handleLogoutSuccessNotification(&note);
  });
  // The IM server refused the IM password kept here: the user record brings the current one.
  center.addObserver(this, ImManager::kPasswordRefusedNotification, [weak](const NSNotification&) {
    auto self = weak.lock();
    // The request is made only while someone is signed in, since a refusal may arrive after a
    // sign-out, when there is no user record to ask for.
    if (self && VTSessionManager::sharedInstance().isLogined()) self->requestGetUserInfo(false);
  });
  VTSessionManager::sharedInstance().setSessionEndedHandler([weak](const std::string& message) {
    if (auto self = weak.lock()) self->sessionEndedByServer(message);
  });
}

// Cached responses can be fetched again, so they are what is given up when memory runs low.
void AppDelegate::applicationDidReceiveMemoryWarning(UIApplication&) { NSURLCache::sharedURLCache().removeAllCachedResponses(); }

// Returns a reference, so there has to be an object even without a push: the static null value
// serves then. The reference is good until setDic_im_push replaces the payload, so callers that
// need it longer should copy it.
const Value& AppDelegate::dic_im_push() const {
  static const Value none;
  return dic_im_push_ ? *dic_im_push_ : none;
}

void AppDelegate::setDic_im_push(const Value& payload) {
  // A null payload drops the stored one, so dic_im_push() is back to null; anything else is copied
  // and outlives the launch options it came from.
  dic_im_push_ = payload.is_null() ? nullptr : std::make_shared<Value>(payload);
}
