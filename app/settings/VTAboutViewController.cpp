#include "app/settings/VTAboutViewController.h"

#include <nlohmann/json.hpp>

#include "app/core/AppDeployment.h"
#include "app/core/BmrHost.h"
#include "app/core/NSString_VTCategory.h"
#include "app/core/SafeArea.h"
#include "app/core/UIColor_HexRGB.h"
#include "app/core/Utility.h"
#include "app/core/UtilityKeys.h"
#include "app/core/VTCustomUI.h"
#include "app/core/VTKeys.h"
#include "app/settings/DevModeController.h"
#include "app/shell/AppDelegate.h"
#include "app/signin/WelcomeViewController.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITableViewCell.h"
#include "platform/uikit/UITapGestureRecognizer.h"
#include "platform/uikit/UIWindow.h"

namespace {

constexpr CGFloat kHeaderViewHeight = 190;
constexpr CGFloat kLogoTop = 20;
constexpr CGFloat kLogoHeight = 70;
constexpr CGFloat kLineGap = 5;
constexpr CGFloat kLineHeight = 20;
constexpr CGFloat kAboutRowHeight = 44;
constexpr CGFloat kCopyrightHeight = 30;
constexpr CGFloat kCopyrightBottom = 35;
constexpr CGSize kBadgeSize{27, 13};
constexpr CGFloat kBadgeTop = 16;
constexpr CGFloat kBadgeFromRight = 162;
constexpr CGSize kTipSize{100, 44};
constexpr CGFloat kTipFromRight = 125;

using UIColor_HexRGB::hex;
CGFloat screenWidth() { return UIScreen::mainScreen().bounds().size.width; }

std::shared_ptr<UILabel> headerLabel(CGFloat y, CGFloat fontSize, const std::string& text) {
  auto label = UILabel::create({{0, y}, {screenWidth(), kLineHeight}});
  label->setTextAlignment(NSTextAlignmentCenter);
  label->setFont(UIFont::systemFontOfSize(fontSize));
  label->setTextColor(hex("222222"));
  label->setText(text);
  return label;
}

// Fills the first two "%@" in order: "%@-%@" with "3.1" and "45" becomes "3.1-%@" and then
// "3.1-45". Each search starts again at the front, so the first value must not contain "%@"
// itself.
std::string replacingPlaceholders(std::string format, const std::string& first, const std::string& second) {
  for (const std::string* value : {&first, &second}) {
    const auto at = format.find("%@");
    // A format with fewer placeholders ignores the values left over.
    if (at == std::string::npos) break;
    format.replace(at, 2, *value);
  }
  return format;
}

}  // namespace

// True from the time the shell knows of a new version until viewDidLoad marks it as checked; false
// when there is no shell object.
bool VTAboutViewController::showsNewVersionDot() {
  const auto app = AppDelegate::shared();
  return app && app->isNewVersion() && !app->isCheckNewV();
}

std::string VTAboutViewController::versionText() {
  const NSBundle& bundle = NSBundle::mainBundle();
  // The order counts: the release version goes into the first placeholder and the build number
  // into the second.
  return replacingPlaceholders(kVersionFormat,
                               Utility::noneNullString(bundle.objectForInfoDictionaryKey("CFBundleShortVersionString")),
                               Utility::noneNullString(bundle.objectForInfoDictionaryKey("CFBundleVersion")));
}

std::string VTAboutViewController::appStorePage() {
  return NSBundle::mainBundle().deploymentString("app_store/page");
}

std::string VTAboutViewController::appStoreReviewPage() {
  return NSBundle::mainBundle().deploymentString("app_store/write_review");
}

bool VTAboutViewController::isProductionHost() {
  const std::string production = AppDeployment::publicHost(AppDeployment::Environment::Production);
  // With no production name configured, no host counts as production.
  if (production.empty()) return false;
  const bool https = NSUserDefaults::standardUserDefaults().boolForKey(kUserDefaultsEnableHttps);
  // Compares the whole string, scheme included. With the https setting on, the production name
  // behind plain http does not match, nor does one with a port or path added.
  return bmr_public_host() == (https ? "https://" : "http://") + production;
}

VTAboutViewController::~VTAboutViewController() {
  // Undoes the registration made in viewDidLoad, so that no notification is aimed at a destroyed
  // screen.
  NSNotificationCenter::defaultCenter().removeObserver(this);
  if (tableView_) {
    tableView_->setDataSource({});
    tableView_->setDelegate({});
  }
}

