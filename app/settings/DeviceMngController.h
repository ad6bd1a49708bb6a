#pragma once

#include <memory>
#include <string>

#include "app/core/VTViewController.h"
#include "app/settings/ModifyDeviceDelegate.h"
#include "platform/foundation/ValueFwd.h"
#include "platform/uikit/UITableViewDataSource.h"
#include "platform/uikit/UITableViewDelegate.h"

class UITableView;

// The devices the account signs in on, as the server last listed them: delete one (signing in on
// it again needs verification) or rename it. The list changes locally only after the server's
// success and is not fetched again. Main thread.
class DeviceMngController final : public VTViewController,
                                  public UITableViewDataSource,
                                  public UITableViewDelegate,
                                  public ModifyDeviceDelegate {
 public:
  // The interface file whose initial screen is this list; the message stream opens it by name.
  static constexpr const char* kStoryboard = "DeviceMngController";
  static std::shared_ptr<DeviceMngController> create();
  DeviceMngController();
  ~DeviceMngController() override;

  void viewDidLoad() override;

  void requestGetDeviceList();
  void requestDelDevice(const Value& record, const NSIndexPath& indexPath);
  void requestModifyDevice(const std::string& name, const std::string& deviceId);
  void editTable();
  // Lays the header text into `view` when given; the header's height.
  CGFloat configHeaderView(const std::shared_ptr<UIView>& view);
  void modifyDeviceName(const std::string& name, const std::string& deviceId) override;

  NSInteger numberOfRowsInSection(UITableView& tableView, NSInteger section) override;
  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& tableView,
                                                         const NSIndexPath& indexPath) override;
  bool respondsToCommitEditingStyle() const override { return true; }
  void commitEditingStyle(UITableView& tableView, UITableViewCellEditingStyle style,
                          const NSIndexPath& indexPath) override;
  CGFloat heightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  CGFloat heightForHeaderInSection(UITableView& tableView, NSInteger section) override;
  std::shared_ptr<UIView> viewForHeaderInSection(UITableView& tableView, NSInteger section) override;
  void didSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

  // The device in hand is deleted only once the user confirms it.
  void alertViewClickedButtonAtIndex(UIAlertView& alertView, long buttonIndex) override;
  static constexpr long kDeleteThisDeviceAlertTag = 1201;
  static constexpr const char* kDeleteThisDeviceText = "删除本机后将退出登录，确定删除吗？";
  static constexpr const char* kDeleteThisDeviceButton = "删除";

  const Value& arrDevice() const;
  bool isEdit() const { return isEdit_; }
  const std::shared_ptr<UITableView>& tblDevice() const { return tblDevice_; }

 private:
  std::shared_ptr<DeviceMngController> self();
  void installEditItem();

  struct PendingDeletion;
  std::unique_ptr<Value> arrDevice_;
  // The device in hand, while the question about deleting it is up.
  std::unique_ptr<PendingDeletion> thisDeviceDeletion_;
  bool isEdit_ = false;
  std::shared_ptr<UITableView> tblDevice_;
};
