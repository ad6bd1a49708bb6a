#pragma once

#include <memory>
#include <string>

#include "app/signin/PhoneEntryViewController.h"

// The phone number, with its country code, before a sign-in by SMS code: "check-phone" (type "0")
// asks whether the number can sign in this way, and the SMS code screen follows. Main thread.
class InputPhoneViewController final : public PhoneEntryViewController {
 public:
  static constexpr const char* kTitle = "短信验证码登录";

  static std::shared_ptr<InputPhoneViewController> create() { return std::make_shared<InputPhoneViewController>(); }

  const std::string& phone() const { return phone_; }
  void setPhone(const std::string& phone) { phone_ = phone; }
  const std::string& code() const { return code_; }
  void setCode(const std::string& code) { code_ = code; }
  bool isLoginAction() const { return isLoginAction_; }
  void setIsLoginAction(bool login) { isLoginAction_ = login; }

  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  // A new code also applies its digit limit to the number already typed.
  void setViewCountryCode(const std::string& code) override;

  void btnNext_action();
  void popViewController();
  void requestCheckPhone();

 protected:
  void nextAction() override { btnNext_action(); }

 private:
  std::string phone_;
  std::string code_;
  bool isLoginAction_ = false;
};
