#pragma once

#include <string>

#include "platform/foundation/ValueFwd.h"

class UIButton;

// Small helpers of the sign-in screens.
class LoginUtil final {
 public:
  // "+852" for a Hong Kong number (a text beginning with "+852"), "+86" for anything else,
  // a missing or non-text argument included.
  static std::string getCountryCodeByPhone(const Value& phone);
  // A stored phone without its country code: "+86" and 11 digits, or "+852" and 8 digits, give the
  // digits (anything after them dropped); other texts come back unchanged; non-texts give "".
  static std::string getNoneCountryCodePhone(const Value& phone);
  // Digits grouped for display: 11 or more as 3-4-4, 8 to 10 as 4-4 (the rest dropped), fewer "".
  static std::string getSpaceSeperatePhone(const Value& phone);

  // The look of the sign-in buttons: blue, darker when pressed, clear with grey text when disabled.
  static void setLoginButtonState(UIButton& button);
  // The next-step buttons: the same, but a disabled one keeps its blue (screens dim it by alpha).
  static void setNextButtonState(UIButton& button);

  LoginUtil() = delete;
};
