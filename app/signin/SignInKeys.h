#pragma once

// Keys, notification names and values of the sign-in flow shared by its screens.

// User defaults written by the sign-in and the binding.
inline constexpr const char* kEnterpriseCode = "EnterpriseCode";
inline constexpr const char* kUdCountryCode = "ud-country-code";

// Notifications (no object).
inline constexpr const char* kChengfanLoginSuccess = "ChengfanLoginSuccess";
inline constexpr const char* kBindPhoneSuccess = "bind_phone_success";
inline constexpr const char* kUnbindPhoneSuccess = "unbind_phone_success";

// Login types.
inline constexpr int kLoginTypePhonePassword = 0;
inline constexpr int kLoginTypeSmsCode = 1;
inline constexpr int kLoginTypeEnterpriseAccount = 2;

// The login status of a phone binding that completes a sign-in.
inline constexpr int kLoginStatusSignIn = 1988;
