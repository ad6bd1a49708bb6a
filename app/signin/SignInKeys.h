#pragma once

// User-defaults keys and notification names of the sign-in flow.
inline constexpr const char* kLoginType = "LoginType";
inline constexpr const char* kFailToLoadCount = "FailToLoadCount";
inline constexpr const char* kErpAccount = "ErpAccount";
inline constexpr const char* kEnterpriseCode = "EnterpriseCode";
inline constexpr const char* kTabIndex = "tab_index";
inline constexpr const char* kStartPageCode = "page_code";
inline constexpr const char* kCountryCode = "ud-country-code";
inline constexpr const char* kGestureTimeInterval = "ud_gesture_time_interval";
inline constexpr const char* kAddressEnable = "ud_address_enable";
inline constexpr const char* kFirstShowTip = "is_first_show_tip";

inline constexpr const char* kChengfanLoginSuccess = "ChengfanLoginSuccess";
inline constexpr const char* kChengfanLoginFailed = "ChengfanLoginFailed";

// Start pages: the contacts tab falls back to the messages tab when contacts are off.
inline constexpr const char* kContactsPageCode = "200300";
inline constexpr const char* kMessagesPageCode = "200100";
