// The entries besides a plain start: pushes, local chat notifications, links of the scheme,
// universal links, home-screen shortcuts, the launch picture's detail, and the pending entry of a
// cold start with the user's start page after it.
#include <cstdio>

#include "app/core/AppDeployment.h"
#include "app/core/BmrHost.h"
#include "app/core/ConsoleLog.h"
#include "app/core/LeavingRule.h"
#include "app/core/NSString_URLEncoding.h"
#include "app/core/Utility.h"
#include "app/core/VTKeys.h"
#include "app/core/VTSessionManager.h"
#include "app/im/ImManager.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/LaunchConfig.h"
#include "app/shell/ShellLinks.h"
#include "app/shell/ShellTabRoots.h"
#include "app/signin/BindPhoneViewController.h"
#include "app/web/MainViewController.h"
#include "app/workbench/MicroAppViewController.h"
#include "app/workbench/WorkbenchHelper.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/URLParts.h"
#include "platform/hybrid/HybridNotifications.h"
#include "platform/services/AnalyticsClient.h"
#include "platform/services/QQClient.h"
#include "platform/services/WeChatClient.h"
#include "platform/uikit/UILocalNotification.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UITabBarController.h"
#include "platform/uikit/UIWindow.h"

namespace {

// The wait between changing the stacks and opening the target. Tabs are switched and stacks popped
// at once, and the new screen follows on a later turn.
constexpr double kOpenDelay = 0.1;
constexpr const char* kSchemeHost = "cfn";
constexpr const char* kSchemePath = "/h5/link";
constexpr const char* kUniversalPath = "/cfnulink/h5-link";
constexpr const char* kPushEvent = "20000_99_04";
constexpr const char* kSearchShortcutEvent = "20000_99_02";
constexpr const char* kOftenShortcutEvent = "20000_99_03";

// These follow the order in which showMainViewInterface adds its screens. Both tabs stand before
// the optional contacts tab, so their indexes hold whether or not it exists.
constexpr std::size_t kRoutingMessagesTab = 0;
constexpr std::size_t kRoutingWorkbenchTab = 1;

// Checks the type first, because value() of the JSON library throws on anything but an object. A
// missing field reads as an empty string, so callers need only one test.
std::string text(const Value& record, const char* key) {
  return record.is_object() ? Utility::noneNullString(record.value(key, Value())) : std::string();
}

// Must read the same setting as the code that builds the tabs: it decides whether index 2 is
// contacts or the settings screen.
bool routingAddressEnabled() {
  return Utility::boolWithObject(NSUserDefaults::standardUserDefaults().objectForKey("ud_address_enable"), true);
}

double routingNowMilliseconds() { return static_cast<double>(NSDate::millisecondsSince1970(NSDate::date())); }

// Only the host and path of what was refused go to the console: the rest may be the user's.
void logIgnored(const std::string& what, const std::string& url) {
  const auto parts = URLParts::parse(url);
  ConsoleLog::write("entry ignored: " + what + (parts ? " (" + parts->host + parts->path + ")" : std::string()));
}

// Without a navigation stack under the screen nothing is opened. The bottom bar flag is set before
// the push, since the push is what reads it.
void pushContainer(const std::shared_ptr<UIViewController>& screen, const std::shared_ptr<MainViewController>& page) {
  auto navigation = screen ? screen->navigationController() : nullptr;
  if (!navigation) return;
  page->setHidesBottomBarWhenPushed(true);
  navigation->pushViewController(page, true);
}

std::string hexText(const Data& bytes) {
  std::string hex;
  hex.reserve(bytes.size() * 2);
  // Two hex digits and the terminating zero. The bytes 0x0a and 0xff give "0aff"; the 02 in the
  // format keeps the leading zero, so each byte takes exactly two characters.
  char pair[3];
  for (std::uint8_t byte : bytes) {
    std::snprintf(pair, sizeof pair, "%02x", byte);
    hex += pair;
  }
  return hex;
}

}  // namespace

// Gives the first screen of a tab, or the tab itself when it is no navigation stack. A missing tab
// bar, an index out of range or an empty stack gives null, so callers have to check. The pop is
// not animated, so the stack is already at its root when the caller goes on.
std::shared_ptr<UIViewController> AppDelegate::tabRoot(std::size_t index, bool popToRoot) const {
  if (!tabbarController_ || index >= tabbarController_->viewControllers().size()) return nullptr;
  const auto& tab = tabbarController_->viewControllers()[index];
  auto navigation = std::dynamic_pointer_cast<UINavigationController>(tab);
  if (!navigation) return tab;
  if (popToRoot) navigation->popToRootViewControllerAnimated(false);
  return navigation->viewControllers().empty() ? nullptr : navigation->viewControllers().front();
}

