#pragma once

#include <memory>
#include <string>

#include "app/core/VTViewController.h"

class UITextField;

// The enterprise code a login answer asked for (code -5): the same login again with the typed
// code. The login processing answers on this screen; its new-device alert opens the SMS code
// screen and its password-reset offer the phone entry. The initial screen of the storyboard
// "EnterpriseCodeViewController". Main thread.
class EnterpriseCodeViewController final : public VTViewController {
 public:
  static constexpr const char* kStoryboard = "EnterpriseCodeViewController";
  static constexpr const char* kTitle = "输入企业代码";
  static constexpr const char* kPlaceholder = "请输入企业代码";
  static constexpr const char* kNextTitle = "下一步";
  static constexpr long kNewDeviceAlertTag = 999;
  static constexpr const char* kResetOfferTitle = "密码错误，是否重置密码？";

  static std::shared_ptr<EnterpriseCodeViewController> create() {
    return std::make_shared<EnterpriseCodeViewController>();
  }
  static void registerStoryboard();

  const std::string& userCode() const { return userCode_; }
  void setUserCode(const std::string& code) { userCode_ = code; }
  const std::string& password() const { return password_; }
  void setPassword(const std::string& password) { password_ = password; }
  int login_type() const { return loginType_; }
  void setLogin_type(int type) { loginType_ = type; }

  void viewDidLoad() override;
  void back_login();
  // Back goes to the first sign-in screen, and so does the swipe.
  BackSwipe backSwipe() const override { return BackSwipe::Back; }
  void swipeBack() override { back_login(); }
  void btn_next_touchUpInside();
  void requestLogin();
  void alertViewClickedButtonAtIndex(UIAlertView& alertView, long buttonIndex) override;

  const std::shared_ptr<UITextField>& txtf_code() const { return txtf_code_; }
  const std::shared_ptr<UIButton>& btn_next() const { return btn_next_; }

 private:
  void openVerifyCode();
  void openInputPhone();

  std::string userCode_;
  std::string password_;
  int loginType_ = 0;
  std::shared_ptr<UITextField> txtf_code_;
  std::shared_ptr<UIButton> btn_next_;
};
