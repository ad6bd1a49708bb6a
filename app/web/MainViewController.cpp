// The screen itself: defaults, view set-up, observers, appearance, bar buttons, Back and the error page.
#include "app/web/MainViewController.h"

#include <nlohmann/json.hpp>

#include "app/core/CommonHelper.h"
#include "app/core/UIColor_HexRGB.h"
#include "app/core/UIViewController_MJPopupViewController.h"
#include "app/core/Utility.h"
#include "app/core/VTCustomUI.h"
#include "app/web/BridgeCommandDelegate.h"
#include "app/web/BridgeResult.h"
#include "app/web/VantrelPlugin.h"
#include "platform/device/AVAudioSession.h"
#include "platform/device/CMMotionManager.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSURLRequest.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIProgressView.h"
#include "platform/uikit/UIScreen.h"
#include "platform/webkit/UIWebView.h"

namespace {

// The text colour shared by the right button and the Close button, as an RRGGBB string for hex().
constexpr const char* kBlueText = "249bFF";

using UIColor_HexRGB::hex;

// Both ends of the stay are read from this clock, so the usage event gets wall-clock milliseconds
// since 1970.
std::int64_t nowMilliseconds() { return NSDate::millisecondsSince1970(NSDate::date()); }

}  // namespace

// Open a screen through here: sharedMain() rests on shared_from_this(), which needs the object to
// be owned by a shared_ptr already.
std::shared_ptr<MainViewController> MainViewController::create() {
  return std::make_shared<MainViewController>();
}

// Builds the right button without a tap handler. shared_from_this() does not work inside a
// constructor, so the setRightBtn methods attach the target later and put the item on the bar.
MainViewController::MainViewController() {
  btn_nav_Right_ = UIButton::buttonWithType(UIButtonTypeCustom);
  btn_nav_Right_->setFrame(CGRectMake(0, 0, 70, 44));
  btn_nav_Right_->setTitleColor(hex(kBlueText), UIControlStateNormal);
  btn_nav_Right_->titleLabel()->setFont(UIFont::fontWithName("Helvetica", 17));
  btn_nav_Right_->setContentHorizontalAlignment(UIControlContentHorizontalAlignmentRight);
  rightItem_ = UIBarButtonItem::createWithCustomView(btn_nav_Right_);
}

MainViewController::~MainViewController() {
  // A container made but never loaded has no start: its stay would read as one since 1970.
  if (!app_code_.empty() && start_time_ > 0) {
    end_time_ = nowMilliseconds();
    // The app code is the tail of the event name: for a code "oa" the event is "20000_02_03_oa". A
    // page opened without a code records no stay.
    Utility::saveEvens("20000_02_03_" + app_code_, Value(), start_time_, end_time_, 1);
  }
  // The observer blocks hold a bare `this`; a notification delivered after this point would run on
  // a destroyed screen, so all of them go in one call.
  NSNotificationCenter::defaultCenter().removeObserver(this);
  if (motionManager_) motionManager_->stopAccelerometerUpdates();
  // The bar outlives this screen: the progress bar must not stay on it.
  if (progressView_) progressView_->removeFromSuperview();
}

std::string MainViewController::pictureScope() const {
  if (!app_code_.empty()) return "app:" + app_code_;
  // A start page without a scheme is a file of the web folder, so the folder name is put in front
  // to make the scope complete.
  const std::string address = startPage().find("://") != std::string::npos ? startPage() : wwwFolderName() + "/" + startPage();
  return "page:" + address.substr(0, address.find_first_of("?#"));
}

// Matches the path anywhere in the address. The form is tested first, so an address such as
// "feedback/feedback/feedback/index", which contains both patterns, counts as the form.
int MainViewController::getCurrentPageType(const std::string& address) {
  if (address.find("feedback/feedback/feedback") != std::string::npos) return 2;
  if (address.find("feedback/feedback/index") != std::string::npos) return 1;
  return 0;
}