void VTAboutViewController::viewDidLoad() {
  VTViewController::viewDidLoad();
  navigationItem().setTitleView(VTCustomUI::titleLabel(kTitle));
  auto self = std::static_pointer_cast<VTAboutViewController>(sharedController());
  tableView_ = UITableView::create(view()->bounds(), UITableViewStyleGrouped);
  tableView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
  tableView_->setBackgroundColor(UIColor(245.0 / 255, 245.0 / 255, 245.0 / 255, 1));
  tableView_->setSeparatorColor(hex("ededee"));
  tableView_->setDataSource(std::weak_ptr<UITableViewDataSource>(self));
  tableView_->setDelegate(std::weak_ptr<UITableViewDelegate>(self));
  view()->addSubview(tableView_);

  NSNotificationCenter::defaultCenter().addObserver(self, &VTAboutViewController::checkAppUpdate_finish,
                                                    kCheckUpdateFinish);
  // Looking at About counts as having seen the new version: every waiting red dot goes.
  if (auto app = AppDelegate::shared()) app->setIsCheckNewV(true);
  // Comes after the flag is set, so an observer that calls showsNewVersionDot on this notification
  // already gets false.
  NSNotificationCenter::defaultCenter().postNotificationName(kNotificationDotInSetting);
  tapCount_ = 0;
}

void VTAboutViewController::avatarClick() {
  // With developer mode already on, taps are neither counted nor answered with a toast.
  if (DevModeController::isDevMode()) return;
  // The taps need not be quick: there is no time limit, and the count goes back to 0 only when the
  // view loads.
  ++tapCount_;
  if (tapCount_ >= kDevModeTaps) {
    showToastMessage(Value(kDevModeToast));
    NSUserDefaults::standardUserDefaults().setBool(true, kUserDefaultsDevMode);
  }
}

void VTAboutViewController::actionAppStore() {
  const std::string address = appStoreReviewPage();
  // An empty address means there is no page to open, and the tap does nothing.
  if (!address.empty()) UIApplication::sharedApplication().openURL(address);
}

void VTAboutViewController::showUserGuideViewController() {
  auto window = UIApplication::sharedApplication().keyWindow();
  // The guide is laid over the key window, so without one there is nothing to show it on.
  if (!window) return;
  auto guide = WelcomeViewController::create();
  guide->setEntranceType(1);
  guide->showOverWindow(*window);
}

// Ends the loading state whatever the check found, as the notification's content is not read.
void VTAboutViewController::checkAppUpdate_finish(const NSNotification&) { stopLoading(); }

// Relies on the values of Row following the order of the table. With a new version, row 0 is value
// 0; without one the first row is missing, so row 0 becomes value 1 and row 1 becomes value 2.
VTAboutViewController::Row VTAboutViewController::rowAt(NSInteger row) {
  const auto app = AppDelegate::shared();
  // The same test as in numberOfRowsInSection. If the two differed, a row could map to the wrong
  // action or to none.
  const NSInteger first = app && app->isNewVersion() ? 0 : 1;
  return static_cast<Row>(row + first);
}

// On the production host the store page is opened, on any other host the download address held by
// the shell.
void VTAboutViewController::openNewVersion() {
  if (isProductionHost()) {
    const std::string page = appStorePage();
    if (!page.empty()) UIApplication::sharedApplication().openURL(page);
    // Leaves even when the store page is empty, so production does not fall back to the download
    // address.
    return;
  }
  const auto app = AppDelegate::shared();
  if (app && !app->download_url().empty()) UIApplication::sharedApplication().openURL(app->download_url());
}

NSInteger VTAboutViewController::numberOfRowsInSection(UITableView&, NSInteger) {
  const auto app = AppDelegate::shared();
  // The third row is the new-version one, present only while the shell reports a new version.
  return app && app->isNewVersion() ? 3 : 2;
}

std::shared_ptr<UITableViewCell> VTAboutViewController::cellForRowAtIndexPath(UITableView& tableView,
                                                                              const NSIndexPath& indexPath) {
  auto cell = tableView.dequeueReusableCellWithIdentifier(kReuseIdentifier);
  // No cell is registered for this identifier, so the dequeue yields null until there is one to
  // reuse. What is the same for all rows is set up once here; what depends on the row is set
  // below.
  if (!cell) {
    cell = UITableViewCell::create(UITableViewCellStyleValue1, kReuseIdentifier);
    cell->setAccessoryType(UITableViewCellAccessoryDisclosureIndicator);
    cell->setSelectionStyle(UITableViewCellSelectionStyleGray);
    cell->textLabel()->setFont(UIFont::systemFontOfSize(15));
    cell->textLabel()->setTextColor(hex("000000"));
    const CGFloat width = screenWidth();
    // Both extra views are placed from the screen's right edge: at 320 wide the badge runs from
    // 158 to 185 and the tip from 195 to 295.
    auto badge = UIImageView::create({{width - kBadgeFromRight, kBadgeTop}, kBadgeSize});
    badge->setImage(UIImage::imageNamed(kNewVersionBadge));
    // A plain cell has no fields for the badge and the tip, so their tags are the way to find them
    // again when the cell is reused.
    badge->setTag(kBadgeTag);
    cell->contentView()->addSubview(badge);
    auto tip = UILabel::create({{width - kTipFromRight, 0}, kTipSize});
    tip->setText(kNewVersionTip);
    tip->setTextColor(hex("888888"));
    tip->setFont(UIFont::systemFontOfSize(15));
    tip->setTag(kNewVersionTipTag);
    cell->contentView()->addSubview(tip);
  }
  const Row row = rowAt(indexPath.row());
  const bool versionRow = row == Row::NewVersion;
  // Set for shown and hidden alike, because a reused cell may have served another row. The lookups
  // are not checked for null and depend on the tags given at creation.
  cell->contentView()->viewWithTag(kBadgeTag)->setHidden(!versionRow);
  cell->contentView()->viewWithTag(kNewVersionTipTag)->setHidden(!versionRow);
  // Whatever is neither the new-version nor the rating row gets the guide's title.
  cell->textLabel()->setText(versionRow ? kVersionRowTitle : row == Row::Rate ? kRateRowTitle : kGuideRowTitle);
  return cell;
}

