/*
 * Opens a partner app by its URL scheme and hands it the signed-in user's context: tenant and user
 * fields become JSON, are encrypted under the app's secret and travel as Base64 in the jump
 * address. nativeApp_click ties the steps together: it asks whether the scheme can be opened, then
 * decrypts the secret and jumps, or else opens the store page.
 */
#include "app/core/AppNativeManager.h"

#include <nlohmann/json.hpp>

#include "app/core/BmrHost.h"
#include "app/core/NSData_Vantrel.h"
#include "app/core/NSString_VTCategory.h"
#include "app/core/Utility.h"
#include "app/core/VTKeys.h"
#include "app/core/VTSessionManager.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/uikit/UIApplication.h"

bool AppNativeManager::checkAppInstall(const std::string& scheme) {
  return UIApplication::sharedApplication().canOpenURL(scheme + "://");
}

void AppNativeManager::openNativeAppByScheme(const std::string& scheme, const std::string& secret,
                                             const Value& msgInfo) {
  const std::string jump = scheme + "://cfn/app-jump?param=";
  // Under the empty key anyone could read the user's identity, and the partner, whose secret is
  // not empty, could not: without a secret the app opens with no context.
  if (secret.empty()) {
    UIApplication::sharedApplication().openURL(jump);
    return;
  }
  const Value info = VTSessionManager::sharedInstance().loginUserInfo();
  auto field = [&info](const char* key) { return Utility::noneNullString(info.value(key, Value())); };
  const NSBundle& bundle = NSBundle::mainBundle();
  Value context = {{"tenant_id", field("tenant_id")},
                   {"tenant_code", field("tenant_code")},
                   {"tenant_name", field("tenant_name")},
                   {"host", Bmr_Host()},
                   {"cfn_version_name", Utility::noneNullString(bundle.objectForInfoDictionaryKey("CFBundleShortVersionString"))},
                   {"cfn_build_no", Utility::noneNullString(bundle.objectForInfoDictionaryKey("CFBundleVersion"))}};
  const Value userId = NSUserDefaults::standardUserDefaults().objectForKey(kUserDefaultsBmrUserId);
  // Any other type, null included, leaves bmr_user_id out of the context instead of sending null.
  if (userId.is_string() || userId.is_number()) context["bmr_user_id"] = userId;
  if (msgInfo.is_object()) context["msg_info"] = msgInfo;

  const std::string json = Utility::idToJsonString(context).value_or("");
  const auto cipher = NSData_Vantrel::AESEncryptData(Data(json.begin(), json.end()), Data(secret.begin(), secret.end()));
  // When encryption fails nothing opens, unlike the empty-secret case, which still starts the app.
  if (!cipher) return;
  // The partner apps read the Base64 text as it stands; it is not percent-encoded.
  UIApplication::sharedApplication().openURL(jump + NSData_Vantrel::base64Encoding(*cipher));
}

void AppNativeManager::nativeApp_click(const std::string& msgId, const std::string& url, const Value& native,
                                       const std::string& app_secret) {
  // A record that is no object ends here; value() below would throw on it.
  if (!native.is_object()) return;
  Value msgInfo;
  // Both are needed; otherwise msgInfo stays null and the is_object test in openNativeAppByScheme
  // leaves msg_info out.
  if (!msgId.empty() && !url.empty()) msgInfo = {{"msg_id", msgId}, {"open_url", url}};
  const std::string scheme = Utility::noneNullString(native.value("scheme", Value()));
  if (checkAppInstall(scheme)) {
    // The secret is decrypted only once the app is known to be installed; if that yields an empty
    // text, the app opens without context.
    openNativeAppByScheme(scheme, NSString_VTCategory::aesDecry(app_secret), msgInfo);
    return;
  }
  const std::string store = Utility::noneNullString(native.value("app_store_url", Value()));
  if (!store.empty()) UIApplication::sharedApplication().openURL(store);
}