// The order matters: the progress bar, the error page and the buttons must exist before the
// observers are added and startProgress() runs, since those paths use them.
void MainViewController::viewDidLoad() {
  CDVViewController::viewDidLoad();
  start_time_ = nowMilliseconds();
  installPhotoAssetLoader();

  btn_nav_Left_ = VTCustomUI::whiteArrowButton(VTCustomUI::Action(sharedMain(), &MainViewController::back));
  leftItem_ = UIBarButtonItem::createWithCustomView(btn_nav_Left_);
  navigationItem().setLeftBarButtonItem(leftItem_);

  auto navigation = navigationController();
  // The bar is shown for now whatever the page wants; viewDidAppear applies navigationBarHidden_.
  if (navigation) navigation->setNavigationBarHidden(false, false);

  // Without a navigation controller there is no bar to measure, so a bar of standard height across
  // the screen stands in for it.
  const CGRect barBounds =
      navigation ? navigation->navigationBar().bounds()
                 : CGRectMake(0, 0, UIScreen::mainScreen().bounds().size.width, UINavigationBar::kHeight);
  // A strip 2 points high along the bar's bottom edge: in a bar 44 high it starts at y = 42. The
  // flexible top margin keeps it at that edge when the bar changes height.
  progressView_ = UIProgressView::create(CGRectMake(0, barBounds.size.height - 2, barBounds.size.width, 2));
  progressView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleTopMargin);
  progressView_->setTrackTintColor(UIColor::clearColor());
  progressView_->setHidden(true);

  setErrorView();

  // The first button is chosen from the start page; later choices go through refreshRightBtn,
  // which looks at webLocation_ instead.
  if (getCurrentPageType(startPage()) == 1) {
    setRightBtnFeedback();
  } else {
    setRightBtnDefault();
  }

  webView()->setScalesPageToFit(true);

  // The page's actions reach this screen, and only this one, from the first command on.
  if (auto plugin = std::dynamic_pointer_cast<VantrelPlugin>(getCommandInstance("vantrelplugin"))) {
    plugin->setDelegate_plugin(std::static_pointer_cast<VantrelPluginDelegate>(sharedMain()));
  }

  // Set by hand because the two application notifications report changes only, not the state the
  // screen starts in.
  isForeground_ = true;
  addObservers();
  // The orientation that doRotateAction compares with, so that the first notification is not taken
  // for a turn by itself.
  current_ot_ = UIApplication::sharedApplication().statusBarOrientation();
  installLongPress();
  // The start page was asked for above; the engine tells of the load only once the page's process
  // has it (after the user-agent turn and the process's start), and the bar shows from now.
  startProgress();
}

// Called once, from viewDidLoad; a second call would register the blocks again. They capture
// `this` without owning it, so the registrations do not keep the screen alive and the destructor
// has to remove them.
void MainViewController::addObservers() {
  auto& center = NSNotificationCenter::defaultCenter();
  center.addObserver(this, UIDeviceOrientationDidChangeNotification,
                     [this](const NSNotification&) { doRotateAction(); });
  center.addObserver(this, UIApplicationUserDidTakeScreenshotNotification,
                     [this](const NSNotification& n) { userDidTakeScreenshot(n); });
  center.addObserver(this, UIApplicationDidEnterBackgroundNotification,
                     [this](const NSNotification& n) { receiveNotification(n); });
  center.addObserver(this, UIApplicationWillEnterForegroundNotification,
                     [this](const NSNotification& n) { receiveNotification(n); });
  center.addObserver(this, kNotifyBusinessChanged,
                     [this](const NSNotification& n) { businessChangedNotification(n); });
  // Every container hears the picker; only the one that opened it acts on the pick.
  center.addObserver(this, kNotifyImCreateConversationPlugin, [this](const NSNotification& n) {
    if (openedThePicker(n)) openChatVC();
  });
  center.addObserver(this, kNotifyPluginChooseContactFinish, [this](const NSNotification& n) {
    if (openedThePicker(n)) chooseContactFinish();
  });
  center.addObserver(this, UIDeviceProximityStateDidChangeNotification,
                     [this](const NSNotification& n) { sensorStateChange(n); });
}

// The pointer in the notification is compared, never followed, so it does not matter whether the
// screen it names still exists. A notification without such an object belongs to nobody and gives
// false.
bool MainViewController::openedThePicker(const NSNotification& notification) const {
  const auto requester = notification.objectAs<UIViewController*>();
  return requester && *requester == static_cast<const UIViewController*>(this);
}

void MainViewController::viewWillAppear(bool animated) {
  CDVViewController::viewWillAppear(animated);
  isVisible_ = true;
}