// Finds the message list by the interface it implements, not by its index, and without popping a
// stack. Casting a null root gives null, so empty tabs are passed over.
std::shared_ptr<UIViewController> AppDelegate::messagesRoot() const {
  if (!tabbarController_) return nullptr;
  for (std::size_t index = 0; index < tabbarController_->viewControllers().size(); ++index) {
    auto root = tabRoot(index, false);
    if (dynamic_cast<MessageListRouting*>(root.get())) return root;
  }
  return nullptr;
}

// An index beyond the last tab is ignored and the selection stays, which matters because the
// number of tabs is three or four.
void AppDelegate::selectTab(std::size_t index) {
  if (tabbarController_ && index < tabbarController_->viewControllers().size()) {
    tabbarController_->setSelectedIndex(index);
  }
}

void AppDelegate::applicationDidRegisterForRemoteNotificationsWithDeviceToken(UIApplication&, const Data& token) {
  NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
  defaults.setString(hexText(token), kDeviceToken);
  defaults.synchronize();
  ImManager::sharedInstance().initDeviceToken(token);
  // With nobody signed in, the token is only stored and handed to the chat client; no update
  // request is sent.
  if (VTSessionManager::sharedInstance().isLogined()) request_update_device_token();
}

void AppDelegate::applicationDidReceiveRemoteNotification(UIApplication&, const Value& userInfo) {
  ConsoleLog::write("click push msg");
  Utility::saveEvens(kPushEvent, Value(), 0, 0, 0);
  click_push_message(userInfo);
}

// In front, a push only refreshes the message list and leaves the user's screen alone. Otherwise
// it opens its target, provided the main interface exists; the push of a cold start is opened by
// setCustomMainPage from its own fields.
void AppDelegate::click_push_message(const Value& payload) {
  if (appStatus_ == kAppStatusActive) {
    auto root = messagesRoot();
    if (auto messages = dynamic_cast<MessageListRouting*>(root.get())) {
      const double now = routingNowMilliseconds();
      messages->setTimestamp_msg_vantrel(now);
      messages->requestGetMsgList(now);
    }
    return;
  }
  if (!tabbarController_) return;
  // The payload is copied because the entry may be held for long. If it is held, runHeldEntry
  // checks that the delegate still exists before calling it.
  routeEntry([this, payload] {
    backOutermostLayer();
    // A sender in "f" marks a chat message. Without one, the push is opened as a page by its
    // serial number "sn".
    if (!text(payload, "f").empty()) {
      pushMsgForIM(payload);
    } else {
      openViewByPushInfo(payload.is_object() ? payload.value("sn", Value()) : Value());
    }
  });
}

// The messages tab comes to the front even when no chat can be opened. A group takes precedence
// over the sender: "f" = u1 with "g" = g7 opens g7 as chat type 1, while "f" = u1 alone opens u1
// as type 0. If the name is not known locally, the title stays empty.
void AppDelegate::pushMsgForIM(const Value& payload) {
  auto root = tabRoot(kRoutingMessagesTab, true);
  selectTab(kRoutingMessagesTab);
  if (!root) return;
  const std::string sender = text(payload, "f");
  const std::string group = text(payload, "g");
  std::string title;
  std::string target;
  int chatType = 0;
  if (!group.empty()) {
    target = group;
    chatType = 1;
    if (auto info = ImManager::sharedInstance().getGroupInfoById(group)) title = info->subject;
  } else {
    target = sender;
    if (auto user = Utility::getImUserInfoById(sender)) title = text(*user, "name");
  }
  // Held weakly across the delay: if the tabs are replaced meanwhile, for instance by a sign-out,
  // the chat is not opened.
  std::weak_ptr<UIViewController> weakRoot = root;
  dispatch_after_main(kOpenDelay, [weakRoot, title, target, chatType] {
    if (auto screen = weakRoot.lock()) ImManager::sharedInstance().openChat(screen, title, target, chatType, 0, Value());
  });
}

