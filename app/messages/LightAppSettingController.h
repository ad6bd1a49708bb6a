/*
 * Declares a table-backed settings screen and the cell that carries its switch. The controller
 * implements the cell's delegate interface, so a switch change can arrive there as
 * st_value_changed without the cell knowing the controller's type. The same object has the
 * interfaces to be the table's data source and delegate.
 */
#pragma once

#include <memory>
#include <string>

#include "app/core/VTViewController.h"
#include "platform/uikit/UITableViewCell.h"
#include "platform/uikit/UITableViewDataSource.h"
#include "platform/uikit/UITableViewDelegate.h"

class UILabel;
class UISwitch;
class UITableView;

// The sender is passed by reference, so an implementer need not test it for null and gains no
// ownership of the switch.
class LightAppSettingCellDelegate {
 public:
  virtual ~LightAppSettingCellDelegate() = default;
  virtual void st_value_changed(UISwitch& sender) = 0;
};

// The row with the "消息免打扰" switch.
class LightAppSettingCell final : public UITableViewCell {
 public:
  static constexpr const char* kIdentifier = "LightAppSettingCell";
  static std::shared_ptr<LightAppSettingCell> create(const std::string& reuseIdentifier = kIdentifier);
  using UITableViewCell::UITableViewCell;

  const std::shared_ptr<UILabel>& lblName() const { return lblName_; }
  const std::shared_ptr<UISwitch>& st() const { return st_; }
  // Held weakly, so the cell does not keep its receiver alive: lock it before each use and expect
  // null once the receiver is gone.
  std::weak_ptr<LightAppSettingCellDelegate> delegate_lightAppSettingCell;
  void st_click(UISwitch& sender);
  void layoutSubviews() override;

 protected:
  void initWithFrame(const CGRect& frame) override;

 private:
  // Both pointers start null. The accessors return references to these members, so copy the
  // pointer to keep a view longer than the cell.
  std::shared_ptr<UILabel> lblName_;
  std::shared_ptr<UISwitch> st_;
};

// One app's message settings: its logo and name and the quiet switch, read and written on the app
// server. A change makes the messages tab refresh its list.
class LightAppSettingController final : public VTViewController,
                                        public LightAppSettingCellDelegate,
                                        public UITableViewDataSource,
                                        public UITableViewDelegate {
 public:
  static constexpr const char* kStoryboard = "LightAppSettingController";
  static constexpr const char* kSwitchTitle = "消息免打扰";
  static constexpr const char* kFailedText = "设置失败";
  // Shared ownership is required here, since self() relies on shared_from_this, which throws
  // std::bad_weak_ptr for an object no shared_ptr owns.
  static std::shared_ptr<LightAppSettingController> create() { return std::make_shared<LightAppSettingController>(); }
  static void registerStoryboard();

  std::string app_name, tenant_id, app_code, app_logo_url;
  long avoid_disturbing = 0;

  void viewDidLoad() override;
  void requestGetAppConfig();
  void requestSetAppConfig(bool on);
  void refreshMsg();
  void st_value_changed(UISwitch& sender) override;
  const std::shared_ptr<UITableView>& tbl_set() const { return tbl_set_; }

  NSInteger numberOfRowsInSection(UITableView& tableView, NSInteger section) override;
  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& tableView,
                                                         const NSIndexPath& indexPath) override;
  CGFloat heightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  CGFloat heightForHeaderInSection(UITableView& tableView, NSInteger section) override;
  std::shared_ptr<UIView> viewForHeaderInSection(UITableView& tableView, NSInteger section) override;

 private:
  std::shared_ptr<LightAppSettingController> self() {
    // The cast is unchecked but exact, as the class is final. Not usable in the constructor, where
    // no owner exists yet.
    return std::static_pointer_cast<LightAppSettingController>(shared_from_this());
  }
  void reload();
  std::shared_ptr<UITableView> tbl_set_;
  bool changing_ = false;
};
