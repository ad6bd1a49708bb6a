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
  tbl_del_->setDelegate(std::weak_ptr<UITableViewDelegate>(me));
  view()->addSubview(tbl_del_);
  NSNotificationCenter::defaultCenter().addObserver(me, &DelMemberController::refreshDelMemberTbl,
                                                    kNotifyImUserInfoChanged);
}

void DelMemberController::refreshDelMemberTbl(const NSNotification&) { tbl_del_->reloadData(); }

NSInteger DelMemberController::numberOfRowsInSection(UITableView&, NSInteger) {
  return static_cast<NSInteger>(arrData_.size());
}

CGFloat DelMemberController::heightForRowAtIndexPath(UITableView&, const NSIndexPath&) { return 60; }

std::shared_ptr<UITableViewCell> DelMemberController::cellForRowAtIndexPath(UITableView& tableView,
                                                                          const NSIndexPath& indexPath) {
  auto cell = std::static_pointer_cast<DiscussionPersonCell>(tableView.dequeueReusableCellWithIdentifier(kDelMemberCell, indexPath));
  const Value& record = arrData_[static_cast<std::size_t>(indexPath.row())];
  const bool ticked = std::find(arr_selected_.begin(), arr_selected_.end(), record) != arr_selected_.end();
  cell->setTick(false, ticked);
  showImUser(cell->img_avatar(), *cell->lbl_name(), delMemberIdOf(record), "im_user_default_58");
  return cell;
}

void DelMemberController::didSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) {
  tableView.deselectRowAtIndexPath(indexPath, true);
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
  if (removing_ || arr_selected_.empty()) return;
  std::vector<std::string> ids;
  for (const Value& record : arr_selected_) ids.push_back(delMemberIdOf(record));
  // The IM server may take a while: the screen waits behind the indicator, never the main thread.
  removing_ = true;
  setActionButtonEnabled(*btn_del_, false);
  startLoading();
  auto me = self();
  const std::string group = discussionId_;
  dispatch_async_global([me, ids, group] {
    const bool removed = DiscussionGroups::removeMember(ids, group);
    dispatch_async_main([me, removed] { me->removalDone(removed); });
  });
}

void DelMemberController::removalDone(bool removed) {
  removing_ = false;
  stopLoading();
  if (!removed) {
    // The screen stays as it was, ticks included, so the user may try again.
    setActionButtonEnabled(*btn_del_, !arr_selected_.empty());
    return;
  }
  if (memDetailVC_) memDetailVC_->groupMemberChanged();
  if (auto navigation = navigationController()) navigation->popViewControllerAnimated(false);
}