std::string AppDelegate::pushMessageAddress(const std::string& serialNumber) {
  // Escaped, so a serial number cannot add parameters to the sign-on address.
  return Bmr_Host() + "/api/sso/open?sn=" + NSString_URLEncoding::URLEncodedString(serialNumber);
}

void AppDelegate::openViewByPushInfo(const Value& serialNumber) {
  auto root = tabRoot(kRoutingMessagesTab, true);
  selectTab(kRoutingMessagesTab);
  // The type is tested before get, which throws on a value that is no string. Without a usable
  // serial number the user still lands on the message list.
  if (!root || !serialNumber.is_string() || serialNumber.get<std::string>().empty()) return;
  const std::string address = pushMessageAddress(serialNumber.get<std::string>());
  std::weak_ptr<UIViewController> weakRoot = root;
  dispatch_after_main(kOpenDelay, [weakRoot, address] {
    auto screen = weakRoot.lock();
    if (!screen) return;
    auto page = MainViewController::create();
    page->setStartPage(Utility::makeUrl(Value(address)));
    pushContainer(screen, page);
  });
}

// A given status replaces appStatus_, so the caller can say what the state was when the
// notification fired. A chat notification met outside the active state opens its chat, or is
// dropped without a main interface. The rest goes to handleReceiveNotification.
void AppDelegate::didReceiveLocalNotification(const UILocalNotification& notification, std::optional<long> status) {
  const long met = status.value_or(appStatus_);
  const Value userInfo = notification.userInfo ? *notification.userInfo : Value();
  if (!text(userInfo, "f").empty() && met != kAppStatusActive) {
    if (tabbarController_) routeEntry([this, userInfo] { pushMsgForIM(userInfo); });
    return;
  }
  handleReceiveNotification(userInfo, met);
}

// One that fired in front is no tap, however the status changed before it was heard.
void AppDelegate::applicationDidReceiveLocalNotificationInState(UIApplication&, const UILocalNotification& notification,
                                                                UIApplicationState stateWhenFired) {
  didReceiveLocalNotification(notification, stateWhenFired == UIApplicationStateActive
                                                ? std::optional<long>(kAppStatusActive)
                                                : std::nullopt);
}

void AppDelegate::handleReceiveNotification(const Value&, std::optional<long> status) {
  // In the active state the badge is left as it is; otherwise the notification counts as seen and
  // the badge goes to 0.
  if (status.value_or(appStatus_) != kAppStatusActive) changeApplicationBadge(0);
}

// Offers the address to each receiver in turn. The three results are stored before they are
// combined, since a direct || would stop at the first client that accepts. The return value covers
// those clients only, not the application's own link.
bool AppDelegate::applicationOpenURL(UIApplication&, const std::string& url, const std::string&, const Value&) {
  if (url.empty()) return false;
  openLightAppByScheme(url);
  NSNotificationCenter::defaultCenter().postNotificationName(kHybridPluginHandleOpenURLNotification, url);
  const bool wechat = WeChatClient::sharedInstance().handleOpenURL(url, weak_from_this());
  const bool qq = QQClient::sharedInstance().handleOpenURL(url, {});
  const bool analytics = AnalyticsClient::sharedInstance().handleOpenURL(url);
  return wechat || qq || analytics;
}

bool AppDelegate::handleOpenURL(const std::string& url) {
  const bool wechat = WeChatClient::sharedInstance().handleOpenURL(url, weak_from_this());
  const bool qq = QQClient::sharedInstance().handleOpenURL(url, {});
  return wechat || qq;
}

// Accepts only the host "cfn" with the exact path "/h5/link", a signed-in user and a web address
// inside the link. Another host returns silently, while later refusals are logged.
void AppDelegate::openLightAppByScheme(const std::string& url) {
  const auto parts = URLParts::parse(url);
  // Other applications' answers (sharing) come this way too and are not links.
  if (!parts || parts->host != kSchemeHost) return;
  if (parts->path != kSchemePath) return logIgnored("a link of another path", url);
  if (!VTSessionManager::sharedInstance().isLogined()) return logIgnored("a link while nobody is signed in", url);
  const std::string address = ShellLinks::linkedAddress(url);
  if (!ShellLinks::isWebAddress(address)) return logIgnored("a link without a web address", url);
  openLightApp(address);
}

// Reports the activity as handled even when it was ignored, as happens with another activity type
// or with nobody signed in.
bool AppDelegate::continueUserActivity(const std::string& activityType, const std::string& webpageURL) {
  if (activityType == kActivityTypeBrowsingWeb && VTSessionManager::sharedInstance().isLogined()) {
    openAppUniversalLink(webpageURL);
  }
  return true;
}

