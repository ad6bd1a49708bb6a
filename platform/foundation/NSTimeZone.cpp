/*
 * Wraps ICU zones as shared immutable values and keeps one default for the process. Each factory
 * fills a new Impl and then hands it over as const, so copies can share it. The default is worked
 * out from the environment on first use and stays until it is set or reset.
 */
#include "platform/foundation/NSTimeZone.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <unicode/simpletz.h>
#include <unicode/unistr.h>

#include "platform/foundation/NSTimeZoneImpl.h"

namespace {

constexpr std::string_view kFallbackZone = "Asia/Shanghai";

// Guards g_default. It is not recursive: defaultTimeZone calls systemTimeZone while holding it, so
// systemTimeZone must not take it.
std::mutex g_zoneMutex;
std::optional<NSTimeZone> g_default;

}  // namespace

std::optional<NSTimeZone> NSTimeZone::timeZoneWithName(std::string_view name) {
  if (name.empty()) return std::nullopt;
  const auto id =
      icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(id));
  // ICU answers an unknown name with the "Etc/Unknown" zone rather than failing.
  if (!zone || *zone == icu::TimeZone::getUnknown()) return std::nullopt;
  auto impl = std::make_shared<Impl>();
  // Keeps the caller's spelling. Equality compares names, so two aliases of one zone are not
  // equal.
  impl->name = std::string(name);
  impl->zone = std::move(zone);
  return NSTimeZone(std::move(impl));
}

NSTimeZone NSTimeZone::timeZoneForSecondsFromGMT(int seconds) {
  const int magnitude = std::abs(seconds) / 60;
  char name[16];
  // -12600 seconds gives a magnitude of 210 minutes and the name "GMT-03:30". The remainder by 100
  // keeps the hours to two digits, so the name fits its buffer; odd seconds are missing from the
  // name but stay in the offset.
  std::snprintf(name, sizeof name, "GMT%c%02d:%02d", seconds < 0 ? '-' : '+', magnitude / 60 % 100,
                magnitude % 60);
  auto impl = std::make_shared<Impl>();
  impl->name = name;
  impl->zone.reset(new icu::SimpleTimeZone(seconds * 1000, icu::UnicodeString::fromUTF8(name)));
  return NSTimeZone(std::move(impl));
}

NSTimeZone NSTimeZone::systemTimeZone() {
  if (const char* tz = std::getenv("TZ"); tz && *tz) {
    std::string_view name(tz);
    // A leading colon is allowed by POSIX and is no part of the name.
    if (name.front() == ':') name.remove_prefix(1);
    // TZ may name a zone file by its path.
    if (const auto at = name.find("zoneinfo/"); at != std::string_view::npos) name.remove_prefix(at + 9);
    if (auto zone = timeZoneWithName(name)) return *zone;
  }
  return *timeZoneWithName(kFallbackZone);
}

NSTimeZone NSTimeZone::defaultTimeZone() {
  std::lock_guard lock(g_zoneMutex);
  if (!g_default) g_default = systemTimeZone();
  return *g_default;
}

void NSTimeZone::setDefaultTimeZone(const NSTimeZone& zone) {
  std::lock_guard lock(g_zoneMutex);
  g_default = zone;
}

void NSTimeZone::resetDefaultTimeZone() {
  std::lock_guard lock(g_zoneMutex);
  g_default.reset();
}

const std::string& NSTimeZone::name() const { return impl_->name; }

int NSTimeZone::secondsFromGMTForDate(Clock::time_point date) const {
  int32_t raw = 0;
  int32_t dst = 0;
  UErrorCode status = U_ZERO_ERROR;
  // The false says the date is in UTC, not local time. Both offsets come back in milliseconds.
  impl_->zone->getOffset(toUDate(date), false, raw, dst, status);
  return U_SUCCESS(status) ? (raw + dst) / 1000 : 0;
}

bool NSTimeZone::isDaylightSavingTimeForDate(Clock::time_point date) const {
  int32_t raw = 0;
  int32_t dst = 0;
  UErrorCode status = U_ZERO_ERROR;
  impl_->zone->getOffset(toUDate(date), false, raw, dst, status);
  return U_SUCCESS(status) && dst != 0;
}
