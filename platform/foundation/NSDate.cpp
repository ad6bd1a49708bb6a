/*
 * Creates, converts and compares time points, with the current time read through Clock::current().
 * Functions relative to now go through date(), so replacing the current clock affects them all.
 */
#include "platform/foundation/NSDate.h"

#include <algorithm>
#include <chrono>

namespace NSDate {

Clock::time_point date() { return Clock::current().now(); }

Clock::time_point dateWithTimeIntervalSinceNow(double seconds) { return date() + Clock::seconds(seconds); }

Clock::time_point dateWithTimeIntervalSince1970(double seconds) {
  return Clock::fromSecondsSince1970(seconds);
}

Clock::time_point dateWithMillisecondsSince1970(std::int64_t milliseconds) {
  // Beyond the range a date holds it sits at the edge, as seconds do.
  constexpr auto limit = static_cast<std::int64_t>(Clock::kLimitSeconds) * 1000;
  // Clamping has to come before the cast, since converting to a finer unit multiplies the count
  // and could overflow.
  milliseconds = std::clamp(milliseconds, -limit, limit);
  return Clock::time_point(
      std::chrono::duration_cast<Clock::duration>(std::chrono::milliseconds(milliseconds)));
}

double timeIntervalSince1970(Clock::time_point date) { return Clock::secondsSince1970(date); }

std::int64_t millisecondsSince1970(Clock::time_point date) {
  // Flooring matters before 1970: -1.5 ms gives -2, where a plain cast would give -1.
  return std::chrono::floor<std::chrono::milliseconds>(date.time_since_epoch()).count();
}

double timeIntervalSinceDate(Clock::time_point date, Clock::time_point other) {
  // Signed seconds with their fraction, positive when `date` is the later one.
  return std::chrono::duration<double>(date - other).count();
}

double timeIntervalSinceNow(Clock::time_point date) { return timeIntervalSinceDate(date, NSDate::date()); }

Clock::time_point dateByAddingTimeInterval(Clock::time_point date, double seconds) {
  return date + Clock::seconds(seconds);
}

}  // namespace NSDate
