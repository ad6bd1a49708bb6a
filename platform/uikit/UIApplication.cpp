/*
 * Holds the state of the one application object and passes system events on to its delegate and to
 * notification observers. Launch, activation and backgrounding move state_ between active,
 * inactive and background, and each step checks the current state first, so repeated events are
 * ignored. The key window is the newest live entry of a history, which lets an earlier window take
 * over when the current one hides. Local notifications wait on run loop timers, then go to a
 * presenter or to the delegate, depending on state_. Several delegate calls are put off to a later
 * turn and look up the delegate only then.
 */
#include "platform/uikit/UIApplication.h"

#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/uikit/UIApplicationDelegate.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UIKeyboard.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"

namespace {
// Schemes the phone itself answers to.
const char* const kSystemSchemes[] = {"http", "https", "tel", "telprompt", "sms", "mailto", "app-settings"};

// The schemes a desktop's own handlers open; "telprompt" (call after asking) is "tel" there.
bool isDesktopScheme(const std::string& scheme) {
  return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel" || scheme == "telprompt" ||
         scheme == "sms";
}
std::string desktopScheme(const std::string& scheme) { return scheme == "telprompt" ? "tel" : scheme; }

// The lambda takes an unsigned char because tolower is undefined for negative values, which bytes
// above 127 can be as plain char.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// The scheme of an address ("" when it has none): a letter, then letters, digits, "+", "-" or ".".
std::string schemeOf(const std::string& url) {
  // "Tel:123" gives "tel", while "12:30", ":x" and "a/b:c" give "". Comparing schemes elsewhere
  // relies on the result being lower case.
  const auto colon = url.find(':');
  if (colon == std::string::npos || colon == 0) return "";
  if (!std::isalpha(static_cast<unsigned char>(url[0]))) return "";
  for (std::size_t i = 1; i < colon; ++i) {
    const unsigned char c = url[i];
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return "";
  }
  return lower(url.substr(0, colon));
}

void post(const char* name) { NSNotificationCenter::defaultCenter().postNotificationName(name); }
}  // namespace

UIApplication& UIApplication::sharedApplication() {
  // The lambda runs once, on the first call. Code reached from it must not ask for
  // sharedApplication(), since entering a static's initialiser again is undefined.
  static UIApplication* application = [] {
    // Owned by a shared_ptr so the responder chain can hand it out; it lives for the process.
    static std::shared_ptr<UIApplication> owner(new UIApplication());
    // The keyboard follows the first responder from the start.
    UIKeyboard::install();
    return owner.get();
  }();
  return *application;
}

void UIApplication::addWindow(const std::shared_ptr<UIWindow>& window) {
  // Windows are held weakly, so the list does not keep them alive; dead entries are swept out
  // whenever a new one is added.
  windows_.erase(std::remove_if(windows_.begin(), windows_.end(), [](const auto& w) { return w.expired(); }),
                 windows_.end());
  windows_.push_back(window);
}

// The live windows from back to front: by level, then by the order they were shown within a level.
// The keyboard's window is left out.
std::vector<std::shared_ptr<UIWindow>> UIApplication::windows() const {
  std::vector<std::shared_ptr<UIWindow>> out;
  for (auto& weak : windows_) {
    auto window = weak.lock();
    if (window && window != keyboardWindow_) out.push_back(window);
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    if (a->windowLevel() != b->windowLevel()) return a->windowLevel() < b->windowLevel();
    return a->orderShown() < b->orderShown();
  });
  return out;
}

std::shared_ptr<UIWindow> UIApplication::keyWindow() const {
  // Searched from the newest end, skipping windows that have since been destroyed.
  for (auto it = keyHistory_.rbegin(); it != keyHistory_.rend(); ++it) {
    if (auto window = it->lock()) return window;
  }
  return nullptr;
}

void UIApplication::setKeyWindow(UIWindow* window) {
  auto previous = keyWindow();
  if (!window || previous.get() == window) return;
  auto strong = window->sharedWindow();
  // A window appears once in the history, so it is taken out before going to the end: with A then
  // B in it, making A key gives B then A. This happens before the two callbacks, so keyWindow()
  // already names the new window in both.
  keyHistory_.erase(std::remove_if(keyHistory_.begin(), keyHistory_.end(),
                                   [&](const auto& w) { return w.expired() || w.lock() == strong; }),
                    keyHistory_.end());
  keyHistory_.push_back(strong);
  if (previous) previous->resignKeyWindow();
  strong->becomeKeyWindow();
  updateStatusBarAppearance();
}