// Unlike the scheme's links, these must use https and a host from the link domains. The path is
// compared as a whole, so a longer path under the same prefix is refused.
void AppDelegate::openAppUniversalLink(const std::string& url) {
  const auto parts = URLParts::parse(url);
  if (!parts || parts->scheme != "https" || !ShellLinks::isLinkDomain(parts->host)) {
    return logIgnored("a universal link of another host", url);
  }
  if (parts->path != kUniversalPath) return logIgnored("a universal link of another path", url);
  const std::string address = ShellLinks::linkedAddress(url);
  if (!ShellLinks::isWebAddress(address)) return logIgnored("a universal link without a web address", url);
  openLightApp(address);
}

void AppDelegate::openLightApp(const std::string& address) {
  // Only the address is captured. The screen to push on is looked up after the delay, so a held
  // link opens over whatever is in front when it finally runs.
  routeEntry([address] {
    dispatch_after_main(kOpenDelay, [address] {
      auto page = MainViewController::create();
      page->setStartPage(Utility::makeUrl(Value(address)));
      pushContainer(Utility::getCurrentVC(), page);
    });
  });
}

void AppDelegate::applicationPerformActionForShortcutItem(UIApplication&, const UIApplicationShortcutItem& item,
                                                          const std::function<void(bool)>& completionHandler) {
  // Capturing the handler by reference works because answer is called only before this method
  // returns; it must not be moved into the held entry.
  auto answer = [&completionHandler](bool handled) {
    if (completionHandler) completionHandler(handled);
  };
  // Without the main interface there are no tabs to route to, so the shortcut is reported as not
  // handled.
  if (!tabbarController_) return answer(false);
  if (appLaunchBy3dTouch_) {
    // The start's own shortcut is routed with the main interface.
    appLaunchBy3dTouch_ = false;
    return answer(true);
  }
  // The type is copied out of the item, as the entry may run after this call has ended. The system
  // is told true below even if the entry is still held.
  routeEntry([this, type = item.type] {
    backOutermostLayer();
    invoke_by_3dTouch_ = true;
    shortcutType_ = type;
    // While the gesture lock is pending, only the marks are left. The callback of the lock runs
    // setCustomMainPage, which finds them and opens the shortcut then.
    if (!enterForeground_need_show_gr_pwd_) openBy3dTouch();
  });
  answer(true);
}

void AppDelegate::openBy3dTouch() {
  if (shortcutType_ == kShortcutSearch) {
    Utility::saveEvens(kSearchShortcutEvent, Value(), 0, 0, 0);
    // Search belongs to the contacts tab at index 2; with the address book off, the message list
    // takes it over.
    const std::size_t tab = routingAddressEnabled() ? 2 : kRoutingMessagesTab;
    selectTab(tab);
    auto root = tabRoot(tab, true);
    if (tab == kRoutingMessagesTab) {
      if (auto messages = dynamic_cast<MessageListRouting*>(root.get())) messages->shortcut_search_by_msgList();
    } else if (auto contacts = dynamic_cast<ContactSearchRouting*>(root.get())) {
      contacts->shortcut_search();
    }
  } else if (shortcutType_ == kShortcutOftenUsed) {
    Utility::saveEvens(kOftenShortcutEvent, Value(), 0, 0, 0);
    openOftenFunction();
  } else {
    ConsoleLog::write("entry ignored: a shortcut of an unknown type");
  }
  // Cleared after an unknown type too, so that a later setCustomMainPage does not run the same
  // shortcut again.
  invoke_by_3dTouch_ = false;
  shortcutType_.clear();
}

void AppDelegate::openOftenFunction() {
  selectTab(kRoutingMessagesTab);
  // The weak pointer may be empty from the start or after the delay; the cast of a null root then
  // yields null and showLike is not called.
  std::weak_ptr<UIViewController> weakRoot = tabRoot(kRoutingMessagesTab, true);
  dispatch_after_main(kOpenDelay, [weakRoot] {
    auto root = weakRoot.lock();
    if (auto messages = dynamic_cast<MessageListRouting*>(root.get())) messages->showLike();
  });
}

