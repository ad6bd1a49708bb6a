/*
 * Converts between date text, time points and the shorter forms shown to users. Parsing and
 * formatting go through NSDateFormatter with a few fixed patterns, while the two adjust methods
 * only cut characters out of the text and never parse it. Text that cannot be handled mostly comes
 * back as it was instead of raising an error, so callers can display the result directly.
 */
#include <nlohmann/json.hpp>

#include "app/core/Utility.h"
#include "platform/foundation/NSCalendar.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSDateFormatter.h"
#include "platform/foundation/NSStringUtf16.h"

namespace {

constexpr const char* kFullTimeFormat = "yyyy-MM-dd HH:mm:ss";

// The full pattern is written with dashes only, so slashed dates are brought to that form before
// parsing.
std::string slashesAsDashes(std::string text) {
  for (char& c : text) {
    if (c == '/') c = '-';
  }
  return text;
}

std::string format(const char* pattern, Clock::time_point date) { return NSDateFormatter(pattern).stringFromDate(date); }

NSDateFormatter rfc1123Formatter() {
  NSDateFormatter formatter("EEE, d MMM yyyy HH:mm:ss Z");
  // Fixes the day and month names to English whatever the device language, as the header date
  // format demands. Both conversions use this formatter, so they agree on the pattern.
  formatter.setLocale(NSLocale("en_US"));
  return formatter;
}

// Characters `from` to `from + length` in UTF-16 units.
std::string cut(const std::string& text, std::size_t from, std::size_t length) {
  return NSStringUtf16::substringWithRange(text, NSRange{from, length});
}

}  // namespace

// Shows the time alone for today, a prefix for yesterday and the full date for anything else. Text
// that does not parse is returned with its slashes already turned into dashes.
std::string Utility::descriptionForDateString(const std::string& text) {
  const std::string normalised = slashesAsDashes(text);
  const auto date = NSDateFormatter(kFullTimeFormat).dateFromString(normalised);
  if (!date) return normalised;
  const NSCalendar calendar = NSCalendar::currentCalendar();
  if (calendar.isDateInToday(*date)) return format("HH:mm", *date);
  if (calendar.isDateInYesterday(*date)) return format("昨天 HH:mm", *date);
  return format("yyyy年MM月dd日 HH:mm", *date);
}

std::string Utility::monthAndDayForDateString(const std::string& text) {
  if (text.empty()) return text;
  const auto date = NSDateFormatter(kFullTimeFormat).dateFromString(slashesAsDashes(text));
  // Unlike descriptionForDateString, this hands back the original text, slashes included, when
  // parsing fails.
  return date ? format("MM月dd日", *date) : text;
}

std::string Utility::stringFromDate(Clock::time_point date) { return format("yyyyMMdd", date); }

// Milliseconds are cut off, not rounded: 1999 becomes second 1.
std::string Utility::getFormatDateByTimeStamp(std::int64_t milliseconds) {
  // A stamp a date cannot hold (server text can say anything) has no text.
  const std::int64_t seconds = milliseconds / 1000;
  if (seconds > Clock::kLimitSeconds || seconds < -Clock::kLimitSeconds) return {};
  return format(kFullTimeFormat, NSDate::dateWithTimeIntervalSince1970(static_cast<double>(seconds)));
}

std::string Utility::convertNSDateToNSString(Clock::time_point date) {
  return rfc1123Formatter().stringFromDate(date);
}

std::optional<Clock::time_point> Utility::converNSStringToNSDate(const std::string& text) {
  return rfc1123Formatter().dateFromString(text);
}

std::string Utility::adjustTimeMediumStyle(const std::string& text) {
  // The last cut ends at unit 11 + 5 = 16, so shorter text cannot be cut and is returned
  // unchanged.
  if (NSStringUtf16::length(text) < 16) return text;
  // For "2024-03-05 14:07:09" the cuts give "03-05" and "14:07", so the result is "03-05 14:07".
  return cut(text, 5, 5) + " " + cut(text, 11, 5);
}

std::string Utility::adjustTimeFullStyle(const std::string& text) {
  if (NSStringUtf16::length(text) < 16) return text;
  // Keeps the year and replaces whatever separator stands at unit 10 with a space:
  // "2024-03-05T14:07:09" becomes "2024-03-05 14:07".
  return cut(text, 0, 10) + " " + cut(text, 11, 5);
}
