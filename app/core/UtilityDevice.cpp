#include <ifaddrs.h>
#include <net/if.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>

#include "app/core/NSString_Vantrel.h"
#include "app/core/UIDevice_Vantrel.h"
#include "app/core/Utility.h"

namespace {

bool isWireless(const std::string& interface) {
  if (interface == "awdl0") return true;
  struct stat info {};
  return stat(("/sys/class/net/" + interface + "/wireless").c_str(), &info) == 0;
}

}  // namespace

std::string Utility::getDeviceName() {
  const std::string identifier = UIDevice_Vantrel::modelIdentifier();
  const std::string name = UIDevice_Vantrel::modelNameForModelIdentifier(identifier);
  if (name != identifier) return name;
  if (identifier.find("iPod") != std::string::npos) return "iPod Touch";
  if (identifier.find("iPad") != std::string::npos) return "iPad";
  if (identifier.find("iPhone") != std::string::npos) return "iPhone";
  // Unknown hardware is still worth naming to the server.
  return identifier;
}

bool Utility::isWiFiEnabled() {
  // An interface is listed once per address family; a wireless one listed up more than once is on.
  struct ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  std::map<std::string, int> upCount;
  for (const struct ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    if (entry->ifa_name && (entry->ifa_flags & IFF_UP)) ++upCount[entry->ifa_name];
  }
  freeifaddrs(list);
  return std::any_of(upCount.begin(), upCount.end(),
                     [](const auto& item) { return item.second > 1 && isWireless(item.first); });
}

std::string Utility::stringWithUUID() {
  std::string uuid = NSString_Vantrel::UUIDWithUppercase();
  uuid.erase(std::remove(uuid.begin(), uuid.end(), '-'), uuid.end());
  return uuid;
}

std::string Utility::createUUID() { return NSString_Vantrel::UUIDWithUppercase(); }

int Utility::getPhoneNumberLimit(const std::string& countryCode) {
  if (countryCode == "+86") return 11;
  if (countryCode == "+852") return 8;
  return 0;
}
