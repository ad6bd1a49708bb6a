#pragma once

#include <string>

#include "platform/foundation/ValueFwd.h"

class UIButton;

// The small pieces every phone screen of the sign-in flow shares: the looks of the two kinds of
// action button, the split of a stored phone into country code and digits, and the grouping of
// digits for display. Class operations only; every argument of any kind is accepted.
class LoginUtil final {
 public:
  // The sign-in and next-step buttons of the password screens (clear when disabled) and the next
  // buttons of the phone and code screens (blue even when disabled: those screens dim them).
  static void setLoginButtonState(UIButton& button);
  static void setNextButtonState(UIButton& button);

  // "+852" for a Hong Kong number (a text beginning with "+852"), "+86" for anything else,
  // a missing or non-text argument included.
  static std::string getCountryCodeByPhone(const Value& phone);
  // The digits of a stored phone without its "+86" (11 digits) or "+852" (8 digits) prefix; a
  // prefixed phone too short for its code, or bare digits, come back unchanged; "" for a non-text.
  static std::string getNoneCountryCodePhone(const Value& phone);
  // Whether the text holds only the digits 0 to 9 (true for the empty text): what a phone field takes.
  static bool isDigits(const std::string& text);
  // Digits grouped with single spaces for display: 3-4-4 from 11 characters on, 4-4 from 8 to 10
  // (what follows is dropped), "" below 8 and for a non-text.
  static std::string getSpaceSeperatePhone(const Value& phone);

  LoginUtil() = delete;
};
