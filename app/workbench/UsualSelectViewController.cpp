/*
 * Lets the user star functions, grouped by app, and stores the starred set as the often-used list.
 * Loading the view fetches the groups into arrAllCommon_, and the rows are read from it through
 * modulesOf. Taps change only arr_selecting_, the working choice, while arr_selected_ keeps the
 * earlier list and its order until a save merges the two. A save the server accepts is handed to
 * the weakly held often-used screen, and then this screen pops. Functions are matched by the text
 * of their id, not by the whole record.
 */
#include "app/workbench/UsualSelectViewController.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "app/core/BmrHost.h"
#include "app/core/ConsoleLog.h"
#include "app/core/HTTPRequestOperation.h"
#include "app/core/NSURL_extentsion.h"
#include "app/core/ScreenRef.h"
#include "app/core/UIColor_HexRGB.h"
#include "app/core/Utility.h"
#include "app/core/VTCustomUI.h"
#include "app/core/VTKeys.h"
#include "app/core/VTNetworkManager.h"
#include "app/core/ValueFields.h"
#include "app/core/WebService.h"
#include "app/workbench/MicroAppViewController.h"
#include "app/workbench/UsualViewController.h"
#include "app/workbench/WorkbenchHelper.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/services/UIImageView_WebCache.h"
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
// An entry that is no object takes the path of a null id, because value() can only be asked of an
// object.
std::string idOf(const Value& module) {
  return Utility::noneNullString(module.is_object() ? module.value("id", Value()) : Value());
}
std::string usualSelectStoredUserId() {
  return Utility::noneNullString(NSUserDefaults::standardUserDefaults().objectForKey(kUserDefaultsBmrUserId));
}

std::shared_ptr<UILabel> centred(const std::string& text, const CGRect& frame) {
  auto l = UILabel::create();
  l->setFrame(frame);
  l->setText(text);
  l->setBackgroundColor(UIColor::clearColor());
  l->setTextAlignment(NSTextAlignmentCenter);
  l->setFont(UIFont::systemFontOfSize(15));
  l->setTextColor(UIColor_HexRGB::colorFromHexRGB("929292"));
  return l;
}

}  // namespace

void EnterpriseAppCell::initWithFrame(const CGRect& frame) {
  UITableViewCell::initWithFrame(frame);
  imgIcon_ = UIImageView::create();
  contentView()->addSubview(imgIcon_);
  lblName_ = UILabel::create();
  lblName_->setFont(UIFont::systemFontOfSize(15));
  contentView()->addSubview(lblName_);
  imgStar_ = UIImageView::create();
  contentView()->addSubview(imgStar_);
}

// Icon and star are centred on the row height and the name fills the space between them. In a 320
// by 51 row the icon sits at y 10, the star at x 283 and y 14.5, and the name runs from x 56 to
// 275, which leaves 8 points before the star.
void EnterpriseAppCell::layoutSubviews() {
  UITableViewCell::layoutSubviews();
  const CGSize size = contentView()->bounds().size;
  imgIcon_->setFrame({{15, (size.height - 31) / 2}, {31, 31}});
  imgStar_->setFrame({{size.width - 15 - 22, (size.height - 22) / 2}, {22, 22}});
  lblName_->setFrame({{56, 0}, {size.width - 56 - 45, size.height}});
}

// An entry that is no object leaves the cell as it is. The star is not set here, since it depends
// on the controller's choice; cellForRowAtIndexPath sets it right after this call.
void EnterpriseAppCell::setData(const Value& module) {
  if (!module.is_object()) return;
  const auto url = NSURL_extentsion::cfn_URLWithString(module.value("icon_url", Value()));
  // An icon address that gives no URL becomes an empty string, and webapp_icon is passed along as
  // the placeholder.
  UIImageView_WebCache::setImageWithURL(imgIcon_, url.value_or(""), UIImage::imageNamed("webapp_icon"));
  lblName_->setText(Utility::noneNullString(module.value("module_name", Value())));
}

UsualSelectViewController::~UsualSelectViewController() {
  // The table exists only once viewDidLoad has run, so a screen that was created but not shown has
  // nothing to detach.
  if (tblAllCommon_) {
    tblAllCommon_->setDataSource({});
    tblAllCommon_->setDelegate({});
  }
}

std::shared_ptr<UsualSelectViewController> UsualSelectViewController::self() {
  return std::static_pointer_cast<UsualSelectViewController>(sharedController());
}

