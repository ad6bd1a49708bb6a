/*
 * Turns taps on a candidate list into one request that adds the ticked people to a group.
 * viewDidLoad builds the button and the table; from then on a tap changes arr_selected_, and the
 * reload that follows redraws the ticks from it. The button hands the same selection to
 * requestAddMembersToGroup, whose accepted outcome tells memDetailVC_ and closes the screen. The
 * lists and the group id come from outside and are expected before the view loads, since setting
 * them reloads nothing.
 */
#include "app/im/groups/AddMemberController.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "app/core/Utility.h"
#include "app/core/UtilityKeys.h"
#include "app/im/groups/DiscussionCells.h"
#include "app/im/groups/DiscussionGroups.h"
#include "app/im/groups/MemDetailController.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UITableView.h"

namespace {
constexpr const char* kCell = "AddMemberCell";

// The is_object check comes first because value() throws on JSON that is not an object. A missing
// key gives null, which noneNullString turns into a string.
std::string idOf(const Value& record) {
  return Utility::noneNullString(record.is_object() ? record.value("imUserId", Value()) : Value());
}
}  // namespace

AddMemberController::~AddMemberController() { NSNotificationCenter::defaultCenter().removeObserver(this); }

// The shared pointer lets callbacks and weak references be made from this object. The cast is
// unchecked and holds because the object is itself an AddMemberController.
std::shared_ptr<AddMemberController> AddMemberController::self() {
  return std::static_pointer_cast<AddMemberController>(sharedController());
}

void AddMemberController::viewDidLoad() {
  VTViewController::viewDidLoad();
  navigationItem().setTitle("添加人员");
  auto me = self();
  btn_add_ = makeActionButton("添加");
  btn_add_->addTarget(me, &AddMemberController::add_click, UIControlEventTouchUpInside);
  navigationItem().setRightBarButtonItem(UIBarButtonItem::createWithCustomView(btn_add_));
  tbl_add_ = UITableView::create(view()->bounds());
  tbl_add_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
  // An empty footer stops the table drawing separators below the last row.
  tbl_add_->setTableFooterView(UIView::create());
  tbl_add_->registerCell(kCell, [](const std::string&) { return DiscussionPersonCell::create(kCell, 55); });
  // The controller owns the table, so the table gets weak references back; strong ones would form
  // a cycle.
  tbl_add_->setDataSource(std::weak_ptr<UITableViewDataSource>(me));
  tbl_add_->setDelegate(std::weak_ptr<UITableViewDelegate>(me));
  view()->addSubview(tbl_add_);
  arr_selected_.clear();
  NSNotificationCenter::defaultCenter().addObserver(me, &AddMemberController::refreshAddMemberTbl,
                                                    kNotifyImUserInfoChanged);
}

// Cells look the person up again when drawn, so a reload is enough to show changed names and
// avatars. The ticks survive because they live in arr_selected_, not in the cells.
void AddMemberController::refreshAddMemberTbl(const NSNotification&) { tbl_add_->reloadData(); }

// Compares ids alone, so records that differ in other fields still match. Each call scans
// arr_exist_ from the start, once per row drawn and once per tap.
bool AddMemberController::existedInGroup(const Value& candidate) const {
  const std::string id = idOf(candidate);
  return std::any_of(arr_exist_.begin(), arr_exist_.end(), [&](const Value& member) { return idOf(member) == id; });
}

NSInteger AddMemberController::numberOfRowsInSection(UITableView&, NSInteger) {
  return static_cast<NSInteger>(arrAll_.size());
}

// Matches the 55 given to DiscussionPersonCell::create in viewDidLoad; change both together.
CGFloat AddMemberController::heightForRowAtIndexPath(UITableView&, const NSIndexPath&) { return 55; }

std::shared_ptr<UITableViewCell> AddMemberController::cellForRowAtIndexPath(UITableView& tableView,
                                                                          const NSIndexPath& indexPath) {
  auto cell = std::static_pointer_cast<DiscussionPersonCell>(tableView.dequeueReusableCellWithIdentifier(kCell, indexPath));
  const std::size_t row = static_cast<std::size_t>(indexPath.row());
  const Value& candidate = arrAll_[row];
  cell->setTick(existedInGroup(candidate),
                std::find(arr_selected_.begin(), arr_selected_.end(), row) != arr_selected_.end());
  showImUser(cell->img_avatar(), *cell->lbl_name(), idOf(candidate), "im_user_default_58");
  return cell;
}

void AddMemberController::didSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) {
  tableView.deselectRowAtIndexPath(indexPath, true);
  const std::size_t row = static_cast<std::size_t>(indexPath.row());
  // People already in the group can't be ticked, which keeps them out of the request.
  if (existedInGroup(arrAll_[row])) return;
  const auto it = std::find(arr_selected_.begin(), arr_selected_.end(), row);
  // A second tap takes the tick off again: tapping rows 4, 1 and 4 leaves just row 1.
  if (it != arr_selected_.end()) {
    arr_selected_.erase(it);
  } else {
    arr_selected_.push_back(row);
  }
  setActionButtonEnabled(*btn_add_, !arr_selected_.empty());
  tableView.reloadData();
}

void AddMemberController::add_click() { requestAddMembersToGroup(); }

void AddMemberController::requestAddMembersToGroup() {
  if (arr_selected_.empty()) return;
  Value members = Value::array();
  // Ids go out in ticking order: with rows 4 and 1 ticked in that order, row 4's id comes first.
  for (std::size_t row : arr_selected_) members.push_back(idOf(arrAll_[row]));
  const Value body = {{"bmr_user_id", DiscussionGroups::storedUserId()},
                      {"group", {{"group_id", discussionId_}, {"members", members}}}};
  // The callback holds this shared pointer, so the screen still exists when the answer arrives.
  auto me = self();
  DiscussionGroups::sendScreenAction(me, "add-members-to-group", body, DiscussionGroups::kAddLabel,
                                     [me](const DiscussionGroups::Outcome& outcome) {
                                       // After a refusal the screen stays open with its ticks, so
                                       // the user can press the button again.
                                       if (!outcome.accepted) return;
                                       if (me->memDetailVC_) me->memDetailVC_->groupMemberChanged();
                                       if (auto navigation = me->navigationController())
                                         navigation->popViewControllerAnimated(false);
                                     });
}
