#pragma once

#include <string>
#include <string_view>

// User-defaults keys of the gesture lock, one set per user ("%@" is the user id).
inline constexpr const char* kGestureCodeKeyFormat = "gesture3.0+%@";
inline constexpr const char* kLockScreenStatusKeyFormat = "lockScreenStatus3.0+%@";
// The user id directly followed by "touchid": unlocking by biometrics is on.
inline constexpr const char* kTouchIdKeyFormat = "%@touchid";

// The shell's request after which a sign-out goes on (Bmr_Host, body "device_id" and "bmr_user_id").
inline constexpr const char* kLogoffAddressFormat = "%@/api/bmr/logoff";
inline constexpr const char* kSetPatternLockAction = "/api/bmr/set-pattern-lock";
inline constexpr const char* kGetPatternLockAction = "/api/bmr/get-pattern-lock";

// Account security: the bound phone, whether the protection screen has been seen (red dots) and
// whether a shake opens the feedback form (absent counts as on).
inline constexpr const char* kBindPhone = "BindPhone";
inline constexpr const char* kUserDefaultsIsCheckProrect = "UserDefaultsIsCheckProrect";
inline constexpr const char* kUserDefaultsShakeEnable = "UserDefaultsShakeEnable";

// A per-user key: the format with its "%@" replaced by the user id.
inline std::string keyWithUser(std::string_view format, const std::string& userId) {
  const auto at = format.find("%@");
  if (at == std::string_view::npos) return std::string(format);
  std::string key(format.substr(0, at));
  key += userId;
  key += format.substr(at + 2);
  return key;
}
