#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/core/VTViewController.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/UITableViewDataSource.h"
#include "platform/uikit/UITableViewDelegate.h"

class MemDetailController;
class UITableView;

// The owner ticks members and removes them from the group on the IM server. The removal runs off
// the main thread behind the waiting indicator. A refusal shows no message and the ticks stay; those
// removed before it leave the list, and the chat information screen hears of them.
class DelMemberController final : public VTViewController, public UITableViewDataSource, public UITableViewDelegate {
 public:
  static constexpr const char* kStoryboard = "DelMemberVC";
  static std::shared_ptr<DelMemberController> create() { return std::make_shared<DelMemberController>(); }
  ~DelMemberController() override;

  void setArrData(const Value& members) { arrData_ = members.is_array() ? members : Value::array(); }
  void setDiscussionId(const std::string& id) { discussionId_ = id; }
  void setMemDetailVC(std::shared_ptr<MemDetailController> screen) { memDetailVC_ = std::move(screen); }
  const Value& arr_selected() const { return arr_selected_; }
  const std::shared_ptr<UIButton>& btn_del() const { return btn_del_; }
  const std::shared_ptr<UITableView>& tbl_del() const { return tbl_del_; }
  bool isRemoving() const { return removing_; }

  void del_click();

  void viewDidLoad() override;
  NSInteger numberOfRowsInSection(UITableView& tableView, NSInteger section) override;
  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  CGFloat heightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  void didSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

 private:
  std::shared_ptr<DelMemberController> self();
  void refreshDelMemberTbl(const NSNotification&);
  void removalDone(bool removedAll, const std::vector<std::string>& removed);

  Value arrData_ = Value::array();
  std::string discussionId_;
  std::shared_ptr<MemDetailController> memDetailVC_;
  Value arr_selected_ = Value::array();
  std::shared_ptr<UIButton> btn_del_;
  std::shared_ptr<UITableView> tbl_del_;
  bool removing_ = false;
};
