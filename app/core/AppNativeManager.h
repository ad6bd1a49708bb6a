#pragma once

#include <string>

#include "platform/foundation/ValueFwd.h"

// Opens partner apps (native apps of the enterprise) with an encrypted context, or their store page
// when they are not installed.
class AppNativeManager final {
 public:
  static bool checkAppInstall(const std::string& scheme);
  // "<scheme>://cfn/app-jump?param=<Base64>" with the context under the app's own secret.
  static void openNativeAppByScheme(const std::string& scheme, const std::string& secret, const Value& msgInfo);
  // `native` is the app record's {"scheme", "app_store_url"}; `app_secret` its encrypted secret.
  static void nativeApp_click(const std::string& msgId, const std::string& url, const Value& native,
                              const std::string& app_secret);

  AppNativeManager() = delete;
};
