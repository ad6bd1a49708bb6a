/*
 * Declares the screen for choosing often-used functions and the table cell that shows one of them.
 * Whoever opens the screen sets both lists and the receiving screen before pushing it; the
 * controller then loads the offered groups, serves them to its own table as data source and
 * delegate, and saves. The cell holds only views, while the choice itself lives in the
 * controller's lists.
 */
#pragma once

#include <memory>
#include <string>

#include "app/core/VTViewController.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/UITableViewCell.h"
#include "platform/uikit/UITableViewDataSource.h"
#include "platform/uikit/UITableViewDelegate.h"

// Only smart pointers and references to these types appear here, so forward declarations are
// enough and the full headers stay in the source file.
class UIImageView;
class UILabel;
class UITableView;
class UsualViewController;

// A function offered for the often-used list: icon, name and the star of the choice.
class EnterpriseAppCell final : public UITableViewCell {
 public:
  static constexpr const char* kIdentifier = "EnterpriseAppCell";
  static std::shared_ptr<EnterpriseAppCell> create() {
    // The height of 51 equals the row height the controller reports; layoutSubviews places the
    // parts again from the real bounds.
    return construct<EnterpriseAppCell>(CGRectMake(0, 0, 320, 51), UITableViewCellStyleDefault, kIdentifier);
  }
  using UITableViewCell::UITableViewCell;
  const std::shared_ptr<UIImageView>& imgIcon() const { return imgIcon_; }
  const std::shared_ptr<UILabel>& lblName() const { return lblName_; }
  const std::shared_ptr<UIImageView>& imgStar() const { return imgStar_; }
  void setData(const Value& module);
  void layoutSubviews() override;

 protected:
  void initWithFrame(const CGRect& frame) override;

 private:
  std::shared_ptr<UIImageView> imgIcon_;
  std::shared_ptr<UILabel> lblName_;
  std::shared_ptr<UIImageView> imgStar_;
};

// Every function the server offers, grouped by app, with a star for the chosen ones; "保存"
// stores the choice and hands it to the often-used apps screen.
class UsualSelectViewController final : public VTViewController,
                                        public UITableViewDataSource,
                                        public UITableViewDelegate {
 public:
  static constexpr const char* kTitle = "选择常用功能";
  // Shown when the request fails or its answer does not confirm the save.
  static constexpr const char* kSaveFailed = "保存失败";
  // Shown before any request goes out, when a chosen id is not a number the server could take.
  static constexpr const char* kBadId = "保存失败：功能编号无效";

  static std::shared_ptr<UsualSelectViewController> create() { return std::make_shared<UsualSelectViewController>(); }
  ~UsualSelectViewController() override;

  // The starting choice, changed by taps. It is normally the same list as the one for
  // setArr_selected; stars follow this one.
  void setArr_selecting(const Value& list) { arr_selecting_ = list; }
  // The list as it stands before the choice. A save takes the order of the kept functions from it.
  void setArr_selected(const Value& list) { arr_selected_ = list; }
  // Held weakly: the often-used screen opens this one and may be gone by the time a save is
  // answered.
  void setUsualVC(std::weak_ptr<UsualViewController> screen) { usualVC_ = std::move(screen); }
  const Value& arr_selecting() const { return arr_selecting_; }
  const Value& arr_selected() const { return arr_selected_; }
  const Value& arrAllCommon() const { return arrAllCommon_; }
  const std::shared_ptr<UITableView>& tblAllCommon() const { return tblAllCommon_; }
  const std::shared_ptr<UIView>& vNull() const { return vNull_; }

  // Compares by id only; false when list is no array.
  static bool isExistObj(const Value& list, const Value& module);
  // Changes the caller's list in place and takes out at most one entry.
  static void removeModule(Value& list, const Value& module);

  void viewDidLoad() override;
  void requestGetAllOftenUsed();
  void saveAction();
  void requestSetMyOftenUsed(const Value& ids);

  NSInteger numberOfSectionsInTableView(UITableView& tableView) override;
  NSInteger numberOfRowsInSection(UITableView& tableView, NSInteger section) override;
  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  CGFloat heightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  CGFloat heightForHeaderInSection(UITableView& tableView, NSInteger section) override;
  std::shared_ptr<UIView> viewForHeaderInSection(UITableView& tableView, NSInteger section) override;
  void didSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

  // Public because make_shared in create() has to reach it.
  UsualSelectViewController() = default;

 private:
  std::shared_ptr<UsualSelectViewController> self();
  // Returns a copy, empty for a section or group that cannot be read.
  Value modulesOf(NSInteger section) const;
  // Offline: the toast and false; otherwise the indicator shows.
  bool startRequest();
  void showGroupsOrEmpty();
  void initNullView();

  // Groups as the server sent them, one table section each, with app_name as the title and modules
  // as the rows. It stays an array, so size and index work before the first answer.
  Value arrAllCommon_ = Value::array();
  // The often-used list in its own order; saveAction rewrites it before the request is sent.
  Value arr_selected_ = Value::array();
  // The functions starred at the moment, in the order of tapping; that order is not used for
  // saving.
  Value arr_selecting_ = Value::array();
  std::weak_ptr<UsualViewController> usualVC_;
  std::shared_ptr<UITableView> tblAllCommon_;
  // Stands in for the table when there are no groups; built by initNullView, so it is null until
  // the view has loaded.
  std::shared_ptr<UIView> vNull_;
};
