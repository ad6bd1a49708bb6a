/*
 * Declares the list of chosen people, its row and the delegate through which a row reports a tap
 * on delete. The controller is the table's data source and delegate as well as each row's
 * delegate, so filling, sizing and deleting all meet in one object. References from a row to the
 * controller are weak, while the controller owns its table and empty view.
 */
#pragma once

#include <memory>
#include <string>

#include "app/core/VTViewController.h"
#include "platform/uikit/UITableViewCell.h"
#include "platform/uikit/UITableViewDataSource.h"
#include "platform/uikit/UITableViewDelegate.h"

class EmptyDataView;
class UIButton;
class UIImageView;
class UILabel;
class UITableView;

class ChooesedContactCellDelegate {
 public:
  virtual ~ChooesedContactCellDelegate() = default;
  // The button's tag is the row's index when the cell was filled, so an implementation must check
  // it against the list as it stands now.
  virtual void btnDelClick(UIButton& button) = 0;
};

// A row of the chosen list: avatar, name and a delete button tagged with the row.
class ChooesedContactCell final : public UITableViewCell {
 public:
  static constexpr const char* kReuseIdentifier = "ChooesedContactCell";
  static std::shared_ptr<ChooesedContactCell> create() {
    // The 320 by 50 frame is only a starting size; layoutSubviews places the name and the button
    // again from the real width.
    return construct<ChooesedContactCell>(CGRectMake(0, 0, 320, 50), UITableViewCellStyleDefault, kReuseIdentifier);
  }
  using UITableViewCell::UITableViewCell;

  // Fills only the avatar and the name. Whoever fills the row must also set the delegate and the
  // button's tag, or a tap on delete has no receiver or the wrong index.
  void setData(const Value& person);
  void btnDel_TouchUpInside();

  const std::shared_ptr<UIImageView>& imgViewAvatar() const { return imgViewAvatar_; }
  const std::shared_ptr<UILabel>& lblName() const { return lblName_; }
  const std::shared_ptr<UIButton>& btnDel() const { return btnDel_; }
  void setDelegate(std::weak_ptr<ChooesedContactCellDelegate> delegate) { delegate_ = std::move(delegate); }

  void layoutSubviews() override;

 protected:
  void initWithFrame(const CGRect& frame) override;

 private:
  // initWithFrame makes these three views, and setData and layoutSubviews use them without a null
  // check.
  std::shared_ptr<UIImageView> imgViewAvatar_;
  std::shared_ptr<UILabel> lblName_;
  std::shared_ptr<UIButton> btnDel_;
  std::weak_ptr<ChooesedContactCellDelegate> delegate_;
};

// The people chosen in the current pick, where they can be taken out again; presented over the
// current screen by a tap on the chosen bar.
class ChoosedContactController final : public VTViewController,
                                       public UITableViewDataSource,
                                       public UITableViewDelegate,
                                       public ChooesedContactCellDelegate {
 public:
  static constexpr const char* kStoryboard = "ChoosedContactVC";
  static std::shared_ptr<ChoosedContactController> create();
  ~ChoosedContactController() override;

  const std::shared_ptr<UITableView>& tblChoosed() const { return tblChoosed_; }
  const std::shared_ptr<EmptyDataView>& emptyView() const { return emptyView_; }

  void viewDidLoad() override;
  void viewWillLayoutSubviews() override;
  void backVC() override;
  void btnDelClick(UIButton& button) override;
  void reload();

  NSInteger numberOfRowsInSection(UITableView& tableView, NSInteger section) override;
  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  CGFloat heightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

 private:
  // Both are null until viewDidLoad has run, and reload returns early while the table is.
  std::shared_ptr<UITableView> tblChoosed_;
  std::shared_ptr<EmptyDataView> emptyView_;
};