void MainViewController::viewDidAppear(bool animated) {
  CDVViewController::viewDidAppear(animated);
  if (auto navigation = navigationController()) {
    UINavigationBar& bar = navigation->navigationBar();
    const CGRect bounds = bar.bounds();
    // The navigation bar is shared by the whole stack, so the progress bar is put on it at each
    // appearance and taken off in viewWillDisappear. The frame is computed again because the bar
    // may have changed size in between.
    progressView_->setFrame(CGRectMake(0, bounds.size.height - 2, bounds.size.width, 2));
    bar.addSubview(progressView_);
    navigation->setNavigationBarHidden(navigationBarHidden_, false);
  }
  setCustomNavBg();
}

void MainViewController::viewWillDisappear(bool animated) {
  CDVViewController::viewWillDisappear(animated);
  // Done before the early return, so the progress bar comes off even when the screen no longer has
  // a navigation controller.
  progressView_->removeFromSuperview();
  auto navigation = navigationController();
  if (!navigation) return;
  // Undoes this page's bar colour for the screen that follows, unless the opener said that the
  // previous screen has a custom bar of its own.
  if (!preViewNavigationCustom_) {
    UINavigationBar& bar = navigation->navigationBar();
    CommonHelper::setNavBarStyle(bar, Value("ffffff"), Value("000000"));
    bar.setAlpha(1.0);
  }
  // Puts back the hidden state the opener recorded, not the one this page asked for.
  navigation->setNavigationBarHidden(preViewNavigationBarHidden_, false);
}

void MainViewController::viewDidDisappear(bool animated) {
  CDVViewController::viewDidDisappear(animated);
  isVisible_ = false;
}

UIStatusBarStyle MainViewController::preferredStatusBarStyle() const {
  return isCustomNavBg() ? UIStatusBarStyleLightContent : UIStatusBarStyleDefault;
}

// The device reports turns that leave the interface as it was, for example being laid flat. The
// bar colour is applied again for every report, but the sheet and the pop-ups close only when the
// status bar orientation differs from current_ot_.
void MainViewController::doRotateAction() {
  setCustomNavBg();
  const UIInterfaceOrientation orientation = UIApplication::sharedApplication().statusBarOrientation();
  if (orientation == current_ot_) return;
  current_ot_ = orientation;
  // The sheet was laid out for the old orientation.
  overlayTap();
  // Only the screen on view shows pop-ups; containers further down the stack hear the turn too.
  if (!isVisible_) return;
  namespace popup = UIViewController_MJPopupViewController;
  // With no view tagged as a pop-up there is nothing to dismiss, and shareVC_ and modalVC_ are
  // left as they are.
  auto top = popup::topView(*this);
  if (!top || !top->viewWithTag(popup::kPopupViewTag)) return;
  popup::dismissPopupViewControllerWithanimation(*this);
  // Closed for good: the next more button makes a new sheet; a card's page hears nothing.
  shareVC_.reset();
  modalVC_.reset();
}

std::function<void()> MainViewController::popupLeftWithScreen() {
  // The callback may be kept by a pop-up that this screen owns; a strong pointer in it would then
  // keep both alive for good. If the screen has gone, the callback does nothing.
  std::weak_ptr<MainViewController> weak = sharedMain();
  return [weak] {
    if (auto self = weak.lock()) {
      self->shareVC_.reset();
      self->modalVC_.reset();
    }
  };
}

void MainViewController::receiveNotification(const NSNotification& notification) {
  if (notification.name() == UIApplicationDidEnterBackgroundNotification) {
    isForeground_ = false;
  } else if (notification.name() == UIApplicationWillEnterForegroundNotification) {
    isForeground_ = true;
  }
}

void MainViewController::userDidTakeScreenshot(const NSNotification&) {
  Value value = Value::object();
  value["url"] = webView() ? webView()->request().url : "";
  value["title"] = navigationItem().title();
  // A screenshot is a moment and not a stay, so both times are 0.
  Utility::saveEvens("20000_06_01", value, 0, 0, 0);
}