void AppDelegate::openLaunchDetail() {
  // Makes the next setCustomMainPage stop at once, so the start page does not switch tabs under
  // the opened detail.
  isOpenLaunchDetail_ = true;
  auto page = MainViewController::create();
  page->setStartPage(open_url_);
  const Value config = NSUserDefaults::standardUserDefaults().objectForKey("cfn_launch_config");
  if (showType_ == 1 && config.is_object()) {
    const LaunchConfig::Share share = LaunchConfig::share(config);
    page->setShareType(share.shareType);
    // Title, description and picture are set only for share types 0 and 2; other types pass just
    // the number.
    if (share.shareType == 0 || share.shareType == 2) {
      page->setShareTitle(share.title);
      page->setShareDescription(share.description);
      page->setShareImageUrl(pic_url_);
    }
  }
  auto screen = Utility::getCurrentVC();
  auto navigation = screen ? screen->navigationController() : nullptr;
  if (!navigation) return;
  page->setHidesBottomBarWhenPushed(true);
  navigation->pushViewController(page, true);
  // Shown explicitly, because the screen underneath may have hidden the bar of this shared stack.
  navigation->setNavigationBarHidden(false, true);
}

// Only the selected tab's stack is popped; the others keep their place. Presented screens are
// dismissed on each tab, without animation, so what follows starts from a settled interface.
void AppDelegate::backOutermostLayer() {
  if (!tabbarController_) return;
  if (auto navigation = std::dynamic_pointer_cast<UINavigationController>(tabbarController_->selectedViewController())) {
    navigation->popToRootViewControllerAnimated(false);
  }
  // Dismissing from the presenter takes its whole chain of presented screens down.
  for (const auto& tab : tabbarController_->viewControllers()) {
    if (tab->presentedViewController()) tab->dismissViewControllerAnimated(false);
  }
}

std::vector<std::shared_ptr<UIViewController>> AppDelegate::screensInStacks() const {
  // A forced step goes on the top-most screen's stack, which may be one presented over the tabs
  // (the scanner, a photo browser), and going to the outermost layer would dismiss it.
  const std::shared_ptr<UIViewController> base =
      tabbarController_ ? tabbarController_ : (window_ ? window_->rootViewController() : nullptr);
  if (!base) return {};
  // The search starts from the tabs, or from the window's root when there are none, and then
  // follows the chain of presented screens to its end. Each navigation stack found is opened up
  // into all its screens, not just the top one, so a forced step lower in a stack is found too.
  std::vector<std::shared_ptr<UIViewController>> roots =
      tabbarController_ ? tabbarController_->viewControllers() : std::vector{base};
  for (auto shown = base->presentedViewController(); shown; shown = shown->presentedViewController()) {
    roots.push_back(shown);
  }
  std::vector<std::shared_ptr<UIViewController>> screens;
  for (const auto& root : roots) {
    auto stack = std::dynamic_pointer_cast<UINavigationController>(root);
    for (const auto& screen : stack ? stack->viewControllers() : std::vector{root}) screens.push_back(screen);
  }
  return screens;
}

// An entry waits in two cases: somebody is signed in but the tabs do not exist yet, or one of the
// open screens is a forced step. With nobody signed in and no tabs it does not wait, so callers
// make their own checks first.
bool AppDelegate::entriesWait() const {
  // Signed in without the main interface: a sign-in is still under way.
  if (!tabbarController_) return VTSessionManager::sharedInstance().isLogined();
  for (const auto& screen : screensInStacks()) {
    const auto* rule = dynamic_cast<const LeavingRule*>(screen.get());
    if (rule && rule->isForcedStep()) return true;
  }
  return false;
}

bool AppDelegate::phoneBindingShown() const {
  for (const auto& screen : screensInStacks()) {
    if (std::dynamic_pointer_cast<BindPhoneViewController>(screen)) return true;
  }
  return false;
}

// Runs the entry at once, within this call, when nothing is in the way. There is a single place
// for a waiting one, so a second entry replaces the first: of two pushes tapped during a forced
// step, only the later one opens.
void AppDelegate::routeEntry(std::function<void()> entry) {
  if (!entriesWait()) return entry();
  ConsoleLog::write("entry waits for a forced step");
  heldEntry_ = std::move(entry);
}

void AppDelegate::dropHeldEntry() {
  if (heldEntry_) ConsoleLog::write("entry dropped: its sign-in or user is gone");
  heldEntry_ = nullptr;
}

