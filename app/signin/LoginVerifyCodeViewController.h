#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/core/VTViewController.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/UITextField.h"

class NSTimer;
class UILabel;

// The four-digit SMS code: asked for on opening (ten accepted requests per device and local day),
// a 30-second countdown before a new one may be asked for, and submitted as soon as the fourth
// digit is typed. Type 1 signs in by phone and code, 2 binds the phone, 3 verifies a new device;
// any other type never submits. Main thread.
class LoginVerifyCodeViewController : public VTViewController, public UITextFieldDelegate {
 public:
  static constexpr int kCountdownSeconds = 30;
  static constexpr int kMaxCodesPerDay = 10;
  static constexpr int kCodeLength = 4;
  static constexpr const char* kDailyRecordKey = "varifycodetimes";
  static constexpr const char* kCodeOfflineToast = "获取验证码失败，请检查您的网络设置";
  static constexpr const char* kDailyLimitToast = "验证码获取次数超限，请明天再试";
  static constexpr const char* kCountdownFormat = "重新获取验证码(%d')";
  static constexpr const char* kResendTitle = "重新获取验证码";

  static std::shared_ptr<LoginVerifyCodeViewController> create() {
    return std::make_shared<LoginVerifyCodeViewController>();
  }
  ~LoginVerifyCodeViewController() override;

  int codeType() const { return codeType_; }
  void setCodeType(int type) { codeType_ = type; }
  const std::string& strPhoneNumber() const { return strPhoneNumber_; }
  void setStrPhoneNumber(const std::string& phone) { strPhoneNumber_ = phone; }
  const std::string& code() const { return code_; }
  void setCode(const std::string& code) { code_ = code; }
  bool is_login_operation() const { return isLoginOperation_; }
  void setIs_login_operation(bool login) { isLoginOperation_ = login; }
  int login_status() const { return loginStatus_; }
  void setLogin_status(int status) { loginStatus_ = status; }
  int login_type() const { return loginType_; }
  void setLogin_type(int type) { loginType_ = type; }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  // The country code followed by the typed number without spaces ("+86" and 11 digits).
  std::string phoneValue() const;

  // Actions.
  void btn_getVarifyCode_action();
  void btn_Login_action();
  void popViewController();
  // Leaving the new-device verification ends the sign-in it holds back, on the server too; so does
  // the swipe, and any other road out of the stack. Entries wait for it and for a binding that
  // finishes a sign-in.
  void backVC() override;
  BackSwipe backSwipe() const override { return codeType_ == 3 ? BackSwipe::Back : BackSwipe::Pop; }
  bool isForcedStep() const override;
  void didMoveToParentViewController(UIViewController* parent) override;
  void textFieldDidChange();
  bool shouldChangeCharactersInRange(UITextField& textField, NSRange range, const std::string& replacement) override;
  void alertViewClickedButtonAtIndex(UIAlertView& alertView, long buttonIndex) override;
  void timerFireMethod(NSTimer& timer);

  int seconds() const { return seconds_; }
  bool isCountingDown() const { return timer_.lock() != nullptr; }

  const std::shared_ptr<UILabel>& lblPhone() const { return lblPhone_; }
  const std::shared_ptr<UIView>& view_border() const { return view_border_; }
  const std::shared_ptr<UITextField>& txtf_code() const { return txtf_code_; }
  const std::shared_ptr<UILabel>& lbl_code(int box) const { return lbl_code_[static_cast<std::size_t>(box - 1)]; }
  const std::shared_ptr<UIView>& sepLine(int line) const { return sepLine_[static_cast<std::size_t>(line - 1)]; }
  const std::shared_ptr<UIButton>& btn_next() const { return btn_next_; }
  const std::shared_ptr<UILabel>& lbl_countdown_tip() const { return lbl_countdown_tip_; }
  const std::shared_ptr<UIView>& view_codeError() const { return view_codeError_; }

 private:
  // Type 1: the login request of the base screen's sign-in category.
  void requestLoginByVarifyCode();
  void buildViews();
  void layoutBoxes();
  void showBoxes(const std::string& text);
  void configNextButtonStatus(bool enabled);
  void requestGetVarifyCode();
  void actionGetVarifyCaptcha();
  void requestBindPhone();
  void requestVarifyCaptcha();
  void releaseTimer();
  void showResendArea(bool shown);
  void clearCode();
  void alertWithMessage(const std::string& message);
  static std::optional<Value> verifiedUserId();
  // Last in the code request's body: a device without a key leaves it out.
  static std::optional<Value> storedDeviceKey();
  std::shared_ptr<LoginVerifyCodeViewController> self();

  int codeType_ = 0;
  std::string strPhoneNumber_;
  std::string code_;
  bool isLoginOperation_ = false;
  int loginStatus_ = 0;
  int loginType_ = 0;
  int seconds_ = kCountdownSeconds;
  std::weak_ptr<NSTimer> timer_;

  std::shared_ptr<UILabel> lblPhone_;
  std::shared_ptr<UIView> view_border_;
  std::shared_ptr<UITextField> txtf_code_;
  std::shared_ptr<UILabel> lbl_code_[4];
  std::shared_ptr<UIView> sepLine_[3];
  std::shared_ptr<UIButton> btn_next_;
  std::shared_ptr<UILabel> lbl_countdown_tip_;
  std::shared_ptr<UIView> view_codeError_;
};
