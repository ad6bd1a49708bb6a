// The window's root: the guide, the sign-in flow or the main interface with its tabs.
#include <nlohmann/json.hpp>

#include "app/chat/ChatViewController.h"
#include "app/search/VTContactSearchViewController.h"
#include "app/contacts/ContactMainViewController.h"
#include "app/contacts/LocalContactsController.h"
#include "app/contacts/MyCollectionViewController.h"
#include "app/contacts/MyInfoViewController.h"
#include "app/contacts/VTContactManager.h"
#include "app/core/AppDeployment.h"
#include "app/core/BmrHost.h"
#include "app/core/NSDate_Vantrel.h"
#include "app/core/Utility.h"
#include "app/core/UtilityKeys.h"
#include "app/core/VTKeys.h"
#include "app/core/VTSessionManager.h"
#include "app/im/ImManager.h"
#include "app/im/groups/MemDetailController.h"
#include "app/messages/MessageViewController.h"
#include "app/messages/RoundView.h"
#include "app/settings/ProtectViewController.h"
#include "app/settings/SettingsKeys.h"
#include "app/settings/VTSettingViewController.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/VTPlatformAPIHandler.h"
#include "app/signin/QNNavController.h"
#include "app/signin/VTViewController_Login.h"
#include "app/signin/WelcomeViewController.h"
#include "app/workbench/MicroAppViewController.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIStoryboard.h"
#include "platform/uikit/UITabBar.h"
#include "platform/uikit/UITabBarController.h"
#include "platform/uikit/UITabBarItem.h"
#include "platform/uikit/UIWindow.h"

namespace {

// The comparison in enterApplication is strict: 14 days away still opens the main interface, 15
// days lead to the sign-in flow.
constexpr long kRootMaxDaysAway = 14;
constexpr const char* kRootLastUseDate = "last_use_date";
constexpr const char* kGuideSeen = "V2";
constexpr const char* kLoginType = "LoginType";
constexpr const char* kRootAddressEnable = "ud_address_enable";
constexpr const char* kRootReadMsgTip = "is_read_msg_tip";

struct Tab {
  const char* title;
  const char* normal;
  const char* selected;
};
constexpr Tab kMessagesTab{"消息", "tabbar_msg_normal.png", "tabbar_msg_pressed.png"};
constexpr Tab kWorkbenchTab{"工作台", "tabbar_app_normal.png", "tabbar_app_pressed.png"};
constexpr Tab kContactsTab{"通讯录", "tabbar_contact_normal.png", "tabbar_contact_pressed.png"};
constexpr Tab kMineTab{"我的", "tabbar_mine_normal.png", "tabbar_mine_pressed.png"};

NSUserDefaults& rootDefaults() { return NSUserDefaults::standardUserDefaults(); }

// Read once when the tabs are built, to decide whether the contacts screen is added, and again in
// createNavigationController, to label index 2. Both readings must agree, or the third tab gets
// the wrong title and pictures.
bool addressEnabled() { return Utility::boolWithObject(rootDefaults().objectForKey(kRootAddressEnable), true); }

// Null when no storyboard is found under the name. Callers pass that on, and an empty controller
// is put in its place.
std::shared_ptr<UIViewController> initialScreen(const char* storyboard) {
  auto board = UIStoryboard::storyboardWithName(storyboard);
  return board ? board->instantiateInitialViewController() : nullptr;
}

// The tab screens' storyboards; registered here, as the shell is what opens them by name.
void registerTabStoryboards() {
  // The initializer of a function-local static runs once, on the first call, so building the tabs
  // again after a new sign-in registers nothing twice.
  static const bool registered = [] {
    MessageViewController::registerStoryboard();
    VTSettingViewController::registerStoryboard();
    LocalContactsController::registerStoryboard();
    MyInfoViewController::registerStoryboard();
    MyCollectionViewController::registerStoryboard();
    registerDiscussionStoryboards();
    ChatViewController::registerChatScreen();
    VTContactSearchViewController::registerScreens();
    return true;
  }();
  (void)registered;
}

}  // namespace

