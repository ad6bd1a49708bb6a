#include "app/signin/VTViewController_Login.h"

#include <nlohmann/json.hpp>

#include "app/core/NSDictionary_URLEncoding.h"
#include "app/core/Utility.h"

Value VTViewController_Login::check_userinfo_field(const Value& userInfo) {
  Value out = userInfo.is_object() ? userInfo : Value::object();
  auto field = [&](const char* key) { return out.value(key, Value()); };
  for (const char* key : {"name", "avatar", "bmr_user_id", "id", "phone", "tenant_id", "tenant_code", "tenant_name",
                          "page_code", "erp_user_code", "gesture_password", "tenant_logo_url"}) {
    out[key] = Utility::noneNullString(field(key));
  }
  const std::pair<const char*, int> numbers[] = {{"sex", -1}, {"tab_index", 0}, {"gesture_time_interval", 30}};
  for (const auto& [key, fallback] : numbers) out[key] = Utility::numberWithObject(field(key), fallback);
  const std::pair<const char*, bool> flags[] = {{"protected", false},       {"forced_gesture", false},
                                                {"forced_protected", false}, {"gesture_enable", false},
                                                {"often_device", true},      {"address_enable", true}};
  for (const auto& [key, fallback] : flags) out[key] = Utility::boolWithObject(field(key), fallback);
  for (const char* key : {"im", "cloud"}) {
    const Value part = field(key);
    out[key] = part.is_object() ? NSDictionary_URLEncoding::removeNullProperty(part) : Value::object();
  }
  return out;
}
