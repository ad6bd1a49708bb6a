/*
 * Shows the user's often-used functions as a grid in a single table cell and lets them be opened,
 * reordered, removed and added. The grid reports taps and edits to its cell, which passes them on
 * to the controller through a weak delegate. The controller keeps two lists: arrData_ is what the
 * grid shows, saved_ is what the server is known to hold, and a failed save puts saved_ back on
 * screen. New lists arrive by notification or from the selection screen through
 * saveCommonFunction.
 */
#include "app/workbench/UsualViewController.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include <nlohmann/json.hpp>

#include "app/core/BmrHost.h"
#include "app/core/HTTPRequestOperation.h"
#include "app/core/ScreenRef.h"
#include "app/core/UIColor_HexRGB.h"
#include "app/core/Utility.h"
#include "app/core/VTCustomUI.h"
#include "app/core/VTKeys.h"
#include "app/core/VTNetworkManager.h"
#include "app/core/ValueFields.h"
#include "app/core/WebService.h"
#include "app/web/MainViewController.h"
#include "app/workbench/MicroAppViewController.h"
#include "app/workbench/UsualSelectViewController.h"
#include "app/workbench/WorkbenchHelper.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITableView.h"

namespace {

using ValueFields::isOne;
using UIColor_HexRGB::hex;
// Needs an object, as value() throws on other JSON types; callers check is_object first.
std::string usualIdOf(const Value& module) { return Utility::noneNullString(module.value("id", Value())); }

std::shared_ptr<UILabel> label(const std::string& text, const CGRect& frame, const char* color, CGFloat size,
                               NSTextAlignment alignment = NSTextAlignmentLeft) {
  auto l = UILabel::create();
  l->setFrame(frame);
  l->setText(text);
  l->setTextColor(hex(color));
  l->setFont(UIFont::systemFontOfSize(size));
  l->setBackgroundColor(UIColor::clearColor());
  l->setTextAlignment(alignment);
  return l;
}

std::shared_ptr<UIView> line(CGFloat y, CGFloat width) {
  auto v = UIView::create();
  v->setFrame({{0, y}, {width, 1}});
  v->setBackgroundColor(hex("eaeaea"));
  return v;
}

}  // namespace

// --- VTAppCenterTableViewCell

void VTAppCenterTableViewCell::initWithFrame(const CGRect& frame) {
  UITableViewCell::initWithFrame(frame);
  auto white = UIView::create();
  white->setBackgroundColor(UIColor::whiteColor());
  setBackgroundView(white);
  setSelectionStyle(UITableViewCellSelectionStyleNone);
  // The grid gets this cell as a weak delegate. shared_from_this works only when a shared_ptr
  // already owns the cell, so this setup cannot move into a constructor.
  naMenuController_ = NAMenuViewController::create();
  naMenuController_->setDelegateNaMenuVC(
      std::weak_ptr<NAMenuViewControllerDelegate>(std::static_pointer_cast<VTAppCenterTableViewCell>(shared_from_this())));
  addSubview(naMenuController_->menuView());
}

// Builds the tiles: one for each function, then the add tile, then empty tiles until the last row
// of four is full. Five functions and the add tile make 6, so two fillers bring it to 8; three
// functions and the add tile fill one row exactly.
void VTAppCenterTableViewCell::createMenuItems(const Value& modules) {
  std::vector<std::shared_ptr<NAMenuItem>> items;
  if (modules.is_array()) {
    for (const Value& module : modules) {
      if (module.is_object()) items.push_back(std::make_shared<NAMenuItem>(module));
    }
  }
  items.push_back(std::make_shared<NAMenuItem>(Value{{"id", NAMenuItem::kAddId}}));
  while (items.size() % 4 != 0) items.push_back(std::make_shared<NAMenuItem>(Value{{"id", NAMenuItem::kEmptyId}}));
  naMenuController_->setMenuItems(std::move(items));
  // Takes the cell's own frame, so the caller has to size the cell before calling createMenuItems.
  naMenuController_->menuView()->setFrame(frame());
  naMenuController_->reloadMenuView();
}