void UIApplication::windowDidHide(UIWindow* window) {
  auto key = keyWindow();
  if (key.get() != window) return;
  // The key window went away: the one that was key before it (and is still shown) takes over.
  keyHistory_.pop_back();
  // Hidden or destroyed candidates are dropped for good, not just skipped. With A, B and C in the
  // history and B hidden, hiding C removes both and makes A key. If nobody is left, the window
  // only resigns.
  while (!keyHistory_.empty()) {
    auto candidate = keyHistory_.back().lock();
    if (candidate && !candidate->isHidden()) {
      window->resignKeyWindow();
      candidate->becomeKeyWindow();
      return;
    }
    keyHistory_.pop_back();
  }
  window->resignKeyWindow();
}

std::shared_ptr<UIWindow> UIApplication::keyboardWindow() {
  if (!keyboardWindow_) {
    keyboardWindow_ = UIWindow::create();
    // Above alerts too: an alert with a text field types with the keyboard.
    keyboardWindow_->setWindowLevel(10000000);
  }
  return keyboardWindow_;
}

bool UIApplication::canOpenURL(const std::string& url) const {
  const std::string scheme = schemeOf(url);
  if (scheme.empty()) return false;
  // For these schemes the desktop's handler has the last word, when there is one: a "no" from it
  // is not overruled by the system list or by a registered scheme.
  if (desktopHandlers_.canOpen && isDesktopScheme(scheme)) return desktopHandlers_.canOpen(desktopScheme(scheme));
  for (const char* system : kSystemSchemes) {
    if (scheme == system) return true;
  }
  return installedSchemes_.count(scheme) != 0;
}

bool UIApplication::openURL(const std::string& url) {
  const std::string scheme = schemeOf(url);
  // The desktop gets "tel:555" for "telprompt:555", but openedURLs_ records the address as the
  // caller gave it. An address that was refused is not recorded.
  if (desktopHandlers_.open && isDesktopScheme(scheme)) {
    // The handler itself says when nothing on the desktop takes the address.
    const std::string address = scheme == "telprompt" ? "tel:" + url.substr(url.find(':') + 1) : url;
    if (!desktopHandlers_.open(address)) return false;
    openedURLs_.push_back(url);
    return true;
  }
  if (!canOpenURL(url)) return false;
  openedURLs_.push_back(url);
  return true;
}

void UIApplication::registerURLScheme(const std::string& scheme) {
  // Stored in lower case to match what schemeOf() returns; otherwise a scheme registered as
  // "MyApp" would never be found.
  if (!scheme.empty()) installedSchemes_.insert(lower(scheme));
}

void UIApplication::unregisterURLScheme(const std::string& scheme) { installedSchemes_.erase(lower(scheme)); }

void UIApplication::setApplicationIconBadgeNumber(long number) {
  // A negative number counts as 0, and the presenter is given the corrected number.
  badgeNumber_ = number < 0 ? 0 : number;
  if (badgePresenter_) badgePresenter_(badgeNumber_);
}

void UIApplication::registerUserNotificationSettings(unsigned long types) {
  // Only types that are both asked for and allowed are granted: asking for badge and sound where
  // only sound is allowed grants sound. The delegate hears the result on a later turn, after this
  // call has returned.
  grantedNotificationTypes_ = types & allowedNotificationTypes_;
  DispatchQueue::main().async([this] {
    if (auto keep = delegate_) keep->applicationDidRegisterUserNotificationSettings(*this, grantedNotificationTypes_);
  });
}

void UIApplication::registerForRemoteNotifications() {
  registeredForRemote_ = true;
  DispatchQueue::main().async([this] {
    auto keep = delegate_;
    if (!keep) return;
    // The token source is asked when this turn comes, not at registration. No source, or a source
    // without a token, leads to the failure call.
    const std::optional<Data> token = remoteTokenSource_ ? remoteTokenSource_() : std::nullopt;
    if (token) {
      keep->applicationDidRegisterForRemoteNotificationsWithDeviceToken(*this, *token);
    } else {
      keep->applicationDidFailToRegisterForRemoteNotificationsWithError(*this, "no push service on this device");
    }
  });
}

