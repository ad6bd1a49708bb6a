#pragma once

#include <memory>

#include "app/core/VTViewController.h"
#include "app/settings/ShakeFeedbackCellDelegate.h"
#include "platform/uikit/UITableViewDataSource.h"
#include "platform/uikit/UITableViewDelegate.h"

class UITableView;

// Whether shaking the phone opens the feedback form: one switch over a device-wide flag that the
// shell reads on every shake (absent counts as on). No server. Main thread.
class ShakeFeedbackController final : public VTViewController,
                                      public UITableViewDataSource,
                                      public UITableViewDelegate,
                                      public ShakeFeedbackCellDelegate {
 public:
  static std::shared_ptr<ShakeFeedbackController> create() { return std::make_shared<ShakeFeedbackController>(); }
  ~ShakeFeedbackController() override;

  // The stored flag, on when never stored.
  static bool isShakeEnabled();

  void viewDidLoad() override;
  void switchButton_valuechanged(UISwitch& sender) override;

  NSInteger numberOfRowsInSection(UITableView& tableView, NSInteger section) override;
  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& tableView,
                                                         const NSIndexPath& indexPath) override;
  CGFloat heightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  CGFloat heightForHeaderInSection(UITableView& tableView, NSInteger section) override;
  CGFloat heightForFooterInSection(UITableView& tableView, NSInteger section) override;
  std::shared_ptr<UIView> viewForHeaderInSection(UITableView& tableView, NSInteger section) override;
  std::shared_ptr<UIView> viewForFooterInSection(UITableView& tableView, NSInteger section) override;

  const std::shared_ptr<UITableView>& tbl() const { return tbl_; }

 private:
  std::shared_ptr<UITableView> tbl_;
};