void VTAppCenterTableViewCell::endEdit() { naMenuController_->endEdit(); }

// Reads the ids from the tiles as they lie in the grid now, which during an edit may differ from
// the controller's list. The add tile and the fillers stand for no function and are left out.
std::vector<std::string> VTAppCenterTableViewCell::currentOrder() {
  std::vector<std::string> ids;
  auto grid = naMenuController_->menuView();
  for (const auto& tile : grid->itemViews()) {
    if (tile == grid->addItemView() || tile->isFiller()) continue;
    ids.push_back(tile->appid());
  }
  return ids;
}

// This and the three forwarders below do nothing once the delegate is gone.
void VTAppCenterTableViewCell::respondsToTapOnNAMenuViewController(const std::string& appid) {
  if (auto delegate = delegate_.lock()) delegate->touchMenuItemIndex(appid);
}

void VTAppCenterTableViewCell::btnDeleteClick(const std::string& appid) {
  if (auto delegate = delegate_.lock()) delegate->deleteItemByIndex(appid);
}

void VTAppCenterTableViewCell::sortAppByAppids(const std::vector<std::string>& appids) {
  if (auto delegate = delegate_.lock()) delegate->sortAppByAppids(appids);
}

void VTAppCenterTableViewCell::beginEdit() {
  if (auto delegate = delegate_.lock()) delegate->beginEdit();
}

// --- UsualViewController

UsualViewController::~UsualViewController() { NSNotificationCenter::defaultCenter().removeObserver(this); }

std::shared_ptr<UsualViewController> UsualViewController::self() {
  return std::static_pointer_cast<UsualViewController>(sharedController());
}

void UsualViewController::viewDidLoad() {
  VTViewController::viewDidLoad();
  view()->setBackgroundColor(hex("f8f8f8"));
  navigationItem().setTitleView(VTCustomUI::titleLabel(kTitle));
  navigationItem().setRightBarButtonItem(nullptr);
  // Created without registering a cell class, which is why cellForRowAtIndexPath creates the cell
  // itself when none can be reused.
  tblMyOften_ = UITableView::create(view()->bounds());
  tblMyOften_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
  tblMyOften_->setBackgroundColor(UIColor::clearColor());
  tblMyOften_->setSeparatorStyle(UITableViewCellSeparatorStyleNone);
  auto me = self();
  tblMyOften_->setDataSource(std::weak_ptr<UITableViewDataSource>(me));
  tblMyOften_->setDelegate(std::weak_ptr<UITableViewDelegate>(me));
  view()->addSubview(tblMyOften_);
  // Registered before the request at the end, so that a list posted under this name finds its
  // observer. The destructor removes it again.
  NSNotificationCenter::defaultCenter().addObserver(me, &UsualViewController::getMyOftenReponse,
                                                    WorkbenchHelper::kGetMyOftenUsedNotification);
  // Has to come before the request: handling a list ends in showListOrEmpty, which uses viewNull_.
  initNullView();
  arrData_ = Value::array();
  WorkbenchHelper::requestGetMyOftenUsed(true, me);
}

void UsualViewController::showListOrEmpty() {
  viewNull_->setHidden(!arrData_.empty());
  tblMyOften_->setHidden(arrData_.empty());
}

// Takes over a list posted by notification. It becomes both the shown and the stored list, since
// it is treated as the server's state.
void UsualViewController::getMyOftenReponse(const NSNotification& notification) {
  const Value* modules = notification.objectAs<Value>();
  // A payload of another type, or one that is no array, keeps the current lists; the refresh below
  // still runs, so an empty list shows the empty view.
  if (modules && modules->is_array()) {
    arrData_ = *modules;
    saved_ = *modules;
  }
  tblMyOften_->reloadData();
  showListOrEmpty();
}

