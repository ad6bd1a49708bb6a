/*
 * Runs the workbench screen: it draws cached data, asks the server for fresh data and turns both
 * into table sections. App lists pass through configData and often-used functions through
 * configMyOftenUsed, which replace the stored arrays and reload the table. The table callbacks
 * read those arrays, with section 0 for the often-used card and section n for group n - 1. Tile
 * taps come back through appItemClick, which finds the item again from the tile's tag. A repeating
 * timer, the app's return to the foreground and the pull header all lead to loadData.
 */
#include "app/workbench/MicroAppViewController.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "app/core/CommonHelper.h"
#include "app/core/ConsoleLog.h"
#include "app/core/HTTPRequestOperation.h"
#include "app/core/SafeArea.h"
#include "app/core/UIColor_HexRGB.h"
#include "app/core/Utility.h"
#include "app/core/VTNetworkManager.h"
#include "app/shell/AppDelegate.h"
#include "app/core/VTSessionManager.h"
#include "app/core/ValueFields.h"
#include "app/core/WebService.h"
#include "app/web/MainViewController.h"
#include "app/workbench/AppCenterCell.h"
#include "app/workbench/AppCenterShareView.h"
#include "app/workbench/UsualViewController.h"
#include "app/workbench/WorkbenchHelper.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/FastCoder.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSTimer.h"
#include "platform/services/ImageLoader.h"
#include "platform/services/UIImageView_WebCache.h"
#include "platform/uikit/NSAttributedString.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITapGestureRecognizer.h"
#include "platform/uikit/UIWindow.h"

namespace {

// Each identifier is registered in viewDidLoad and dequeued in cellForRowAtIndexPath, and the cast
// there relies on this one making an AppCenterCell.
constexpr const char* kAppCenterCellId = "AppCenterCellIdentifier";
constexpr const char* kAddOftenCellId = "AddOftenCellIdentifier";
constexpr CGFloat kNoOftenHeight = 53;

using ValueFields::isOne;

CGSize screenSize() { return UIScreen::mainScreen().bounds().size; }

// By the screen height: at most 480, 568, 667, larger.
CGFloat byHeight(CGFloat h480, CGFloat h568, CGFloat h667, CGFloat larger) {
  const CGFloat h = screenSize().height;
  // The bounds are inclusive and tested from the smallest up, so a height of 568 takes h568 and
  // 569 takes h667.
  return h <= 480 ? h480 : h <= 568 ? h568 : h <= 667 ? h667 : larger;
}

// Rounds the row count up: if kColumns were 4, 5 items would give (5 + 3) / 4 = 2 rows. A count of
// 0 still yields kFirstRowTop, so the callers treat empty lists themselves.
CGFloat gridHeight(std::size_t count) {
  const std::size_t rows = (count + AppCenterCell::kColumns - 1) / AppCenterCell::kColumns;
  return rows * AppCenterCell::kTileHeight + AppCenterCell::kFirstRowTop;
}

// Fillers only pad the last row of a card, and appItemClick uses this to ignore taps on them.
bool isFiller(const Value& item) {
  return Utility::boolWithObject(item.is_object() ? item.value("null_cell", Value()) : Value(), false);
}

}  // namespace

// The bar holds a plain pointer to this controller, so it is cleared here in case the bar outlives
// it. The timer is invalidated because a scheduled timer keeps running without its owner.
MicroAppViewController::~MicroAppViewController() {
  NSNotificationCenter::defaultCenter().removeObserver(this);
  if (timer_) timer_->invalidate();
  if (navView_) navView_->setDelegate(nullptr);
}

// Works only while a shared_ptr owns the controller, so it must not be called from the constructor
// or destructor. Callers that store the result in a callback keep it weak.
std::shared_ptr<MicroAppViewController> MicroAppViewController::self() {
  return std::static_pointer_cast<MicroAppViewController>(sharedController());
}

// The drawn bar lines up with the other tabs' bars.
CGFloat MicroAppViewController::barHeight() const { return SafeArea::topBars(); }