void UIApplication::setStatusBarStyle(UIStatusBarStyle style, bool) { statusBarStyle_ = style; }

void UIApplication::setStatusBarHidden(bool hidden, UIStatusBarAnimation) { statusBarHidden_ = hidden; }

void UIApplication::setStatusBarOrientation(UIInterfaceOrientation orientation, bool) {
  // Observers hear real changes only, and the new value is stored before they are told, so they
  // can read it back.
  if (orientation == statusBarOrientation_) return;
  statusBarOrientation_ = orientation;
  NSNotificationCenter::defaultCenter().postNotificationName(
      UIApplicationDidChangeStatusBarOrientationNotification);
}

CGRect UIApplication::statusBarFrame() const {
  if (statusBarHidden_) return CGRectZero;
  const UIScreen& screen = UIScreen::mainScreen();
  return {{0, 0}, {screen.bounds().size.width, screen.statusBarHeight()}};
}

void UIApplication::updateStatusBarAppearance() {
  // The controller that decides: the top of the key window's presentations, then down the
  // children each one names.
  std::shared_ptr<UIWindow> window = keyWindow();
  // A key window without a root controller or at another level, such as the alert window, should
  // not decide the bar, so a normal window is looked for instead. windows() runs from back to
  // front and the loop does not stop at a match, so the frontmost visible one wins.
  if (!window || !window->rootViewController() || window->windowLevel() != UIWindowLevelNormal) {
    for (auto& w : windows()) {
      if (!w->isHidden() && w->rootViewController() && w->windowLevel() == UIWindowLevelNormal) window = w;
    }
  }
  if (!window || !window->rootViewController()) return;
  auto top = window->rootViewController();
  while (auto presented = top->presentedViewController()) top = presented;
  // Style and visibility are followed down separately, since a controller may name a different
  // child for each. A walk ends at the controller that names no child, so one must return null,
  // not itself, to decide on its own.
  auto styleSource = top;
  while (auto child = styleSource->childViewControllerForStatusBarStyle()) styleSource = child;
  auto hiddenSource = top;
  while (auto child = hiddenSource->childViewControllerForStatusBarHidden()) hiddenSource = child;
  // These replace whatever setStatusBarStyle() and setStatusBarHidden() stored before.
  statusBarStyle_ = styleSource->preferredStatusBarStyle();
  statusBarHidden_ = hiddenSource->prefersStatusBarHidden();
}

UIBackgroundTaskIdentifier UIApplication::beginBackgroundTaskWithExpirationHandler(std::function<void()> handler) {
  // Identifiers keep counting up, even across reset(), so an old one does not end a newer task.
  const UIBackgroundTaskIdentifier id = nextBackgroundTask_++;
  backgroundTasks_.emplace_back(id, std::move(handler));
  return id;
}

void UIApplication::endBackgroundTask(UIBackgroundTaskIdentifier identifier) {
  // An unknown or already ended identifier matches nothing and is ignored.
  backgroundTasks_.erase(std::remove_if(backgroundTasks_.begin(), backgroundTasks_.end(),
                                        [&](const auto& task) { return task.first == identifier; }),
                         backgroundTasks_.end());
}

void UIApplication::expireBackgroundTasks() {
  // Works on a copy, because a handler is expected to call endBackgroundTask(), which erases from
  // backgroundTasks_ during the loop. A task whose handler does not do so stays in the list.
  auto tasks = backgroundTasks_;
  for (auto& task : tasks) {
    if (task.second) task.second();
  }
}

bool UIApplication::launchWithOptions(const Value& options) {
  state_ = UIApplicationStateInactive;
  auto keep = delegate_;
  // The system moves the application between states only once the launch callback has returned,
  // even when that callback turns the main loop (a window's focus may change meanwhile).
  launching_ = true;
  // Without a delegate the launch counts as successful. The result only goes back to the caller:
  // the application becomes active even when it is false.
  const bool ok = keep ? keep->applicationDidFinishLaunchingWithOptions(*this, options) : true;
  launching_ = false;
  NSNotificationCenter::defaultCenter().postNotificationName(UIApplicationDidFinishLaunchingNotification, {},
                                                             options);
  // This must follow the clearing of launching_, as becomeActive() returns at once while that is
  // set.
  becomeActive();
  return ok;
}

