#pragma once

// The ICU side of NSTimeZone and the date conversions, for the date classes of this folder only.

#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include <unicode/timezone.h>

#include "platform/foundation/NSTimeZone.h"

struct NSTimeZone::Impl {
  std::string name;
  std::unique_ptr<const icu::TimeZone> zone;
};

// ICU counts whole milliseconds; a date keeps its second however fine the clock is.
inline UDate toUDate(Clock::time_point date) {
  return static_cast<UDate>(std::chrono::floor<std::chrono::milliseconds>(date.time_since_epoch()).count());
}

// Nothing for a date a time point cannot hold (about 1678 to 2261), which ICU reads happily.
inline std::optional<Clock::time_point> fromUDate(UDate date) {
  using Milliseconds = std::chrono::duration<double, std::milli>;
  constexpr double kLimit = std::chrono::duration_cast<Milliseconds>(Clock::duration::max()).count() - 1000;
  if (!(std::fabs(date) < kLimit)) return std::nullopt;
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(
      std::chrono::milliseconds(static_cast<std::int64_t>(std::llround(date)))));
}
