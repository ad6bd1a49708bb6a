#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ValueFwd.h"
#include "platform/uikit/CGGeometry.h"
#include "platform/uikit/UIApplicationShortcutItem.h"
#include "platform/uikit/UIInterface.h"
#include "platform/uikit/UILocalNotification.h"
#include "platform/uikit/UIResponder.h"

class UIApplicationDelegate;

enum UIApplicationState { UIApplicationStateActive, UIApplicationStateInactive, UIApplicationStateBackground };

using UIBackgroundTaskIdentifier = unsigned long;
// What notifications may do: mark the icon, play a sound, show an alert (a mask).
enum UIUserNotificationType : unsigned long {
  UIUserNotificationTypeNone = 0,
  UIUserNotificationTypeBadge = 1 << 0,
  UIUserNotificationTypeSound = 1 << 1,
  UIUserNotificationTypeAlert = 1 << 2,
};
inline constexpr UIBackgroundTaskIdentifier UIBackgroundTaskInvalid = 0;

inline constexpr const char* UIApplicationDidFinishLaunchingNotification = "UIApplicationDidFinishLaunchingNotification";
inline constexpr const char* UIApplicationDidEnterBackgroundNotification = "UIApplicationDidEnterBackgroundNotification";
inline constexpr const char* UIApplicationWillEnterForegroundNotification = "UIApplicationWillEnterForegroundNotification";
inline constexpr const char* UIApplicationDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
inline constexpr const char* UIApplicationWillResignActiveNotification = "UIApplicationWillResignActiveNotification";
inline constexpr const char* UIApplicationWillTerminateNotification = "UIApplicationWillTerminateNotification";
inline constexpr const char* UIApplicationDidReceiveMemoryWarningNotification =
    "UIApplicationDidReceiveMemoryWarningNotification";
inline constexpr const char* UIApplicationUserDidTakeScreenshotNotification =
    "UIApplicationUserDidTakeScreenshotNotification";
inline constexpr const char* UIApplicationDidChangeStatusBarOrientationNotification =
    "UIApplicationDidChangeStatusBarOrientationNotification";
// Keys of the launch options: the address, the push payload and the shortcut item the application
// was started with, and the application that opened the address.
inline constexpr const char* UIApplicationLaunchOptionsURLKey = "UIApplicationLaunchOptionsURLKey";
inline constexpr const char* UIApplicationLaunchOptionsSourceApplicationKey =
    "UIApplicationLaunchOptionsSourceApplicationKey";
inline constexpr const char* UIApplicationLaunchOptionsRemoteNotificationKey =
    "UIApplicationLaunchOptionsRemoteNotificationKey";
inline constexpr const char* UIApplicationLaunchOptionsShortcutItemKey = "UIApplicationLaunchOptionsShortcutItemKey";
// The activity the application was started to continue (a dictionary): its type under
// UIApplicationLaunchOptionsUserActivityTypeKey, a web page's address under "webpageURL".
inline constexpr const char* UIApplicationLaunchOptionsUserActivityDictionaryKey =
    "UIApplicationLaunchOptionsUserActivityDictionaryKey";
inline constexpr const char* UIApplicationLaunchOptionsUserActivityTypeKey =
    "UIApplicationLaunchOptionsUserActivityTypeKey";
inline constexpr const char* NSUserActivityTypeBrowsingWeb = "NSUserActivityTypeBrowsingWeb";
// The address of the application's own page in the system settings.
inline constexpr const char* UIApplicationOpenSettingsURLString = "app-settings:";

// The process's application: its windows, its delegate, its state and what it asks of the system
// (opening other applications' addresses, the icon badge, the status bar). The system's side (moving
// to the background, a memory warning, another installed application) is played by tests through the
// operations marked "system".
class UIApplication final : public UIResponder {
 public:
  static UIApplication& sharedApplication();

  // The delegate lives as long as the process (the application keeps it).
  std::shared_ptr<UIApplicationDelegate> delegate() const { return delegate_; }
  void setDelegate(std::shared_ptr<UIApplicationDelegate> delegate) { delegate_ = std::move(delegate); }

  // Every window of the application, back to front: by level, then in the order shown. The
  // keyboard's window is the system's and not among them.
  std::vector<std::shared_ptr<UIWindow>> windows() const;
  std::shared_ptr<UIWindow> keyWindow() const;
  std::shared_ptr<UIWindow> keyboardWindow();

