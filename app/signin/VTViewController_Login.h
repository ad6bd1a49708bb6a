#pragma once

#include "platform/foundation/ValueFwd.h"

// The sign-in category of the base screen.
namespace VTViewController_Login {

// The server's "user_info" with every field the application reads present and typed: texts empty
// when missing, numbers and flags at their defaults, "im" and "cloud" dictionaries without null
// values at any depth. Fields it does not know are kept as they came. Never fails.
Value check_userinfo_field(const Value& userInfo);

}  // namespace VTViewController_Login