// Linear search by id text. Two records of the same function match even when their names or icons
// differ, which matters because one may come from the often-used list and the other from the
// offered groups.
bool UsualSelectViewController::isExistObj(const Value& list, const Value& module) {
  const std::string id = idOf(module);
  // Looping over a JSON object would walk its values, so anything but an array counts as holding
  // nothing.
  if (!list.is_array()) return false;
  for (const Value& element : list) {
    if (idOf(element) == id) return true;
  }
  return false;
}

// Removes the first entry with the module's id; later duplicates stay, and a list without a match
// is left as it was.
void UsualSelectViewController::removeModule(Value& list, const Value& module) {
  const std::string id = idOf(module);
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (idOf(*it) == id) {
      // The erase invalidates the iterator, so the loop must not go on after it.
      list.erase(it);
      return;
    }
  }
}

// The table, the empty view and the empty list are all in place before the request goes out,
// because its answer touches all three through showGroupsOrEmpty.
void UsualSelectViewController::viewDidLoad() {
  VTViewController::viewDidLoad();
  navigationItem().setTitleView(VTCustomUI::titleLabel(kTitle));
  tblAllCommon_ = UITableView::create(view()->bounds());
  tblAllCommon_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
  tblAllCommon_->setSeparatorInset({0, 0, 0, 0});
  // An empty footer view keeps the table from drawing separators for blank rows below the last
  // function.
  tblAllCommon_->setTableFooterView(UIView::create());
  auto me = self();
  // The table gets weak references, so it does not keep alive the controller that owns it.
  tblAllCommon_->setDataSource(std::weak_ptr<UITableViewDataSource>(me));
  tblAllCommon_->setDelegate(std::weak_ptr<UITableViewDelegate>(me));
  // The dequeue call in cellForRowAtIndexPath takes an index path and needs a registered
  // identifier; this line supplies it.
  tblAllCommon_->registerCell(EnterpriseAppCell::kIdentifier, [](const std::string&) { return EnterpriseAppCell::create(); });
  view()->addSubview(tblAllCommon_);
  // Added after the table, so the empty view lies above it.
  initNullView();
  arrAllCommon_ = Value::array();
  requestGetAllOftenUsed();
}

// Shows either the table or the empty view, never both. The save button comes with the groups: a
// save without them would find nothing chosen and clear arr_selected_.
void UsualSelectViewController::showGroupsOrEmpty() {
  vNull_->setHidden(!arrAllCommon_.empty());
  tblAllCommon_->setHidden(arrAllCommon_.empty());
  navigationItem().setRightBarButtonItem(
      arrAllCommon_.empty() ? nullptr : VTCustomUI::itemWithTitle("保存", {self(), &UsualSelectViewController::saveAction}));
}

// A true result means the loading indicator is running, so the caller has to call stopLoading on
// each way its answer can end.
bool UsualSelectViewController::startRequest() {
  if (!VTNetworkManager::sharedInstance().isReachable()) {
    toast(WorkbenchHelper::kNoNetworkToast);
    return false;
  }
  startLoading();
  return true;
}

// Fetches the offered groups. Offline it returns before anything is toggled, so the empty view
// stays hidden and there is no save button.
void UsualSelectViewController::requestGetAllOftenUsed() {
  if (!startRequest()) return;
  const ScreenRef<UsualSelectViewController> screen(self());
  const std::string userId = usualSelectStoredUserId();
  // Success and failure callbacks share this handler. An error, a bad status or a refused envelope
  // leaves arrAllCommon_ untouched and still ends in showGroupsOrEmpty, so the user sees the empty
  // view and not a bare table.
  const auto done = [screen](const WebService::Operation& operation) {
    screen.update([&](UsualSelectViewController& shown) {
      shown.stopLoading();
      if (operation && operation->statusCode() == 200) {
        const Value envelope = Utility::parseHttpResponse(operation->responseString());
        const Value apps = envelope["data"].value("apps", Value());
        // HTTP 200 alone is not enough: the envelope has to report success and code as one, and
        // apps has to be an array, since the sections are indexed by position.
        if (isOne(envelope["success"]) && isOne(envelope["code"]) && apps.is_array()) {
          shown.arrAllCommon_ = apps;
          shown.tblAllCommon_->reloadData();
        }
      }
      shown.showGroupsOrEmpty();
    });
  };
  WebService::request_server(
      Bmr_Host() + "/api/bmr/get-all-often-used", Value{{"bmr_user_id", userId}}, "text",
      [done](const WebService::Operation& operation, const Data&) { done(operation); },
      [done](const WebService::Operation& operation, const NSError&) { done(operation); });
}