void MicroAppViewController::viewDidLoad() {
  VTViewController::viewDidLoad();
  const CGSize screen = screenSize();
  const CGFloat W = screen.width;
  const CGFloat H = screen.height;
  view()->setBackgroundColor(UIColor_HexRGB::colorFromHexRGB("f8f8f8"));
  navigationItem().setLeftBarButtonItem(nullptr);
  navigationItem().setHidesBackButton(true);
  statusBarFlag_ = 1;

  // The order of the addSubview calls is the stacking order: grey, picture, tip text, table, bar.
  // The grey view shows where the picture has been scrolled away.
  imageViewBgGray_ = UIImageView::create();
  imageViewBgGray_->setFrame({{0, 0}, {W, H}});
  imageViewBgGray_->setBackgroundColor(UIColor_HexRGB::colorFromHexRGB("f8f8f8"));
  view()->addSubview(imageViewBgGray_);
  imageViewBgBlue_ = UIImageView::create();
  imageViewBgBlue_->setFrame({{0, 0}, {W, H}});
  imageViewBgBlue_->setContentMode(UIViewContentModeScaleAspectFill);
  imageViewBgBlue_->setImage(UIImage::imageNamed("app_center_bg"));
  view()->addSubview(imageViewBgBlue_);

  auto me = self();
  navView_ = NaView::create({{0, 0}, {W, barHeight()}});
  const Value user = VTSessionManager::sharedInstance().loginUserInfo();
  navView_->setTitle(Utility::noneNullString(user.is_object() ? user.value("tenant_name", Value()) : Value()));
  navView_->setColor(UIColor::whiteColor());
  navView_->setLeft_bt_Image("app_center_left_white");
  navView_->setDelegate(this);
  navView_->setBackgroundColor(UIColor::clearColor());

  lblWisdom_ = UILabel::create();
  // A provisional frame; setWisdomText replaces it with one measured from the text.
  lblWisdom_->setFrame({{15, barHeight() + 10}, {W - 30, 100}});
  lblWisdom_->setBackgroundColor(UIColor::clearColor());
  lblWisdom_->setNumberOfLines(2);
  lblWisdom_->setTextColor(UIColor::whiteColor());
  lblWisdom_->setFont(UIFont::systemFontOfSize(W <= 320 ? 20 : 22, UIFontWeightThin));
  view()->addSubview(lblWisdom_);
  setWisdomText();

  // The table fills what the top bars and the tab bar leave: with a height of 812, bars of 88 and
  // a tab bar of 83 it gets 641. It is transparent, so the picture and the tip show through its
  // first header.
  const CGFloat tableHeight = H - SafeArea::topBars() - SafeArea::tabBar();
  tbl_ = UITableView::create({{0, barHeight()}, {W, tableHeight}}, UITableViewStyleGrouped);
  tbl_->setBackgroundColor(UIColor::clearColor());
  tbl_->setSeparatorStyle(UITableViewCellSeparatorStyleNone);
  tbl_->setDataSource(std::weak_ptr<UITableViewDataSource>(me));
  tbl_->setDelegate(std::weak_ptr<UITableViewDelegate>(me));
  tbl_->registerCell(kAppCenterCellId, [](const std::string&) { return AppCenterCell::create(); });
  tbl_->registerCell(kAddOftenCellId, [](const std::string&) { return AddOftenCell::create(); });
  view()->addSubview(tbl_);
  // Added after the table so that scrolled cards pass beneath the bar.
  view()->addSubview(navView_);

  // The controller owns the table, which holds the header and its block. A strong capture would
  // close that circle and keep the controller alive.
  std::weak_ptr<MicroAppViewController> weak = me;
  auto header = MJChiBaoZiHeader::headerWithRefreshingBlock([weak] {
    if (auto strong = weak.lock()) strong->loadData();
  });
  header->lastUpdatedTimeLabel()->setHidden(true);
  header->stateLabel()->setHidden(true);
  tbl_->addSubview(header);

  arrGroup_ = Value::array();
  arrOften_ = Value::array();
  // Both caches are drawn before any request goes out, so the screen has content while the server
  // answers or when there is no network.
  refreshTbl();
  initMyOften();

  // The observers are in place before loadData below, so no answer can arrive unheard.
  auto& center = NSNotificationCenter::defaultCenter();
  center.addObserver(me, &MicroAppViewController::actionRequestAppListFinish,
                     WorkbenchHelper::kAppListFinishNotification);
  center.addObserver(me, &MicroAppViewController::requestMyOftenReponse, WorkbenchHelper::kGetMyOftenUsedNotification);
  // The block form registers under the plain pointer, which the destructor passes to
  // removeObserver, while the weak capture covers a call that comes too late.
  center.addObserver(this, kOftenUsedChangedNotification, [weak](const NSNotification&) {
    if (auto strong = weak.lock()) strong->requestGetMyOften();
  });
  center.addObserver(me, &MicroAppViewController::actionEnterBackground, UIApplicationDidEnterBackgroundNotification);
  center.addObserver(me, &MicroAppViewController::actionBecomeActive, UIApplicationDidBecomeActiveNotification);
  initTimer();
  loadData();
}

