/*
 * Supplies the common setup and feedback of the screens derived from it. viewDidLoad makes the
 * back button and registers the keyboard hooks, so an override has to call up to get them, and the
 * destructor unregisters. startLoading, stopLoading and showHUD work on the same pair,
 * hudProgress_ and progressStarting_, which track the waiting indicator. The phone formatters
 * depend on text a screen stored beforehand, while the favourite and collection methods go
 * straight to their stores and keep no copy here.
 */
#include "app/core/VTViewController.h"

#include <cxxabi.h>

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "app/core/BmrHost.h"
#include "app/core/ContactCollectionStore.h"
#include "app/core/LocalFavoriteStore.h"
#include "app/core/PhoneNumberFormatter.h"
#include "app/core/RecordPermission.h"
#include "app/core/UIColor_HexRGB.h"
#include "app/core/Utility.h"
#include "app/core/VTCustomUI.h"
#include "app/core/VTToast.h"
#include "app/im/SRAlertView.h"
#include "app/web/MainViewController.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NSDateFormatter.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/ToastView.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIMessagePlacement.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UIKeyboard.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIStoryboard.h"
#include "platform/uikit/UIWindow.h"

namespace {
// A keyboard whose top ends this close to the bottom of the screen counts as going away.
constexpr CGFloat kKeyboardHiddenSlack = 5;
}  // namespace

std::shared_ptr<VTViewController> VTViewController::create() { return std::make_shared<VTViewController>(); }

// Undoes the registrations of viewDidLoad, so that no keyboard notification is sent to a destroyed
// screen.
VTViewController::~VTViewController() { NSNotificationCenter::defaultCenter().removeObserver(this); }

std::shared_ptr<UIViewController> VTViewController::initFromNibNamed(const std::string& storyboard) {
  auto board = UIStoryboard::storyboardWithName(storyboard);
  return board ? board->instantiateInitialViewController() : nullptr;
}

std::string VTViewController::className(const std::type_info& type) {
  int status = 0;
  // type.name() is the mangled name, such as "16VTViewController", which would match no
  // storyboard; demangling gives "VTViewController". If it fails, the mangled name is returned.
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string name = status == 0 && demangled ? demangled : type.name();
  // __cxa_demangle allocates its result with malloc, so it has to be released with free, after the
  // copy into `name`. After a failure the pointer is null, which free accepts.
  std::free(demangled);
  return name;
}

void VTViewController::viewDidLoad() {
  UIViewController::viewDidLoad();
  view()->setBackgroundColor(UIColor_HexRGB::colorFromHexRGB(Value(kBackgroundColor)));

  auto self = std::static_pointer_cast<VTViewController>(sharedController());
  // backVC is virtual, so the button runs a derived screen's override. The same holds for the show
  // and hide hooks registered below.
  backBtn_ = VTCustomUI::whiteArrowButton(VTCustomUI::Action(self, &VTViewController::backVC));
  // Screens that need another left item (the tab roots) set theirs after calling up.
  navigationItem().setLeftBarButtonItem(UIBarButtonItem::createWithCustomView(backBtn_));

  auto& center = NSNotificationCenter::defaultCenter();
  center.addObserver(self, &VTViewController::keyboardWillShow, UIKeyboardWillShowNotification);
  center.addObserver(self, &VTViewController::keyboardWillHide, UIKeyboardWillHideNotification);
  // Every supported system has the frame-change notification.
  center.addObserver(self, &VTViewController::keyboardWillChangeFrame, UIKeyboardWillChangeFrameNotification);
}

unsigned VTViewController::supportedInterfaceOrientations() const { return UIInterfaceOrientationMaskPortrait; }

void VTViewController::backVC() {
  if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
}

// Pops directly rather than through backVC, so a screen's override of backVC does not run for a
// control wired to this method.
void VTViewController::back(UIControl& sender) {
  (void)sender;
  if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
}

void VTViewController::keyboardWillShow(const NSNotification& notification) { (void)notification; }

void VTViewController::keyboardWillHide(const NSNotification& notification) { (void)notification; }