  UIApplicationState applicationState() const { return state_; }

  // Addresses: the system's own schemes (http, https, tel, sms, mailto, app-settings) and those of
  // applications registered as installed can be opened; what was opened is recorded in order.
  bool canOpenURL(const std::string& url) const;
  bool openURL(const std::string& url);
  // The desktop's own handlers for the addresses a desktop opens (http, https, mailto, tel and sms;
  // "telprompt:" goes as "tel:"): whether one answers to a scheme, and handing it an address (false
  // when it could not be handed over). Set by the desktop window; without it those addresses are
  // only recorded.
  struct DesktopURLHandlers {
    std::function<bool(const std::string& scheme)> canOpen;
    std::function<bool(const std::string& url)> open;
  };
  void setDesktopURLHandlers(DesktopURLHandlers handlers) { desktopHandlers_ = std::move(handlers); }
  const std::vector<std::string>& openedURLs() const { return openedURLs_; }
  // System: another application that answers to `scheme` is installed (or removed).
  void registerURLScheme(const std::string& scheme);
  void unregisterURLScheme(const std::string& scheme);

  long applicationIconBadgeNumber() const { return badgeNumber_; }
  void setApplicationIconBadgeNumber(long number);

  // Asks the user what notifications may do; the delegate hears the answer on a later turn. The
  // desktop grants what is asked unless the user said otherwise (setUserNotificationPermission).
  void registerUserNotificationSettings(unsigned long types);
  unsigned long currentUserNotificationSettings() const { return grantedNotificationTypes_; }
  // System: what the user allows when asked (all by default).
  void setUserNotificationPermission(unsigned long allowed) { allowedNotificationTypes_ = allowed; }
  // Asks for a push token; the delegate hears the token, or the failure, on a later turn. The
  // desktop has no push service: it fails unless a source of tokens was set (a host or a test).
  void registerForRemoteNotifications();
  bool isRegisteredForRemoteNotifications() const { return registeredForRemote_; }
  void setRemoteNotificationTokenSource(std::function<std::optional<Data>()> source) {
    remoteTokenSource_ = std::move(source);
  }

  // Fires at the notification's date (at once without one). As on the phone, one that fires while
  // the application is active in front is handed to it (the delegate's did-receive, on a later
  // turn) instead of being shown; otherwise the presenter shows it.
  void scheduleLocalNotification(const UILocalNotification& notification);
  // System: the user opened a shown notification. The application leaves the background or gives up
  // being active, hears of it while inactive, then becomes active, as after a tap on a banner.
  void openLocalNotification(const UILocalNotification& notification);
  // Those still to fire: a notification leaves the list when it fires.
  const std::vector<UILocalNotification>& scheduledLocalNotifications() const { return localNotifications_; }
  // The latest that fired, oldest first, at most kDeliveredLocalNotificationsKept (their texts are
  // private: the rest are dropped as they go).
  static constexpr std::size_t kDeliveredLocalNotificationsKept = 16;
  const std::deque<UILocalNotification>& deliveredLocalNotifications() const { return deliveredNotifications_; }
  // Cancels those still to fire and forgets those delivered.
  void cancelAllLocalNotifications();

  UIStatusBarStyle statusBarStyle() const { return statusBarStyle_; }
  void setStatusBarStyle(UIStatusBarStyle style, bool animated = false);
  bool isStatusBarHidden() const { return statusBarHidden_; }
  void setStatusBarHidden(bool hidden, UIStatusBarAnimation animation = UIStatusBarAnimationNone);
  // Zero height while hidden.
  CGRect statusBarFrame() const;
  // Takes the style and visibility the key window's controllers ask for (called after transitions).
  void updateStatusBarAppearance();
  // The interface's orientation. System: set when the interface turns with the device; a change
  // posts UIApplicationDidChangeStatusBarOrientationNotification.
  UIInterfaceOrientation statusBarOrientation() const { return statusBarOrientation_; }
  void setStatusBarOrientation(UIInterfaceOrientation orientation, bool animated = false);

  bool isIdleTimerDisabled() const { return idleTimerDisabled_; }
  void setIdleTimerDisabled(bool disabled) { idleTimerDisabled_ = disabled; }

