#pragma once

#include <memory>

#include "app/core/VTViewController.h"
#include "app/settings/ProtectCellDelegate.h"
#include "platform/uikit/UITableViewDataSource.h"
#include "platform/uikit/UITableViewDelegate.h"

class UITableView;

// Account protection: one switch. Switching on needs a bound phone (else the phone binding opens),
// switching off asks first and may be forbidden by the enterprise. The switch never holds state of
// its own: every road that leaves the setting unchanged ends in a reload. Main thread.
class ProtectViewController final : public VTViewController,
                                    public UITableViewDataSource,
                                    public UITableViewDelegate,
                                    public ProtectCellDelegate {
 public:
  static constexpr long kForcedAlertTag = 99;

  static std::shared_ptr<ProtectViewController> create() { return std::make_shared<ProtectViewController>(); }
  ~ProtectViewController() override;

  // Protected only with the flag on and a bound phone; the settings rows and this switch follow it.
  static bool isAccountProtected();

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  void switch_valuechanged(UISwitch& sender) override;
  void alertViewClickedButtonAtIndex(UIAlertView& alertView, long buttonIndex) override;
  void requestProtectStatus(bool on);

  NSInteger numberOfRowsInSection(UITableView& tableView, NSInteger section) override;
  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& tableView,
                                                         const NSIndexPath& indexPath) override;
  CGFloat heightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  CGFloat heightForHeaderInSection(UITableView& tableView, NSInteger section) override;
  CGFloat heightForFooterInSection(UITableView& tableView, NSInteger section) override;
  std::shared_ptr<UIView> viewForHeaderInSection(UITableView& tableView, NSInteger section) override;
  std::shared_ptr<UIView> viewForFooterInSection(UITableView& tableView, NSInteger section) override;

  const std::shared_ptr<UITableView>& tblProtect() const { return tblProtect_; }

 private:
  void openBindPhone();

  std::shared_ptr<UITableView> tblProtect_;
};
