/*
 * Fills the mine tab with a two-section table: a spacer, the user's card and a second spacer, then
 * the entries held in `arrData_`. The list is built once when the view loads, while card and dot
 * are read afresh as their cells are bound, so a plain reload brings them up to date. Two
 * notifications and the screen's own appearance trigger that reload. Taps are resolved by row
 * position, which ties the order of the entries to the switch that opens their screens. The
 * navigation bar is hidden while the tab shows and handed back when it leaves.
 */
#include "app/settings/VTSettingViewController.h"

#include <nlohmann/json.hpp>

#include "app/contacts/ContactDetailCells.h"
#include "app/contacts/MyInfoViewController.h"
#include "app/core/BmrHost.h"
#include "app/core/CacheFiles.h"
#include "app/core/CommonHelper.h"
#include "app/core/SafeArea.h"
#include "app/core/UIColor_HexRGB.h"
#include "app/core/Utility.h"
#include "app/core/UtilityKeys.h"
#include "app/core/VTCustomUI.h"
#include "app/core/VTSessionManager.h"
#include "app/core/ValueFields.h"
#include "app/messages/MessageThreadList.h"
#include "app/settings/ProtectViewController.h"
#include "app/settings/RecommendViewController.h"
#include "app/settings/SecurityViewController.h"
#include "app/settings/SettingViewController.h"
#include "app/settings/SettingsKeys.h"
#include "app/settings/VTAboutViewController.h"
#include "app/workbench/WorkbenchHelper.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIStoryboard.h"
#include "platform/uikit/UITableView.h"

namespace {

constexpr CGFloat kHeaderRow = 176;
constexpr CGFloat kSpacer = 7;
constexpr CGFloat kEntryRow = 49;
// Serves twice: as the separator's inset and as the label's left edge. The icon ends at 15 + 22 =
// 37, which leaves 13 points before the text.
constexpr CGFloat kSeparatorInset = 50;
constexpr CGFloat kMineDotSide = 8;
constexpr CGFloat kDotTop = 20;
// Measured from the cell's left edge, not from the end of the text, so the dot fits a short name
// such as "设置" and does not follow a longer one.
constexpr CGFloat kDotLeft = 95;
constexpr CGFloat kMineIconSide = 22;

}  // namespace

std::shared_ptr<MineCell> MineCell::create(const std::string& reuseIdentifier) {
  // The width of 320 is provisional; `layoutSubviews` places the parts by the real content size.
  return construct<MineCell>(CGRectMake(0, 0, 320, kEntryRow), UITableViewCellStyleDefault, reuseIdentifier);
}

void MineCell::initWithFrame(const CGRect& frame) {
  UITableViewCell::initWithFrame(frame);
  setAccessoryType(UITableViewCellAccessoryDisclosureIndicator);
  imageViewIcon_ = UIImageView::create(CGRectZero);
  lblName_ = UILabel::create(CGRectZero);
  lblName_->setFont(UIFont::systemFontOfSize(16));
  imageViewDot_ = UIImageView::create(CGRectMake(kDotLeft, kDotTop, kMineDotSide, kMineDotSide));
  imageViewDot_->setBackgroundColor(UIColor_HexRGB::colorFromHexRGB(Value("ff3b30")));
  // Half of the side, 4 of 8, turns the square into a circle.
  imageViewDot_->layer().setCornerRadius(kMineDotSide / 2);
  imageViewDot_->setClipsToBounds(true);
  // The prototype's dot starts hidden; only "设置" ever shows it.
  imageViewDot_->setHidden(true);
  contentView()->addSubview(imageViewIcon_);
  contentView()->addSubview(lblName_);
  contentView()->addSubview(imageViewDot_);
}

void MineCell::layoutSubviews() {
  UITableViewCell::layoutSubviews();
  const CGSize area = contentView()->bounds().size;
  // Centres the icon vertically: in a content area 49 high it starts at (49 - 22) / 2 = 13.5.
  imageViewIcon_->setFrame(CGRectMake(15, (area.height - kMineIconSide) / 2, kMineIconSide, kMineIconSide));
  // The lower bound of 0 keeps the width from turning negative while the cell is narrower than the
  // inset.
  lblName_->setFrame(CGRectMake(kSeparatorInset, 0, std::max<CGFloat>(0, area.width - kSeparatorInset), area.height));
  imageViewDot_->setFrame(CGRectMake(kDotLeft, kDotTop, kMineDotSide, kMineDotSide));
}