// The poster may be given as a raw or as a shared pointer, and both forms are tried. The posting
// screen skips the reload; when neither form matches, sender stays null and every container with a
// web view reloads.
void MainViewController::businessChangedNotification(const NSNotification& notification) {
  const MainViewController* sender = nullptr;
  if (auto raw = notification.objectAs<MainViewController*>()) sender = *raw;
  if (auto shared = notification.objectAs<std::shared_ptr<MainViewController>>()) sender = shared->get();
  if (sender == this || !webView()) return;
  webView()->reload();
}

// Switching the category is what moves the sound: play-and-record goes to the earpiece by default,
// playback to the speaker.
void MainViewController::sensorStateChange(const NSNotification&) {
  const bool near = UIDevice::currentDevice().proximityState();
  AVAudioSession::sharedInstance().setCategory(near ? AVAudioSessionCategoryPlayAndRecord
                                                    : AVAudioSessionCategoryPlayback);
}

bool MainViewController::shouldRecognizeSimultaneouslyWithGestureRecognizer(UIGestureRecognizer&,
                                                                            UIGestureRecognizer&) {
  return true;
}

// The page's own history comes first: after two steps inside the page, two taps go back through
// them and the third leaves the screen. isBackRoot_ matters only for that last step.
void MainViewController::back() {
  if (webView() && webView()->canGoBack()) {
    webView()->goBack();
    return;
  }
  auto navigation = navigationController();
  if (!navigation) return;
  if (isBackRoot_) {
    navigation->popToRootViewControllerAnimated(true);
  } else {
    navigation->popViewControllerAnimated(true);
  }
}

LeavingRule::BackSwipe MainViewController::backSwipe() const {
  if (webView() && webView()->panBackEnabled()) return BackSwipe::None;
  // With isBackRoot_ set a plain pop would stop one screen down, so the swipe is sent through
  // back() instead.
  return isBackRoot_ ? BackSwipe::Back : BackSwipe::Pop;
}

// Rebuilds the left side from the current history: Back alone, or Back and Close while the page
// can go back, because Back then stays inside the page. Before viewDidLoad there is no left item
// and nothing happens.
void MainViewController::checkLeftItemButton() {
  if (!leftItem_) return;
  std::vector<std::shared_ptr<UIBarButtonItem>> items{leftItem_};
  if (webView() && webView()->canGoBack()) {
    auto close = UIButton::buttonWithType(UIButtonTypeCustom);
    close->setFrame(CGRectMake(0, 0, 30, 44));
    close->setExclusiveTouch(true);
    close->setTitle("关闭", UIControlStateNormal);
    close->setTitleColor(hex(kBlueText), UIControlStateNormal);
    // The negative left inset draws the title closer to the Back button.
    close->setTitleEdgeInsets(UIEdgeInsetsMake(0, -20, 0, 0));
    close->titleLabel()->setFont(UIFont::systemFontOfSize(16));
    // This screen's navigation item holds the button, so a strong pointer in its action would form
    // a cycle and the screen would never be released.
    std::weak_ptr<MainViewController> weak = sharedMain();
    close->addAction(
        [weak](UIControl&) {
          auto self = weak.lock();
          if (!self) return;
          // Leaves in one tap, without walking through the page's history as back() does.
          if (auto navigation = self->navigationController()) navigation->popViewControllerAnimated(true);
        },
        UIControlEventTouchUpInside);
    items.push_back(UIBarButtonItem::createWithCustomView(close));
  }
  navigationItem().setLeftBarButtonItems(std::move(items));
}

// --- Right button

void MainViewController::installRightButton() { navigationItem().setRightBarButtonItem(rightItem_); }

// The three setRightBtn methods share one button. Each removes the earlier targets first,
// otherwise a tap would also run the previous mode's handler. The title is emptied here because a
// text mode may have left one.
void MainViewController::setRightBtnDefault() {
  btn_nav_Right_->removeTarget(nullptr, UIControlEventAllEvents);
  btn_nav_Right_->addTarget(sharedMain(), &MainViewController::share_click, UIControlEventTouchUpInside);
  btn_nav_Right_->setTitle("", UIControlStateNormal);
  btn_nav_Right_->setImage(UIImage::imageNamed(isCustomNavBg() ? "more_pressed" : "more_normal"),
                           UIControlStateNormal);
  setRightBtnStatus(0);
  installRightButton();
}