// Called by the selection screen after the server accepted its save. The list is shown at once,
// then requested again to bring it in line with the server. The view has to be loaded by then,
// which holds when the selection screen was opened through addAction.
void UsualViewController::saveCommonFunction(const Value& modules) {
  if (!modules.is_array()) return;
  arrData_ = modules;
  saved_ = modules;
  showListOrEmpty();
  tblMyOften_->reloadData();
  WorkbenchHelper::requestGetMyOftenUsed(false, self());
}

// Prefers the cell on screen, whose tiles carry the order of the current edit. The result can be
// null, so callers test it.
std::shared_ptr<VTAppCenterTableViewCell> UsualViewController::gridCell() {
  auto cell = tblMyOften_->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0));
  if (!cell) cell = tblMyOften_->dequeueReusableCellWithIdentifier(VTAppCenterTableViewCell::kIdentifier);
  return std::dynamic_pointer_cast<VTAppCenterTableViewCell>(cell);
}

// The add tile arrives here like any other tile and is told apart by its id, so it has to be
// handled before the search.
void UsualViewController::touchMenuItemIndex(const std::string& appid) {
  if (appid == NAMenuItem::kAddId) {
    addAction();
    return;
  }
  // Starts as an empty object, not null, so the value() reads below work even when no record
  // matches the id.
  Value record = Value::object();
  for (const Value& module : arrData_) {
    if (module.is_object() && usualIdOf(module) == appid) {
      record = module;
      break;
    }
  }
  Utility::saveEvens(MicroAppViewController::kOftenEvent, Value(), 0, 0, 0);
  auto page = MainViewController::create();
  page->setStartPage(Utility::makeUrl(Utility::noneNullString(record.value("open_url", Value()))));
  page->setApp_code(Utility::noneNullString(record.value("app_code", Value())));
  if (auto navigation = navigationController()) navigation->pushViewController(page, true);
}

// Entered from the grid. The save button it puts up leads to endEdit, which takes it away again.
void UsualViewController::beginEdit() {
  isEdit_ = true;
  navigationItem().setRightBarButtonItem(VTCustomUI::itemWithTitle("保存", {self(), &UsualViewController::endEdit}));
}

// The list in the grid's order, records the grid does not hold kept after them.
void UsualViewController::reorderTo(const std::vector<std::string>& ids) {
  Value ordered = Value::array();
  // Each record found is moved out of this copy, so an id listed twice cannot duplicate its
  // record, and what remains is the part the grid did not name. With a, b, c, d stored and ids c,
  // a the result is c, a, b, d.
  Value rest = arrData_;
  for (const auto& id : ids) {
    auto at = std::find_if(rest.begin(), rest.end(), [&](const Value& m) { return m.is_object() && usualIdOf(m) == id; });
    // An id without a record is skipped, so the list can change its order but gain nothing.
    if (at == rest.end()) continue;
    ordered.push_back(*at);
    rest.erase(at);
  }
  for (const Value& m : rest) ordered.push_back(m);
  arrData_ = std::move(ordered);
}

void UsualViewController::deleteItemByIndex(const std::string& appid) {
  // The grid's order of this edit pass comes first, so the rebuild does not undo a reorder.
  if (auto cell = gridCell()) reorderTo(cell->currentOrder());
  // Only the first match goes, and only from arrData_. saved_ keeps the function, so a failed save
  // later brings its tile back.
  auto at = std::find_if(arrData_.begin(), arrData_.end(),
                         [&](const Value& m) { return m.is_object() && usualIdOf(m) == appid; });
  if (at != arrData_.end()) arrData_.erase(at);
  // The reload builds the tiles anew from arrData_, which is what closes the gap in the grid.
  tblMyOften_->reloadData();
}

void UsualViewController::endEdit() {
  if (!isEdit_) return;
  // Cleared before the grid is told, so a call that comes back here through the grid returns at
  // once.
  isEdit_ = false;
  if (auto cell = gridCell()) cell->endEdit();
  navigationItem().setRightBarButtonItem(nullptr);
}

