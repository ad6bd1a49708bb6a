/*
 * Builds the body of a login request and finds the display name for a page or application code.
 * The body is filled in one fixed order and returned at the first missing value, so a shorter body
 * is a prefix of the full one. The name lookup asks a fixed table first and then the cached
 * workbench list.
 */
#include <nlohmann/json.hpp>

#include "app/core/DeviceKey.h"
#include "app/core/UIDevice_Vantrel.h"
#include "app/core/Utility.h"
#include "app/core/VTKeys.h"
#include "app/workbench/WorkbenchHelper.h"
#include "platform/foundation/NSUserDefaults.h"

Value Utility::makeLoginRequestBody(const std::optional<std::string>& userCode, const std::optional<std::string>& pwd,
                                    int loginType, const std::optional<std::string>& tenantCode) {
  NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
  const Value deviceId = defaults.objectForKey(kCacheDeviceId);
  Value body = Value::object();
  // Sent as text, so login type 2 goes out as "2".
  body["login_type"] = std::to_string(loginType);
  // The body ends at the first missing value, as the server has always received it.
  if (!userCode) return body;
  body["user_code"] = *userCode;
  if (!pwd) return body;
  body["password"] = *pwd;
  if (!tenantCode) return body;
  body["tenant_code"] = *tenantCode;
  // Without a usable stored id the body stops here, so the platform, device name, system version,
  // token and device key go out only together with a device id.
  if (!deviceId.is_string() && !deviceId.is_number()) return body;
  body["device_id"] = noneNullString(deviceId);
  body["platform"] = "1";
  body["device_name"] = UIDevice_Vantrel::deviceName();
  body["os_version"] = UIDevice_Vantrel::systemVersion();
  body["device_token"] = defaults.stringForKey(kDeviceToken);
  // Proves a device signed in on before; a device without one is sent as a new one.
  if (const auto key = DeviceKey::stored()) body[DeviceKey::kField] = *key;
  return body;
}

std::string Utility::getNameByCode(const std::string& code) {
  static const std::pair<const char*, const char*> kStartPages[] = {
      {"200100", "消息"}, {"200101", "常用功能"}, {"200200", "工作台"}, {"200300", "联系人"}, {"200400", "我的"}};
  for (const auto& [pageCode, name] : kStartPages) {
    if (code == pageCode) return name;
  }
  // The cache is read as data, group, items, and the first item with this code wins. Each level is
  // checked for its type first, because value() throws on anything but an object.
  const auto cache = WorkbenchHelper::getCacheAppListV2();
  if (cache && cache->is_object() && cache->contains("data") && (*cache)["data"].is_object()) {
    const Value& data = (*cache)["data"];
    const Value groups = data.contains("group") ? data["group"] : Value();
    if (groups.is_array()) {
      for (const auto& group : groups) {
        if (!group.is_object() || noneNullString(group.value("group_type", Value())) != "app") continue;
        const Value items = group.contains("items") ? group["items"] : Value();
        if (!items.is_array()) continue;
        for (const auto& item : items) {
          if (item.is_object() && noneNullString(item.value("app_code", Value())) == code) {
            return noneNullString(item.value("app_name", Value()));
          }
        }
      }
    }
  }
  // A code found in neither place gets the same name as "200100".
  return "消息";
}
