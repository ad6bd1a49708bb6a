/*
 * Answers questions about the device from the kernel, the files under /proc and /sys, and
 * deployment values. Processor, page size and physical memory queries go through getSysInfo, which
 * turns a failed read into 0; the model identifier comes from getSysInfoByName. The model name and
 * the device family both start from that identifier, so one configured value changes both. The
 * model table and the fixed system names are built on first use and kept, while memory, processor
 * and disk figures are read afresh with each call.
 */
#include "app/core/UIDevice_Vantrel.h"

#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <string_view>
#include <vector>

#include "app/core/ConsoleLog.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/Sandbox.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UIScreen.h"

namespace {

enum HardwareItem : std::uint32_t { kNcpu = 3, kPhysicalMemory = 5, kPageSize = 7, kCpuFrequency = 15 };

// Model names by identifier (the device reports keep a shorter table of their own in Utility).
const std::map<std::string, std::string>& modelNames() {
  // The initialiser runs once, on the first call, even when several threads arrive together; later
  // calls share the table.
  static const std::map<std::string, std::string> table = [] {
    std::map<std::string, std::string> names;
    const std::pair<std::vector<const char*>, const char*> rows[] = {
        {{"iPhone1,1"}, "iPhone 1G"},
        {{"iPhone1,2"}, "iPhone 3G"},
        {{"iPhone2,1"}, "iPhone 3GS"},
        {{"iPhone3,1", "iPhone3,2", "iPhone3,3"}, "iPhone 4"},
        {{"iPhone4,1"}, "iPhone 4S"},
        {{"iPhone5,1", "iPhone5,2"}, "iPhone 5"},
        {{"iPhone5,3", "iPhone5,4"}, "iPhone 5C"},
        {{"iPhone6,1", "iPhone6,2"}, "iPhone 5S"},
        {{"iPhone7,1"}, "iPhone 6 Plus"},
        {{"iPhone7,2"}, "iPhone 6"},
        {{"iPhone8,1"}, "iPhone 6s Plus"},
        {{"iPhone8,2"}, "iPhone 6s"},
        {{"iPad1,1"}, "iPad 1G"},
        {{"iPad2,1", "iPad2,2", "iPad2,3", "iPad2,4"}, "iPad 2"},
        {{"iPad3,1", "iPad3,2", "iPad3,3"}, "iPad 3"},
        {{"iPad3,4", "iPad3,5", "iPad3,6"}, "iPad 4"},
        {{"iPad4,1", "iPad4,2", "iPad5,3", "iPad5,4"}, "iPad Air"},
        {{"iPad2,5", "iPad2,6", "iPad2,7"}, "iPad mini"},
        {{"iPad4,4", "iPad4,5", "iPad4,6"}, "iPad mini 2"},
        {{"iPad4,7", "iPad4,8", "iPad4,9"}, "iPad mini 3"},
        {{"iPod1,1", "iPod2,1", "iPod3,1", "iPod4,1", "iPod5,1"}, "iPod touch"},
    };
    // Each identifier becomes its own key, so "iPhone5,1" and "iPhone5,2" both lead to "iPhone 5".
    // Should one be listed twice, emplace keeps the first name.
    for (const auto& [identifiers, name] : rows) {
      for (const char* identifier : identifiers) names.emplace(identifier, name);
    }
    return names;
  }();
  return table;
}

bool endsWith(std::string_view text, std::string_view tail) {
  // The size check comes first because the subtraction would wrap on a shorter text and substr
  // would throw.
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}
bool beginsWith(std::string_view text, std::string_view head) { return text.substr(0, head.size()) == head; }

struct utsname systemNames() {
  struct utsname names {};
  // On failure the fields become empty strings, so callers can read them as text either way.
  if (uname(&names) != 0) names = {};
  return names;
}

// The system's name, release and machine, fixed until the machine restarts: asked once (a page asks
// for the model with each "getDeviceInfo"). The host name can change meanwhile and is asked each time.
const struct utsname& fixedSystemNames() {
  static const struct utsname names = systemNames();
  return names;
}

std::uint64_t readNumber(const char* path) {
  std::ifstream file(path);
  std::uint64_t value = 0;
  // A file that cannot be opened and one that does not start with a number both give 0, which the
  // caller takes as no answer.
  return (file >> value) ? value : 0;
}

std::uint64_t processorFrequency() {
  // The kernel gives this figure in kilohertz: 2400000 becomes 2400000000 hertz. A 0 moves on to
  // /proc/cpuinfo.
  if (const std::uint64_t kHz = readNumber("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq")) return kHz * 1000;
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line)) {
    if (!beginsWith(line, "cpu MHz")) continue;
    const auto colon = line.find(':');
    if (colon == std::string::npos) break;
    // stod skips the blanks after the colon, so " 2400.000" gives 2400000000. It throws when no
    // number follows, and the search then ends with 0.
    try {
      return static_cast<std::uint64_t>(std::stod(line.substr(colon + 1)) * 1e6);
    } catch (...) {
      break;
    }
  }
  return 0;
}

