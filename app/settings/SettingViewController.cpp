/*
 * Builds and runs a grouped settings table whose rows are identified by their title strings.
 * initData fills arrTitle_, the data source methods read it, and both cell filling and selection
 * compare the title at an index path with the row constants. Cells come from makeCell, are filled
 * in cellForRowAtIndexPath and are positioned later by layoutRow, with tags as the link between
 * the three. Selecting a row pushes another screen or opens an action sheet, and both sheets
 * report back to one handler that tells them apart by tag. The cache size is a stored number,
 * refreshed once the screen has appeared and zeroed by a clear.
 */
#include "app/settings/SettingViewController.h"

#include <nlohmann/json.hpp>

#include <cstdio>

#include "app/core/UIColor_HexRGB.h"
#include "app/core/Utility.h"
#include "app/core/UtilityKeys.h"
#include "app/core/VTCustomUI.h"
#include "app/core/VTSessionManager.h"
#include "app/settings/DevModeController.h"
#include "app/settings/MainSettingViewController.h"
#include "app/settings/MsgNoticeViewController.h"
#include "app/settings/ProtectViewController.h"
#include "app/settings/SecurityViewController.h"
#include "app/settings/SettingsKeys.h"
#include "app/settings/ShakeFeedbackController.h"
#include "app/settings/VTAboutViewController.h"
#include "app/shell/AppDelegate.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSURLCache.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/services/ImageCache.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIResponder.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIStoryboard.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITableViewCell.h"