void UIApplication::resignActive() {
  if (launching_ || state_ != UIApplicationStateActive) return;
  // The delegate and the observers are told while state_ is still active; the change comes after
  // them. Becoming active goes the other way round, with state_ changed first.
  if (auto keep = delegate_) keep->applicationWillResignActive(*this);
  post(UIApplicationWillResignActiveNotification);
  state_ = UIApplicationStateInactive;
}

void UIApplication::enterBackground() {
  if (launching_) return;
  // An active application passes through inactive first, so will-resign-active comes before
  // did-enter-background. If it is already in the background, resignActive() does nothing and the
  // next check ends the call.
  resignActive();
  if (state_ != UIApplicationStateInactive) return;
  state_ = UIApplicationStateBackground;
  if (auto keep = delegate_) keep->applicationDidEnterBackground(*this);
  post(UIApplicationDidEnterBackgroundNotification);
}

void UIApplication::enterForeground() {
  if (launching_ || state_ != UIApplicationStateBackground) return;
  // Will-enter-foreground is heard while state_ is still background. The step to inactive then
  // lets becomeActive() finish the move.
  if (auto keep = delegate_) keep->applicationWillEnterForeground(*this);
  post(UIApplicationWillEnterForegroundNotification);
  state_ = UIApplicationStateInactive;
  becomeActive();
}

void UIApplication::becomeActive() {
  if (launching_ || state_ == UIApplicationStateActive) return;
  state_ = UIApplicationStateActive;
  if (auto keep = delegate_) keep->applicationDidBecomeActive(*this);
  post(UIApplicationDidBecomeActiveNotification);
}

void UIApplication::terminate() {
  if (auto keep = delegate_) keep->applicationWillTerminate(*this);
  post(UIApplicationWillTerminateNotification);
}

void UIApplication::receiveMemoryWarning() {
  if (auto keep = delegate_) keep->applicationDidReceiveMemoryWarning(*this);
  post(UIApplicationDidReceiveMemoryWarningNotification);
  // Controllers come last, after the delegate and the observers, and those off screen are included
  // if allControllers() lists them.
  for (auto& controller : UIViewController::allControllers()) controller->didReceiveMemoryWarning();
}

void UIApplication::userDidTakeScreenshot() { post(UIApplicationUserDidTakeScreenshotNotification); }

bool UIApplication::openURLFromApplication(const std::string& url, const std::string& sourceApplication) {
  auto keep = delegate_;
  if (!keep) return false;
  return keep->applicationOpenURL(*this, url, sourceApplication, Value());
}

void UIApplication::scheduleLocalNotification(const UILocalNotification& notification) {
  // A notification with no date, or with one that is not later than now, fires at once and never
  // joins the waiting list.
  if (notification.fireDate && *notification.fireDate > Clock::current().now()) {
    const unsigned long id = ++nextLocalNotificationId_;
    localNotifications_.push_back(notification);
    localNotificationIds_.push_back(id);
    // Timers that have run are swept out here, so the list does not grow with each notification
    // scheduled.
    std::erase_if(notificationTimers_, [](const RunLoop::TimerHandle& timer) { return !timer.isActive(); });
    notificationTimers_.push_back(RunLoop::schedule(*notification.fireDate, [this, id] {
      // The timer looks itself up by id, since positions shift as others fire or are removed. With
      // ids 1, 2 and 3 waiting, 2 is found at position 1, and the notification at the same
      // position is its own; both lists must change together. An id that is gone means it was
      // cancelled.
      const auto at = std::find(localNotificationIds_.begin(), localNotificationIds_.end(), id);
      if (at == localNotificationIds_.end()) return;
      const auto index = at - localNotificationIds_.begin();
      // Taken out of the waiting lists before it fires, so code that hears of it no longer finds
      // it pending.
      const UILocalNotification due = std::move(localNotifications_[static_cast<std::size_t>(index)]);
      localNotifications_.erase(localNotifications_.begin() + index);
      localNotificationIds_.erase(at);
      fireLocalNotification(due);
    }));
    return;
  }
  fireLocalNotification(notification);
}

