/*
 * Declares a screen that is its own table's data source and delegate. The opener creates it, hands
 * over the candidates, the present members, the group id and the screen to notify, and then shows
 * it. Ticks are kept as row numbers into the candidate list, so that list must not change once the
 * user has begun ticking.
 */
#pragma once

#include <memory>
#include <string>

#include "app/core/VTViewController.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/UITableViewDataSource.h"
#include "platform/uikit/UITableViewDelegate.h"

class MemDetailController;
class UITableView;

// Adds people from a list the opener prepares: the group's members show greyed, the others are
// ticked and "添加" asks the app server to add them.
class AddMemberController final : public VTViewController, public UITableViewDataSource, public UITableViewDelegate {
 public:
  static constexpr const char* kStoryboard = "AddMemberVC";
  static std::shared_ptr<AddMemberController> create() { return std::make_shared<AddMemberController>(); }
  ~AddMemberController() override;

  // Anything but an array becomes an empty list, so the table shows no rows and the code can index
  // by row.
  void setArrAll(const Value& all) { arrAll_ = all.is_array() ? all : Value::array(); }
  void setArr_exist(const Value& existing) { arr_exist_ = existing.is_array() ? existing : Value::array(); }
  void setDiscussionId(const std::string& id) { discussionId_ = id; }
  // Held strongly: the chat information screen lives at least as long as this one. It may be null,
  // in which case nobody is told of the change.
  void setMemDetailVC(std::shared_ptr<MemDetailController> screen) { memDetailVC_ = std::move(screen); }
  // Indexes into the candidates, in ticking order.
  const std::vector<std::size_t>& arr_selected() const { return arr_selected_; }
  const std::shared_ptr<UIButton>& btn_add() const { return btn_add_; }
  const std::shared_ptr<UITableView>& tbl_add() const { return tbl_add_; }

  // True when a present member has the candidate's imUserId; such rows are greyed and ignore taps.
  bool existedInGroup(const Value& candidate) const;
  void add_click();
  void requestAddMembersToGroup();

  void viewDidLoad() override;
  NSInteger numberOfRowsInSection(UITableView& tableView, NSInteger section) override;
  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  CGFloat heightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  void didSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

 private:
  std::shared_ptr<AddMemberController> self();
  void refreshAddMemberTbl(const NSNotification&);

  Value arrAll_ = Value::array();
  Value arr_exist_ = Value::array();
  std::string discussionId_;
  std::shared_ptr<MemDetailController> memDetailVC_;
  // Holds each row at most once, because a tap on a ticked row removes it. viewDidLoad empties it.
  std::vector<std::size_t> arr_selected_;
  std::shared_ptr<UIButton> btn_add_;
  std::shared_ptr<UITableView> tbl_add_;
};
