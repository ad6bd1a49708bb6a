#pragma once

#include <string>

class UITextField;

// Groups a phone field by spaces while the user types, for the country code on the screen: "+86"
// as 3-4-4, "+852" as 4-4, any other code untouched, and keeps the caret beside the digit just
// typed or deleted. Works on the field after each change, comparing with the text from before it
// (the base screen's previousTextFieldContent). Main thread.
class PhoneNumberFormatter final {
 public:
  static void formatPhoneNumberByCode(const std::string& code, UITextField& field,
                                      const std::string& previousTextFieldContent);
  static void formatPhoneNumberCN(UITextField& field, const std::string& previousTextFieldContent);
  static void formatPhoneNumberHK(UITextField& field, const std::string& previousTextFieldContent);

  // The grouped forms of a digit string (spaces already removed).
  static std::string groupedCN(const std::string& digits);
  static std::string groupedHK(const std::string& digits);

  PhoneNumberFormatter() = delete;
};