// Without a stored number the answer is 0, so a missing date never counts as a long absence.
long AppDelegate::daysSinceLastUse() {
  const Value stored = rootDefaults().objectForKey(kRootLastUseDate);
  if (!stored.is_number()) return 0;
  return NSDate_Vantrel::dayBetweenDate(NSDate::dateWithTimeIntervalSince1970(stored.get<double>()), NSDate::date());
}

void AppDelegate::enterApplication() {
  if (!VTSessionManager::sharedInstance().isLogined() || daysSinceLastUse() > kRootMaxDaysAway) {
    showLoginUserInterface(false);
  } else {
    // Marks this as a plain start rather than a fresh sign-in: showMainViewInterface then asks for
    // the gesture lock, and setCustomMainPage ends in requestGetUserInfo instead of
    // handle_forece_gesture.
    showMainByLogin_ = false;
    showMainViewInterface();
  }
  // Captured weakly, so the observer does not keep the delegate alive and does nothing once it is
  // gone.
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  NSNotificationCenter& center = NSNotificationCenter::defaultCenter();
  // The guide calls this again; the detail is opened once per press all the same.
  center.removeObserver(this, kOpenLaunchDetailNotification);
  center.addObserver(this, kOpenLaunchDetailNotification, [weak](const NSNotification&) {
    if (auto self = weak.lock()) self->openLaunchDetail();
  });
  // A press made before the observer existed was only remembered, so it is replayed here, after
  // the root is in place. The mark is cleared first, because the guide runs this method again and
  // would open the detail a second time.
  if (launchDetailPressed_) {
    launchDetailPressed_ = false;
    openLaunchDetail();
  }
}

bool AppDelegate::isIntroduceViewShowed() const { return rootDefaults().boolForKey(kGuideSeen); }

// Ends what is left of a session and puts the guide or a sign-in screen at the root. The guide
// comes only while it is unseen and skipGuide is false; signing out passes true, so it leads
// straight to signing in.
void AppDelegate::showLoginUserInterface(bool skipGuide) {
  endHeldSession();
  VTSessionManager::sharedInstance().setLogined(false);
  const Value storedType = rootDefaults().objectForKey(kLoginType);
  // A missing value counts as 2 and leads to VTPlatformLoginVC. A stored number other than 2 leads
  // to the phone sign-in.
  const long kind = storedType.is_null() ? 2 : static_cast<long>(rootDefaults().integerForKey(kLoginType));
  std::shared_ptr<UIViewController> root;
  if (isIntroduceViewShowed() || skipGuide) {
    root = initialScreen(kind == 2 ? "VTPlatformLoginVC" : "LoginByPhoneViewController");
  } else {
    root = WelcomeViewController::create();
  }
  // A sign-in screen nobody registered leaves an empty stack rather than none.
  if (!root) root = UIViewController::create();
  auto navigation = QNNavController::create(root);
  if (window_) window_->setRootViewController(navigation);
  // Dropping the tabs makes the next showMainViewInterface build new ones, so no screen of the
  // previous user is reused. entriesWait also reads a missing tab bar as "no main interface yet".
  tabbarController_.reset();
}

// No session outlives the sign-in screen: a sign-in under way ends as leaving it does, and a session
// still held (a sign-in left when the process ended, a return after the long absence) ends on the
// server.
void AppDelegate::endHeldSession() {
  if (VTViewController_Login::unfinishedSignIn()) return VTViewController_Login::abandonSignIn();
  VTSessionManager& session = VTSessionManager::sharedInstance();
  if (!session.holdsServerCookies()) return;
  // Whose it is nobody knows here (a sign-in held back stores no user): the cookie names it.
  auto logoff = prepareLogoffFor(Value());
  // The order matters: the logoff is prepared while the cookies still exist, since they name the
  // session, and it is run only after they are removed here.
  session.removeServerCookies();
  logoff();
}