// Gives an empty array for a section out of range, a group that is no object or a modules field
// that is no array, so callers can loop or compare sizes without checks of their own. The result
// is a copy; a reference into it lasts only as long as the caller keeps that copy.
Value UsualSelectViewController::modulesOf(NSInteger section) const {
  if (section < 0 || static_cast<std::size_t>(section) >= arrAllCommon_.size()) return Value::array();
  const Value& group = arrAllCommon_[section];
  const Value modules = group.is_object() ? group.value("modules", Value()) : Value();
  return modules.is_array() ? modules : Value::array();
}

// Merges the working choice into arr_selected_ and sends the ids. Kept functions hold their old
// order and new ones follow in the order of the groups. With A, B selected before and C, B chosen
// now, A is removed, B stays and C is appended, giving B, C.
void UsualSelectViewController::saveAction() {
  Value chosen = Value::array();
  for (std::size_t section = 0; section < arrAllCommon_.size(); ++section) {
    if (!arrAllCommon_[section].is_object()) continue;
    for (const Value& module : modulesOf(static_cast<NSInteger>(section))) {
      // Only functions the server still offers can be chosen. A starred one that is in none of the
      // groups drops out of the list here.
      if (isExistObj(arr_selecting_, module)) chosen.push_back(module);
    }
  }
  // The loop runs over a copy because removeModule erases from arr_selected_ itself, which would
  // invalidate the iteration.
  const Value before = arr_selected_;
  for (const Value& module : before) {
    if (!isExistObj(chosen, module)) removeModule(arr_selected_, module);
  }
  for (const Value& module : chosen) {
    // A function offered under two apps is in chosen twice; this check lets it into the list once.
    if (!isExistObj(arr_selected_, module)) arr_selected_.push_back(module);
  }
  Value ids = Value::array();
  for (const Value& module : arr_selected_) {
    const std::string id = idOf(module);
    // An entry without an id cannot be named to the server, so it is left out of the request
    // instead of failing the whole save.
    if (id.empty()) continue;
    // The server takes numbers here; an id that is no number would be stored as 0.
    if (!Utility::isNumber(id) || id.find('\n') != std::string::npos || id.size() > 18) {
      showDialogTipError(kBadId);
      return;
    }
    // Eighteen digits always fit a signed 64-bit integer, whose largest value has nineteen, so the
    // length limit above keeps stoll from throwing out_of_range.
    ids.push_back(std::stoll(id));
  }
  requestSetMyOftenUsed(ids);
}

// Sends the merged ids. Success tells the workbench, updates the often-used screen and then goes
// back; any failure stops the indicator and shows kSaveFailed, with the choice still on screen for
// another try.
void UsualSelectViewController::requestSetMyOftenUsed(const Value& ids) {
  if (!startRequest()) return;
  const ScreenRef<UsualSelectViewController> screen(self());
  const std::string userId = usualSelectStoredUserId();
  // What a save hands on, fixed when it is sent: the user may have gone back by the answer.
  const std::weak_ptr<UsualViewController> usual = usualVC_;
  const Value saved = arr_selected_;
  WebService::request_server(
      Bmr_Host() + "/api/bmr/set-my-often-used", Value{{"bmr_user_id", userId}, {"modules", ids}}, "text",
      [screen, usual, saved](const WebService::Operation& operation, const Data&) {
        // A missing operation is read as empty text, so the log and the parser below have a string
        // to work on; the check further down then treats it as a failed save.
        const std::string text = operation ? operation->responseString() : "";
        ConsoleLog::write(text);
        screen.update([](UsualSelectViewController& shown) { shown.stopLoading(); });
        const Value envelope = Utility::parseHttpResponse(text);
        if (!operation || operation->statusCode() != 200 || !isOne(envelope["success"]) || !isOne(envelope["code"])) {
          screen.update([](UsualSelectViewController& shown) { shown.showDialogTipError(kSaveFailed); });
          return;
        }
        // Posted through the main queue, so that observers run on the main thread, where UI code
        // has to run.
        dispatch_async_main([] {
          NSNotificationCenter::defaultCenter().postNotificationName(MicroAppViewController::kOftenUsedChangedNotification);
        });
        // Done outside screen.update, on the captured pointer, so the often-used screen gets the
        // saved list without relying on this one. If that screen has gone too, the lock fails and
        // nothing is handed on.
        if (auto often = usual.lock()) often->saveCommonFunction(saved);
        screen.update([](UsualSelectViewController& shown) {
          if (auto navigation = shown.navigationController()) navigation->popViewControllerAnimated(true);
        });
      },
      [screen](const WebService::Operation&, const NSError&) {
        screen.update([](UsualSelectViewController& shown) {
          shown.stopLoading();
          shown.showDialogTipError(kSaveFailed);
        });
      });
}

