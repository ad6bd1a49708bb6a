#pragma once

#include <memory>
#include <string>

#include "app/core/VTViewController.h"
#include "app/signin/CountryCodeView.h"
#include "platform/uikit/UITextField.h"

class UIImageView;
class UILabel;
class UISegmentedControl;

// Sign-in with a phone number and a password (login type 0): the initial screen of the storyboard
// "LoginByPhoneViewController", the root of the sign-in stack after a sign-in by phone. From here
// the user also switches to the enterprise account, starts an SMS sign-in, picks a country code or
// opens the help page. Main thread.
class LoginByPhoneViewController : public VTViewController,
                                   public UITextFieldDelegate,
                                   public CountryCodeViewDelegate {
 public:
  static constexpr const char* kStoryboard = "LoginByPhoneViewController";
  static constexpr const char* kLoginTitle = "登录";
  static constexpr const char* kAccountLoginTitle = "企业帐号登录";
  static constexpr const char* kSmsLoginTitle = "验证码登录";
  static constexpr const char* kLoginIssueTitle = "登录遇到问题？";
  static constexpr const char* kPhonePlaceholder = "请输入手机号";
  static constexpr const char* kPasswordPlaceholder = "请输入密码";
  static constexpr const char* kTipTitle = "温馨提醒";
  static constexpr const char* kTipMessage = "1.手机号为帐号登录时绑定的手机号\n2.首次请使用验证码登录，并设置密码";
  static constexpr const char* kTipButton = "我知道了";
  static constexpr std::size_t kFieldLimit = 20;
  static constexpr double kRowHeight = 51;

  static std::shared_ptr<LoginByPhoneViewController> create();

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidLayoutSubviews() override;
  UIStatusBarStyle preferredStatusBarStyle() const override { return UIStatusBarStyleLightContent; }

  // Storyboard actions.
  void btn_login_by_phone(UIButton& sender);
  void btn_login_issue(UIButton& sender);
  void btn_login_by_account(UIButton& sender);
  void btn_login_by_varifyCode(UIButton& sender);
  void textChanged(UITextField& field);
  void segcontrol_valuechanged(UISegmentedControl& control);
  void countryCodeClick() override;

  void setViewCountryCode(const std::string& code) override;
  void openInputPhoneView(bool isLoginAction);
  void requestLogin();
  void checkFieldText();
  void setCustomAvatar();
  // The country code the code view shows.
  const std::string& countryCode() const { return countryCode_; }

  bool shouldChangeCharactersInRange(UITextField& field, NSRange range, const std::string& replacement) override;
  // Return moves from the phone to the password and, there, signs in as the button does.
  bool textFieldShouldReturn(UITextField& field) override;
  // The form rises just enough for 登录 to stay above the keyboard (a 320 x 568 phone), and comes back.
  void keyboardWillShow(const NSNotification& notification) override;
  void keyboardWillHide(const NSNotification& notification) override;
  void alertViewClickedButtonAtIndex(UIAlertView& alert, long buttonIndex) override;
  void touchesBegan(const UITouchSet& touches, UIEvent* event) override;

  const std::shared_ptr<UIView>& viewPhone() const { return viewPhone_; }
  const std::shared_ptr<UIView>& viewPwd() const { return viewPwd_; }
  const std::shared_ptr<UIImageView>& imgLogo() const { return imgLogo_; }
  const std::shared_ptr<UITextField>& txtf_phone() const { return txtf_phone_; }
  const std::shared_ptr<UITextField>& txtf_pwd() const { return txtf_pwd_; }
  const std::shared_ptr<UIButton>& btn_login() const { return btn_login_; }
  const std::shared_ptr<UISegmentedControl>& seg_env() const { return seg_env_; }
  const std::shared_ptr<UILabel>& lblName() const { return lblName_; }
  const std::shared_ptr<CountryCodeView>& codeView() const { return codeView_; }

 private:
  void endEditing();
  void layoutRows();

  std::shared_ptr<UIView> header_;
  std::shared_ptr<UIView> viewPhone_;
  std::shared_ptr<UIView> viewPwd_;
  std::shared_ptr<UIImageView> imgLogo_;
  std::shared_ptr<UITextField> txtf_phone_;
  std::shared_ptr<UITextField> txtf_pwd_;
  // How far the form is raised above the keyboard.
  CGFloat keyboardLift_ = 0;
  std::shared_ptr<UIButton> btn_login_;
  std::shared_ptr<UISegmentedControl> seg_env_;
  std::shared_ptr<UILabel> lblName_;
  std::shared_ptr<UIButton> accountButton_;
  std::shared_ptr<UIButton> smsButton_;
  std::shared_ptr<UIButton> issueButton_;
  std::shared_ptr<UIView> phoneLine_;
  std::shared_ptr<UIView> pwdLine_;
  std::shared_ptr<CountryCodeView> codeView_;
  std::string countryCode_;
  double codeWidth_ = 0;
};
