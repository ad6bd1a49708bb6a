/*
 * Declares a sign-in form that is its own text field delegate, alert handler and notification
 * observer. Control enters through button actions, field callbacks and notifications; the login
 * itself starts in one place, requestLogin. The views are shared pointers filled by loadView, and
 * two remembered frames let the form move for the keyboard and come back. Create() must come
 * first, since it sets the default frame and registers the observers.
 */
#pragma once

#include <memory>
#include <string>

#include "app/core/VTViewController.h"
#include "platform/uikit/UITextField.h"

class NSNotification;
class UIImageView;
class UILabel;
class UISegmentedControl;

// Sign-in with an enterprise code, the account in that enterprise and a password (login type 2).
// The initial screen of the storyboard "VTPlatformLoginVC", the root of the sign-in stack when the
// last sign-in was by enterprise account or nobody signed in yet. Made with create(), which starts
// observing the login outcome and the keyboard. Main thread.
class VTPlatformLoginViewController : public VTViewController, public UITextFieldDelegate {
 public:
  // Serves as the key under which registerSignInStoryboards registers create(), so lookups have to
  // use the same text.
  static constexpr const char* kStoryboard = "VTPlatformLoginVC";
  static constexpr const char* kLoginTitle = "登录";
  static constexpr const char* kPhoneLoginTitle = "手机号登录";
  static constexpr const char* kLoginIssueTitle = "登录遇到问题？";
  static constexpr const char* kEntCodePlaceholder = "请输入企业代码";
  static constexpr const char* kUserCodePlaceholder = "请输入帐号";
  static constexpr const char* kPasswordPlaceholder = "请输入密码";
  // Counted in UTF-16 units, so a character outside the basic plane, such as most emoji, takes two
  // of the 20.
  static constexpr std::size_t kPasswordLimit = 20;

  static std::shared_ptr<VTPlatformLoginViewController> create();
  ~VTPlatformLoginViewController() override;

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidLayoutSubviews() override;
  UIStatusBarStyle preferredStatusBarStyle() const override { return UIStatusBarStyleLightContent; }

  // Storyboard actions.
  void loginButtonAction(UIButton& sender);
  void login_issue_click(UIButton& sender);
  void LoginByPhone_action(UIButton& sender);
  // Runs after an edit has been applied, whereas shouldChangeCharactersInRange is asked before it
  // and can refuse it.
  void textChanged(UITextField& field);
  void segcontrol_valuechanged(UISegmentedControl& control);

  void requestLogin();
  // Has to run after any change to one of the three texts, also one made in code, or the login
  // button no longer fits them.
  void checkFieldText();
  void setCustomAvatar();
  void loadDefaultValue();

  // Notifications.
  void keyboardChangeFrameNotification(const NSNotification& notification);
  void loginSucceeded(const NSNotification& notification);
  void loginFailed(const NSNotification& notification);
  // Masks the password field when the app is about to become inactive.
  void willResignActive(const NSNotification& notification);

  // Text fields.
  bool shouldChangeCharactersInRange(UITextField& field, NSRange range, const std::string& replacement) override;
  bool textFieldShouldReturn(UITextField& field) override;
  void textFieldDidBeginEditing(UITextField& field) override;

  void alertViewClickedButtonAtIndex(UIAlertView& alert, long buttonIndex) override;
  void touchesBegan(const UITouchSet& touches, UIEvent* event) override;

  // These accessors give null until loadView has run, because create() makes no views.
  const std::shared_ptr<UIImageView>& logoImageView() const { return logoImageView_; }
  const std::shared_ptr<UITextField>& txtf_entCode() const { return txtf_entCode_; }
  const std::shared_ptr<UITextField>& userCodeField() const { return userCodeField_; }
  const std::shared_ptr<UITextField>& passwordField() const { return passwordField_; }
  const std::shared_ptr<UIButton>& loginButton() const { return loginButton_; }
  const std::shared_ptr<UILabel>& lblWelcome() const { return lblWelcome_; }
  const std::shared_ptr<UISegmentedControl>& seg_env() const { return seg_env_; }
  const CGRect& viewDefaultFrame() const { return viewDefaultFrame_; }
  const CGRect& loginButtonDefaultFrame() const { return loginButtonDefaultFrame_; }

 private:
  // Called once, from create(); the destructor takes the registrations back.
  void observe();
  void endEditing();

  std::shared_ptr<UIImageView> logoImageView_;
  std::shared_ptr<UITextField> txtf_entCode_;
  std::shared_ptr<UITextField> userCodeField_;
  std::shared_ptr<UITextField> passwordField_;
  std::shared_ptr<UIButton> loginButton_;
  std::shared_ptr<UILabel> lblWelcome_;
  std::shared_ptr<UISegmentedControl> seg_env_;
  std::shared_ptr<UIButton> phoneLoginButton_;
  std::shared_ptr<UIButton> issueButton_;
  // The separators under the inputs, top to bottom, in the same order as the fields.
  std::vector<std::shared_ptr<UIView>> rowLines_;
  // The screen bounds at creation: the place the view returns to when the keyboard hides, and the
  // base for each shift.
  CGRect viewDefaultFrame_;
  // Set anew at each layout, in the coordinates of the view, so moving the view for the keyboard
  // doesn't alter it.
  CGRect loginButtonDefaultFrame_;
};