bool MineCell::isShowProtectRedDot() {
  auto& defaults = NSUserDefaults::standardUserDefaults();
  // Either condition settles protection: the stored flag, or an account that is protected. If
  // protection is settled but a new version is still unseen, the result is false and the dot
  // shows.
  const bool protectionSettled =
      defaults.boolForKey(kUserDefaultsIsCheckProrect) || ProtectViewController::isAccountProtected();
  const bool versionSettled = !VTAboutViewController::showsNewVersionDot();
  return protectionSettled && versionSettled;
}

void MineCell::setData(const Value& data) {
  // `value()` works on objects alone, so the type is tested first; the null that
  // `cellForRowAtIndexPath` passes for a row out of range ends up as an entry without icon and
  // name.
  const std::string icon = Utility::noneNullString(data.is_object() ? data.value("icon", Value()) : Value());
  const std::string name = Utility::noneNullString(data.is_object() ? data.value("name", Value()) : Value());
  imageViewIcon_->setImage(icon.empty() ? nullptr : UIImage::imageNamed(icon));
  lblName_->setText(name);
  // A reused cell must not carry the settings dot to another entry.
  imageViewDot_->setHidden(name == VTSettingViewController::kSettingRow ? isShowProtectRedDot() : true);
}

void VTSettingViewController::registerStoryboard() {
  UIStoryboard::registerInitialViewController(kStoryboard, [] { return VTSettingViewController::create(); });
  // The message stream of the system account opens the security screen by its storyboard name.
  SettingViewController::registerStoryboard();
  SecurityViewController::registerStoryboard();
}

VTSettingViewController::~VTSettingViewController() {
  // The observers are registered under this address, so they have to go before the object does.
  NSNotificationCenter::defaultCenter().removeObserver(this);
  // The table exists only once the view has loaded, and a screen can be destroyed before that.
  if (tblMine_) {
    tblMine_->setDataSource({});
    tblMine_->setDelegate({});
  }
}

void VTSettingViewController::viewDidLoad() {
  VTViewController::viewDidLoad();
  isNeedAnimation_ = false;
  // A tab's first screen has nowhere to go back to.
  navigationItem().setLeftBarButtonItem(nullptr);
  navigationItem().setHidesBackButton(true);
  navigationItem().setTitleView(VTCustomUI::titleLabel(kTitle));
  auto self = std::static_pointer_cast<VTSettingViewController>(sharedController());
  tblMine_ = UITableView::create(view()->bounds(), UITableViewStylePlain);
  tblMine_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
  // An empty footer stops a plain table from drawing separators for the unused rows below the last
  // entry.
  tblMine_->setTableFooterView(UIView::create(CGRectZero));
  tblMine_->setSeparatorInset(UIEdgeInsets{0, kSeparatorInset, 0, 0});
  tblMine_->registerCell(BasicInfoCell::kReuseIdentifier, [](const std::string&) { return BasicInfoCell::create(); });
  tblMine_->registerCell(MineCell::kReuseIdentifier, [](const std::string& id) { return MineCell::create(id); });
  tblMine_->registerCell(kNullDataCell, [](const std::string& id) {
    auto cell = UITableViewCell::create(UITableViewCellStyleDefault, id);
    cell->setBackgroundColor(UIColor::clearColor());
    return cell;
  });
  // The screen owns the table, so the table refers back weakly; strong references both ways would
  // keep the two alive for good.
  tblMine_->setDataSource(std::weak_ptr<UITableViewDataSource>(self));
  tblMine_->setDelegate(std::weak_ptr<UITableViewDelegate>(self));
  view()->addSubview(tblMine_);
  // `numberOfRowsInSection` dereferences this array, so it has to exist before the table asks for
  // its rows. `initData` appends, so a second call on the same array would double the entries.
  arrData_ = std::make_shared<Value>(Value::array());
  initData();
  // The observer blocks hold the screen weakly, so a registration does not prolong its life and a
  // late notification finds nothing to reload.
  std::weak_ptr<VTSettingViewController> weak = self;
  auto& centre = NSNotificationCenter::defaultCenter();
  centre.addObserver(this, "sync_user_info", [weak](const NSNotification&) {
    if (auto screen = weak.lock()) screen->refresh_table();
  });
  centre.addObserver(this, kNotificationDotInSetting, [weak](const NSNotification&) {
    if (auto screen = weak.lock()) screen->updateDotStatus();
  });
}

