#pragma once

#include <memory>
#include <string>

#include "app/core/VTViewController.h"
#include "platform/uikit/UITextField.h"

class UILabel;
class UIScrollView;
class UISwitch;

// Setting (type 1, after a sign-in by SMS code; skipping is always possible) or changing (type 2,
// from the account security) the login password: two entries of 6 to 20 characters that must
// match, sent as "set-password". Main thread.
class SetPwdViewController final : public VTViewController, public UITextFieldDelegate {
 public:
  static constexpr std::size_t kMinLength = 6;
  static constexpr std::size_t kMaxLength = 20;
  static constexpr const char* kSetTitle = "设置登录密码";
  static constexpr const char* kChangeTitle = "修改登录密码";
  static constexpr const char* kSkip = "跳过";
  static constexpr const char* kDone = "完成";
  static constexpr const char* kTooLong = "密码长度不得超过20个字符";
  static constexpr const char* kMismatch = "两次输入密码不一致";
  static constexpr const char* kFailed = "设置密码失败";

  static std::shared_ptr<SetPwdViewController> create() { return std::make_shared<SetPwdViewController>(); }

  int type() const { return type_; }
  void setType(int type) { type_ = type; }
  bool isPwdSecure() const { return isPwdSecure_; }

  void viewDidLoad() override;
  void keyboardWillShow(const NSNotification& notification) override;
  void keyboardWillHide(const NSNotification& notification) override;

  void popViewController();
  // The first password is a step of a sign-in: the swipe does what back does, entries wait for it,
  // and any road out of the stack ends the sign-in.
  BackSwipe backSwipe() const override { return type_ == 1 ? BackSwipe::Back : BackSwipe::Pop; }
  void swipeBack() override { popViewController(); }
  bool isForcedStep() const override { return type_ == 1; }
  void didMoveToParentViewController(UIViewController* parent) override;
  void skipButtonAction();
  void modifyDone();
  void confirm_action();
  void watchPwd_action();
  void tapGr_scrView();
  void textFieldDidChange();
  bool shouldChangeCharactersInRange(UITextField& textField, NSRange range, const std::string& replacement) override;
  void requestSetPwd();

  const std::shared_ptr<UIScrollView>& scrContent() const { return scrContent_; }
  const std::shared_ptr<UILabel>& lblPhone() const { return lblPhone_; }
  const std::shared_ptr<UITextField>& txtf_pwd() const { return txtf_pwd_; }
  const std::shared_ptr<UITextField>& txtf_pwd_confirm() const { return txtf_pwd_confirm_; }
  const std::shared_ptr<UIView>& view_bg() const { return view_bg_; }
  const std::shared_ptr<UILabel>& lblpwd() const { return lblpwd_; }
  const std::shared_ptr<UIButton>& btnNextStep() const { return btnNextStep_; }
  const std::shared_ptr<UISwitch>& swh() const { return swh_; }
  const std::shared_ptr<UIButton>& rightButton() const { return rightButton_; }

 private:
  void buildViews();
  std::shared_ptr<UITextField> makeField(const std::string& placeholder, const CGRect& frame);

  int type_ = 1;
  bool isPwdSecure_ = true;
  std::shared_ptr<UIScrollView> scrContent_;
  std::shared_ptr<UILabel> lblPhone_;
  std::shared_ptr<UITextField> txtf_pwd_;
  std::shared_ptr<UITextField> txtf_pwd_confirm_;
  std::shared_ptr<UIView> view_bg_;
  std::shared_ptr<UILabel> lblpwd_;
  std::shared_ptr<UIButton> btnNextStep_;
  std::shared_ptr<UISwitch> swh_;
  std::shared_ptr<UIButton> rightButton_;
};