// Status 1 marks a button the page asked for, which refreshRightBtn then leaves alone.
void MainViewController::setRightBtnCustom(const std::string& text) {
  btn_nav_Right_->removeTarget(nullptr, UIControlEventAllEvents);
  btn_nav_Right_->addTarget(sharedMain(), &MainViewController::right_button_click,
                            UIControlEventTouchUpInside);
  setRightBtnStatus(1);
  setTextRightButton(text);
}

void MainViewController::setRightBtnFeedback() {
  btn_nav_Right_->removeTarget(nullptr, UIControlEventAllEvents);
  btn_nav_Right_->addTarget(sharedMain(), &MainViewController::feedback_click, UIControlEventTouchUpInside);
  setRightBtnStatus(2);
  setTextRightButton("反馈");
}

void MainViewController::setTextRightButton(const std::string& text) {
  // The default mode's icon would otherwise stay beside the text.
  btn_nav_Right_->setImage(nullptr, UIControlStateNormal);
  btn_nav_Right_->setTitle(text, UIControlStateNormal);
  installRightButton();
}

void MainViewController::refreshRightBtn() {
  if (rightBtnStatus_ == 1) return;
  // Only the feedback list gets the feedback button. The form is type 2 and falls to the default
  // one, so going from the list to the form changes the status from 2 to 0.
  if (getCurrentPageType(webLocation_) == 1) {
    setRightBtnFeedback();
  } else {
    setRightBtnDefault();
  }
}

void MainViewController::right_button_click() {
  // Without a kept command there is no callback to answer, and the tap does nothing.
  if (!cmd_right_button_) return;
  BridgeResult result = BridgeResult::resultWithStatus(BridgeCommandStatus::OK);
  result.setKeepCallback(true);
  commandDelegate()->sendPluginResult(result, cmd_right_button_->callbackId());
}

// --- Error page

void MainViewController::setErrorView() {
  // Everything is placed from the screen size at the time of loading. The page starts hidden and
  // is switched by showErrorView.
  const CGRect screen = UIScreen::mainScreen().bounds();
  const CGFloat width = screen.size.width;
  vError_ = UIView::create(screen);
  vError_->setBackgroundColor(UIColor::whiteColor());
  vError_->setUserInteractionEnabled(true);
  vError_->setHidden(true);

  auto icon = UIImageView::create(CGRectMake(0, 50, width, 215));
  icon->setImage(UIImage::imageNamed("error_icon"));
  icon->setContentMode(UIViewContentModeCenter);
  vError_->addSubview(icon);

  // Just below the icon, at 280; the three labels then sit at 280, 300 and 320, and top ends at
  // 340.
  CGFloat top = 50 + 215 + 15;
  for (const char* text : {"可能原因：", "网络信号弱", "找不到请求页面"}) {
    auto label = UILabel::create(CGRectMake(width - 270, top, 200, 20));
    label->setText(text);
    label->setFont(UIFont::systemFontOfSize(14));
    label->setTextColor(hex("9B9B9B"));
    label->setBackgroundColor(UIColor::clearColor());
    vError_->addSubview(label);
    top += 20;
  }

  auto refresh = UIButton::buttonWithType(UIButtonTypeCustom);
  // Centred: on a screen 320 wide x is 75. Taking off the loop's last 20 gives the last label's
  // top, so the button starts at 320 + 70 = 390, 50 below that label's bottom.
  refresh->setFrame(CGRectMake((width - 170) / 2, top - 20 + 70, 170, 32));
  refresh->setTitle("点击刷新", UIControlStateNormal);
  refresh->titleLabel()->setFont(UIFont::systemFontOfSize(14));
  refresh->setTitleColor(hex("a2a2a2"), UIControlStateNormal);
  refresh->layer().setCornerRadius(4);
  refresh->layer().setBorderWidth(1);
  refresh->layer().setBorderColor(hex("d2d3d5"));
  refresh->layer().setMasksToBounds(true);
  refresh->addTarget(sharedMain(), &MainViewController::refresh_click, UIControlEventTouchUpInside);
  vError_->addSubview(refresh);

  view()->addSubview(vError_);
}

void MainViewController::showErrorView(bool show) {
  // Null until viewDidLoad has built the error page.
  if (!vError_) return;
  vError_->setHidden(!show);
  // Views added to the screen since would otherwise cover it.
  if (show) view()->bringSubviewToFront(vError_);
}
