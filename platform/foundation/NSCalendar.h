#pragma once

#include <memory>
#include <optional>

#include "platform/foundation/Clock.h"
#include "platform/foundation/NSDateComponents.h"
#include "platform/foundation/NSLocale.h"
#include "platform/foundation/NSTimeZone.h"

// The Gregorian calendar in one time zone, on ICU. Days are calendar days of that zone, so a day
// across a change to or from summer time is still one day. Safe to share between threads.
class NSCalendar final {
 public:
  // The current locale's week rules and the default time zone, read at the call.
  static NSCalendar currentCalendar();
  explicit NSCalendar(const NSTimeZone& timeZone, const NSLocale& locale = NSLocale::currentLocale());
  NSCalendar(const NSCalendar& other);
  NSCalendar& operator=(const NSCalendar& other);
  NSCalendar(NSCalendar&&) noexcept;
  NSCalendar& operator=(NSCalendar&&) noexcept;
  ~NSCalendar();

  NSTimeZone timeZone() const;
  void setTimeZone(const NSTimeZone& timeZone);
  NSLocale locale() const;
  int firstWeekday() const;  // 1 Sunday

  NSDateComponents components(Clock::time_point date) const;
  // Undefined fields read as 1970-01-01 00:00:00; out-of-range fields carry over (month 13 is
  // January of the next year). A wall time that summer time skips moves on by the gap (02:30
  // becomes 03:30); an hour that repeats means its first pass.
  std::optional<Clock::time_point> dateFromComponents(const NSDateComponents& components) const;
  // Midnight, or the first moment of the day where summer time skips midnight.
  Clock::time_point startOfDayForDate(Clock::time_point date) const;
  // The same day at that wall time, read as dateFromComponents does; nothing for an hour, minute
  // or second out of range.
  std::optional<Clock::time_point> dateBySettingHour(int hour, int minute, int second,
                                                     Clock::time_point ofDate) const;

  // Calendar days from the first date's day to the second's; positive when the second is later.
  int calendarDaysFromDate(Clock::time_point from, Clock::time_point toDate) const;
  bool isDate(Clock::time_point date, Clock::time_point inSameDayAsDate) const;
  // "Today" is the current clock's.
  bool isDateInToday(Clock::time_point date) const;
  bool isDateInYesterday(Clock::time_point date) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
