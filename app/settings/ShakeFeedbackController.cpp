/*
 * Shows a grouped table with a single switch row and keeps the switch in step with one stored
 * flag. When the table asks for the row, the cell gets the flag's present value and this screen as
 * its delegate. When the switch moves, the cell calls back and the new value is written at once.
 * The screen keeps no copy of the flag, so the row and isShakeEnabled both read the user defaults.
 */
#include "app/settings/ShakeFeedbackController.h"

#include <nlohmann/json.hpp>

#include "app/core/UIColor_HexRGB.h"
#include "app/core/Utility.h"
#include "app/settings/SettingsKeys.h"
#include "app/settings/ShakeFeedbackCell.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UISwitch.h"
#include "platform/uikit/UITableView.h"

namespace {
constexpr const char* kShakeTitle = "摇一摇反馈";
constexpr const char* kShakeFooterText = "开启摇一摇，可以反馈问题给澄帆团队";
constexpr CGFloat kShakeRowHeight = 44;
constexpr CGFloat kShakeHeaderHeight = 20;
constexpr CGFloat kShakeFooterHeight = 60;
}  // namespace

bool ShakeFeedbackController::isShakeEnabled() {
  // Read as an object, since boolForKey gives false for a key never stored and could not tell that
  // from a stored off.
  return Utility::boolWithObject(NSUserDefaults::standardUserDefaults().objectForKey(kUserDefaultsShakeEnable), true);
}

ShakeFeedbackController::~ShakeFeedbackController() {
  // The table is null until viewDidLoad, so a screen destroyed before its view loaded has nothing
  // to detach.
  if (tbl_) {
    tbl_->setDataSource({});
    tbl_->setDelegate({});
  }
}

void ShakeFeedbackController::viewDidLoad() {
  VTViewController::viewDidLoad();
  navigationItem().setTitle(kShakeTitle);
  auto self = std::static_pointer_cast<ShakeFeedbackController>(sharedController());
  tbl_ = UITableView::create(view()->bounds(), UITableViewStyleGrouped);
  tbl_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
  // Has to come before the first request for a row: cellForRowAtIndexPath uses the dequeued cell
  // without a null check.
  tbl_->registerCell(ShakeFeedbackCell::kReuseIdentifier,
                     [](const std::string& identifier) { return ShakeFeedbackCell::create(identifier); });
  // Both roles are handed over weakly, as the screen owns the table and strong pointers would
  // close a cycle.
  tbl_->setDataSource(std::weak_ptr<UITableViewDataSource>(self));
  tbl_->setDelegate(std::weak_ptr<UITableViewDelegate>(self));
  tbl_->setTableFooterView(UIView::create());  // no separators below the row
  view()->addSubview(tbl_);
}

void ShakeFeedbackController::switchButton_valuechanged(UISwitch& sender) {
  NSUserDefaults::standardUserDefaults().setBool(sender.isOn(), kUserDefaultsShakeEnable);
}

NSInteger ShakeFeedbackController::numberOfRowsInSection(UITableView&, NSInteger) { return 1; }

std::shared_ptr<UITableViewCell> ShakeFeedbackController::cellForRowAtIndexPath(UITableView& tableView,
                                                                                const NSIndexPath&) {
  auto cell = std::static_pointer_cast<ShakeFeedbackCell>(
      tableView.dequeueReusableCellWithIdentifier(ShakeFeedbackCell::kReuseIdentifier));
  cell->setSelectionStyle(UITableViewCellSelectionStyleNone);
  cell->setDelegate_shakeFeedbackCell(std::weak_ptr<ShakeFeedbackCellDelegate>(
      std::static_pointer_cast<ShakeFeedbackController>(sharedController())));
  // Set on each request, because a reused cell may still show an older state.
  cell->st()->setOn(isShakeEnabled());
  return cell;
}

CGFloat ShakeFeedbackController::heightForRowAtIndexPath(UITableView&, const NSIndexPath&) { return kShakeRowHeight; }

CGFloat ShakeFeedbackController::heightForHeaderInSection(UITableView&, NSInteger) { return kShakeHeaderHeight; }

CGFloat ShakeFeedbackController::heightForFooterInSection(UITableView&, NSInteger) { return kShakeFooterHeight; }

std::shared_ptr<UIView> ShakeFeedbackController::viewForHeaderInSection(UITableView&, NSInteger) {
  return UIView::create({{0, 0}, {UIScreen::mainScreen().bounds().size.width, kShakeHeaderHeight}});
}

std::shared_ptr<UIView> ShakeFeedbackController::viewForFooterInSection(UITableView&, NSInteger) {
  const CGFloat width = UIScreen::mainScreen().bounds().size.width;
  auto footer = UIView::create({{0, 0}, {width, kShakeFooterHeight}});
  footer->setBackgroundColor(UIColor::clearColor());
  // Starts 20 from the left and ends 10 short of the right edge: on a 320 wide screen it is 290
  // wide and ends at 310.
  auto label = UILabel::create({{20, 10}, {width - 30, 20}});
  label->setBackgroundColor(UIColor::clearColor());
  label->setNumberOfLines(0);
  label->setFont(UIFont::systemFontOfSize(14));
  label->setTextColor(UIColor_HexRGB::colorFromHexRGB(Value("666666")));
  label->setText(kShakeFooterText);
  footer->addSubview(label);
  return footer;
}