// The screen draws its own bar, so the navigation controller's is hidden here and brought back in
// viewWillDisappear for the pages pushed on top.
void MicroAppViewController::viewWillAppear(bool animated) {
  VTViewController::viewWillAppear(animated);
  if (auto navigation = navigationController()) navigation->setNavigationBarHidden(true, animated);
}

void MicroAppViewController::viewWillDisappear(bool animated) {
  VTViewController::viewWillDisappear(animated);
  if (auto navigation = navigationController()) navigation->setNavigationBarHidden(false, animated);
}

// The system reads this again after setNeedsStatusBarAppearanceUpdate, which scrollViewDidScroll
// calls once it has set the flag.
UIStatusBarStyle MicroAppViewController::preferredStatusBarStyle() const {
  return statusBarFlag_ != 0 ? UIStatusBarStyleLightContent : UIStatusBarStyleDefault;
}

// The two requests are independent, and either answer updates its own part of the table. Only the
// app list ends the pull-to-refresh spinner.
void MicroAppViewController::loadData() {
  requestAppList();
  requestGetMyOften();
}

void MicroAppViewController::requestAppList() {
  if (VTNetworkManager::sharedInstance().isReachable()) {
    WorkbenchHelper::requestAppListV2(1);
    return;
  }
  // No answer will come without a network, so the spinner has to be stopped here.
  if (auto header = RefreshHeader::headerOf(*tbl_)) header->endRefreshing();
  toast(WorkbenchHelper::kNoNetworkToast);
}

void MicroAppViewController::requestGetMyOften() { WorkbenchHelper::requestGetMyOftenUsed(false, self()); }

// Draws the cached app list. The cache is used only if its data holds a group array; otherwise the
// table keeps what it has.
void MicroAppViewController::refreshTbl() {
  const auto cached = WorkbenchHelper::getCacheAppListV2();
  dicRoot_ = cached ? *cached : Value();
  if (!dicRoot_.is_object()) return;
  const Value data = dicRoot_.value("data", Value());
  if (data.is_object() && data.value("group", Value()).is_array()) configData(data);
}

void MicroAppViewController::initMyOften() {
  if (auto cached = WorkbenchHelper::getCacheMyOftenUsed()) configMyOftenUsed(*cached);
}

// Handles the app list answer. The spinner stops first, whatever the outcome, because every later
// check may return early.
void MicroAppViewController::actionRequestAppListFinish(const NSNotification& notification) {
  if (auto header = RefreshHeader::headerOf(*tbl_)) header->endRefreshing();
  const auto* operation = notification.objectAs<WebService::Operation>();
  // The notification's object may be missing or hold an empty pointer, so both are tested before
  // the status. On failure the list already shown stays.
  if (!operation || !*operation || (*operation)->statusCode() != 200) return;
  const std::string text = (*operation)->responseString();
  ConsoleLog::write(text);
  const auto parsed = Utility::idWithJsonString(text);
  dicRoot_ = parsed ? *parsed : Value();
  if (!dicRoot_.is_object()) return;
  const Value envelope = Utility::parseHttpResponse(text);
  // An HTTP 200 is not enough: success and code must both count as one, or the server's message is
  // shown instead.
  if (isOne(envelope["success"]) && isOne(envelope["code"])) {
    configData(envelope["data"]);
    return;
  }
  toast(Utility::noneNullString(envelope["message"]));
}

void MicroAppViewController::requestMyOftenReponse(const NSNotification& notification) {
  const Value* modules = notification.objectAs<Value>();
  if (!modules) return;
  // The whole list is cached, although configMyOftenUsed shows only its first kMaxOften entries.
  // Anything but an array is neither cached nor drawn.
  if (modules->is_array()) WorkbenchHelper::saveCacheMyOftenUsed(*modules);
  configMyOftenUsed(*modules);
}