namespace {

constexpr CGFloat kSettingHeaderHeight = 15;
// Leaves room for the sign-out button, which starts at 20 and is 46 high: it ends at 66, with 20
// points below it.
constexpr CGFloat kLastFooterHeight = 86;
constexpr CGFloat kMainPageFooterHeight = 40;
// UIKit's grouped tables take a footer height of 0 as a request for the default spacing, so a tiny
// positive height is used to make the gap practically vanish.
constexpr CGFloat kEmptyFooterHeight = 0.1;
constexpr CGFloat kSettingIconSide = 18;
constexpr CGFloat kSettingDotSide = 8;
// The status text ends before the disclosure arrow.
constexpr CGFloat kStatusRight = 8;
constexpr double kMebibyte = 1048576;

NSUserDefaults& settingDefaults() { return NSUserDefaults::standardUserDefaults(); }

// An unset key reads as false from user defaults, so the row can still show its dot before the
// flag has ever been stored.
bool protectionSeen() { return settingDefaults().boolForKey(kUserDefaultsIsCheckProrect); }

// Finds a row view by its tag and casts it to the wanted type. The result is null when the tag is
// absent or the view has another type; the callers here use it unchecked, so the tags and types
// set in makeCell must match theirs.
template <class T>
std::shared_ptr<T> tagged(const UITableViewCell& cell, long tag) {
  return std::dynamic_pointer_cast<T>(cell.contentView()->viewWithTag(tag));
}

// Declared ahead because SettingRowCell calls it before its definition.
void layoutRow(UITableViewCell& cell);

// A plain row that places its title, status, icon and dot whenever it is laid out.
class SettingRowCell final : public UITableViewCell {
 public:
  static std::shared_ptr<SettingRowCell> create(const std::string& identifier) {
    return construct<SettingRowCell>(CGRectMake(0, 0, 320, SettingViewController::kRowHeight),
                                     UITableViewCellStyleDefault, identifier);
  }
  using UITableViewCell::UITableViewCell;
  void layoutSubviews() override {
    // The base layout runs first because layoutRow measures against the content view's bounds.
    UITableViewCell::layoutSubviews();
    layoutRow(*this);
  }
};

// The table's factory for kReuseIdentifier. It creates the four tagged views once per cell and
// leaves text, images and visibility to cellForRowAtIndexPath. The labels and the icon start with
// empty frames, since layoutRow sizes them on layout.
std::shared_ptr<UITableViewCell> makeCell(const std::string& identifier) {
  auto cell = SettingRowCell::create(identifier);
  cell->setAccessoryType(UITableViewCellAccessoryDisclosureIndicator);
  cell->setSelectionStyle(UITableViewCellSelectionStyleGray);
  auto title = UILabel::create(CGRectZero);
  title->setTag(SettingViewController::kTitleTag);
  title->setFont(UIFont::systemFontOfSize(16));
  title->setBackgroundColor(UIColor::clearColor());
  cell->contentView()->addSubview(title);
  auto status = UILabel::create(CGRectZero);
  status->setTag(SettingViewController::kStatusTag);
  status->setFont(UIFont::systemFontOfSize(15));
  status->setTextColor(UIColor_HexRGB::colorFromHexRGB(Value("858e99")));
  status->setTextAlignment(NSTextAlignmentRight);
  cell->contentView()->addSubview(status);
  auto icon = UIImageView::create(CGRectZero);
  icon->setTag(SettingViewController::kIconTag);
  cell->contentView()->addSubview(icon);
  auto dot = UIView::create(CGRectMake(0, 0, kSettingDotSide, kSettingDotSide));
  dot->setTag(SettingViewController::kDotTag);
  dot->setBackgroundColor(UIColor_HexRGB::colorFromHexRGB(Value("ff3b30")));
  // Half the side as radius, 4 for a side of 8, turns the square view into a circle.
  dot->layer().setCornerRadius(kSettingDotSide / 2);
  dot->setClipsToBounds(true);
  cell->contentView()->addSubview(dot);
  return cell;
}

// Places the title at the left, the dot just after it, the status before the arrow and the icon
// just before the status text.
void layoutRow(UITableViewCell& cell) {
  // Worked example with content 280 wide and 48 high, a title 80 wide and a status 45 wide: the
  // title spans 15 to 95 and the dot starts at x 99, y 14. The status starts at 280 - 8 - 45 =
  // 227, and the icon at 227 - 4 - 18 = 205, y 15.
  const CGRect content = cell.contentView()->bounds();
  auto title = tagged<UILabel>(cell, SettingViewController::kTitleTag);
  auto status = tagged<UILabel>(cell, SettingViewController::kStatusTag);
  auto icon = tagged<UIImageView>(cell, SettingViewController::kIconTag);
  auto dot = tagged<UIView>(cell, SettingViewController::kDotTag);
  const CGSize titleSize = title->sizeThatFits(content.size);
  title->setFrame(CGRectMake(15, 0, titleSize.width, content.size.height));
  // Subtracting 10 rather than half the dot's side puts the dot above the middle of the row, like
  // a badge beside the title.
  dot->setFrame(CGRectMake(CGRectGetMaxX(title->frame()) + 4, content.size.height / 2 - 10, kSettingDotSide, kSettingDotSide));
  const CGSize statusSize = status->sizeThatFits(content.size);
  // The status is anchored by its right edge, so a longer text grows to the left and takes the
  // icon with it.
  const CGFloat statusX = content.size.width - kStatusRight - statusSize.width;
  status->setFrame(CGRectMake(statusX, 0, statusSize.width, content.size.height));
  icon->setFrame(
      CGRectMake(statusX - 4 - kSettingIconSide, (content.size.height - kSettingIconSide) / 2, kSettingIconSide, kSettingIconSide));
}

}  // namespace

void SettingViewController::registerStoryboard() {
  UIStoryboard::registerInitialViewController(kStoryboard, [] { return SettingViewController::create(); });
}

SettingViewController::~SettingViewController() {
  // The observer is registered under this raw pointer, so it has to be removed before the object
  // goes away.
  NSNotificationCenter::defaultCenter().removeObserver(this);
  // The table exists only once viewDidLoad has run; a screen destroyed before that has nothing to
  // detach.
  if (tbl_setting_) {
    tbl_setting_->setDataSource({});
    tbl_setting_->setDelegate({});
  }
}

// The "%.0f" format rounds instead of cutting off: 500 bytes give "0KB", 1600 give "2KB", and
// 1048575, just under the limit, gives "1024KB". From 1048576 on the unit is "M", so 1700000 bytes
// give "2M".
std::string SettingViewController::cacheSizeText(double bytes) {
  char text[64];
  if (bytes < kMebibyte) {
    std::snprintf(text, sizeof text, "%.0fKB", bytes / 1024);
  } else {
    std::snprintf(text, sizeof text, "%.0fM", bytes / kMebibyte);
  }
  return text;
}

