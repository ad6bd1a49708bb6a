#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/core/VTViewController.h"
#include "platform/uikit/UITableViewCell.h"
#include "platform/uikit/UITableViewDataSource.h"
#include "platform/uikit/UITableViewDelegate.h"

class NSNotification;
class UIImageView;
class UILabel;
class UITableView;

// A row of the account and security screen, one of three prototypes: "security0" (title, protection
// icon and text, red dot), "security1" (title and a value) and "security2" (title and a value, as the
// bound phone shows).
class SecurityCell final : public UITableViewCell {
 public:
  static std::shared_ptr<SecurityCell> create(const std::string& reuseIdentifier);
  using UITableViewCell::UITableViewCell;

  const std::shared_ptr<UILabel>& lblTitle() const { return lblTitle_; }
  const std::shared_ptr<UILabel>& lblStatus() const { return lblStatus_; }
  const std::shared_ptr<UIImageView>& imgvStatus() const { return imgvStatus_; }
  const std::shared_ptr<UILabel>& lblPhone() const { return lblPhone_; }
  const std::shared_ptr<UILabel>& lblTitle2() const { return lblTitle2_; }
  const std::shared_ptr<UILabel>& lblValue2() const { return lblValue2_; }
  const std::shared_ptr<UIImageView>& imgvDot() const { return imgvDot_; }

  void layoutSubviews() override;

 protected:
  void initWithFrame(const CGRect& frame) override;

 private:
  std::shared_ptr<UILabel> lblTitle_;
  std::shared_ptr<UILabel> lblStatus_;
  std::shared_ptr<UIImageView> imgvStatus_;
  std::shared_ptr<UILabel> lblPhone_;
  std::shared_ptr<UILabel> lblTitle2_;
  std::shared_ptr<UILabel> lblValue2_;
  std::shared_ptr<UIImageView> imgvDot_;
};

// Account and security: protection with its state, the login devices, the login account or phone,
// the login password (checked with the server before a new one is set) or, for an enterprise
// account, the bound phone, and the gesture lock. Main thread.
class SecurityViewController final : public VTViewController,
                                     public UITableViewDataSource,
                                     public UITableViewDelegate {
 public:
  static constexpr const char* kStoryboard = "SecurityViewController";
  static constexpr const char* kTitle = "帐号与安全";
  static constexpr const char* kVerifyTitle = "验证原密码";
  static constexpr const char* kVerifyMessage = "如果忘记原密码，请使用验证码重新登录后设置新密码";
  static constexpr const char* kWrongPassword = "密码错误，请再次输入";
  static constexpr const char* kPasswordLost = "如果登录密码丢失，请退出后用短信验证码登录，重置登录密码";
  static constexpr const char* kUnbound = "未绑定";
  static constexpr long kVerifyAlertTag = 100;
  static constexpr long kWrongAlertTag = 200;

  static std::shared_ptr<SecurityViewController> create() { return std::make_shared<SecurityViewController>(); }
  static void registerStoryboard();
  ~SecurityViewController() override;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  void updateDotStatusSecurity();
  void unbind_phone_success();
  void bind_phone_success();
  void showVarifyPwdAlert();
  void requestVerifyPassword();
  void verifyPasswordFinish(const NSNotification& notification);
  void alertViewClickedButtonAtIndex(UIAlertView& alertView, long buttonIndex) override;

  NSInteger numberOfSectionsInTableView(UITableView& tableView) override;
  NSInteger numberOfRowsInSection(UITableView& tableView, NSInteger section) override;
  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& tableView,
                                                         const NSIndexPath& indexPath) override;
  CGFloat heightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  CGFloat heightForHeaderInSection(UITableView& tableView, NSInteger section) override;
  CGFloat heightForFooterInSection(UITableView& tableView, NSInteger section) override;
  std::shared_ptr<UIView> viewForHeaderInSection(UITableView& tableView, NSInteger section) override;
  std::shared_ptr<UIView> viewForFooterInSection(UITableView& tableView, NSInteger section) override;
  void didSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

  const std::shared_ptr<UITableView>& tblaq() const { return tblaq_; }
  int pwd_error_times() const { return pwd_error_times_; }

 private:
  void push(const std::shared_ptr<UIViewController>& screen, bool hideBottomBar);

  std::shared_ptr<UITableView> tblaq_;
  std::string pwd_;
  int pwd_error_times_ = 0;
  // The password check this screen waits for; 0 when none.
  std::uint64_t awaitedCheck_ = 0;
};
