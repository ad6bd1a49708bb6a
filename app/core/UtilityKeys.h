#pragma once

#include <string>
#include <string_view>

// Keys and notification names of the shared services of Utility: the IM user cache, the usage-event
// log and the account-setting requests.

// IM user cache, one per tenant ("%@" is the tenant id), and its once-per-tenant clearing flag.
inline constexpr const char* kImUsersKeyFormat = "ud_im_users+v2+%@";
inline constexpr const char* kClearImUsersKeyFormat = "ud_clear_im_users+v1+%@";
inline constexpr const char* kNotifyImUserInfoChanged = "notify_im_userinfo_changed";
// The recent-users file in the Documents folder.
inline constexpr const char* kCustomAvatarFile = "custom_avatar.fast";

// Usage-event log.
inline constexpr const char* kUdEvents = "ud_events";
inline constexpr const char* kUserDefaultsContactId = "UserDefaultsContactId";

// Account settings.
inline constexpr const char* kUdMsgPushConfigDetail = "ud_msg_push_config_detail";
inline constexpr const char* kUdMsgPushConfigFree = "ud_msg_push_config_free";
inline constexpr const char* kUserDefaultsAccountProtectStatus = "UserDefaultsAccountProtectStatus";
inline constexpr const char* kNotifyGetMsgConfig = "notify_get_msg_config";
inline constexpr const char* kNotificationDotInSetting = "NotificationDotInSetting";
inline constexpr const char* kNotifyVerifyPasswordFinishForgetGestureCipher =
    "NotifyVerifyPasswordFinishForgetGestureCipher";
inline constexpr const char* kNotifyVerifyPasswordFinishSetPhoneLoginPassword =
    "NotifyVerifyPasswordFinishSetPhoneLoginPassword";
// The number of the request a password check's notification answers, in its user info.
inline constexpr const char* kVerifyPasswordRequestKey = "request";

// A per-tenant key: the format with its "%@" replaced by the tenant id.
inline std::string keyWithTenant(const char* format, const std::string& tenantId) {
  const std::string_view pattern = format;
  const auto at = pattern.find("%@");
  if (at == std::string_view::npos) return std::string(pattern);
  std::string key(pattern.substr(0, at));
  key += tenantId;
  key += pattern.substr(at + 2);
  return key;
}