NSInteger UsualSelectViewController::numberOfSectionsInTableView(UITableView&) {
  return static_cast<NSInteger>(arrAllCommon_.size());
}

NSInteger UsualSelectViewController::numberOfRowsInSection(UITableView&, NSInteger section) {
  return static_cast<NSInteger>(modulesOf(section).size());
}

// Draws one function, with its star taken from arr_selecting_. It therefore shows the unsaved
// choice, not the list last stored.
std::shared_ptr<UITableViewCell> UsualSelectViewController::cellForRowAtIndexPath(UITableView& tableView,
                                                                                 const NSIndexPath& indexPath) {
  auto cell = std::static_pointer_cast<EnterpriseAppCell>(
      tableView.dequeueReusableCellWithIdentifier(EnterpriseAppCell::kIdentifier, indexPath));
  const Value modules = modulesOf(indexPath.section());
  // modules is a local copy that outlives the reference taken into it below.
  if (static_cast<std::size_t>(indexPath.row()) < modules.size()) {
    const Value& module = modules[indexPath.row()];
    if (module.is_object()) {
      cell->setData(module);
      cell->imgStar()->setImage(UIImage::imageNamed(isExistObj(arr_selecting_, module) ? "like" : "unlike"));
    }
  }
  return cell;
}

// The same 51 points that EnterpriseAppCell::create gives its initial frame.
CGFloat UsualSelectViewController::heightForRowAtIndexPath(UITableView&, const NSIndexPath&) { return 51; }

// Has to match the height of 44 set in viewForHeaderInSection.
CGFloat UsualSelectViewController::heightForHeaderInSection(UITableView&, NSInteger) { return 44; }

std::shared_ptr<UIView> UsualSelectViewController::viewForHeaderInSection(UITableView&, NSInteger section) {
  const CGFloat W = UIScreen::mainScreen().bounds().size.width;
  auto header = UIView::create();
  header->setFrame({{0, 0}, {W, 44}});
  header->setBackgroundColor(UIColor_HexRGB::colorFromHexRGB("e3e3e3"));
  auto title = UILabel::create();
  title->setFrame({{15, 0}, {W - 15, 44}});
  title->setBackgroundColor(UIColor::clearColor());
  title->setTextColor(UIColor_HexRGB::colorFromHexRGB("666666"));
  title->setFont(UIFont::systemFontOfSize(15));
  const Value& group = arrAllCommon_[section];
  if (group.is_object()) title->setText(Utility::noneNullString(group.value("app_name", Value())));
  header->addSubview(title);
  return header;
}

// Toggles the function in arr_selecting_ alone; nothing is sent, and arr_selected_ keeps the old
// list until saveAction runs.
void UsualSelectViewController::didSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) {
  tableView.deselectRowAtIndexPath(indexPath, true);
  const Value modules = modulesOf(indexPath.section());
  if (static_cast<std::size_t>(indexPath.row()) >= modules.size()) return;
  const Value& module = modules[indexPath.row()];
  if (isExistObj(arr_selecting_, module)) {
    removeModule(arr_selecting_, module);
  } else {
    arr_selecting_.push_back(module);
  }
  // Reloading the row runs cellForRowAtIndexPath again, which is what redraws the star after the
  // toggle.
  tableView.reloadRowsAtIndexPaths({indexPath}, UITableViewRowAnimationNone);
}

// Builds the view for the case that no function is offered. It starts hidden, so it does not flash
// up while the request is running.
void UsualSelectViewController::initNullView() {
  const CGSize screen = UIScreen::mainScreen().bounds().size;
  const CGFloat W = screen.width;
  vNull_ = UIView::create();
  vNull_->setFrame({{0, 0}, screen});
  vNull_->setBackgroundColor(UIColor::clearColor());
  vNull_->setHidden(true);
  view()->addSubview(vNull_);
  auto picture = UIImageView::create();
  picture->setFrame({{0, 135}, {W, 118}});
  picture->setContentMode(UIViewContentModeCenter);
  picture->setImage(UIImage::imageNamed("light_app_null"));
  vNull_->addSubview(picture);
  // The picture ends at 135 + 118 = 253. This line takes 268 to 288 and the next one 288 to 308,
  // so the two texts follow each other without a gap.
  vNull_->addSubview(centred("当前没有授权可使用的功能", {{0, 135 + 118 + 15}, {W, 20}}));
  vNull_->addSubview(centred("请联系IT管理员", {{0, 135 + 118 + 35}, {W, 20}}));
}
