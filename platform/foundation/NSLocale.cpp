/*
 * Reduces locale names to ICU identifiers and holds the process-wide current locale, which is read
 * from the environment on first use and cached until it is set or reset.
 */
#include "platform/foundation/NSLocale.h"

#include <cstdlib>
#include <mutex>
#include <optional>

#include <unicode/locid.h>

namespace {

constexpr std::string_view kFallbackLocale = "zh_CN";

std::string canonical(std::string_view identifier) {
  // POSIX names carry an encoding and a modifier ICU has no use for.
  std::string id(identifier.substr(0, identifier.find_first_of(".@")));
  // "C.UTF-8" is cut to "C" and so also gives the fallback.
  if (id.empty() || id == "C" || id == "POSIX") return std::string(kFallbackLocale);
  const icu::Locale locale = icu::Locale::createCanonical(id.c_str());
  if (locale.isBogus() || std::string_view(locale.getName()).empty()) return std::string(kFallbackLocale);
  return locale.getName();
}

std::mutex g_mutex;
std::optional<NSLocale> g_current;

}  // namespace

NSLocale::NSLocale(std::string_view identifier) : identifier_(canonical(identifier)) {}

NSLocale NSLocale::environmentLocale() {
  for (const char* name : {"LC_ALL", "LANG"}) {
    const char* value = std::getenv(name);
    // An empty variable counts as unset. LC_ALL=C does count, so it gives the fallback without
    // LANG being looked at.
    if (value && *value) return NSLocale(value);
  }
  return NSLocale(kFallbackLocale);
}

NSLocale NSLocale::currentLocale() {
  std::lock_guard lock(g_mutex);
  if (!g_current) g_current = environmentLocale();
  // Returned as a copy, so a later set or reset cannot change it in the caller's hands.
  return *g_current;
}

void NSLocale::setCurrentLocale(const NSLocale& locale) {
  std::lock_guard lock(g_mutex);
  g_current = locale;
}

void NSLocale::resetCurrentLocale() {
  std::lock_guard lock(g_mutex);
  g_current.reset();
}