// The show and hide hooks are also registered for their own notifications, so one keyboard
// movement can reach an override twice; overrides should set a layout rather than add to the
// present one.
void VTViewController::keyboardWillChangeFrame(const NSNotification& notification) {
  const Value& info = notification.userInfo();
  double duration = 0;
  if (info.is_object()) {
    // A missing or non-numeric duration leaves 0, which leads to the show hook at the end without
    // a look at the frame.
    const auto found = info.find(UIKeyboardAnimationDurationUserInfoKey);
    if (found != info.end() && found->is_number()) duration = found->get<double>();
  }
  if (duration > 0) {
    const CGRect end = UIKeyboard::rectFromUserInfo(info, UIKeyboardFrameEndUserInfoKey);
    const CGFloat screenHeight = UIScreen::mainScreen().bounds().size.height;
    // On a screen 568 high the limit is 563: a keyboard ending at 568 goes to the hide hook, one
    // ending at 352 to the show hook.
    if (end.origin.y >= screenHeight - kKeyboardHiddenSlack) {
      keyboardWillHide(notification);
    } else {
      keyboardWillShow(notification);
    }
    return;
  }
  keyboardWillShow(notification);
}

void VTViewController::setNavBarBottomLine(UINavigationBar& bar, const std::string& hexColor) {
  // UIKit draws a custom shadow image only along with a custom background image, so the line needs
  // both calls.
  bar.setBackgroundImage(UIImage::imageWithColor(UIColor::whiteColor()), UIBarPositionAny, UIBarMetricsDefault);
  bar.setShadowImage(UIImage::imageWithColor(UIColor_HexRGB::colorFromHexRGB(Value(hexColor))));
}

bool VTViewController::canRecord() { return recordPermittedNow(); }

void VTViewController::setViewCountryCode(const std::string& code) { (void)code; }

std::string VTViewController::loginHelpAddress() {
  // "%@" of the address is the tenant host.
  std::string address = kLoginHelpPage;
  // Relies on kLoginHelpPage containing "%@": find would otherwise return npos and replace would
  // throw std::out_of_range. Only the first occurrence is replaced.
  address.replace(address.find("%@"), 2, Bmr_Host());
  return address;
}

void VTViewController::openLoginQa() {
  auto page = MainViewController::create();
  page->setStartPage(loginHelpAddress());
  page->setStrTitle(kLoginHelpTitle);  // kept for openers; the bar shows the page's own title
  // Without a navigation controller nothing is shown, and the page just made is released on
  // return.
  if (auto navigation = navigationController()) navigation->pushViewController(page, true);
}

void VTViewController::showShareView() {
  auto self = std::static_pointer_cast<VTViewController>(shared_from_this());
  SRAlertView::sr_showAlertViewWithTitle(std::string(), std::string(), std::string(), std::string(), 0, self);
}

void VTViewController::alertViewDidClickBtn(long tag, SRAlertView& view) { (void)tag, (void)view; }

// Reads the time through Clock::current(). The format puts the largest unit first and pads with
// zeros, so these strings sort as text in time order.
std::string VTViewController::getCurrentTime() const {
  return NSDateFormatter(kTimeFormat).stringFromDate(Clock::current().now());
}

std::string VTViewController::documentsDirectory() const { return Utility::documentsDirectory(); }

// Shows on this screen's own view and does not ask about the gesture lock, unlike
// showToastMessage, which goes through VTToast and drops a text of blanks.
void VTViewController::toast(const Value& message) {
  // Not trimmed: a text of blanks shows as a toast of blanks.
  const std::string text = Utility::noneNullString(message);
  if (text.empty()) return;
  ToastView::makeToast(view(), text);
}

void VTViewController::showToastMessage(const Value& message) {
  VTToast::showToastMessage(Utility::noneNullString(message));
}

void VTViewController::showAlert(const std::string& message) {
  auto self = std::static_pointer_cast<VTViewController>(sharedController());
  // No tag: a screen that answers other alerts hears this one's button too.
  UIAlertView::create("", message, std::weak_ptr<UIAlertViewDelegate>(self), kAlertButton)->show();
}

