/*
 * Declares a table cell with a label and a check image, and the controller that fills two of them.
 * The opening screen sets the current value and the delegate, and the choice travels back through
 * that delegate, which is held weakly.
 */
#pragma once

#include <memory>
#include <string>

#include "app/core/VTViewController.h"
#include "platform/uikit/UITableViewCell.h"
#include "platform/uikit/UITableViewDataSource.h"
#include "platform/uikit/UITableViewDelegate.h"

class ModifySexDelegate;
class UIImageView;
class UILabel;
class UITableView;

// Other code fills the cell through its getters and cannot swap the subviews. Both pointers are
// null until initWithFrame has run, so cells should come from create and not from a bare
// constructor.
class ModifySexCell final : public UITableViewCell {
 public:
  static constexpr const char* kIdentifier = "sexcell";
  static std::shared_ptr<ModifySexCell> create(const std::string& reuseIdentifier = kIdentifier) {
    // The 320 by 44 frame is only a starting size; layoutSubviews places the content by the actual
    // bounds.
    return construct<ModifySexCell>(CGRectMake(0, 0, 320, 44), UITableViewCellStyleDefault, reuseIdentifier);
  }
  using UITableViewCell::UITableViewCell;

  const std::shared_ptr<UILabel>& lblSex() const { return lblSex_; }
  const std::shared_ptr<UIImageView>& imgvSex() const { return imgvSex_; }
  void layoutSubviews() override;

 protected:
  void initWithFrame(const CGRect& frame) override;

 private:
  std::shared_ptr<UILabel> lblSex_;
  std::shared_ptr<UIImageView> imgvSex_;
};

// The own sex's editor: "男" and "女", the current one checked; a tap leaves and hands the choice on,
// even when it is the current one. Main thread.
class ModifySexViewController final : public VTViewController,
                                      public UITableViewDataSource,
                                      public UITableViewDelegate {
 public:
  static constexpr const char* kStoryboard = "ModifySexViewController";
  static std::shared_ptr<ModifySexViewController> create() { return std::make_shared<ModifySexViewController>(); }
  static void registerStoryboard();
  ~ModifySexViewController() override;

  void viewDidLoad() override;

  // 0 male, 1 female; any other value checks no row.
  long sex() const { return sex_; }
  // Only stores the value. Once the table is on screen, the check mark moves only after a reload,
  // so set this before the screen is shown.
  void setSex(long sex) { sex_ = sex; }
  // The weak pointer avoids an ownership cycle with the opening screen; if that screen is gone, a
  // tap still leaves and reports to nobody.
  void setDelegate_sex(std::weak_ptr<ModifySexDelegate> delegate) { delegate_ = std::move(delegate); }
  const std::shared_ptr<UITableView>& tblSex() const { return tblSex_; }

  NSInteger numberOfRowsInSection(UITableView& tableView, NSInteger section) override;
  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  CGFloat heightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  CGFloat heightForHeaderInSection(UITableView& tableView, NSInteger section) override;
  std::shared_ptr<UIView> viewForHeaderInSection(UITableView& tableView, NSInteger section) override;
  void didSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

 private:
  // Starts at -1, which equals no row, so nothing is checked until a value is set.
  long sex_ = -1;
  std::weak_ptr<ModifySexDelegate> delegate_;
  std::shared_ptr<UITableView> tblSex_;
};