  // Background tasks: identifiers only, as nothing suspends this process; ending an unknown one is harmless.
  UIBackgroundTaskIdentifier beginBackgroundTaskWithExpirationHandler(std::function<void()> handler);
  void endBackgroundTask(UIBackgroundTaskIdentifier identifier);
  std::size_t backgroundTaskCount() const { return backgroundTasks_.size(); }
  // System: the time for background work ran out; every open task's handler runs.
  void expireBackgroundTasks();

  // System: the launch (delegate's didFinishLaunching, then active), and the moves between states;
  // each tells the delegate and posts its notification, in the platform's order.
  bool launchWithOptions(const Value& options);
  void resignActive();     // active -> inactive
  void enterBackground();  // (active ->) inactive -> background
  void enterForeground();  // background -> inactive -> active
  void becomeActive();     // inactive -> active
  void terminate();
  // System: low memory; every live view controller hears didReceiveMemoryWarning.
  void receiveMemoryWarning();
  // System: the user took a screenshot.
  void userDidTakeScreenshot();
  // System: another application opens `url` (one of this application's schemes).
  bool openURLFromApplication(const std::string& url, const std::string& sourceApplication);
  // System: the device was shaken; motion began and ended go to the first responder, else the key
  // window, and up its chain.
  void shake();
  // System: a push payload arrived while running.
  void receiveRemoteNotification(const Value& payload);
  // System: the user chose a shortcut item of the icon.
  void performActionForShortcutItem(const UIApplicationShortcutItem& item);

  // Where local notifications and the badge are shown. The desktop window sets them to the desktop's
  // notification service; without them they are only recorded here. They outlive reset().
  using LocalNotificationPresenter = std::function<void(const UILocalNotification&)>;
  using BadgePresenter = std::function<void(long)>;
  void setNotificationPresenters(LocalNotificationPresenter notifications, BadgePresenter badge);
  const LocalNotificationPresenter& notificationPresenter() const { return notificationPresenter_; }
  const BadgePresenter& badgePresenter() const { return badgePresenter_; }

  // Back to a fresh process (tests): no delegate, active, badge 0, no local notifications, no recorded
  // addresses or extra schemes, the status bar shown in the default style and in portrait (the device
  // too), no background tasks.
  void reset();

  // Windows register themselves; the key window is kept here.
  void addWindow(const std::shared_ptr<UIWindow>& window);
  void setKeyWindow(UIWindow* window);
  void windowDidHide(UIWindow* window);

 private:
  UIApplication() = default;
  void setState(UIApplicationState state);
  void fireLocalNotification(const UILocalNotification& notification);

  std::shared_ptr<UIApplicationDelegate> delegate_;
  std::vector<std::weak_ptr<UIWindow>> windows_;
  std::vector<std::weak_ptr<UIWindow>> keyHistory_;  // the last is the key window
  std::shared_ptr<UIWindow> keyboardWindow_;
  UIApplicationState state_ = UIApplicationStateActive;
  std::set<std::string> installedSchemes_;
  DesktopURLHandlers desktopHandlers_;
  std::vector<std::string> openedURLs_;
  long badgeNumber_ = 0;
  std::vector<UILocalNotification> localNotifications_;
  std::vector<unsigned long> localNotificationIds_;  // beside localNotifications_, for its timer to find it
  unsigned long nextLocalNotificationId_ = 0;
  std::deque<UILocalNotification> deliveredNotifications_;
  std::vector<RunLoop::TimerHandle> notificationTimers_;
  // Bumped by reset() and cancelling: a hand-over queued before it is dropped.
  unsigned long notificationGeneration_ = 0;
  LocalNotificationPresenter notificationPresenter_;
  BadgePresenter badgePresenter_;
  UIStatusBarStyle statusBarStyle_ = UIStatusBarStyleDefault;
  bool statusBarHidden_ = false;
  UIInterfaceOrientation statusBarOrientation_ = UIInterfaceOrientationPortrait;
  bool idleTimerDisabled_ = false;
  std::vector<std::pair<UIBackgroundTaskIdentifier, std::function<void()>>> backgroundTasks_;
  UIBackgroundTaskIdentifier nextBackgroundTask_ = 1;
  unsigned long grantedNotificationTypes_ = UIUserNotificationTypeNone;
  unsigned long allowedNotificationTypes_ = UIUserNotificationTypeBadge | UIUserNotificationTypeSound |
                                            UIUserNotificationTypeAlert;
  bool registeredForRemote_ = false;
  bool launching_ = false;
  std::function<std::optional<Data>()> remoteTokenSource_;
};