double SettingViewController::measureCaches() {
  return static_cast<double>(ImageCache::sharedImageCache().getSize()) +
         static_cast<double>(NSURLCache::sharedURLCache().currentDiskUsage());
}

void SettingViewController::viewDidLoad() {
  VTViewController::viewDidLoad();
  navigationItem().setTitleView(VTCustomUI::titleLabel(kTitle));
  auto self = std::static_pointer_cast<SettingViewController>(sharedController());
  tbl_setting_ = UITableView::create(view()->bounds(), UITableViewStyleGrouped);
  tbl_setting_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
  tbl_setting_->setSeparatorColor(UIColor_HexRGB::colorFromHexRGB(Value("ededee")));
  tbl_setting_->setBackgroundColor(UIColor::clearColor());
  tbl_setting_->setBackgroundView(nullptr);
  // The factory must be registered before the first reload, because cellForRowAtIndexPath uses the
  // dequeued cell without a null check.
  tbl_setting_->registerCell(kReuseIdentifier, makeCell);
  tbl_setting_->setDataSource(std::weak_ptr<UITableViewDataSource>(self));
  tbl_setting_->setDelegate(std::weak_ptr<UITableViewDelegate>(self));
  view()->addSubview(tbl_setting_);
  // The callback holds the screen weakly. A strong capture would let the notification centre keep
  // the screen alive, and the destructor that removes the observer would not run.
  std::weak_ptr<SettingViewController> weak = self;
  NSNotificationCenter::defaultCenter().addObserver(this, kNotificationDotInSetting, [weak](const NSNotification&) {
    if (auto screen = weak.lock()) screen->updateDotStatusSettting();
  });
}

void SettingViewController::viewWillAppear(bool animated) {
  VTViewController::viewWillAppear(animated);
  // The sections are rebuilt before the reload so that a change of developer mode, or of a setting
  // on a pushed screen, shows on return.
  initData();
  tbl_setting_->reloadData();
}

void SettingViewController::viewDidAppear(bool animated) {
  VTViewController::viewDidAppear(animated);
  // Measuring waits until the screen is visible, and the second reload puts the result in the
  // cache row. Until then the row shows the previous cacheSize_, which is 0 and reads "0KB" on the
  // first appearance.
  cacheSize_ = measureCaches();
  tbl_setting_->reloadData();
}

void SettingViewController::initData() {
  // Titles may be matched anywhere, but two positions are fixed elsewhere: section 1 gets the
  // start page footer, and clearCaches reloads section 2, row 1. Changing this order means
  // changing those places too. The developer section goes at the end, which leaves both positions
  // intact and moves the sign-out button beneath it.
  arrTitle_ = {{kSecurityRow, kNoticeRow}, {kMainPageRow}, {kShakeRow, kCacheRow}, {kAboutRow}};
  if (DevModeController::isDevMode()) arrTitle_.push_back({kDevModeRow});
}

void SettingViewController::updateDotStatusSettting() {
  // Dots are worked out while cells are filled, so a reload is enough to refresh them. The check
  // covers a call made before the view has loaded.
  if (tbl_setting_) tbl_setting_->reloadData();
}

NSInteger SettingViewController::numberOfSectionsInTableView(UITableView&) {
  return static_cast<NSInteger>(arrTitle_.size());
}

NSInteger SettingViewController::numberOfRowsInSection(UITableView&, NSInteger section) {
  return section < static_cast<NSInteger>(arrTitle_.size()) ? static_cast<NSInteger>(arrTitle_[section].size()) : 0;
}