void VTViewController::startLoading() {
  // Calls do not nest: a second start before stopLoading adds no indicator, and a single
  // stopLoading then ends the wait for both.
  if (progressStarting_) return;
  progressStarting_ = true;
  hudProgress_ = ProgressHUD::create(view());
  hudProgress_->setLabelText(kWaitingText);
  // A hidden indicator leaves the view rather than piling up there.
  hudProgress_->setRemoveFromSuperViewOnHide(true);
  view()->addSubview(hudProgress_);
  hudProgress_->show(true);
}

void VTViewController::stopLoading() {
  progressStarting_ = false;
  // The pointer is kept after hiding; the next startLoading replaces it with a new indicator.
  // Calling this with nothing started is harmless to the flag and skips the hide.
  if (hudProgress_) hudProgress_->hide(true);
}

void VTViewController::showHUD(bool show) {
  // The indicator hidden may be the waiting one of startLoading (the enterprise-code screen repeats
  // a sign-in so): its state goes with it, or the next startLoading would show nothing.
  const auto hidden = ProgressHUD::HUDForView(*view());
  ProgressHUD::hideHUDForView(*view(), true);
  if (hidden && hidden == hudProgress_) {
    progressStarting_ = false;
    hudProgress_.reset();
  }
  if (!show) return;
  // This indicator is not stored in hudProgress_, so stopLoading does not reach it; showHUD(false)
  // finds it through the view.
  auto hud = ProgressHUD::create(view());
  hud->setLabelText(kSigningInText);
  hud->setRemoveFromSuperViewOnHide(true);
  view()->addSubview(hud);
  hud->show(true);
}

std::shared_ptr<ProgressHUD> VTViewController::makeTip(const std::shared_ptr<UIView>& view, const char* icon,
                                                       const std::string& message) {
  // The host may differ from `view`. When there is none, no tip is made and the caller gets null.
  const auto host = UIMessagePlacement::hostFor(view, message);
  if (!host) return nullptr;
  auto hud = ProgressHUD::create(host);
  hud->setMode(ProgressHUDModeCustomView);
  hud->setCustomView(UIImageView::createWithImage(UIImage::imageNamed(icon)));
  hud->setLabelText(message);
  hud->setRemoveFromSuperViewOnHide(true);
  host->addSubview(hud);
  hud->show(true);
  // Hiding is scheduled at once, so callers may ignore the returned indicator.
  hud->hide(true, kTipDuration);
  return hud;
}

void VTViewController::showDialogTipSuccess(const std::string& message) {
  // On the key window, so the tip outlives a screen popped right after a successful change.
  makeTip(UIApplication::sharedApplication().keyWindow(), kTipOkIcon, message);
}

void VTViewController::showDialogTipError(const std::string& message) { makeTip(view(), kTipErrorIcon, message); }

// The screen has to call setPreviousTextFieldContent before each edit, or the formatter compares
// with the text of an older one. previousSelection_ is not passed on.
void VTViewController::formatPhoneNumberByCode(const std::string& code, UITextField& field) {
  PhoneNumberFormatter::formatPhoneNumberByCode(code, field, previousTextFieldContent_);
}

void VTViewController::formatPhoneNumberCN(UITextField& field) {
  PhoneNumberFormatter::formatPhoneNumberCN(field, previousTextFieldContent_);
}

void VTViewController::formatPhoneNumberHK(UITextField& field) {
  PhoneNumberFormatter::formatPhoneNumberHK(field, previousTextFieldContent_);
}

Value VTViewController::getLocalFavorite() const { return LocalFavoriteStore::getLocalFavorite(); }

Value VTViewController::saveLocalFavorite(const Value& list) const { return LocalFavoriteStore::saveLocalFavorite(list); }

// The collection lives in one shared store, so a change made through any screen is seen by the
// others on their next read.
std::vector<Contact> VTViewController::getLocalCollection() const {
  return ContactCollectionStore::sharedInstance().getLocalCollection();
}

void VTViewController::save_collection(std::int32_t contactId, const std::string& time) const {
  ContactCollectionStore::sharedInstance().save_collection(contactId, time);
}

void VTViewController::delete_collection(std::int32_t contactId) const {
  ContactCollectionStore::sharedInstance().delete_collection(contactId);
}

bool VTViewController::isExist_collection(std::int32_t contactId) const {
  return ContactCollectionStore::sharedInstance().isExist_collection(contactId);
}