void VTSettingViewController::initData() {
  // The positions matter: `didSelectRowAtIndexPath` opens rows 0 to 3 by number, not by name. An
  // entry moved or inserted here needs the same change there.
  arrData_->push_back({{"icon", "icon_service"}, {"name", kServiceRow}});
  arrData_->push_back({{"icon", "icon_recommend"}, {"name", kRecommendRow}});
  arrData_->push_back({{"icon", "icon_help"}, {"name", kHelpRow}});
  arrData_->push_back({{"icon", "icon_set"}, {"name", kSettingRow}});
}

void VTSettingViewController::viewWillAppear(bool animated) {
  VTViewController::viewWillAppear(animated);
  // The flag was set when the screen last disappeared, and is false on the first appearance, so
  // the bar is then gone without a visible slide.
  if (auto navigation = navigationController()) navigation->setNavigationBarHidden(true, isNeedAnimation_);
}

// Records how the screen is being left for the next `viewWillAppear`. With a second controller on
// the stack the size is 2 and the bar will slide away on return; after a tab switch it is 1 and
// the bar vanishes at once.
void VTSettingViewController::viewWillDisappear(bool animated) {
  VTViewController::viewWillDisappear(animated);
  auto navigation = navigationController();
  // Only a screen pushed over the tab animates the bar back; a tab switch does not.
  isNeedAnimation_ = navigation && navigation->viewControllers().size() > 1;
  // The bar belongs to the whole navigation stack, so it is shown again for the screen that
  // follows.
  if (navigation) navigation->setNavigationBarHidden(false, true);
}

void VTSettingViewController::viewDidAppear(bool animated) {
  VTViewController::viewDidAppear(animated);
  // Picks up what changed while another screen was in front, such as protection being settled in
  // the settings area, even if no notification was posted.
  tblMine_->reloadData();
}

void VTSettingViewController::refresh_table() { tblMine_->reloadData(); }

void VTSettingViewController::updateDotStatus() { tblMine_->reloadData(); }

NSInteger VTSettingViewController::numberOfSectionsInTableView(UITableView&) { return 2; }

NSInteger VTSettingViewController::numberOfRowsInSection(UITableView&, NSInteger section) {
  // Section 0 is fixed: spacer, card, spacer. `cellForRowAtIndexPath` and
  // `heightForRowAtIndexPath` both count on the card being row 1.
  return section == 0 ? 3 : static_cast<NSInteger>(arrData_->size());
}

std::shared_ptr<UITableViewCell> VTSettingViewController::cellForRowAtIndexPath(UITableView& tableView,
                                                                                const NSIndexPath& indexPath) {
  const CGFloat screenWidth = UIScreen::mainScreen().bounds().size.width;
  if (indexPath.section() == 0) {
    std::shared_ptr<UITableViewCell> cell;
    if (indexPath.row() == 1) {
      // The static cast relies on `viewDidLoad` having registered a `BasicInfoCell` maker under
      // this identifier.
      auto card = std::static_pointer_cast<BasicInfoCell>(tableView.dequeueReusableCellWithIdentifier(BasicInfoCell::kReuseIdentifier));
      card->setData(VTSessionManager::sharedInstance().loginUserInfo(), false);
      cell = card;
    } else {
      cell = tableView.dequeueReusableCellWithIdentifier(kNullDataCell);
      // The spacers are ordinary rows, so their highlight is switched off; a tap on one is ignored
      // in `didSelectRowAtIndexPath`.
      cell->setSelectionStyle(UITableViewCellSelectionStyleNone);
    }
    // No separator under the spacers and the card.
    cell->setSeparatorInset(UIEdgeInsets{0, screenWidth, 0, 0});
    return cell;
  }
  auto cell = std::static_pointer_cast<MineCell>(tableView.dequeueReusableCellWithIdentifier(MineCell::kReuseIdentifier));
  const auto row = static_cast<std::size_t>(indexPath.row());
  cell->setData(row < arrData_->size() ? (*arrData_)[row] : Value());
  // With four entries, row 3 is the last (3 + 1 == 4) and gets a full-width line that closes the
  // list; the others start their line under the text.
  const bool last = row + 1 == arrData_->size();
  cell->setSeparatorInset(UIEdgeInsets{0, last ? 0 : kSeparatorInset, 0, 0});
  return cell;
}