std::shared_ptr<UITableViewCell> SettingViewController::cellForRowAtIndexPath(UITableView& tableView,
                                                                              const NSIndexPath& indexPath) {
  auto cell = tableView.dequeueReusableCellWithIdentifier(kReuseIdentifier);
  auto title = tagged<UILabel>(*cell, kTitleTag);
  auto status = tagged<UILabel>(*cell, kStatusTag);
  auto icon = tagged<UIImageView>(*cell, kIconTag);
  auto dot = tagged<UIView>(*cell, kDotTag);
  // A reused cell shows nothing of the row it drew before.
  status->setHidden(true);
  status->setText("");
  icon->setHidden(true);
  dot->setHidden(true);
  title->setText(arrTitle_[indexPath.section()][indexPath.row()]);
  const auto& rowTitle = arrTitle_[indexPath.section()][indexPath.row()];
  if (rowTitle == kSecurityRow) {
    const bool isProtected = ProtectViewController::isAccountProtected();
    icon->setImage(UIImage::imageNamed(isProtected ? "protect_icon" : "protectNo_icon"));
    icon->setHidden(false);
    status->setText(isProtected ? "已保护" : "未保护");
    status->setHidden(false);
    // The dot needs both conditions: the account is unprotected and the stored flag is not yet
    // set.
    dot->setHidden(protectionSeen() || isProtected);
  } else if (rowTitle == kMainPageRow) {
    status->setText(Utility::getNameByCode(Utility::noneNullString(settingDefaults().objectForKey(MainSettingViewController::kPageCodeKey))));
    status->setHidden(false);
  } else if (rowTitle == kShakeRow) {
    status->setText(ShakeFeedbackController::isShakeEnabled() ? "开启" : "关闭");
    status->setHidden(false);
  } else if (rowTitle == kCacheRow) {
    status->setText(cacheSizeText(cacheSize_));
    status->setHidden(false);
  } else if (rowTitle == kAboutRow) {
    dot->setHidden(!VTAboutViewController::showsNewVersionDot());
  }
  // The new texts change the measured widths, so a reused cell must be laid out again or it would
  // keep the frames of its former row.
  cell->setNeedsLayout();
  return cell;
}

CGFloat SettingViewController::heightForRowAtIndexPath(UITableView&, const NSIndexPath&) { return kRowHeight; }

CGFloat SettingViewController::heightForHeaderInSection(UITableView&, NSInteger) { return kSettingHeaderHeight; }

std::shared_ptr<UIView> SettingViewController::viewForHeaderInSection(UITableView&, NSInteger) {
  auto header = UIView::create(CGRectMake(0, 0, UIScreen::mainScreen().bounds().size.width, kSettingHeaderHeight));
  header->setBackgroundColor(UIColor::clearColor());
  return header;
}

CGFloat SettingViewController::heightForFooterInSection(UITableView&, NSInteger section) {
  // The last section is tested first here and in viewForFooterInSection; the two must agree, or a
  // footer's content would not fit its height.
  if (section == static_cast<NSInteger>(arrTitle_.size()) - 1) return kLastFooterHeight;
  if (section == 1) return kMainPageFooterHeight;
  return kEmptyFooterHeight;
}

std::shared_ptr<UIView> SettingViewController::viewForFooterInSection(UITableView&, NSInteger section) {
  const CGFloat width = UIScreen::mainScreen().bounds().size.width;
  // Taking the height from the delegate method keeps the view and the space reserved for it in
  // step.
  auto footer = UIView::create(CGRectMake(0, 0, width, heightForFooterInSection(*tbl_setting_, section)));
  footer->setBackgroundColor(UIColor::clearColor());
  if (section == static_cast<NSInteger>(arrTitle_.size()) - 1) {
    auto button = UIButton::create(CGRectMake(0, 20, width, 46));
    button->setBackgroundColor(UIColor::whiteColor());
    button->setTitle(kLogoutButton, UIControlStateNormal);
    button->setTitleColor(UIColor_HexRGB::colorFromHexRGB(Value("000000")), UIControlStateNormal);
    button->titleLabel()->setFont(UIFont::systemFontOfSize(16));
    button->addTarget(std::static_pointer_cast<SettingViewController>(sharedController()),
                      &SettingViewController::logout_click, UIControlEventTouchUpInside);
    footer->addSubview(button);
  } else if (section == 1) {
    auto label = UILabel::create(CGRectMake(15, 0, width - 30, kMainPageFooterHeight));
    label->setNumberOfLines(0);
    label->setFont(UIFont::systemFontOfSize(13));
    label->setTextColor(UIColor_HexRGB::colorFromHexRGB(Value("888888")));
    label->setBackgroundColor(UIColor::clearColor());
    label->setText(kMainPageFooter);
    footer->addSubview(label);
  }
  return footer;
}

void SettingViewController::push(const std::shared_ptr<UIViewController>& screen) {
  auto navigation = navigationController();
  // Without a navigation controller the tap has no effect.
  if (!screen || !navigation) return;
  // Must be set before the push, since UIKit reads it while pushing.
  screen->setHidesBottomBarWhenPushed(true);
  navigation->pushViewController(screen, true);
}

