#pragma once

// Notifications of the hybrid container framework; the object is the web view (a UIWebView*) for the
// first two and the address text for the third.
inline constexpr const char* kHybridPageDidLoadNotification = "HybridPageDidLoadNotification";
inline constexpr const char* kHybridPluginResetNotification = "HybridPluginResetNotification";
inline constexpr const char* kHybridPluginHandleOpenURLNotification = "HybridPluginHandleOpenURLNotification";
