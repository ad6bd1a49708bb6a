#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/core/VTViewController.h"
#include "app/signin/CountryCodeViewDelegate.h"
#include "platform/uikit/UITextField.h"

class CountryCodeView;
class LoginVerifyCodeViewController;
namespace SignInRequest {
struct Answer;
}

// What the phone entry of the SMS sign-in and the phone binding share: a row with the country
// code and the number, grouped while typing, and a next button that waits for the code's digit
// count. The country code in use is always the one the code view shows. Main thread.
class PhoneEntryViewController : public VTViewController,
                                 public UITextFieldDelegate,
                                 public CountryCodeViewDelegate {
 public:
  static constexpr CGFloat kRowHeight = 51;
  static constexpr CGFloat kRowInset = 30;
  static constexpr CGFloat kFieldGap = 10;
  static constexpr std::size_t kMaxFieldLength = 20;
  static constexpr const char* kPlaceholder = "请输入手机号";
  static constexpr const char* kNextTitle = "下一步";

  void viewDidLoad() override;

  // Shows the code, lays the row out for it and regroups the typed number.
  void setViewCountryCode(const std::string& code) override;
  // Opens the country list, which hands the choice back to setViewCountryCode.
  void countryCodeClick() override;

  bool shouldChangeCharactersInRange(UITextField& textField, NSRange range, const std::string& replacement) override;
  void textFieldDidChange();
  // Next is enabled once the digits reach the code's limit (11 for "+86", 8 for "+852", else 0).
  void checkButtonStatus();

  // The code shown and the number the server receives: the code followed by the digits alone.
  std::string countryCode() const;
  std::string phoneValue() const;

  const std::shared_ptr<UIView>& viewPhone() const { return viewPhone_; }
  const std::shared_ptr<UITextField>& txtf_phone() const { return txtf_phone_; }
  const std::shared_ptr<UIButton>& btn_next() const { return btn_next_; }
  const std::shared_ptr<CountryCodeView>& codeView() const { return codeView_; }

 protected:
  // The next button's action.
  virtual void nextAction() = 0;

  // Sends "check-phone" for the number in the field (none without network: the toast). A free
  // number opens the SMS code screen with the number as shown and the code, after `prepare` has set
  // its mode; any other answer with status 200 goes to `refused`.
  using Prepare = std::function<void(LoginVerifyCodeViewController& verify)>;
  using Refused = std::function<void(PhoneEntryViewController& screen, const SignInRequest::Answer& answer)>;
  void checkPhone(const std::string& host, const std::string& bmrUserId, const char* type, Prepare prepare,
                  Refused refused);

  std::shared_ptr<UIView> viewPhone_;
  std::shared_ptr<UITextField> txtf_phone_;
  std::shared_ptr<UIButton> btn_next_;
  std::shared_ptr<CountryCodeView> codeView_;

 private:
  void onNext();
};
