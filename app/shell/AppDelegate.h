#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/PopupApplicationDelegate.h"
#include "app/scan/ActivityDelegate.h"
#include "app/settings/UpdateVCDelegate.h"
#include "platform/foundation/Value.h"
#include "platform/services/WeChatClientDelegate.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIApplicationDelegate.h"
#include "platform/uikit/UIInterface.h"

class CMMotionManager;
class ContactCollectionStore;
class NSNotification;
class UINavigationController;
class UITabBarController;
class UIView;
class UIViewController;
class UIWindow;
class UpdateViewController;
class VTPlatformAPIHandler;
struct UILocalNotification;

// The one object of the shell: the application's delegate, reached by every subsystem through
// UIApplication::sharedApplication().delegate().
class AppDelegate final : public UIApplicationDelegate,
                          public PopupApplicationDelegate,
                          public UpdateVCDelegate,
                          public UIAlertViewDelegate,
                          public ActivityDelegate,
                          public WeChatClientDelegate,
                          public std::enable_shared_from_this<AppDelegate> {
 public:
  static std::shared_ptr<AppDelegate> create();
  // The application's delegate when it is an AppDelegate, else null.
  static std::shared_ptr<AppDelegate> shared();

  // The application's main window; lock and popup views are laid on it.
  std::shared_ptr<UIWindow> window() const override { return window_; }
  void setWindow(std::shared_ptr<UIWindow> window) { window_ = std::move(window); }

  // Watches the network: when it comes back after having been lost, the user info is refreshed.
  // The monitor's first report after the start (from unknown) refreshes nothing.
  void monitorNetwork();
  // The monitor's last status: -1 unknown, 0 not reachable, 1 cellular, 2 Wi-Fi.
  long network_status() const { return network_status_; }

  // The main interface; null while the sign-in flow is shown.
  const std::shared_ptr<UITabBarController>& tabbarController() const { return tabbarController_; }
  void setTabbarController(std::shared_ptr<UITabBarController> tabs) { tabbarController_ = std::move(tabs); }
  // The favourites store of phone-book contacts, opened on first use; null when it cannot be opened
  // (the next call tries again).
  ContactCollectionStore* managedObjectContext();
  // Which orientations are allowed now: portrait under the gesture lock and outside the tab bar;
  // over a web page what the page allows.
  UIInterfaceOrientationMask supportedInterfaceOrientationsForWindow(const std::shared_ptr<UIWindow>& window);

  // 1 active, 2 about to resign active, 3 in the background, 4 about to terminate.
  static constexpr long kAppStatusActive = 1;
  long appStatus() const { return appStatus_; }
  void setAppStatus(long status) { appStatus_ = status; }
  // The new-device SMS check was passed in this launch, so a later login answer skips it.
  bool invoke_no_often_device() const { return invoke_no_often_device_; }
  void setInvoke_no_often_device(bool passed) { invoke_no_often_device_ = passed; }
  // The main interface was just built by a sign-in.
  bool showMainByLogin() const { return showMainByLogin_; }
  void setShowMainByLogin(bool byLogin) { showMainByLogin_ = byLogin; }
  // The screen the forced phone binding was opened from; binding returns to it.
  std::shared_ptr<UIViewController> vc_entrance_forced_protected() const { return vc_entrance_forced_protected_.lock(); }
  void setVc_entrance_forced_protected(const std::shared_ptr<UIViewController>& screen) {
    vc_entrance_forced_protected_ = screen;
  }
  // The red dot over the mine tab.
  const std::shared_ptr<UIView>& rd_setting() const { return rd_setting_; }
  void setRd_setting(std::shared_ptr<UIView> dot) { rd_setting_ = std::move(dot); }

  // Refreshes the signed-in user's record from the public cloud and applies the enterprise's rules
  // to it: it may end the session, demand account protection or go on to the forced-gesture check.
  // The flag changes nothing.
  void requestGetUserInfo(bool unused);
  // Raises the login-invalid alert (tag kLoginInvalidAlertTag) with `message`, or the default text.
  void login_status_invalid(const std::string& message);
  static constexpr long kLoginInvalidAlertTag = 1988;
  static constexpr long kForcedProtectAlertTag = 1992;
  static constexpr long kOpenProtectAlertTag = 1993;
  // The sign-in under way ended by the server; the sign-in screen is up already.
  static constexpr long kSignInEndedAlertTag = 1994;
  static constexpr const char* kLoginInvalidText = "当前账号登录状态已失效，请重新登录！";
  static constexpr const char* kSettingsChangedText = "当前企业设置已发生变化，请重新登录";
  static constexpr const char* kForcedProtectText = "当前企业要求必须开启帐号保护";
  static constexpr const char* kOpenProtectText = "当前企业要求必须开启帐号保护，将自动为你开启帐号保护";
  // The login-invalid alert is on screen; the protection alerts were raised and not yet answered.
  bool isAlertShow() const { return isAlertShow_; }
  void setIsAlertShow(bool shown) { isAlertShow_ = shown; }
  bool show_alert_forced_protect() const { return show_alert_forced_protect_; }
  void setShow_alert_forced_protect(bool shown) { show_alert_forced_protect_ = shown; }
  bool show_alert_open_protect() const { return show_alert_open_protect_; }
  void setShow_alert_open_protect(bool shown) { show_alert_open_protect_ = shown; }
  // The forced-gesture check that follows a sign-in or a refresh with nothing to enforce: after a
  // short pause on the main loop, alert 1991 when the enterprise forces a gesture code that is not
  // set, else the activity configuration.
  void handle_forece_gesture();

  // Tells the tenant's server that this device signs out, just before every sign-out. Nobody waits
  // for the answer.
  void request_logoff();
  // The same notice made now, with the session it ends, and sent when the returned function is
  // called: after a request that still needs that session.
  std::function<void()> prepare_logoff();
  // The notice for the session of `bmrUserId` (a sign-in not stored yet names its user itself).
  static std::function<void()> prepareLogoffFor(const Value& bmrUserId);
  // The server answered that the signed-in session is gone: the sign-in-ended alert, at once and
  // once, over the main interface (a sign-in under way has none to leave).
  void sessionEndedByServer(const std::string& message);
  // The server refused a step of the sign-in under way (the new-device code, the binding) for its
  // session, which a newer sign-in of the account on this device ended: the sign-in ends, its
  // screens give way to the sign-in screen, and the user is told.
  void signInEndedByServer(const std::string& message);
  // Sends the stored push token of this device to the tenant's server; nobody waits for the answer.
  void request_update_device_token();

  // Tells the tenant's server who uses which device, system and build; nothing without network.
  void upload_device_info();

  // The application icon's badge: set only when badges are permitted and the number changes.
  bool canChangeBadge() const;
  void changeApplicationBadge(unsigned long number);

  // The usage-event upload: batches of the oldest events to the public cloud, one loop at a time.
  // `wait` pauses before the first batch (when entering the background). Main thread only.
  void startUploadEvent(bool wait);
  void uploadEvents(bool wait);
  bool isUploading() const { return isUploading_; }

  // How the popup presenter moves popups: 0 slides them in and out, any other value fades.
  long popType() const override { return popType_; }
  void setPopType(long type) { popType_ = type; }
  // The shake-feedback popup while it is open, and whether one is showing (a shake opens no second).
  const std::shared_ptr<UIViewController>& feedBackVC() const { return feedBackVC_; }
  void setFeedBackVC(std::shared_ptr<UIViewController> screen) { feedBackVC_ = std::move(screen); }
  bool isShowingFeedback() const { return isShowingFeedback_; }
  void setIsShowingFeedback(bool showing) { isShowingFeedback_ = showing; }
  void onPopViewRemove(const std::shared_ptr<UIView>& popupView) override;
  // Fetches the activity configuration from the tenant's server (nothing without network), stores
  // its keys for the poster and has the image loader cache a poster that is still running.
  void getActivityConfig();
  // The activity poster is showing; the poster clears it when it closes.
  bool isShowActivity() const { return isShowActivity_; }
  const std::shared_ptr<UIViewController>& activityVC() const { return activityVC_; }
  void setIsShowActivity(bool showing) { isShowActivity_ = showing; }
  // The screenshot share popup, laid on the window while isShowingScreenShare; one at a time.
  bool isShowingScreenShare() const { return isShowingScreenShare_; }
  void setIsShowingScreenShare(bool showing) { isShowingScreenShare_ = showing; }
  const std::shared_ptr<UIViewController>& screenVC() const { return screenVC_; }
  void setScreenVC(std::shared_ptr<UIViewController> popup) { screenVC_ = std::move(popup); }
  // The window the shell lays its overlays on (the screenshot popup, the new-version dialog): its
  // own, else the key window.
  std::shared_ptr<UIWindow> overlayWindow() const;
  // Takes the screenshot popup off the window and drops it; nothing without one.
  void closeScreenShot();
  bool isFeedbackView(const std::shared_ptr<UIView>& popupView) override;

  // What the last update check found: a newer version, where to get it, and the dialog shown for it
  // (its view tagged kUpdateViewTag). Looking at About sets isCheckNewV.
  static constexpr long kUpdateViewTag = 1990;
  bool isNewVersion() const { return isNewVersion_; }
  void setIsNewVersion(bool isNew) { isNewVersion_ = isNew; }
  bool isCheckNewV() const { return isCheckNewV_; }
  void setIsCheckNewV(bool checked) { isCheckNewV_ = checked; }
  const std::string& download_url() const { return download_url_; }
  void setDownload_url(std::string address) { download_url_ = std::move(address); }
  const std::shared_ptr<UpdateViewController>& updateVC() const { return updateVC_; }
  void setUpdateVC(std::shared_ptr<UpdateViewController> dialog) { updateVC_ = std::move(dialog); }
  // Update opens the download address; any button then takes the dialog down.
  void updateView(const std::shared_ptr<UIView>& view, long buttonIndex) override;

  // The account-protection hint has been seen, or protection is on with a phone bound: the mine
  // tab's red dot then has no protection reason to show.
  bool needShowAccountProtectFlag() const;

  // The update check, at most once per calendar day of this process (a check without network does
  // not use the day up). `feedback` tells the user the outcome (the About screen's own check).
  void request_check_update(bool feedback);
  void request_check_update_by_local(bool feedback, long tag);
  // The day of the last check sent in this process ("yyyyMMdd"), memory only.
  const std::string& update_last_call_time() const { return update_last_call_time_; }
  static constexpr const char* kNoNetworkText = "无网络信号，请检查您的网络设置";
  static constexpr const char* kUpToDateText = "已经是最新版本";
  static constexpr const char* kCheckUpdateFinish = "check_update_finish";
  static constexpr const char* kNotifyNewVersion = "notify_new_version";

  // What the launch picture showed (0 tenant, 1 product, 2 default), its address and its link, kept
  // for the routing after it has gone.
  long showType() const { return showType_; }
  void setShowType(long type) { showType_ = type; }
  const std::string& pic_url() const { return pic_url_; }
  void setPic_url(std::string address) { pic_url_ = std::move(address); }
  const std::string& open_url() const { return open_url_; }
  void setOpen_url(std::string link) { open_url_ = std::move(link); }

  // The tenant's and the product's launch pictures: their keys for the next launch picture, the
  // pictures into the image cache.
  void getConfigImage();
  void requestCfnLaunchConfig();

  // ---- launch, root screen and life cycle (shell-core) ----
  // The platform's callbacks.
  bool applicationDidFinishLaunchingWithOptions(UIApplication& application, const Value& launchOptions) override;
  void applicationWillResignActive(UIApplication& application) override;
  void applicationDidEnterBackground(UIApplication& application) override;
  void applicationWillEnterForeground(UIApplication& application) override;
  void applicationDidBecomeActive(UIApplication& application) override;
  void applicationWillTerminate(UIApplication& application) override;
  void applicationDidReceiveMemoryWarning(UIApplication& application) override;
  void applicationDidRegisterUserNotificationSettings(UIApplication& application, unsigned long types) override;

  // The launch's set-up steps.
  void configGloableStyle();
  void setupIFly();
  void configShakeEnable();
  // Gives the crash reporter the signed-in user (also after every sign-in).
  void setBuglyUserId();
  void askAlertPermissions();
  // Answers once per version: the first launch of a version stores it and answers true.
  bool isFirstLaunchOfCurrentVersion();
  void setDefaults();
  void registerLoginAndLogoutNotification(bool add);
  bool isFirstLaunch() const { return isFirstLaunch_; }
  // The launch's pause with the launch picture up: the main loop keeps turning (and drawing) for
  // that long; on a manual clock the clock moves on instead.
  static constexpr double kLaunchPauseSeconds = 1.0;
  static void waitOnMainLoop(double seconds);
  // Once the pause's picture is drawn, what the first screen would do first is done ahead of it on a
  // worker: the network thread started, the fonts of its text loaded, the tab bar's pictures decoded
  // when signed in: a third of what a signed-in start did after the pause.
  static constexpr double kPrepareAfterSeconds = 0.1;
  void prepareFirstScreen();
  static void prepareTabBarImages();  // beside the tabs

  // How the process was started (kept for the routing once the main interface shows).
  bool invoke_by_push() const { return invoke_by_push_; }
  void setInvoke_by_push(bool pending) { invoke_by_push_ = pending; }
  const Value& dic_im_push() const;
  void setDic_im_push(const Value& payload);
  const std::string& custom_sn() const { return custom_sn_; }
  void setCustom_sn(std::string sn) { custom_sn_ = std::move(sn); }
  bool invoke_by_3dTouch() const { return invoke_by_3dTouch_; }
  void setInvoke_by_3dTouch(bool pending) { invoke_by_3dTouch_ = pending; }
  bool appLaunchBy3dTouch() const { return appLaunchBy3dTouch_; }
  void setAppLaunchBy3dTouch(bool byShortcut) { appLaunchBy3dTouch_ = byShortcut; }
  const std::string& shortcutType() const { return shortcutType_; }
  void setShortcutType(std::string type) { shortcutType_ = std::move(type); }
  bool invoke_by_universal_links() const { return invoke_by_universal_links_; }
  void setInvoke_by_universal_links(bool pending) { invoke_by_universal_links_ = pending; }
  bool invoke_by_scheme() const { return invoke_by_scheme_; }
  void setInvoke_by_scheme(bool pending) { invoke_by_scheme_ = pending; }
  const std::string& scheme_link() const { return scheme_link_; }
  void setScheme_link(std::string link) { scheme_link_ = std::move(link); }
  bool isOpenLaunchDetail() const { return isOpenLaunchDetail_; }
  void setIsOpenLaunchDetail(bool opened) { isOpenLaunchDetail_ = opened; }

  // The root: the guide, the sign-in flow or the main interface.
  void enterApplication();
  bool isIntroduceViewShowed() const;
  void showLoginUserInterface(bool skipGuide);
  void showMainViewInterface();
  void createNavigationController(std::vector<std::shared_ptr<UIViewController>>& tabs,
                                  const std::shared_ptr<UIViewController>& root);
  void setRedDotOnMineModule();
  void handleLoginSuccessNotification(const NSNotification* notification);
  void handleLogoutSuccessNotification(const NSNotification* notification);
  // The root screen of the first tab whose stack starts with a T; null without one.
  template <class T>
  std::shared_ptr<T> getViewControllerByClass() const {
    for (const auto& root : tabRoots()) {
      if (auto screen = std::dynamic_pointer_cast<T>(root)) return screen;
    }
    return nullptr;
  }
  static constexpr const char* kLoginSuccessNotification = "ChengfanLoginSuccess";
  static constexpr const char* kOpenLaunchDetailNotification = "NotificationOpenLaunchDetail";
  static constexpr long kGestureLockIntervalDefault = 30;

  // The life cycle.
  void endBackgroundTask();
  unsigned long backgroundTaskId() const { return backgroundTaskId_; }
  long getTimeDifference() const;
  void handleForeground();
  bool enterForeground_need_show_gr_pwd() const { return enterForeground_need_show_gr_pwd_; }
  void setEnterForeground_need_show_gr_pwd(bool waiting) { enterForeground_need_show_gr_pwd_ = waiting; }
  bool show_alert_force_gr() const { return show_alert_force_gr_; }
  void setShow_alert_force_gr(bool shown) { show_alert_force_gr_ = shown; }
  static constexpr long kForcedGestureAlertTag = 1991;
  static constexpr const char* kForcedGestureText = "您所在的企业为了信息安全，要求必须设置手势密码";
  // The forced-gesture check waits this long on the main loop before it looks.
  static constexpr double kForcedGesturePauseSeconds = 0.2;
  void alertViewClickedButtonAtIndex(UIAlertView& alertView, long buttonIndex) override;
  // ---- end of launch, root screen and life cycle ----

  // ---- Entry routing, shake feedback, screenshot share and activity poster
  // (AppDelegate_Routing.cpp, AppDelegate_Shake.cpp)


  static constexpr const char* kShortcutSearch = "first";
  static constexpr const char* kShortcutOftenUsed = "second";
  static constexpr const char* kActivityTypeBrowsingWeb = "NSUserActivityTypeBrowsingWeb";

  // The push token: stored as "DeviceToken" (hex) and sent to the tenant's server for a signed-in user.
  // Also handed to the IM service for its pushes.
  void applicationDidRegisterForRemoteNotificationsWithDeviceToken(UIApplication& application,
                                                                  const Data& token) override;
  void applicationDidReceiveRemoteNotification(UIApplication& application, const Value& userInfo) override;
  // `status`: the application's status the notification met (appStatus when not given).
  void didReceiveLocalNotification(const UILocalNotification& notification, std::optional<long> status = std::nullopt);
  void applicationDidReceiveLocalNotificationInState(UIApplication& application, const UILocalNotification& notification,
                                                     UIApplicationState stateWhenFired) override;
  bool applicationOpenURL(UIApplication& application, const std::string& url, const std::string& sourceApplication,
                          const Value& annotation) override;
  // Offers the address to the sharing clients only; it opens no light app.
  bool handleOpenURL(const std::string& url);
  // A universal link: only a web-browsing activity of a signed-in user, always answered YES.
  bool continueUserActivity(const std::string& activityType, const std::string& webpageURL);
  void applicationPerformActionForShortcutItem(UIApplication& application, const UIApplicationShortcutItem& item,
                                               const std::function<void(bool succeeded)>& completionHandler) override;

  // A tapped push: refreshes the message list while active, else opens the chat or the message.
  void click_push_message(const Value& payload);
  void pushMsgForIM(const Value& payload);
  void openViewByPushInfo(const Value& serialNumber);
  // The sign-on page of an app's pushed message on the tenant host, before decoration.
  static std::string pushMessageAddress(const std::string& serialNumber);
  void handleReceiveNotification(const Value& userInfo, std::optional<long> status = std::nullopt);
  void openLightAppByScheme(const std::string& url);
  void openAppUniversalLink(const std::string& url);
  // Pushes a web container for the decorated address on the top-most screen, 0.1 s later.
  void openLightApp(const std::string& address);
  void openBy3dTouch();
  void openOftenFunction();
  void openLaunchDetail();
  // Routes the pending entry once the main interface shows; else applies the start page.
  void setCustomMainPage();
  // Pops the selected tab to its root and dismisses whatever every tab presents.
  void backOutermostLayer();
  // An entry (a tapped push, a shortcut, a link) never moves past a forced step: while one is in a
  // stack of the window, or a sign-in is under way, the latest entry waits and runs once it is done.
  bool entriesWait() const;
  // A phone binding is in a stack of the window (the sign-in's, or the one the enterprise requires).
  bool phoneBindingShown() const;
  // Runs the waiting entry when nothing holds it any more; the stacks call it whenever they settle.
  void runHeldEntry();
  // An entry that waited for a sign-in or for its user goes with them.
  void dropHeldEntry();
  bool hasHeldEntry() const { return static_cast<bool>(heldEntry_); }

  // Shake detection, on from the main interface for the life of the process; a second call
  // restarts it. A reading above kShakeThreshold g asks for showFeedbackView.
  static constexpr double kShakeThreshold = 3.5;
  static constexpr double kShakeInterval = 0.1;
  void initCMMotion();
  const std::shared_ptr<CMMotionManager>& motionManager() const { return motionManager_; }
  // Opens the feedback form over the top screen unless one shows or the moment is wrong.
  void showFeedbackView();
  // Observer of the platform's screenshot notification: the share popup over the window.
  void takeScreenshot(const NSNotification* notification);
  // Shows the activity poster when due, else goes on to the update check.
  void openActivity();
  void poster_click() override;
  void dismiss_activity() override;
  void onReq(const std::string& url) override;
  void onResp(const WeChatSendMessageResponse& response) override;
  // 0 shared, 1 cancelled (nothing shown), 2 failed.
  void showDialogTip(int kind);
  // Empties the folder of chosen pictures but for the offline upload queue.
  void clearChooseImage();
  static constexpr const char* kActivityPosterEvent = "20000_99_01";

 private:
  std::shared_ptr<UIViewController> messagesRoot() const;
  std::shared_ptr<UIViewController> tabRoot(std::size_t index, bool popToRoot) const;
  void selectTab(std::size_t index);
  bool startPageApp(const std::string& code);

  // Every screen of the window's stacks: the tabs' and those presented over them, or the sign-in's.
  std::vector<std::shared_ptr<UIViewController>> screensInStacks() const;
  // Runs the entry now, or keeps it (in place of any kept before) while entries wait.
  void routeEntry(std::function<void()> entry);

  std::shared_ptr<CMMotionManager> motionManager_;
  std::shared_ptr<UIViewController> activityVC_;
  std::function<void()> heldEntry_;
  // ---- end of entry routing, shake, screenshot and poster

 private:
  AppDelegate() = default;
 public:
  ~AppDelegate() override;

 private:
  void networkStatusChanged(long status);
  void uploadPass();
  void handleUserInfoAnswer(int status, const std::string& text);
  void applyUserInfo(const Value& userInfo);
  void handleUpdateAnswer(bool feedback, long tag, int status, const std::string& text);
  void showOneButtonAlert(const std::string& message, const std::string& button, long tag);
  void requestLaunchConfig(bool product);
  void finishUpload();
  // shell-core
  void captureLaunchEntry(const Value& launchOptions);
  void resetLaunchFlags();
  void storeDeviceIdentifier();
  void startCrashReporterAndAnalytics();
  void runForcedGestureCheck();
  void endHeldSession();
  void pushOnTopScreen(const std::shared_ptr<UIViewController>& screen);
  std::vector<std::shared_ptr<UIViewController>> tabRoots() const;
  // Whole calendar days since the stored last use; none stored counts as 0.
  static long daysSinceLastUse();

  std::shared_ptr<UIWindow> window_;
  bool isUploading_ = false;
  long popType_ = 0;
  std::shared_ptr<UIViewController> feedBackVC_;
  bool isShowingFeedback_ = false;
  bool isShowActivity_ = false;
  bool isShowingScreenShare_ = false;
  std::shared_ptr<UIViewController> screenVC_;
  bool isNewVersion_ = false;
  bool isCheckNewV_ = false;
  std::string download_url_;
  std::shared_ptr<UpdateViewController> updateVC_;
  std::string update_last_call_time_;
  long network_status_ = -1;
  long showType_ = 2;
  std::string pic_url_;
  std::string open_url_;
  std::shared_ptr<UITabBarController> tabbarController_;
  long appStatus_ = kAppStatusActive;
  bool invoke_no_often_device_ = false;
  bool showMainByLogin_ = false;
  std::weak_ptr<UIViewController> vc_entrance_forced_protected_;
  std::shared_ptr<UIView> rd_setting_;
  bool isAlertShow_ = false;
  bool show_alert_forced_protect_ = false;
  bool show_alert_open_protect_ = false;
  // shell-core
  VTPlatformAPIHandler* platformHandler_ = nullptr;
  bool isFirstLaunch_ = false;
  bool invoke_by_push_ = false;
  std::shared_ptr<Value> dic_im_push_;
  std::string custom_sn_;
  bool invoke_by_3dTouch_ = false;
  bool appLaunchBy3dTouch_ = false;
  std::string shortcutType_;
  bool invoke_by_universal_links_ = false;
  bool invoke_by_scheme_ = false;
  std::string scheme_link_;
  bool isOpenLaunchDetail_ = false;
  bool launchDetailPressed_ = false;  // during the launch's pause, before enterApplication
  unsigned long backgroundTaskId_ = 0;
  bool enterForeground_need_show_gr_pwd_ = false;
  bool show_alert_force_gr_ = false;
  bool loginObserversAdded_ = false;
};
