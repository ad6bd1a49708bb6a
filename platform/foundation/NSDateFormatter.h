#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Clock.h"
#include "platform/foundation/NSLocale.h"
#include "platform/foundation/NSTimeZone.h"

// Formats and reads dates by a Unicode date pattern ("yyyy-MM-dd HH:mm:ss", "MM月dd日 HH:mm") in
// the Gregorian calendar, on ICU. Starts with the current locale and the default time zone.
// Reading is strict unless set lenient: every field in range, the whole text used. Safe to share
// between threads.
class NSDateFormatter final {
 public:
  NSDateFormatter();
  explicit NSDateFormatter(std::string_view dateFormat);
  NSDateFormatter(const NSDateFormatter& other);
  NSDateFormatter& operator=(const NSDateFormatter& other);
  NSDateFormatter(NSDateFormatter&&) noexcept;
  NSDateFormatter& operator=(NSDateFormatter&&) noexcept;
  ~NSDateFormatter();

  std::string dateFormat() const;
  void setDateFormat(std::string_view dateFormat);
  NSLocale locale() const;
  void setLocale(const NSLocale& locale);
  NSTimeZone timeZone() const;
  void setTimeZone(const NSTimeZone& timeZone);
  bool isLenient() const;
  void setLenient(bool lenient);

  // The empty text for an empty pattern.
  std::string stringFromDate(Clock::time_point date) const;
  // Nothing when the text does not match the pattern, names a field out of range or a wall time
  // that summer time skips, or has text left over, and for a year a date cannot hold (before 1678 or
  // after 2261). An hour that repeats reads as its first pass.
  std::optional<Clock::time_point> dateFromString(std::string_view text) const;

  // The locale's pattern for a skeleton of fields ("j" gives "HH" or "h a"); options are unused.
  static std::string dateFormatFromTemplate(std::string_view tmplate, unsigned options,
                                            const NSLocale& locale);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
