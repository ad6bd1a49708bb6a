#include "app/signin/LoginUtil.h"

#include <nlohmann/json.hpp>

std::string LoginUtil::getCountryCodeByPhone(const Value& phone) {
  if (phone.is_string() && phone.get_ref<const std::string&>().rfind("+852", 0) == 0) return "+852";
  return "+86";
}
