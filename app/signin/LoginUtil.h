#pragma once

#include <string>

#include "platform/foundation/ValueFwd.h"

// Small helpers of the sign-in screens.
class LoginUtil final {
 public:
  // "+852" for a Hong Kong number (a text beginning with "+852"), "+86" for anything else,
  // a missing or non-text argument included.
  static std::string getCountryCodeByPhone(const Value& phone);

  LoginUtil() = delete;
};
