#include "app/chatkit/NSDate_Category.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>

#include "app/chatkit/ChatKitResources.h"
#include "app/chatkit/NSDateFormatter_Category.h"
#include "platform/foundation/NSCalendar.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSDateFormatter.h"
#include "platform/foundation/NSLocale.h"

namespace {

// Seconds since 1970 pass this value only in the year 6406, so anything larger is milliseconds.
constexpr double kMillisecondsAbove = 140000000000.0;
// A time point holds about 292 years either side of 1970; stamps beyond sit at that edge rather
// than overflow the conversion.
constexpr double kLatestSeconds = Clock::kLimitSeconds;

// Whole units apart from the fraction: a stamp of whole milliseconds gives exactly that
// millisecond, which one multiplication in doubles would miss by a few nanoseconds.
template <class Unit>
Clock::time_point dateFromCount(double count, double limit) {
  count = std::clamp(count, -limit, limit);
  const double whole = std::floor(count);
  const auto base = std::chrono::duration_cast<Clock::duration>(Unit(static_cast<std::int64_t>(whole)));
  const auto rest = std::chrono::round<Clock::duration>(
      std::chrono::duration<double, typename Unit::period>(count - whole));
  return Clock::time_point(base + rest);
}

constexpr const char* kTodayPattern = "HH:mm";
constexpr const char* kFullPattern = "yyyy-MM-dd HH:mm";

std::string localizedPattern(const char* key) { return ChatKitResources::localizedString(key); }

std::string patternForHours(double hours, bool twelveHourClock) {
  if (hours > 24 || hours < -24) return kFullPattern;
  if (!twelveHourClock) return hours >= 0 ? kTodayPattern : localizedPattern("NSDateCategory.text8");
  if (hours < 0) return localizedPattern("NSDateCategory.text13");
  if (hours <= 6) return localizedPattern("NSDateCategory.text9");
  if (hours <= 11) return localizedPattern("NSDateCategory.text10");
  if (hours <= 17) return localizedPattern("NSDateCategory.text11");
  return localizedPattern("NSDateCategory.text12");
}

}  // namespace

namespace NSDate_Category {

Clock::time_point dateWithTimeIntervalInMilliSecondSince1970(double timeInterval) {
  if (std::isnan(timeInterval)) return Clock::time_point();
  if (timeInterval > kMillisecondsAbove) {
    return dateFromCount<std::chrono::milliseconds>(timeInterval, kLatestSeconds * 1000);
  }
  return dateFromCount<std::chrono::seconds>(timeInterval, kLatestSeconds);
}

std::string formattedTime(Clock::time_point date) {
  const NSCalendar calendar = NSCalendar::currentCalendar();
  const Clock::time_point now = NSDate::date();
  const NSDateComponents today = calendar.components(now);
  NSDateComponents midnight;
  midnight.year = today.year;
  midnight.month = today.month;
  midnight.day = today.day;
  const Clock::time_point startOfToday =
      calendar.dateFromComponents(midnight).value_or(calendar.startOfDayForDate(now));
  // Whole hours, truncated toward zero: the hour before midnight still counts as today.
  // In doubles: two dates at opposite edges are further apart than a time point's duration holds.
  const double hours =
      std::trunc((Clock::secondsSince1970(date) - Clock::secondsSince1970(startOfToday)) / 3600);

  const std::string clock = NSDateFormatter::dateFormatFromTemplate("j", 0, NSLocale::currentLocale());
  const bool twelveHourClock = clock.find('a') != std::string::npos;
  return NSDateFormatter_Category::dateFormatterWithFormat(patternForHours(hours, twelveHourClock))
      .stringFromDate(date);
}

}  // namespace NSDate_Category
