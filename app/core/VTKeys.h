/*
 * Shared string constants, some of them user-defaults keys and others names posted through the
 * notification centre. VTSessionManager keeps the login record and login flag under two of the
 * keys, and VTNetworkManager posts the four network names. Stored values are found again by the
 * exact key text, so changing a key's text leaves what is already saved on a device out of reach.
 */
#pragma once

// User-defaults keys and notification names owned by the foundation subsystem.
inline constexpr const char* kUserDefaultsBmrUserId = "UserDefaultsBmrUserId";
inline constexpr const char* kAesBmrUserId = "aes_bmr_user_id";
inline constexpr const char* kCacheDeviceId = "cache_deviceId";
inline constexpr const char* kDeviceToken = "DeviceToken";
inline constexpr const char* kUserInfo = "UserInfo";
inline constexpr const char* kIsLogin = "isLogin";
// Set to true by VTDefineUDID just after it writes a newly made identifier to the keychain.
inline constexpr const char* kUDIDKeyChainSaved = "UDIDKeyChainSaved";
inline constexpr const char* kRuntimeEnv = "runtime_env";
inline constexpr const char* kUserDefaultsEnableHttps = "UserDefaultsEnableHttps";
inline constexpr const char* kUserDefaultsCloudHost = "userDefaults_cloud_host";

inline constexpr const char* VTLogoutSuccessNotification = "VTLogoutSuccessNotification";
inline constexpr const char* kVTNetworkOfflineNotification = "VTNetworkOfflineNotification";
// Posted for WiFi and for WWAN alike, just before the name specific to the link.
inline constexpr const char* kVTNetworkOnlineNotification = "VTNetworkOnlineNotification";
inline constexpr const char* kVTNetworkOnlineViaWiFiNotification = "VTNetworkOnlineViaWiFiNotification";
inline constexpr const char* kVTNetworkOnlineViaWWANNotification = "VTNetworkOnlineViaWWANNotification";

// The toast callers show instead of a request when there is no network.
inline constexpr const char* kNoNetworkToast = "无网络信号，请检查您的网络设置";