// Serves both the cache and the server's answer. The tip and the groups are taken separately, so
// an answer lacking one of them leaves its earlier value in place.
void MicroAppViewController::configData(const Value& data) {
  if (!data.is_object()) return;
  const Value tip = data.value("tip", Value());
  if (tip.is_object()) {
    dicTip_ = tip;
    setWisdomText();
    UIImageView_WebCache::setImageWithURL(imageViewBgBlue_, Utility::noneNullString(tip.value("bg_image", Value())),
                                          UIImage::imageNamed("app_center_bg"));
    const std::string share = Utility::noneNullString(tip.value("share_image", Value()));
    // Fetched ahead of time so that the picture can be at hand when the share card opens.
    if (!share.empty()) ImageLoader::sharedLoader().prefetchURLs({share});
  }
  const Value groups = data.value("group", Value());
  if (groups.is_array()) {
    arrGroup_ = groups;
    if (tbl_) tbl_->reloadData();
  }
}

// Rebuilds the often-used card from the server's or the cached list. Anything but an array leaves
// the card as it is, while an empty array clears it.
void MicroAppViewController::configMyOftenUsed(const Value& modules) {
  if (!modules.is_array()) return;
  Value often = Value::array();
  for (const Value& module : modules) {
    if (often.size() == kMaxOften) break;
    often.push_back(module);
  }
  // The more tile comes after the functions and fillers complete the row: if kColumns were 4, 5
  // functions and the more tile would make 6, and two fillers bring it to 8. An empty list gets
  // neither, because an empty arrOften_ is what selects the invitation row.
  if (!often.empty()) {
    often.push_back({{"is_more_item", true}, {"module_name", "更多"}, {"icon_url", "icon_more_often"}});
    while (often.size() % AppCenterCell::kColumns != 0) often.push_back({{"null_cell", true}});
  }
  arrOften_ = std::move(often);
  if (tbl_) tbl_->reloadData();
}

// Sets the tip text and fits the label to it. It runs once before a tip is known, with an empty
// text, and again from configData.
void MicroAppViewController::setWisdomText() {
  if (!lblWisdom_) return;
  const CGFloat W = screenSize().width;
  const std::string text = Utility::noneNullString(dicTip_.is_object() ? dicTip_.value("text", Value()) : Value());
  NSParagraphStyle paragraph;
  paragraph.setLineSpacing(7);
  NSAttributeDictionary attributes;
  attributes.font = lblWisdom_->font();
  attributes.paragraphStyle = paragraph;
  const NSAttributedString attributed(text, attributes);
  lblWisdom_->setAttributedText(attributed);
  // The label is measured with the attributes it is drawn with, at its real width (345 on a screen
  // 375 wide) and at most 70 high. The line fragment option makes the measurement cover several
  // lines.
  const CGFloat height =
      attributed.boundingRectWithSize({W - 30, 70}, NSStringDrawingUsesLineFragmentOrigin).size.height;
  lblWisdom_->setFrame({{15, barHeight() + byHeight(10, 20, 30, 50)}, {W - 30, height}});
}

void MicroAppViewController::initTimer() {
  // Both viewDidLoad and actionBecomeActive call this, and the check keeps a second timer from
  // starting.
  if (timer_) return;
  std::weak_ptr<MicroAppViewController> weak = self();
  timer_ = NSTimer::scheduledTimer(kReloadInterval, true, [weak](NSTimer& timer) {
    if (auto strong = weak.lock()) {
      strong->loadData();
    } else {
      // With the controller gone the repeating timer has no work left, so it ends itself.
      timer.invalidate();
    }
  });
}

void MicroAppViewController::actionEnterBackground(const NSNotification&) {
  if (timer_) timer_->invalidate();
  // The pointer must be cleared too, or initTimer would take the dead timer for a running one and
  // never restart it.
  timer_.reset();
}

void MicroAppViewController::actionBecomeActive(const NSNotification&) {
  // Loads at once, since a new timer first fires only after a full interval. After a short
  // interruption that never reached the background the old timer is still there and carries on.
  loadData();
  initTimer();
}

void MicroAppViewController::openLightApp(const Value& record) {
  std::weak_ptr<MicroAppViewController> weak = self();
  // The record is captured by value because the caller's reference may be gone when the block
  // runs.
  dispatch_after_main(0.1, [weak, record] {
    if (auto strong = weak.lock()) WorkbenchHelper::cell_click(record, strong);
    // The start-up checks the shell leaves to the start-page app.
    if (auto app = AppDelegate::shared()) {
      // These checks run even if the controller has been released meanwhile; only opening the app
      // depends on it.
      if (app->showMainByLogin()) {
        app->handle_forece_gesture();
      } else {
        app->requestGetUserInfo(false);
      }
    }
  });
}