void UIApplication::fireLocalNotification(const UILocalNotification& notification) {
  deliveredNotifications_.push_back(notification);
  while (deliveredNotifications_.size() > kDeliveredLocalNotificationsKept) deliveredNotifications_.pop_front();
  // Outside the active state the notification goes to the presenter, if there is one, and the
  // delegate is not called from here.
  if (state_ != UIApplicationStateActive) {
    if (notificationPresenter_) notificationPresenter_(notification);
    return;
  }
  // Heard a turn later, with the state it fired in: the window may have lost focus meanwhile, and
  // it was still not the user's tap.
  const unsigned long generation = notificationGeneration_;
  RunLoop::post([this, generation, notification] {
    // cancelAllLocalNotifications() raises the generation, so a delivery queued before it is
    // dropped even though no timer is left to cancel.
    if (generation != notificationGeneration_) return;
    if (auto keep = delegate_) {
      keep->applicationDidReceiveLocalNotificationInState(*this, notification, UIApplicationStateActive);
    }
  });
}

void UIApplication::cancelAllLocalNotifications() {
  localNotifications_.clear();
  localNotificationIds_.clear();
  deliveredNotifications_.clear();
  for (auto& timer : notificationTimers_) timer.cancel();
  notificationTimers_.clear();
  ++notificationGeneration_;
}

void UIApplication::openLocalNotification(const UILocalNotification& notification) {
  if (launching_) return;
  // The delegate should hear of a tap in the inactive state, which sets it apart from a
  // notification that arrives while active. From the background this goes to active and back to
  // inactive; from active it only steps down. becomeActive() restores the active state afterwards.
  if (state_ == UIApplicationStateBackground) enterForeground();
  resignActive();
  if (auto keep = delegate_) keep->applicationDidReceiveLocalNotificationInState(*this, notification, state_);
  becomeActive();
}

void UIApplication::setNotificationPresenters(LocalNotificationPresenter notifications, BadgePresenter badge) {
  notificationPresenter_ = std::move(notifications);
  badgePresenter_ = std::move(badge);
}

void UIApplication::shake() {
  // The first responder hears the shake, else the key window; with neither, it is lost. Both calls
  // carry a null event, so an override must not rely on one.
  std::shared_ptr<UIResponder> target = UIResponder::currentFirstResponder();
  if (!target) target = keyWindow();
  if (!target) return;
  target->motionBegan(UIEventSubtypeMotionShake, nullptr);
  target->motionEnded(UIEventSubtypeMotionShake, nullptr);
}

void UIApplication::receiveRemoteNotification(const Value& payload) {
  if (auto keep = delegate_) keep->applicationDidReceiveRemoteNotification(*this, payload);
}

void UIApplication::performActionForShortcutItem(const UIApplicationShortcutItem& item) {
  // The completion handler given to the delegate ignores the result it is called with.
  if (auto keep = delegate_) keep->applicationPerformActionForShortcutItem(*this, item, [](bool) {});
}

void UIApplication::reset() {
  // The responder resigns first, while the delegate and the key window are still in place for
  // anything that reacts to it.
  if (auto responder = UIResponder::currentFirstResponder()) responder->resignFirstResponder();
  delegate_.reset();
  keyHistory_.clear();
  // state_ and the badge number are set directly, so neither the delegate, the observers nor the
  // badge presenter hears of the reset. The window list, the keyboard's window and the presenters
  // are kept.
  state_ = UIApplicationStateActive;
  installedSchemes_.clear();
  desktopHandlers_ = {};
  openedURLs_.clear();
  badgeNumber_ = 0;
  // Besides emptying the lists, this stops a delivery already queued from reaching a delegate set
  // after the reset.
  cancelAllLocalNotifications();
  statusBarStyle_ = UIStatusBarStyleDefault;
  statusBarHidden_ = false;
  statusBarOrientation_ = UIInterfaceOrientationPortrait;
  UIDevice::currentDevice().reset();
  idleTimerDisabled_ = false;
  backgroundTasks_.clear();
  grantedNotificationTypes_ = UIUserNotificationTypeNone;
  allowedNotificationTypes_ = UIUserNotificationTypeBadge | UIUserNotificationTypeSound | UIUserNotificationTypeAlert;
  registeredForRemote_ = false;
  remoteTokenSource_ = nullptr;
}
