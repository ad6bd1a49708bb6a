/*
 * Lets the user tick group members and removes them through DiscussionGroups::removeMember on a
 * background queue. A tap adds a record to arr_selected_ or takes it out; del_click copies out the
 * ids, sets removing_ and starts the work, and removalDone clears the flag back on the main
 * thread. While removing_ is set, ticks and further presses are ignored, so the selection still
 * matches the request when the result comes in. The screen closes after full success and otherwise
 * stays with what is left.
 */
#include "app/im/groups/DelMemberController.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "app/core/Utility.h"
#include "app/core/UtilityKeys.h"
#include "app/im/groups/DiscussionCells.h"
#include "app/im/groups/DiscussionGroups.h"
#include "app/im/groups/MemDetailController.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UITableView.h"

namespace {
constexpr const char* kDelMemberCell = "DelMemberCell";

// A record that is not an object is treated as one without an id, since value() would throw on it.
std::string delMemberIdOf(const Value& record) {
  return Utility::noneNullString(record.is_object() ? record.value("imUserId", Value()) : Value());
}
}  // namespace

DelMemberController::~DelMemberController() { NSNotificationCenter::defaultCenter().removeObserver(this); }

std::shared_ptr<DelMemberController> DelMemberController::self() {
  return std::static_pointer_cast<DelMemberController>(sharedController());
}

void DelMemberController::viewDidLoad() {
  VTViewController::viewDidLoad();
  navigationItem().setTitle("删除人员");
  arr_selected_ = Value::array();
  auto me = self();
  btn_del_ = makeActionButton("删除");
  btn_del_->addTarget(me, &DelMemberController::del_click, UIControlEventTouchUpInside);
  navigationItem().setRightBarButtonItem(UIBarButtonItem::createWithCustomView(btn_del_));
  tbl_del_ = UITableView::create(view()->bounds());
  tbl_del_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
  tbl_del_->setTableFooterView(UIView::create());
  tbl_del_->registerCell(kDelMemberCell, [](const std::string&) { return DiscussionPersonCell::create(kDelMemberCell, 60); });
  tbl_del_->setDataSource(std::weak_ptr<UITableViewDataSource>(me));
  // Weak, because the controller already owns the table and a strong reference back would keep
  // both alive.
  tbl_del_->setDelegate(std::weak_ptr<UITableViewDelegate>(me));
  view()->addSubview(tbl_del_);
  NSNotificationCenter::defaultCenter().addObserver(me, &DelMemberController::refreshDelMemberTbl,
                                                    kNotifyImUserInfoChanged);
}

// Redraws the rows with the names and avatars now on record; arr_selected_ is untouched, so the
// ticks stay.
void DelMemberController::refreshDelMemberTbl(const NSNotification&) { tbl_del_->reloadData(); }

NSInteger DelMemberController::numberOfRowsInSection(UITableView&, NSInteger) {
  return static_cast<NSInteger>(arrData_.size());
}

// The same 60 is passed to DiscussionPersonCell::create in viewDidLoad; keep the two equal.
CGFloat DelMemberController::heightForRowAtIndexPath(UITableView&, const NSIndexPath&) { return 60; }

std::shared_ptr<UITableViewCell> DelMemberController::cellForRowAtIndexPath(UITableView& tableView,
                                                                          const NSIndexPath& indexPath) {
  auto cell = std::static_pointer_cast<DiscussionPersonCell>(tableView.dequeueReusableCellWithIdentifier(kDelMemberCell, indexPath));
  const Value& record = arrData_[static_cast<std::size_t>(indexPath.row())];
  // Ticks are whole records compared by value, not row numbers, so they stay right when
  // removalDone takes rows out and the rest move up.
  const bool ticked = std::find(arr_selected_.begin(), arr_selected_.end(), record) != arr_selected_.end();
  // The first argument is false because every row here is a present member and may be ticked.
  cell->setTick(false, ticked);
  showImUser(cell->img_avatar(), *cell->lbl_name(), delMemberIdOf(record), "im_user_default_58");
  return cell;
}

void DelMemberController::didSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) {
  tableView.deselectRowAtIndexPath(indexPath, true);
  // The row's highlight is cleared first, so a tap during a removal leaves no mark and changes no
  // tick.
  if (removing_) return;
  const Value& record = arrData_[static_cast<std::size_t>(indexPath.row())];
  const auto it = std::find(arr_selected_.begin(), arr_selected_.end(), record);
  if (it != arr_selected_.end()) {
    arr_selected_.erase(it);
  } else {
    arr_selected_.push_back(record);
  }
  setActionButtonEnabled(*btn_del_, !arr_selected_.empty());
  tableView.reloadData();
}

void DelMemberController::del_click() {
  // Guards against a second removal starting while one is running, and against a request with no
  // ids.
  if (removing_ || arr_selected_.empty()) return;
  // The ids are copied into plain strings so that the background work does not touch arr_selected_
  // or arrData_, which belong to the main thread.
  std::vector<std::string> ids;
  for (const Value& record : arr_selected_) ids.push_back(delMemberIdOf(record));
  // The IM server may take a while: the screen waits behind the indicator, never the main thread.
  removing_ = true;
  setActionButtonEnabled(*btn_del_, false);
  startLoading();
  auto me = self();
  const std::string group = discussionId_;
  // Capturing me keeps the screen alive until the result is delivered, even if the user has left
  // it by then.
  dispatch_async_global([me, ids, group] {
    std::vector<std::string> removed;
    const bool removedAll = DiscussionGroups::removeMember(ids, group, &removed);
    // The result returns to the main thread because removalDone changes views and the lists the
    // table reads.
    dispatch_async_main([me, removedAll, removed] { me->removalDone(removedAll, removed); });
  });
}

// removedAll decides whether the screen closes; removed tells which rows go if it stays. With A, B
// and C listed, A and C ticked and only A removed, the list becomes B and C, and C keeps its tick.
void DelMemberController::removalDone(bool removedAll, const std::vector<std::string>& removed) {
  removing_ = false;
  stopLoading();
  // Those removed before a refusal are gone all the same: the chat information screen reloads the
  // group and gives the app server its new member list.
  if (!removed.empty() && memDetailVC_) memDetailVC_->groupMemberChanged();
  if (removedAll) {
    if (auto navigation = navigationController()) navigation->popViewControllerAnimated(false);
    return;
  }
  // The others stay ticked, without a message, so the user may try again.
  const auto gone = [&](const Value& record) {
    return std::find(removed.begin(), removed.end(), delMemberIdOf(record)) != removed.end();
  };
  // Both lists must lose the same people: a record left in arr_selected_ alone would have no row
  // to untick it, yet would be sent again.
  arrData_.erase(std::remove_if(arrData_.begin(), arrData_.end(), gone), arrData_.end());
  arr_selected_.erase(std::remove_if(arr_selected_.begin(), arr_selected_.end(), gone), arr_selected_.end());
  // The button was disabled for the removal and comes back if a tick is left.
  setActionButtonEnabled(*btn_del_, !arr_selected_.empty());
  tbl_del_->reloadData();
}