void SettingViewController::didSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) {
  tableView.deselectRowAtIndexPath(indexPath, true);
  const auto& rowTitle = arrTitle_[indexPath.section()][indexPath.row()];
  if (rowTitle == kSecurityRow) {
    push(SecurityViewController::create());
  } else if (rowTitle == kNoticeRow) {
    push(MsgNoticeViewController::create());
  } else if (rowTitle == kMainPageRow) {
    auto screen = MainSettingViewController::create();
    // The chooser is handed the stored page code before it is pushed, so it knows the current
    // choice.
    screen->setCode_selected(Utility::noneNullString(settingDefaults().objectForKey(MainSettingViewController::kPageCodeKey)));
    push(screen);
  } else if (rowTitle == kShakeRow) {
    push(ShakeFeedbackController::create());
  } else if (rowTitle == kCacheRow) {
    showClearCacheSheet();
  } else if (rowTitle == kAboutRow) {
    push(VTAboutViewController::create());
  } else if (rowTitle == kDevModeRow) {
    push(DevModeController::create());
  }
}

void SettingViewController::showClearCacheSheet() {
  // This sheet is given no tag, and the shared handler treats any sheet without kLogoutSheetTag as
  // this one.
  auto sheet = UIActionSheet::create("", std::weak_ptr<UIActionSheetDelegate>(
                                             std::static_pointer_cast<SettingViewController>(sharedController())),
                                     "取消", "", {kCacheRow});
  if (auto responder = UIResponder::currentFirstResponder()) responder->resignFirstResponder();
  sheet->showInView(view());
}

void SettingViewController::logout_click() {
  auto sheet = UIActionSheet::create(kLogoutSheetTitle,
                                     std::weak_ptr<UIActionSheetDelegate>(
                                         std::static_pointer_cast<SettingViewController>(sharedController())),
                                     "取消", kLogoutButton);
  sheet->setTag(kLogoutSheetTag);
  sheet->showInView(view());
}

void SettingViewController::actionSheetClickedButtonAtIndex(UIActionSheet& actionSheet, long buttonIndex) {
  if (actionSheet.tag() == kLogoutSheetTag) {
    // Only button 0 signs out; any other index, cancel included, leaves the session as it is.
    if (buttonIndex != 0) return;
    Utility::saveEvens(kLogoutEvent, Value(), 0, 0, 0);
    if (auto app = AppDelegate::shared()) app->request_logoff();
    VTSessionManager::sharedInstance().logout();
    return;
  }
  // Past this point any button other than cancel clears the caches, so a further sheet on this
  // screen would need its own tag check above.
  if (buttonIndex == actionSheet.cancelButtonIndex()) return;
  clearCaches();
}

void SettingViewController::clearCaches() {
  Utility::saveEvens(kClearCacheEvent, Value(), 0, 0, 0);
  auto hud = ProgressHUD::create(view());
  hud->setBoxColor(UIColor::colorWithWhite(0, 0.7));
  hud->setLabelText(kClearingText);
  hud->setRemoveFromSuperViewOnHide(true);
  view()->addSubview(hud);
  hud->show(true);
  ImageCache::sharedImageCache().clearMemory();
  ImageCache::sharedImageCache().clearDisk();
  if (auto app = AppDelegate::shared()) app->clearChooseImage();
  NSURLCache::sharedURLCache().removeAllCachedResponses();
  // Set directly instead of measuring again, so the row reads "0KB" at once; the next
  // viewDidAppear replaces it with a measured value.
  cacheSize_ = 0;
  // The same overlay switches from progress to a result icon and text, stays for two seconds, and
  // then leaves the view because removal on hide was set above.
  hud->setMode(ProgressHUDModeCustomView);
  hud->setCustomView(UIImageView::createWithImage(UIImage::imageNamed(kTipOkIcon)));
  hud->setLabelText(kClearedText);
  hud->hide(true, 2.0);
  // Section 2, row 1 is the cache row in the layout built by initData; only its text has changed,
  // so the rest of the table is left alone.
  tbl_setting_->reloadRowsAtIndexPaths({NSIndexPath(2, 1)}, UITableViewRowAnimationNone);
}