CGFloat VTAboutViewController::heightForHeaderInSection(UITableView&, NSInteger) { return kHeaderHeight; }

CGFloat VTAboutViewController::heightForFooterInSection(UITableView&, NSInteger) {
  // The screen's real bars, so the copyright stays on screen, above the home indicator.
  const CGFloat bars = SafeArea::topBars() + SafeArea::homeBand();
  // The footer takes what the bars, the header and two rows leave. On a screen 667 high with 64 of
  // bars that is 515 less the header height.
  return UIScreen::mainScreen().bounds().size.height - bars - kHeaderHeight - 2 * kAboutRowHeight;
}

std::shared_ptr<UIView> VTAboutViewController::viewForHeaderInSection(UITableView&, NSInteger) {
  const CGFloat width = screenWidth();
  auto header = UIView::create({{0, 0}, {width, kHeaderViewHeight}});
  header->setBackgroundColor(UIColor::clearColor());

  auto logo = UIImageView::create({{0, kLogoTop}, {width, kLogoHeight}});
  logo->setContentMode(UIViewContentModeCenter);
  logo->setImage(UIImage::imageNamed(kLogo));
  logo->setTag(kLogoTag);
  // Image views ignore touches by default; without this the tap below would not be noticed.
  logo->setUserInteractionEnabled(true);
  auto self = std::static_pointer_cast<VTAboutViewController>(sharedController());
  // The logo keeps the recognizer and the recognizer keeps this closure, so a strong capture would
  // tie the screen to its own view. A tap after the screen is gone does nothing.
  logo->addGestureRecognizer(UITapGestureRecognizer::create(
      [weak = std::weak_ptr<VTAboutViewController>(self)](UIGestureRecognizer&) {
        if (auto screen = weak.lock()) screen->avatarClick();
      }));
  header->addSubview(logo);

  // The name starts at 20 + 70 + 10 = 100 and the version at 125. The last line starts at 140, 5
  // points inside the version's box to sit closer, and ends at 160 of the header's 190.
  const CGFloat nameY = kLogoTop + kLogoHeight + 10;
  header->addSubview(headerLabel(nameY, 15, kProductName));
  const CGFloat versionY = nameY + kLineHeight + kLineGap;
  header->addSubview(headerLabel(versionY, 11, versionText()));
  header->addSubview(headerLabel(versionY + kLineHeight - kLineGap, 11, NSString_VTCategory::getRuntimeChinese(false)));
  return header;
}

std::shared_ptr<UIView> VTAboutViewController::viewForFooterInSection(UITableView& tableView, NSInteger section) {
  // Taken from the method that also answers the table, so the label is placed by the height the
  // footer really gets.
  const CGFloat height = heightForFooterInSection(tableView, section);
  auto footer = UIView::create({{0, 0}, {screenWidth(), height}});
  // Starts 35 above the footer's bottom edge and is 30 high, which leaves 5 below it.
  auto label = UILabel::create({{0, height - kCopyrightBottom}, {screenWidth(), kCopyrightHeight}});
  label->setFont(UIFont::systemFontOfSize(12));
  label->setTextColor(hex("999999"));
  label->setTextAlignment(NSTextAlignmentCenter);
  label->setText(kCopyright);
  footer->addSubview(label);
  return footer;
}

void VTAboutViewController::didSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) {
  // Clears the grey highlight, which would otherwise still be there when the user comes back.
  tableView.deselectRowAtIndexPath(indexPath, true);
  // Goes through rowAt, as the cells do, so a tap runs the action whose title is shown even when
  // the new-version row is absent.
  switch (rowAt(indexPath.row())) {
    case Row::NewVersion:
      openNewVersion();
      break;
    case Row::Rate:
      actionAppStore();
      break;
    case Row::Guide:
      showUserGuideViewController();
      break;
  }
}
