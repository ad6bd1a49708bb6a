/*
 * Shows two switches in a grouped table, one row per section, both backed by the user defaults
 * rather than by fields. The section number is stored as the switch's tag, and the tag tells
 * switchClick which option moved. A change is written to the defaults first and the table is then
 * reloaded, so the switches are drawn again from what is stored. The two static getters can be
 * asked without a screen.
 */
#include "app/settings/DevModeController.h"

#include <nlohmann/json.hpp>

#include "app/core/BmrHost.h"
#include "app/core/NSString_VTCategory.h"
#include "app/core/Utility.h"
#include "app/core/VTKeys.h"
#include "app/settings/DevModeCell.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIStoryboard.h"
#include "platform/uikit/UISwitch.h"
#include "platform/uikit/UITableView.h"

namespace {

constexpr CGFloat kHeaderHeight = 15;
// Not 0: in UIKit a grouped table takes a height of 0 as a request for its default spacing.
constexpr CGFloat kFooterHeight = 0.1;

// The comma expression registers the factory while the globals here are initialised; the constant
// only holds the resulting true.
const bool storyboardRegistered = (UIStoryboard::registerInitialViewController(
                                       DevModeController::kStoryboard, [] { return DevModeController::create(); }),
                                   true);

}  // namespace

bool DevModeController::isDevMode() {
  return NSUserDefaults::standardUserDefaults().boolForKey(kUserDefaultsDevMode);
}

bool DevModeController::isHttpsEnabled() {
  // Read as an object because boolForKey could not tell a missing value from a stored false, and
  // missing has to count as on.
  return Utility::boolWithObject(NSUserDefaults::standardUserDefaults().objectForKey(kUserDefaultsEnableHttps), true);
}

DevModeController::~DevModeController() {
  // The table exists only once viewDidLoad has run, so a screen that was never loaded has nothing
  // to detach.
  if (tblDevMode_) {
    tblDevMode_->setDataSource({});
    tblDevMode_->setDelegate({});
  }
}

void DevModeController::viewDidLoad() {
  VTViewController::viewDidLoad();
  (void)storyboardRegistered;
  navigationItem().setTitle(kTitle);
  auto self = std::static_pointer_cast<DevModeController>(sharedController());
  tblDevMode_ = UITableView::create(view()->bounds(), UITableViewStyleGrouped);
  tblDevMode_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
  tblDevMode_->registerCell(DevModeCell::kReuseIdentifier,
                            [](const std::string& identifier) { return DevModeCell::create(identifier); });
  // Both references are weak: the controller owns the table, and a strong one back would keep the
  // two alive together.
  tblDevMode_->setDataSource(std::weak_ptr<UITableViewDataSource>(self));
  tblDevMode_->setDelegate(std::weak_ptr<UITableViewDelegate>(self));
  view()->addSubview(tblDevMode_);
}

void DevModeController::switchClick(UISwitch& sender) {
  if (sender.tag() == HttpsSection) {
    NSUserDefaults::standardUserDefaults().setBool(sender.isOn(), kUserDefaultsEnableHttps);
    // Requests made from now on take the new scheme; those under way keep theirs.
    setBmr_Host(NSString_VTCategory::getHostAddress());
    setBmr_public_host(NSString_VTCategory::getPublicCloudHost());
  } else if (sender.tag() == DevModeSection) {
    // Whatever the switch shows: the switch is the way out of developer mode.
    NSUserDefaults::standardUserDefaults().setBool(false, kUserDefaultsDevMode);
    if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
  }
  // Puts the switches back to their stored values; a developer switch moved to on still shows off,
  // as false was just stored.
  tblDevMode_->reloadData();
}

NSInteger DevModeController::numberOfSectionsInTableView(UITableView&) { return 2; }

NSInteger DevModeController::numberOfRowsInSection(UITableView&, NSInteger) { return 1; }

std::shared_ptr<UITableViewCell> DevModeController::cellForRowAtIndexPath(UITableView& tableView,
                                                                          const NSIndexPath& indexPath) {
  auto cell = std::static_pointer_cast<DevModeCell>(
      tableView.dequeueReusableCellWithIdentifier(DevModeCell::kReuseIdentifier));
  cell->setSelectionStyle(UITableViewCellSelectionStyleNone);
  cell->setDelegate_devMode(
      std::weak_ptr<DevModeCellDelegate>(std::static_pointer_cast<DevModeController>(sharedController())));
  const bool https = indexPath.section() == HttpsSection;
  // Has to match the Section values, as switchClick compares against them: the https row in
  // section 1 gets tag 1.
  cell->switchToggle()->setTag(indexPath.section());
  cell->lblTitle()->setText(https ? kHttpsTitle : kDevModeTitle);
  cell->switchToggle()->setOn(https ? isHttpsEnabled() : isDevMode());
  return cell;
}

CGFloat DevModeController::heightForHeaderInSection(UITableView&, NSInteger) { return kHeaderHeight; }

CGFloat DevModeController::heightForFooterInSection(UITableView&, NSInteger) { return kFooterHeight; }

std::shared_ptr<UIView> DevModeController::viewForHeaderInSection(UITableView& tableView, NSInteger) {
  return UIView::create({{0, 0}, {tableView.bounds().size.width, kHeaderHeight}});
}

std::shared_ptr<UIView> DevModeController::viewForFooterInSection(UITableView& tableView, NSInteger) {
  return UIView::create({{0, 0}, {tableView.bounds().size.width, kFooterHeight}});
}