void MicroAppViewController::cell_often_click(const Value& item) {
  if (!item.is_object()) return;
  // The more tile is handled before the event is recorded, so opening the full list does not count
  // as using a function.
  if (Utility::boolWithObject(item.value("is_more_item", Value()), false)) {
    openOftenUsedView();
    return;
  }
  Utility::saveEvens(kOftenEvent, Value(), 0, 0, 0);
  auto page = MainViewController::create();
  page->setStartPage(Utility::makeUrl(Utility::noneNullString(item.value("open_url", Value()))));
  page->setApp_code(Utility::noneNullString(item.value("app_code", Value())));
  // Must be set before the push, since UIKit reads it while pushing.
  page->setHidesBottomBarWhenPushed(true);
  if (auto navigation = navigationController()) navigation->pushViewController(page, true);
}

void MicroAppViewController::openOftenUsedView() {
  auto usual = UsualViewController::create();
  usual->setHidesBottomBarWhenPushed(true);
  if (auto navigation = navigationController()) navigation->pushViewController(usual, true);
}

void MicroAppViewController::NaLeft() { CommonHelper::actionOpenOnLineService(self()); }

// Opens the share card for the current tip. It goes on the key window rather than on this view, so
// that it also covers the tab bar.
void MicroAppViewController::bgClick() {
  ConsoleLog::write("bgclick");
  auto window = UIApplication::sharedApplication().keyWindow();
  if (!window) return;
  window->addSubview(AppCenterShareView::initWithFrame(UIScreen::mainScreen().bounds(), dicTip_, self()));
}

// Finds the tapped item from the tile's tag. The data may have been replaced since the tile was
// drawn, so every index is checked again.
void MicroAppViewController::appItemClick(UITapGestureRecognizer& tap, NSInteger type, const NSIndexPath& indexPath) {
  const auto tile = tap.view();
  if (!tile) return;
  if (type == AppItemView::kTypeOftenUsed) {
    const long index = tile->tag() - AppCenterCell::kOftenTagBase;
    if (index < 0 || static_cast<std::size_t>(index) >= arrOften_.size()) return;
    const Value item = arrOften_[index];
    if (!isFiller(item)) cell_often_click(item);
    return;
  }
  const NSInteger section = indexPath.section();
  // Section 0 is the often-used card, so groups start at section 1. The lower bound is tested
  // first because a negative number cast to an unsigned type would become huge.
  if (section < 1 || static_cast<std::size_t>(section - 1) >= arrGroup_.size()) return;
  const Value& group = arrGroup_[section - 1];
  if (!group.is_object()) return;
  const Value items = group.value("items", Value());
  // Tags count up from section times stride: the fourth tile of section 2 has 2 *
  // kSectionTagStride + 3 and leads to arrGroup_[1], item 3.
  const long index = tile->tag() - section * AppCenterCell::kSectionTagStride;
  if (!items.is_array() || index < 0 || static_cast<std::size_t>(index) >= items.size()) return;
  if (!isFiller(items[index])) WorkbenchHelper::cell_click(items[index], self());
}

NSInteger MicroAppViewController::numberOfSectionsInTableView(UITableView&) {
  return static_cast<NSInteger>(arrGroup_.size()) + 1;
}

// A card is a single row that holds all its tiles.
NSInteger MicroAppViewController::numberOfRowsInSection(UITableView&, NSInteger) { return 1; }

std::shared_ptr<UITableViewCell> MicroAppViewController::cellForRowAtIndexPath(UITableView& tableView,
                                                                              const NSIndexPath& indexPath) {
  const NSInteger section = indexPath.section();
  if (section == 0 && arrOften_.empty()) {
    auto cell = tableView.dequeueReusableCellWithIdentifier(kAddOftenCellId, indexPath);
    cell->contentView()->setBackgroundColor(UIColor::clearColor());
    return cell;
  }
  auto cell = std::static_pointer_cast<AppCenterCell>(tableView.dequeueReusableCellWithIdentifier(kAppCenterCellId, indexPath));
  cell->contentView()->setBackgroundColor(UIColor::clearColor());
  // A reused cell still carries the tiles of its last card. Only tiles are removed, so the card's
  // other subviews stay, and the loop runs over a copy of the list because removal changes the
  // original.
  const auto subviews = cell->viewBg()->subviews();
  for (const auto& sub : subviews) {
    if (std::dynamic_pointer_cast<AppItemView>(sub)) sub->removeFromSuperview();
  }
  std::weak_ptr<AppItemViewDelegate> delegate = self();
  if (section == 0) {
    cell->setDataOften(arrOften_, indexPath, delegate);
  } else {
    const Value& group = arrGroup_[section - 1];
    // A group of another type gets no tiles, and its cell stays as the clean-up above left it.
    if (group.is_object() && Utility::noneNullString(group.value("group_type", Value())) == "app") {
      cell->setDataApp(group, indexPath, delegate);
    }
  }
  return cell;
}