void UsualViewController::sortAppByAppids(const std::vector<std::string>& appids) {
  // A tile without an id names no function: the server would refuse the whole list for it.
  std::vector<std::string> ids;
  std::copy_if(appids.begin(), appids.end(), std::back_inserter(ids), [](const std::string& id) { return !id.empty(); });
  // Has to come before the request, which takes a copy of arrData_ as the list to store in saved_
  // on success.
  reorderTo(ids);
  requestSetMyOftenUsed(ids);
}

// Sends the order and settles the two lists by the answer: success makes the sent list the stored
// one, failure returns the grid to saved_. Offline nothing is sent and saved_ stays.
void UsualViewController::requestSetMyOftenUsed(const std::vector<std::string>& ids) {
  if (!VTNetworkManager::sharedInstance().isReachable()) {
    toast(WorkbenchHelper::kNoNetworkToast);
    return;
  }
  startLoading();
  Value modules = Value::array();
  for (const auto& id : ids) modules.push_back(id);
  const std::string userId =
      Utility::noneNullString(NSUserDefaults::standardUserDefaults().objectForKey(kUserDefaultsBmrUserId));
  const ScreenRef<UsualViewController> screen(self());
  // A snapshot, because arrData_ may change again while the request runs; saved_ must become what
  // was sent, not what is shown by then.
  const Value sent = arrData_;
  // The one way out for both callbacks, so stopLoading runs for a refused answer as well as for a
  // network error.
  const auto finish = [screen, sent](bool saved) {
    // The workbench's card follows a save that was answered after the user left.
    if (saved) {
      dispatch_async_main([] {
        NSNotificationCenter::defaultCenter().postNotificationName(MicroAppViewController::kOftenUsedChangedNotification);
      });
    }
    screen.update([&](UsualViewController& shown) {
      shown.stopLoading();
      if (saved) {
        shown.saved_ = sent;
      } else {
        // What the grid shows was not stored: say so and show the order the server holds.
        shown.toast(kSaveFailed);
        shown.arrData_ = shown.saved_;
        shown.tblMyOften_->reloadData();
      }
      shown.showListOrEmpty();
    });
  };
  WebService::request_server(
      Bmr_Host() + "/api/bmr/set-my-often-used", Value{{"bmr_user_id", userId}, {"modules", modules}}, "text",
      [finish](const WebService::Operation& operation, const Data&) {
        bool saved = false;
        if (operation && operation->statusCode() == 200) {
          const Value envelope = Utility::parseHttpResponse(operation->responseString());
          // A 200 status only means an answer came; the save counts when the envelope also reports
          // success and code as one.
          saved = isOne(envelope["success"]) && isOne(envelope["code"]);
        }
        finish(saved);
      },
      [finish](const WebService::Operation&, const NSError&) { finish(false); });
}

// Opens the selection screen, from the add tile as well as from the button of the empty view. Both
// of its lists start as the shown one: the first changes with taps, the second keeps the order to
// merge into.
void UsualViewController::addAction() {
  auto select = UsualSelectViewController::create();
  select->setArr_selecting(arrData_);
  select->setArr_selected(arrData_);
  select->setUsualVC(self());
  if (auto navigation = navigationController()) navigation->pushViewController(select, true);
}

