#pragma once

#include <memory>
#include <string>

#include "app/core/VTViewController.h"
#include "platform/foundation/ValueFwd.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UITableViewDataSource.h"
#include "platform/uikit/UITableViewDelegate.h"

class NSNotification;
class UITableView;

// "首页设置": the page the application shows first, chosen among fixed tabs and the tenant's web
// light apps. The choice is kept under "page_code" once the server accepts it; a choice that a fresh
// app list no longer holds falls back to the messages tab. Main thread.
class MainSettingViewController final : public VTViewController,
                                        public UITableViewDataSource,
                                        public UITableViewDelegate {
 public:
  static constexpr const char* kPageCodeKey = "page_code";
  static constexpr const char* kAddressEnableKey = "ud_address_enable";
  static constexpr const char* kAppListFinishNotification = "NOTIFY_GET_TENANTS_V2_FINISH";
  static constexpr const char* kMessagesCode = "200100";

  static std::shared_ptr<MainSettingViewController> create() {
    return std::make_shared<MainSettingViewController>();
  }
  ~MainSettingViewController() override;

  const std::string& code_selected() const { return code_selected_; }
  void setCode_selected(const std::string& code) { code_selected_ = code; }
  const Value& arr_data() const;
  const std::shared_ptr<UITableView>& tblSetting() const { return tblSetting_; }

  void viewDidLoad() override;

  void data_processing(const Value& groups);
  bool isExist_selected_app() const;
  void requestAppList();
  void actionGetTenantFinish(const NSNotification& notification);
  void requestSetMainPage();
  CGFloat configHeader(const std::shared_ptr<UIView>& header) const;
  void alertViewClickedButtonAtIndex(UIAlertView& alertView, long buttonIndex) override;

  NSInteger numberOfRowsInSection(UITableView& tableView, NSInteger section) override;
  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& tableView,
                                                         const NSIndexPath& indexPath) override;
  CGFloat heightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  void didSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

 private:
  void reload();
  void showAlert(const std::string& message);

  std::string code_selected_;
  std::shared_ptr<Value> arr_data_;
  std::shared_ptr<UITableView> tblSetting_;
};