// Builds the tabs if there are none, makes them the root, picks the start page and then starts the
// background work. While the guide is unseen it shows the guide and returns, so neither the date
// of last use nor the tabs are touched.
void AppDelegate::showMainViewInterface() {
  if (!isIntroduceViewShowed()) {
    if (window_) window_->setRootViewController(WelcomeViewController::create());
    return;
  }
  // daysSinceLastUse counts from this moment, which moves forward each time the main interface is
  // put up.
  rootDefaults().setDouble(NSDate::timeIntervalSince1970(NSDate::date()), kRootLastUseDate);
  rootDefaults().synchronize();

  if (!tabbarController_) {
    registerTabStoryboards();
    auto tabs = UITabBarController::create();
    tabs->tabBar().setSelectionIndicatorImage(UIImage::imageWithColor(UIColor::clearColor()));
    tabs->tabBar().setBackgroundImage(UIImage::imageWithColor(UIColor::colorWithRed(1, 1, 1, 1)));
    std::vector<std::shared_ptr<UIViewController>> screens;
    screens.reserve(4);
    // The order of these calls is the order of the tabs, and createNavigationController labels
    // each one by how many came before it. The tab indexes used for routing rely on the same
    // order.
    createNavigationController(screens, initialScreen(MessageViewController::kStoryboard));
    createNavigationController(screens, MicroAppViewController::create());
    // With the address book off there are three tabs, and the settings screen moves from index 3
    // to index 2.
    if (addressEnabled()) {
      auto contacts = ContactMainViewController::create();
      contacts->setIsShowVoiceButton(true);
      createNavigationController(screens, contacts);
    }
    createNavigationController(screens, initialScreen(VTSettingViewController::kStoryboard));
    tabs->setViewControllers(screens);
    setTabbarController(tabs);
  }
  tabbarController_->tabBar().setItemPositioning(UITabBarItemPositioningFill);
  if (window_) window_->setRootViewController(tabbarController_);

  enterForeground_need_show_gr_pwd_ = false;
  if (!showMainByLogin_) {
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    // A true result leaves the start page to the callback, which runs setCustomMainPage later;
    // otherwise it is called directly below. Either way the pending entry is not opened by both
    // paths.
    enterForeground_need_show_gr_pwd_ = VTPlatformAPIHandler::sharedInstance().syncGestureLockViewOnEnter([weak] {
      if (auto self = weak.lock()) self->setCustomMainPage();
    });
  }
  if (!enterForeground_need_show_gr_pwd_) setCustomMainPage();

  // The tab bar built above holds three or four screens, so the width is not divided by zero.
  const auto count = static_cast<CGFloat>(tabbarController_->viewControllers().size());
  const CGFloat itemWidth = UIScreen::mainScreen().bounds().size.width / count;
  // A reused tab bar keeps one dot: an older one would keep a stale state over the new one.
  if (rd_setting_) rd_setting_->removeFromSuperview();
  // Centres on the last tab and shifts 10 to the right. On a screen 400 wide with four tabs,
  // itemWidth is 100 and x is 300 + 50 + 10 = 360; with three tabs on 390 it is 260 + 65 + 10 =
  // 335.
  auto dot = RoundView::create(CGRectMake(itemWidth * (count - 1) + itemWidth / 2 + 10, 8, 8, 8));
  dot->setBackgroundColor(UIColor::clearColor());
  dot->setHidden(true);
  tabbarController_->tabBar().addSubview(dot);
  // Must be set before setRedDotOnMineModule, which returns early without a dot and would leave
  // this one hidden.
  rd_setting_ = dot;

  setRedDotOnMineModule();
  upload_device_info();
  startUploadEvent(false);
  initCMMotion();
  // An entry that came while the sign-in was under way runs now that it is done.
  runHeldEntry();
}

// The returned images are not kept: imageNamed has a cache of its own, from which
// createNavigationController is served later.
void AppDelegate::prepareTabBarImages() {
  for (const Tab* tab : {&kMessagesTab, &kWorkbenchTab, &kContactsTab, &kMineTab}) {
    UIImage::imageNamed(tab->normal);
    UIImage::imageNamed(tab->selected);
  }
}