void AppDelegate::runHeldEntry() {
  // An entry that still has to wait stays held, so calling this too early loses nothing.
  if (!heldEntry_ || entriesWait()) return;
  auto entry = std::move(heldEntry_);
  // A moved-from std::function is left in an unspecified state, and the emptiness tests here and
  // in dropHeldEntry need a definite one.
  heldEntry_ = nullptr;
  // On a turn of its own: the stacks ask from inside a transition that is still ending.
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  dispatch_async_main([weak, entry = std::move(entry)] {
    if (weak.lock()) entry();
  });
}

// Opens one thing after the main interface appears, in a fixed order: launch detail, push,
// shortcut, universal link, scheme link, then the user's start page. Each kind of entry clears its
// mark, so a later call does not repeat it. These branches return before the checks at the end,
// which run only for a start page that is no app.
void AppDelegate::setCustomMainPage() {
  if (isOpenLaunchDetail_) {
    isOpenLaunchDetail_ = false;
    return;
  }
  if (invoke_by_push_) {
    if (!text(dic_im_push(), "f").empty()) {
      pushMsgForIM(dic_im_push());
      setDic_im_push(Value());
    } else if (!custom_sn_.empty()) {
      openViewByPushInfo(Value(custom_sn_));
      custom_sn_.clear();
    } else {
      ConsoleLog::write("entry ignored: a push without sender or serial number");
    }
    // Cleared even when the push held nothing usable; otherwise it would block the start page on
    // later calls as well.
    invoke_by_push_ = false;
    return;
  }
  // openBy3dTouch clears the mark and the type itself.
  if (invoke_by_3dTouch_) return openBy3dTouch();
  if (invoke_by_universal_links_) {
    // The platform delivers the link itself later.
    invoke_by_universal_links_ = false;
    return;
  }
  if (invoke_by_scheme_) {
    invoke_by_scheme_ = false;
    scheme_link_.clear();
    return;
  }

  const std::string code = Utility::noneNullString(NSUserDefaults::standardUserDefaults().objectForKey("page_code"));
  // Stays true for the codes that name a tab. An unknown code sets it to false, and the message
  // list is chosen only if startPageApp finds no app either.
  bool tabChosen = true;
  if (code == "200100") {
    selectTab(kRoutingMessagesTab);
  } else if (code == "200101") {
    openOftenFunction();
  } else if (code == "200200") {
    selectTab(kRoutingWorkbenchTab);
  } else if (code == "200300") {
    selectTab(2);
  } else if (code == "200400") {
    // The last tab stands at index 3 with the contacts tab and at index 2 without it.
    selectTab(routingAddressEnabled() ? 3 : 2);
  } else {
    tabChosen = false;
  }
  if (startPageApp(code)) return;
  if (!tabChosen) selectTab(kRoutingMessagesTab);
  // After a fresh sign-in the gesture step follows directly; on a plain start the user's data is
  // requested first.
  if (showMainByLogin_) {
    handle_forece_gesture();
  } else {
    requestGetUserInfo(false);
  }
}

// Opens the app of the cached list whose code is the start page, on the workbench; the workbench
// then goes on with the start-up checks.
bool AppDelegate::startPageApp(const std::string& code) {
  // No start page is no app: an app without a code must not open for it.
  if (code.empty()) return false;
  // The cached list is walked as data, group, items, and each level is checked before it is read,
  // so a damaged or older cache ends in false or a skipped group instead of an exception.
  const auto cached = WorkbenchHelper::getCacheAppListV2();
  if (!cached || !cached->is_object()) return false;
  const Value data = cached->value("data", Value());
  const Value groups = data.is_object() ? data.value("group", Value()) : Value();
  if (!groups.is_array()) return false;
  for (const Value& group : groups) {
    // Groups of another type are passed over even if one of their items carries the code. Among
    // the rest the first match wins and later duplicates are not looked at.
    if (!group.is_object() || text(group, "group_type") != "app") continue;
    const Value items = group.value("items", Value());
    if (!items.is_array()) continue;
    for (const Value& item : items) {
      if (!item.is_object() || text(item, "app_code") != code) continue;
      selectTab(kRoutingWorkbenchTab);
      auto workbench = std::dynamic_pointer_cast<MicroAppViewController>(tabRoot(kRoutingWorkbenchTab, true));
      if (workbench) workbench->openLightApp(item);
      // True tells setCustomMainPage to stop, leaving the chosen tab and the remaining start-up
      // checks to the workbench.
      return true;
    }
  }
  return false;
}