CGFloat VTSettingViewController::heightForRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) {
  if (indexPath.section() == 1) return kEntryRow;
  // The tab shows no bar: the first spacer clears the status area, taller under the sensor housing.
  if (indexPath.row() == 0) return SafeArea::statusStrip() + kSpacer;
  // The card is row 1; what remains here is row 2, the spacer between the card and the entries.
  return indexPath.row() == 1 ? kHeaderRow : kSpacer;
}

void VTSettingViewController::push(const std::shared_ptr<UIViewController>& screen) {
  auto navigation = navigationController();
  if (!screen || !navigation) return;
  // Has to be set before the push, since the navigation controller reads it while pushing to
  // decide whether the tab bar stays.
  screen->setHidesBottomBarWhenPushed(true);
  navigation->pushViewController(screen, true);
}

void VTSettingViewController::didSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) {
  tableView.deselectRowAtIndexPath(indexPath, true);
  if (indexPath.section() == 0) {
    if (indexPath.row() == 1) push(VTViewController::initFromNibNamed(MyInfoViewController::kStoryboard));
    return;
  }
  // The numbers follow the order in which `initData` adds the entries. Customer service is handed
  // this controller and does not go through `push`.
  switch (indexPath.row()) {
    case 0:
      CommonHelper::actionOpenOnLineService(sharedController());
      break;
    case 1:
      push(RecommendViewController::create());
      break;
    case 2:
      actionHelpCellClick();
      break;
    case 3:
      push(SettingViewController::create());
      break;
    default:
      break;
  }
}

Value VTSettingViewController::helpThread() const {
  const std::string path = documentsDirectory() + "/" + MessageThreadList::kCacheFile;
  // A cached thread wins because it carries the server's own name, logo and settings; the record
  // below is built when the cache holds no thread with this code.
  if (std::optional<Value> thread = MessageThreadList::cachedThread(path, kHelpAppCode)) return std::move(*thread);
  const Value user = VTSessionManager::sharedInstance().loginUserInfo();
  // Uses the same keys as a cached thread, so `actionHelpCellClick` reads both alike. The tenant
  // is null when no user record is held.
  return {{"app_name", kHelpAppName},
          {"app_code", kHelpAppCode},
          {"tenant_id", user.is_object() ? user.value("tenant_id", Value()) : Value()},
          {"app_logo_url", Bmr_Host() + "/images/mPubNotice_640.png"},
          {"is_app", false},
          {"is_avoid_disturbing", -1},
          {"openurl", ""}};
}

void VTSettingViewController::actionHelpCellClick() {
  // Posted before the stream opens and whichever thread is used, so the badge is cleared even if
  // the push does not take place.
  NSNotificationCenter::defaultCenter().postNotificationName(kClearHelpBadge);
  const Value thread = helpThread();
  const auto text = [&thread](const char* key) { return Utility::noneNullString(thread.value(key, Value())); };
  WorkbenchHelper::MessageStream stream{text("app_name"), text("app_code"), text("tenant_id"), text("app_logo_url")};
  // A cached thread without this field counts as an app, whereas the built thread says false
  // outright.
  stream.is_app = Utility::boolWithObject(thread.value("is_app", Value()), true);
  stream.openurl = text("openurl");
  // The fallback of -1 is the same value that the built thread carries.
  stream.avoid_disturbing = ValueFields::wholeNumber<long>(thread, "is_avoid_disturbing", -1);
  push(WorkbenchHelper::makeMessageStream(stream));
}