void UsualViewController::initNullView() {
  const CGSize screen = UIScreen::mainScreen().bounds().size;
  const CGFloat W = screen.width;
  viewNull_ = UIView::create();
  viewNull_->setFrame({{0, 0}, {W, 400}});
  viewNull_->setBackgroundColor(UIColor::clearColor());
  viewNull_->setHidden(true);
  view()->addSubview(viewNull_);
  auto picture = UIImageView::create();
  // Screens taller than 568 points place the picture 30 points lower.
  picture->setFrame({{0, screen.height > 568 ? 120.0 : 90.0}, {W, 118}});
  picture->setContentMode(UIViewContentModeCenter);
  picture->setImage(UIImage::imageNamed("usual_null"));
  viewNull_->addSubview(picture);
  // Everything below hangs on the picture's position. With the picture at 90 the texts start at
  // 218 and 238 and the button covers 283 to 318; at 120 each is 30 lower. Both fit the view's
  // height of 400, which matters because touches outside a parent's bounds do not reach the
  // button.
  const CGFloat first = picture->frame().origin.y + 118 + 10;
  viewNull_->addSubview(label("添加你最常用的功能", {{0, first}, {W, 20}}, "929292", 14, NSTextAlignmentCenter));
  viewNull_->addSubview(label("一键进入，让工作更高效", {{0, first + 20}, {W, 20}}, "929292", 14, NSTextAlignmentCenter));
  auto add = UIButton::buttonWithType(UIButtonTypeCustom);
  add->setFrame({{(W - 135) / 2, first + 40 + 25}, {135, 35}});
  add->setTitle("添加", UIControlStateNormal);
  add->setBackgroundColor(hex("249bFF"));
  add->layer().setCornerRadius(5);
  add->setClipsToBounds(true);
  // The same action as the add tile, since the grid and its tile are hidden while the list is
  // empty.
  add->addTarget(self(), &UsualViewController::addAction, UIControlEventTouchUpInside);
  viewNull_->addSubview(add);
}

// One row holds the whole grid; the functions are tiles in it, not rows.
NSInteger UsualViewController::numberOfRowsInSection(UITableView&, NSInteger) { return arrData_.empty() ? 0 : 1; }

CGFloat UsualViewController::heightForRowAtIndexPath(UITableView&, const NSIndexPath&) {
  // The extra one is the add tile, and 4.0 keeps the division from dropping the fraction. Three
  // functions need one row of 104, four need two, so 208, and eight need three, so 312. The four
  // tiles a row must agree with the padding in createMenuItems.
  return std::ceil((arrData_.size() + 1) / 4.0) * 104;
}

std::shared_ptr<UITableViewCell> UsualViewController::cellForRowAtIndexPath(UITableView& tableView,
                                                                           const NSIndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<VTAppCenterTableViewCell>(
      tableView.dequeueReusableCellWithIdentifier(VTAppCenterTableViewCell::kIdentifier));
  // Covers both an empty reuse queue and a cell of another type, which the cast turns into null.
  if (!cell) cell = VTAppCenterTableViewCell::create();
  // Set on each pass, because a new cell has no delegate and would drop its taps.
  cell->setDelegate(std::weak_ptr<VTAppCenterCellDelegate>(self()));
  // Sized before the tiles are built, as createMenuItems copies this frame to the grid.
  cell->setFrame({{0, 0}, {view()->bounds().size.width, heightForRowAtIndexPath(tableView, indexPath)}});
  cell->createMenuItems(arrData_);
  return cell;
}

CGFloat UsualViewController::heightForHeaderInSection(UITableView&, NSInteger) { return arrData_.empty() ? 0.1 : 35; }

std::shared_ptr<UIView> UsualViewController::viewForHeaderInSection(UITableView&, NSInteger) {
  auto header = UIView::create();
  if (arrData_.empty()) return header;
  const CGFloat W = UIScreen::mainScreen().bounds().size.width;
  header->setFrame({{0, 0}, {W, 35}});
  header->setBackgroundColor(UIColor::clearColor());
  header->addSubview(label("常用功能", {{15, 0}, {100, 35}}, "282828", 15));
  // The two label frames overlap from x 80 to 115. Four characters at 15 points end near x 75, and
  // the clear backgrounds keep this label from covering the first one.
  header->addSubview(label("（长按拖动调整顺序）", {{80, 0}, {200, 35}}, "666666", 15));
  // One point high at y 34, so the line closes the header of 35 at its lower edge.
  header->addSubview(line(34, W));
  return header;
}

// Just the height of the line that viewForFooterInSection returns; an empty list gets neither.
CGFloat UsualViewController::heightForFooterInSection(UITableView&, NSInteger) { return arrData_.empty() ? 0 : 1; }

std::shared_ptr<UIView> UsualViewController::viewForFooterInSection(UITableView&, NSInteger) {
  if (arrData_.empty()) return UIView::create();
  return line(0, UIScreen::mainScreen().bounds().size.width);
}