bool diskStatistics(struct statvfs* statistics) { return statvfs(Sandbox::home().c_str(), statistics) == 0; }

}  // namespace

namespace UIDevice_Vantrel {

std::string deviceName() {
  const std::string configured = NSBundle::mainBundle().deploymentString("device/name");
  return configured.empty() ? std::string(systemNames().nodename) : configured;
}

std::string systemVersion() { return UIDevice::currentDevice().systemVersion(); }

std::uint64_t getSysInfo(std::uint32_t typeSpecifier) {
  switch (typeSpecifier) {
    case kNcpu: {
      // sysconf reports failure as -1, which the unsigned result would turn into a huge count.
      const long count = sysconf(_SC_NPROCESSORS_ONLN);
      return count > 0 ? static_cast<std::uint64_t>(count) : 0;
    }
    case kPhysicalMemory: {
      const long pages = sysconf(_SC_PHYS_PAGES);
      const long size = sysconf(_SC_PAGESIZE);
      // Both factors are widened before they are multiplied: 1000000 pages of 4096 bytes make
      // 4096000000, too much for a 32-bit long.
      return pages > 0 && size > 0 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(size) : 0;
    }
    case kPageSize: {
      const long size = sysconf(_SC_PAGESIZE);
      return size > 0 ? static_cast<std::uint64_t>(size) : 0;
    }
    case kCpuFrequency:
      return processorFrequency();
    default:
      return 0;
  }
}

double totleSystemMemory() { return static_cast<double>(getSysInfo(kPhysicalMemory)); }

std::uint64_t cpuFrequency() { return getSysInfo(kCpuFrequency); }

double availableSystemMemory() {
  const long pages = sysconf(_SC_AVPHYS_PAGES);
  const long size = sysconf(_SC_PAGESIZE);
  // Zero free pages is a real answer, so only a negative count is a failure.
  if (pages < 0 || size <= 0) return 9223372036854775808.0;
  return static_cast<double>(pages) * static_cast<double>(size);
}

std::uint64_t freeDiskSpace() {
  struct statvfs statistics {};
  // f_bavail counts the blocks open to ordinary users, in units of f_frsize: 1000 blocks of 4096
  // are 4096000 bytes. A failed query is logged and returned as 0.
  const std::uint64_t bytes = diskStatistics(&statistics)
                                  ? static_cast<std::uint64_t>(statistics.f_bavail) * statistics.f_frsize
                                  : 0;
  ConsoleLog::write(std::to_string(bytes));
  return bytes;
}

std::uint64_t totalDiskSpace() {
  struct statvfs statistics {};
  // f_blocks includes blocks reserved for the superuser, so total minus free can be more than the
  // files occupy.
  const std::uint64_t bytes = diskStatistics(&statistics)
                                  ? static_cast<std::uint64_t>(statistics.f_blocks) * statistics.f_frsize
                                  : 0;
  ConsoleLog::write(std::to_string(bytes));
  return bytes;
}

std::int32_t signalStrength() { return 0; }

std::string carrierName() { return ""; }

std::string getSysInfoByName(const char* name) {
  // A null name becomes an empty key, which matches nothing below and gives "".
  const std::string_view key = name ? name : "";
  const struct utsname& names = fixedSystemNames();
  if (key == "hw.machine" || key == "hw.model") {
    const std::string configured = NSBundle::mainBundle().deploymentString("device/model_identifier");
    if (!configured.empty()) return configured;
    return std::string(names.sysname) + " " + names.machine;
  }
  if (key == "kern.ostype") return names.sysname;
  if (key == "kern.osrelease") return names.release;
  if (key == "kern.hostname") return systemNames().nodename;
  return "";
}

std::string platform() { return getSysInfoByName("hw.machine"); }

std::string modelIdentifier() { return getSysInfoByName("hw.machine"); }

std::string modelName() { return modelNameForModelIdentifier(modelIdentifier()); }

std::string modelNameForModelIdentifier(const std::string& identifier) {
  const auto& names = modelNames();
  // The table is asked first, so the simulator test sees only unlisted identifiers. "i386" and
  // "x86_64" pass that test, whereas "Linux x86_64" comes back unchanged.
  if (const auto it = names.find(identifier); it != names.end()) return it->second;
  if (endsWith(identifier, "86") || identifier == "x86_64") {
    return UIScreen::mainScreen().bounds().size.width < 768 ? "iPhone Simulator" : "iPad Simulator";
  }
  return identifier;
}

unsigned deviceFamily() {
  const std::string identifier = modelIdentifier();
  if (beginsWith(identifier, "iPhone")) return 0;
  if (beginsWith(identifier, "iPod")) return 1;
  if (beginsWith(identifier, "iPad")) return 2;
  return 4;
}

}  // namespace UIDevice_Vantrel
