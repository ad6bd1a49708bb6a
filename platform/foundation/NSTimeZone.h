#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Clock.h"

// An immutable time zone backed by ICU; copies share it. The process default comes from TZ and
// falls back to "Asia/Shanghai", where the users are.
class NSTimeZone final {
 public:
  // Nothing for a name ICU does not know.
  static std::optional<NSTimeZone> timeZoneWithName(std::string_view name);
  // A fixed offset with no summer time, named like "GMT+08:00".
  static NSTimeZone timeZoneForSecondsFromGMT(int seconds);

  // Thread-safe; the setter is for settings and tests, the reset goes back to the environment.
  static NSTimeZone defaultTimeZone();
  static void setDefaultTimeZone(const NSTimeZone& zone);
  static void resetDefaultTimeZone();
  // What TZ asks for right now, whatever the default is set to.
  static NSTimeZone systemTimeZone();

  const std::string& name() const;
  int secondsFromGMTForDate(Clock::time_point date) const;
  bool isDaylightSavingTimeForDate(Clock::time_point date) const;

  bool operator==(const NSTimeZone& other) const { return name() == other.name(); }
  bool operator!=(const NSTimeZone& other) const { return !(*this == other); }

 private:
  struct Impl;
  friend class NSCalendar;
  friend class NSDateFormatter;
  explicit NSTimeZone(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
  const Impl& impl() const { return *impl_; }

  std::shared_ptr<const Impl> impl_;
};