// Must agree with cellForRowAtIndexPath: the fixed height belongs to the invitation row, the grid
// height to a card. A group without items collapses to 0.
CGFloat MicroAppViewController::heightForRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) {
  const NSInteger section = indexPath.section();
  if (section == 0) return arrOften_.empty() ? kNoOftenHeight : gridHeight(arrOften_.size());
  if (static_cast<std::size_t>(section - 1) >= arrGroup_.size()) return 0;
  const Value& group = arrGroup_[section - 1];
  const Value items = group.is_object() ? group.value("items", Value()) : Value();
  const std::size_t count = items.is_array() ? items.size() : 0;
  return count == 0 ? 0 : gridHeight(count);
}

CGFloat MicroAppViewController::heightForHeaderInSection(UITableView&, NSInteger section) {
  // The first header is the empty space through which the tip is seen, 130 on a screen 667 high.
  // The others are plain gaps between cards.
  return section == 0 ? byHeight(80, 110, 130, 160) : 16;
}

// A tiny height instead of 0, because a grouped table takes 0 as a request for its default footer
// height.
CGFloat MicroAppViewController::heightForFooterInSection(UITableView&, NSInteger) { return 0.1; }

std::shared_ptr<UIView> MicroAppViewController::viewForHeaderInSection(UITableView&, NSInteger section) {
  auto header = UIView::create();
  header->setBackgroundColor(UIColor::clearColor());
  if (section == 0) {
    std::weak_ptr<MicroAppViewController> weak = self();
    // The table lies above the tip text and picture, so a tap on the tip lands on this clear
    // header and is caught here.
    header->addGestureRecognizer(UITapGestureRecognizer::create([weak](UIGestureRecognizer&) {
      if (auto strong = weak.lock()) strong->bgClick();
    }));
  }
  return header;
}

std::shared_ptr<UIView> MicroAppViewController::viewForFooterInSection(UITableView&, NSInteger) {
  return UIView::create();
}

void MicroAppViewController::didSelectRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) {
  // Only the invitation row reacts to selection; on cards the tiles' own recognizers handle taps.
  if (indexPath.section() == 0 && arrOften_.empty()) openOftenUsedView();
}

// Fades the bar in and moves the backgrounds along with the table's offset.
void MicroAppViewController::scrollViewDidScroll(UIScrollView& scrollView) {
  if (scrollView.tag() == 100 || !navView_) return;
  const CGFloat y = scrollView.contentOffset().y;
  ConsoleLog::write(std::to_string(y));
  const CGFloat limit = byHeight(70, 100, 100, 140);
  const CGSize screen = screenSize();
  if (y <= limit) {
    // With a limit of 100, an offset of 50 gives an alpha of 0.5. Pulling down makes y negative,
    // which is held at 0.
    navView_->headBackView()->setAlpha(std::max<CGFloat>(y / limit, 0));
    navView_->setLeft_bt_Image("app_center_left_white");
    navView_->setColor(UIColor::whiteColor());
    navView_->setBackgroundColor(UIColor::clearColor());
    statusBarFlag_ = 1;
  } else {
    // Past the limit the bar is opaque white, so its title, icon and the status bar change to
    // their dark variants.
    navView_->headBackView()->setAlpha(1);
    navView_->setLeft_bt_Image("app_center_left_blue");
    navView_->setColor(UIColor::blackColor());
    navView_->setBackgroundColor(UIColor_HexRGB::colorFromHexRGB("ffffff"));
    statusBarFlag_ = 0;
  }
  setNeedsStatusBarAppearanceUpdate();
  // Cuts towards zero, so -3.7 becomes -3 and the backgrounds move by whole points.
  const long iy = static_cast<long>(std::trunc(y));
  imageViewBgGray_->setFrame({{0, static_cast<CGFloat>(-iy)}, screen});
  // While the table is pulled down only the grey view follows; the picture and the tip are left as
  // they are. Scrolling up fades the tip: 45 points give an alpha of 0.5, 90 give 0.
  if (iy >= 0) {
    imageViewBgBlue_->setFrame({{0, static_cast<CGFloat>(-iy)}, screen});
    lblWisdom_->setAlpha(1 - iy / 90.0);
  }
}
