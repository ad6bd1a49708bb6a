/*
 * Puts an editable launcher grid into a table row and connects it to the screen that owns the
 * list. A grid event reaches the cell through NAMenuViewControllerDelegate, and the cell has its
 * own delegate interface, which the screen implements, for passing it on. Both hops identify an
 * app by its id string, so records and tiles are matched by id and not by position. The screen
 * holds two lists, the one on display and the one last saved, plus the flag for edit mode.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/core/VTViewController.h"
#include "app/workbench/NAMenuView.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/UITableViewCell.h"
#include "platform/uikit/UITableViewDataSource.h"
#include "platform/uikit/UITableViewDelegate.h"

class UITableView;

// Despite their names, both ...Index methods receive an app id and not a position, so an
// implementer has to look the record up by id. sortAppByAppids receives a list of ids and no
// records.
class VTAppCenterCellDelegate {
 public:
  virtual ~VTAppCenterCellDelegate() = default;
  virtual void touchMenuItemIndex(const std::string& appid) = 0;
  virtual void deleteItemByIndex(const std::string& appid) = 0;
  virtual void sortAppByAppids(const std::vector<std::string>& appids) = 0;
  virtual void beginEdit() = 0;
};

// The row that holds the launcher grid of the often-used apps.
class VTAppCenterTableViewCell final : public UITableViewCell, public NAMenuViewControllerDelegate {
 public:
  static constexpr const char* kIdentifier = "actionCell";
  static std::shared_ptr<VTAppCenterTableViewCell> create() {
    return construct<VTAppCenterTableViewCell>(CGRectMake(0, 0, 320, 104), UITableViewCellStyleDefault, kIdentifier);
  }
  using UITableViewCell::UITableViewCell;

  void setDelegate(std::weak_ptr<VTAppCenterCellDelegate> delegate) { delegate_ = std::move(delegate); }
  // Returns a reference to the cell's own pointer; copy it to keep the controller beyond the
  // cell's life.
  const std::shared_ptr<NAMenuViewController>& naMenuController() const { return naMenuController_; }
  // The module records as tiles, then the add tile and fillers to a multiple of four.
  void createMenuItems(const Value& modules);
  void endEdit();
  // The app ids in the grid's current order.
  std::vector<std::string> currentOrder();

  void respondsToTapOnNAMenuViewController(const std::string& appid) override;
  void btnDeleteClick(const std::string& appid) override;
  void sortAppByAppids(const std::vector<std::string>& appids) override;
  void beginEdit() override;

 protected:
  void initWithFrame(const CGRect& frame) override;

 private:
  // Weak because the screen owns the table and a table keeps its cells: a strong pointer back
  // would close a cycle and none of them would be freed. It has to be locked, and the result
  // tested, at each use.
  std::weak_ptr<VTAppCenterCellDelegate> delegate_;
  std::shared_ptr<NAMenuViewController> naMenuController_;
};

// The often-used apps screen: the user's functions in the editable grid, saved with "保存".
class UsualViewController final : public VTViewController,
                                  public UITableViewDataSource,
                                  public UITableViewDelegate,
                                  public VTAppCenterCellDelegate {
 public:
  static constexpr const char* kTitle = "常用功能管理";
  static constexpr const char* kSaveFailed = "保存失败，已恢复上次保存的顺序";

  static std::shared_ptr<UsualViewController> create() { return std::make_shared<UsualViewController>(); }
  ~UsualViewController() override;

  void viewDidLoad() override;
  // WorkbenchHelper posts its often-used notification with a modules array on success and with no
  // object after a transport failure, so an empty notification does not mean an empty list.
  void getMyOftenReponse(const NSNotification& notification);
  void saveCommonFunction(const Value& modules);
  void requestSetMyOftenUsed(const std::vector<std::string>& ids);
  void endEdit();
  void addAction();

  void touchMenuItemIndex(const std::string& appid) override;
  void deleteItemByIndex(const std::string& appid) override;
  void sortAppByAppids(const std::vector<std::string>& appids) override;
  void beginEdit() override;

  NSInteger numberOfRowsInSection(UITableView& tableView, NSInteger section) override;
  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  CGFloat heightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  CGFloat heightForHeaderInSection(UITableView& tableView, NSInteger section) override;
  std::shared_ptr<UIView> viewForHeaderInSection(UITableView& tableView, NSInteger section) override;
  CGFloat heightForFooterInSection(UITableView& tableView, NSInteger section) override;
  std::shared_ptr<UIView> viewForFooterInSection(UITableView& tableView, NSInteger section) override;

  const Value& arrData() const { return arrData_; }
  const std::shared_ptr<UIView>& viewNull() const { return viewNull_; }
  const std::shared_ptr<UITableView>& tblMyOften() const { return tblMyOften_; }
  bool isEdit() const { return isEdit_; }

  // Public because std::make_shared in create() cannot reach a private constructor.
  UsualViewController() = default;

 private:
  std::shared_ptr<UsualViewController> self();
  std::shared_ptr<VTAppCenterTableViewCell> gridCell();
  void showListOrEmpty();
  void initNullView();
  void reorderTo(const std::vector<std::string>& ids);

  // The list on display, an empty array from the start and not null, so it can be counted before
  // an answer arrives. It is separate from saved_ because kSaveFailed tells the user that the last
  // saved order is back, which needs a copy that edits leave alone.
  Value arrData_ = Value::array();
  Value saved_ = Value::array();  // the list as the server last held it
  std::shared_ptr<UIView> viewNull_;
  std::shared_ptr<UITableView> tblMyOften_;
  bool isEdit_ = false;
};
