/*
 * Answers questions about the device: its display name, whether a wireless interface is on, fresh
 * UUID text and the phone number length for a country code. The name comes from a fixed table with
 * a fallback by product family, and the wireless state from the system's interface list combined
 * with sysfs.
 */
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <vector>

#include "app/core/NSString_Vantrel.h"
#include "app/core/UIDevice_Vantrel.h"
#include "app/core/Utility.h"

namespace {

// The kernel gives wireless interfaces a "wireless" directory in sysfs, so its mere existence is
// the test. The name awdl0 is accepted without looking there.
bool isWireless(const std::string& interface) {
  if (interface == "awdl0") return true;
  struct stat info {};
  return stat(("/sys/class/net/" + interface + "/wireless").c_str(), &info) == 0;
}

}  // namespace

std::string Utility::getDeviceName() {
  // The names the server's device reports have always carried; the model category keeps a longer
  // table of its own.
  static const std::map<std::string, std::string> kNames = [] {
    std::map<std::string, std::string> names;
    // Grouped by name for reading; the loop below turns each identifier into its own key. If an
    // identifier were listed twice, emplace would keep the first.
    const std::pair<std::vector<const char*>, const char*> rows[] = {
        {{"i386"}, "32-bit Simulator"},
        {{"x86_64"}, "64-bit Simulator"},
        {{"iPod1,1", "iPod2,1", "iPod3,1", "iPod4,1"}, "iPod Touch"},
        {{"iPhone1,1", "iPhone1,2", "iPhone2,1"}, "iPhone"},
        {{"iPad1,1", "iPad3,1", "iPad3,4"}, "iPad"},
        {{"iPad2,1"}, "iPad 2"},
        {{"iPad2,5", "iPad4,4", "iPad4,5"}, "iPad Mini"},
        {{"iPad4,1", "iPad4,2"}, "iPad Air"},
        {{"iPhone3,1", "iPhone3,3"}, "iPhone 4"},
        {{"iPhone4,1"}, "iPhone 4S"},
        {{"iPhone5,1", "iPhone5,2"}, "iPhone 5"},
        {{"iPhone5,3", "iPhone5,4"}, "iPhone 5c"},
        {{"iPhone6,1", "iPhone6,2"}, "iPhone 5s"},
        {{"iPhone7,1"}, "iPhone 6 Plus"},
        {{"iPhone7,2"}, "iPhone 6"},
        {{"iPhone8,1"}, "iPhone 6s Plus"},
        {{"iPhone8,2"}, "iPhone 6s"},
    };
    for (const auto& [identifiers, name] : rows) {
      for (const char* identifier : identifiers) names.emplace(identifier, name);
    }
    return names;
  }();
  const std::string identifier = UIDevice_Vantrel::modelIdentifier();
  // The exact match has to come before the family search, or "iPad4,1" would be reported as "iPad"
  // and not "iPad Air". An identifier missing from the table, such as "iPad13,4", gets its family
  // name, and one of no known family gets empty text.
  if (const auto it = kNames.find(identifier); it != kNames.end()) return it->second;
  if (identifier.find("iPod") != std::string::npos) return "iPod Touch";
  if (identifier.find("iPad") != std::string::npos) return "iPad";
  if (identifier.find("iPhone") != std::string::npos) return "iPhone";
  return "";
}

bool Utility::isWiFiEnabled() {
  // An interface is listed once per address family; a wireless one listed up more than once is on.
  struct ifaddrs* list = nullptr;
  // If the list cannot be read, the answer is the same as for wireless off.
  if (getifaddrs(&list) != 0) return false;
  std::map<std::string, int> upCount;
  for (const struct ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    // The name is copied into the map key, so the counts stay valid after the list is freed.
    if (entry->ifa_name && (entry->ifa_flags & IFF_UP)) ++upCount[entry->ifa_name];
  }
  freeifaddrs(list);
  return std::any_of(upCount.begin(), upCount.end(),
                     [](const auto& item) { return item.second > 1 && isWireless(item.first); });
}

std::string Utility::stringWithUUID() {
  std::string uuid = NSString_Vantrel::UUIDWithUppercase();
  // Moves the kept characters forward and trims the tail, leaving 32 of the usual 36 characters.
  // createUUID keeps the hyphens.
  uuid.erase(std::remove(uuid.begin(), uuid.end(), '-'), uuid.end());
  return uuid;
}

std::string Utility::createUUID() { return NSString_Vantrel::UUIDWithUppercase(); }

// The code must match exactly, plus sign included: "86" gives 0, the same as any country not
// listed.
int Utility::getPhoneNumberLimit(const std::string& countryCode) {
  if (countryCode == "+86") return 11;
  if (countryCode == "+852") return 8;
  return 0;
}