// Wraps a screen in a navigation stack and appends it. The number of tabs already in the vector
// selects the label: with two present, the new one is contacts or, when the address book is off,
// mine. Beyond four, a tab is added without title or pictures.
void AppDelegate::createNavigationController(std::vector<std::shared_ptr<UIViewController>>& tabs,
                                             const std::shared_ptr<UIViewController>& root) {
  const Tab* tab = nullptr;
  switch (tabs.size()) {
    case 0: tab = &kMessagesTab; break;
    case 1: tab = &kWorkbenchTab; break;
    case 2: tab = addressEnabled() ? &kContactsTab : &kMineTab; break;
    case 3: tab = &kMineTab; break;
    default: break;
  }
  // A screen whose subsystem did not register it still gets its tab, empty.
  auto navigation = QNNavController::create(root ? root : UIViewController::create());
  UITabBarItem& item = navigation->tabBarItem();
  // The launch's global style for every tab item (configGloableStyle): items are no views, so no
  // appearance reaches them and each gets it here.
  item.setTitlePositionAdjustment({0, -3});
  if (tab) {
    item.setTitle(tab->title);
    item.setImage(UIImage::imageNamed(tab->normal));
    if (auto selected = UIImage::imageNamed(tab->selected)) {
      // AlwaysOriginal keeps the picture's own colours; otherwise the tab bar would paint it in
      // its tint colour.
      item.setSelectedImage(selected->imageWithRenderingMode(UIImageRenderingModeAlwaysOriginal));
    }
  }
  navigation->navigationBar().setTranslucent(false);
  tabs.push_back(navigation);
}

void AppDelegate::setRedDotOnMineModule() {
  if (!rd_setting_) return;
  // A new version counts as unseen only while isNewVersion_ is set and isCheckNewV_ is not.
  // Signing in clears isCheckNewV_, so the hint can return for the next user.
  const bool noUnseenVersion = isCheckNewV_ || !isNewVersion_;
  rd_setting_->setHidden(noUnseenVersion && needShowAccountProtectFlag());
}

void AppDelegate::handleLoginSuccessNotification(const NSNotification*) {
  ImManager::sharedInstance().initAndLoginIm();
  ImManager::sharedInstance().readImUserInfoCacheToMemory();
  getConfigImage();

  // The current host is compared as a whole address, scheme included, so the scheme has to follow
  // the same HTTPS setting. If none of the three matches, the stored environment number stays as
  // it was.
  const std::string scheme = rootDefaults().boolForKey(kUserDefaultsEnableHttps) ? "https://" : "http://";
  const std::pair<AppDeployment::Environment, long> environments[] = {
      {AppDeployment::Environment::PreRelease, 2}, {AppDeployment::Environment::Test, 3},
      {AppDeployment::Environment::Production, 1}};
  for (const auto& [environment, number] : environments) {
    if (bmr_public_host() == scheme + AppDeployment::publicHost(environment)) {
      rootDefaults().setInteger(number, kRuntimeEnv);
      break;
    }
  }

  isCheckNewV_ = false;
  rootDefaults().setString("", kRootReadMsgTip);
  rootDefaults().setBool(false, kUserDefaultsIsCheckProrect);
  VTSessionManager::sharedInstance().setLogined(true);
  invoke_no_often_device_ = false;
  // Has to be set before showMainViewInterface, which reads it to skip the gesture lock after a
  // fresh sign-in.
  showMainByLogin_ = true;
  showMainViewInterface();
}

// Clears what belongs to the user who left before the sign-in screen appears: the waiting entry,
// the screenshot panel, the badge and the tabs. The search marks and the chat login follow.
void AppDelegate::handleLogoutSuccessNotification(const NSNotification*) {
  dropHeldEntry();
  // The screenshot panel lies on the window itself: the new root goes under it, and the last user's
  // screenshot would stay over the sign-in screen.
  closeScreenShot();
  changeApplicationBadge(0);
  tabbarController_.reset();
  showLoginUserInterface(true);
  isShowActivity_ = false;
  VTContactManager::sharedInstance().setIsSearchPeopleByMsg(false);
  VTContactManager::sharedInstance().setIsSearchPeopleByContact(false);
  ImManager::sharedInstance().logoutIm();
  ImManager::sharedInstance().setIsImInitSuccess(false);
}

// Stacks that are empty and tabs that are no navigation stacks are left out, so a position in the
// result need not be the tab's index.
std::vector<std::shared_ptr<UIViewController>> AppDelegate::tabRoots() const {
  std::vector<std::shared_ptr<UIViewController>> roots;
  if (!tabbarController_) return roots;
  for (const auto& tab : tabbarController_->viewControllers()) {
    auto stack = std::dynamic_pointer_cast<UINavigationController>(tab);
    if (stack && !stack->viewControllers().empty()) roots.push_back(stack->viewControllers().front());
  }
  return roots;
}
