/*
 * Answers calendar questions about instants by driving one mutable ICU calendar held behind each
 * NSCalendar. A query loads an instant or a set of fields into that object and reads the outcome
 * back, so even const methods change shared state, and the mutex has to stay held from the load to
 * the last read. The Impl helpers take no lock themselves; the public methods that touch Impl
 * directly take it once, because std::mutex is not recursive. The day comparisons all rest on
 * calendarDaysFromDate.
 */
#include "platform/foundation/NSCalendar.h"

#include <chrono>
#include <mutex>

#include <unicode/gregocal.h>
#include <unicode/locid.h>

#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSTimeZoneImpl.h"

struct NSCalendar::Impl {
  Impl(const NSTimeZone& zone, const NSLocale& locale) : zone(zone), locale(locale) { build(); }

  void build() {
    UErrorCode status = U_ZERO_ERROR;
    // ICU clones the zone it is given here, so the calendar holds a copy independent of the `zone`
    // field.
    calendar = std::make_unique<icu::GregorianCalendar>(
        *zone.impl().zone, icu::Locale(locale.localeIdentifier().c_str()), status);
    if (U_FAILURE(status)) calendar = std::make_unique<icu::GregorianCalendar>(*zone.impl().zone, status);
    // An hour that repeats when summer time ends means its first pass.
    calendar->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
  }

  // Local calendar fields of a date; call with the mutex held.
  bool setDate(Clock::time_point date) {
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime(toUDate(date), status);
    return U_SUCCESS(status);
  }

  // Reads one field of whatever instant was loaded last, so setDate must have succeeded first. An
  // ICU error reads as 0, which callers cannot tell from a real 0.
  int get(UCalendarDateFields field) {
    UErrorCode status = U_ZERO_ERROR;
    const int value = calendar->get(field, status);
    return U_SUCCESS(status) ? value : 0;
  }

  std::optional<Clock::time_point> time() {
    UErrorCode status = U_ZERO_ERROR;
    const UDate date = calendar->getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return fromUDate(date);
  }

  // A wall time that summer time skips reads with the offset before the change (02:30 becomes
  // 03:30), or as the first moment after the gap when that is asked for.
  std::optional<Clock::time_point> wallTime(Clock::time_point day, int hour, int minute, int second,
                                            UCalendarWallTimeOption skipped = UCAL_WALLTIME_LAST) {
    if (!setDate(day)) return std::nullopt;
    calendar->setSkippedWallTimeOption(skipped);
    // The local date has to be read before clear() wipes it. The extended year runs through 0 and
    // below without an era, so year, month and day are enough to name the date again.
    const int year = get(UCAL_EXTENDED_YEAR);
    const int month = get(UCAL_MONTH);
    const int dayOfMonth = get(UCAL_DATE);
    // Setting the hour alone would keep the milliseconds of `day`; after clear() the result falls
    // on a whole second.
    calendar->clear();
    calendar->set(UCAL_EXTENDED_YEAR, year);
    calendar->set(UCAL_MONTH, month);
    calendar->set(UCAL_DATE, dayOfMonth);
    calendar->set(UCAL_HOUR_OF_DAY, hour);
    calendar->set(UCAL_MINUTE, minute);
    calendar->set(UCAL_SECOND, second);
    // ICU resolves the fields only now, so the skipped-time option must still be in force here. It
    // goes back to UCAL_WALLTIME_LAST afterwards because dateFromComponents uses the same calendar
    // and counts on that setting.
    auto result = time();
    calendar->setSkippedWallTimeOption(UCAL_WALLTIME_LAST);
    return result;
  }

  // Guards the zone, the locale and the ICU calendar together.
  std::mutex mutex;
  NSTimeZone zone;
  NSLocale locale;
  std::unique_ptr<icu::Calendar> calendar;
};

NSCalendar NSCalendar::currentCalendar() {
  return NSCalendar(NSTimeZone::defaultTimeZone(), NSLocale::currentLocale());
}

NSCalendar::NSCalendar(const NSTimeZone& timeZone, const NSLocale& locale)
    : impl_(std::make_unique<Impl>(timeZone, locale)) {}

// The copy gets its own mutex and a newly built ICU calendar; only the zone and the locale carry
// over, each read under the other object's lock.
NSCalendar::NSCalendar(const NSCalendar& other) : NSCalendar(other.timeZone(), other.locale()) {}

NSCalendar& NSCalendar::operator=(const NSCalendar& other) {
  if (this != &other) impl_ = std::make_unique<Impl>(other.timeZone(), other.locale());
  return *this;
}

// A moved-from calendar has a null impl_, so it may only be destroyed or assigned to.
NSCalendar::NSCalendar(NSCalendar&&) noexcept = default;
NSCalendar& NSCalendar::operator=(NSCalendar&&) noexcept = default;
NSCalendar::~NSCalendar() = default;

NSTimeZone NSCalendar::timeZone() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->zone;
}

void NSCalendar::setTimeZone(const NSTimeZone& timeZone) {
  std::lock_guard lock(impl_->mutex);
  // Both copies of the zone must change under one lock: timeZone() and copying read the field,
  // while the calculations use the one inside ICU.
  impl_->zone = timeZone;
  impl_->calendar->setTimeZone(*timeZone.impl().zone);
}

NSLocale NSCalendar::locale() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->locale;
}

int NSCalendar::firstWeekday() const {
  std::lock_guard lock(impl_->mutex);
  UErrorCode status = U_ZERO_ERROR;
  const int weekday = impl_->calendar->getFirstDayOfWeek(status);
  return U_SUCCESS(status) ? weekday : 1;
}

NSDateComponents NSCalendar::components(Clock::time_point date) const {
  NSDateComponents result;
  std::lock_guard lock(impl_->mutex);
  // On failure every field stays NSDateComponentUndefined.
  if (!impl_->setDate(date)) return result;
  result.year = impl_->get(UCAL_EXTENDED_YEAR);
  // ICU counts months from 0, so January comes back as 0 and is given as 1.
  result.month = impl_->get(UCAL_MONTH) + 1;
  result.day = impl_->get(UCAL_DATE);
  result.hour = impl_->get(UCAL_HOUR_OF_DAY);
  result.minute = impl_->get(UCAL_MINUTE);
  result.second = impl_->get(UCAL_SECOND);
  // The part below a second is taken from the time point itself, since a UDate counts
  // milliseconds. Flooring keeps it positive before 1970: a quarter second before the epoch floors
  // to -1 s and gives 750000000.
  const auto sinceSecond = date - std::chrono::floor<std::chrono::seconds>(date);
  result.nanosecond = static_cast<int>(std::chrono::nanoseconds(sinceSecond).count());
  result.weekday = impl_->get(UCAL_DAY_OF_WEEK);
  result.weekOfYear = impl_->get(UCAL_WEEK_OF_YEAR);
  return result;
}

std::optional<Clock::time_point> NSCalendar::dateFromComponents(const NSDateComponents& components) const {
  const auto field = [](int value, int fallback) {
    return value == NSDateComponentUndefined ? fallback : value;
  };
  std::lock_guard lock(impl_->mutex);
  auto& calendar = *impl_->calendar;
  // Drops what the previous query left behind, milliseconds included, which would otherwise leak
  // into this date.
  calendar.clear();
  calendar.set(UCAL_EXTENDED_YEAR, field(components.year, 1970));
  // Month 13 becomes ICU's 12, which its lenient resolution carries into January of the next year.
  calendar.set(UCAL_MONTH, field(components.month, 1) - 1);
  calendar.set(UCAL_DATE, field(components.day, 1));
  calendar.set(UCAL_HOUR_OF_DAY, field(components.hour, 0));
  calendar.set(UCAL_MINUTE, field(components.minute, 0));
  calendar.set(UCAL_SECOND, field(components.second, 0));
  auto date = impl_->time();
  if (date)
    *date += std::chrono::duration_cast<Clock::duration>(
        std::chrono::nanoseconds(field(components.nanosecond, 0)));
  return date;
}

Clock::time_point NSCalendar::startOfDayForDate(Clock::time_point date) const {
  std::lock_guard lock(impl_->mutex);
  // If ICU fails, the date comes back unchanged rather than as an empty result.
  return impl_->wallTime(date, 0, 0, 0, UCAL_WALLTIME_NEXT_VALID).value_or(date);
}

std::optional<Clock::time_point> NSCalendar::dateBySettingHour(int hour, int minute, int second,
                                                               Clock::time_point ofDate) const {
  // ICU would carry hour 24 into the next day, so the range is checked before anything is set.
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) return std::nullopt;
  std::lock_guard lock(impl_->mutex);
  return impl_->wallTime(ofDate, hour, minute, second);
}

int NSCalendar::calendarDaysFromDate(Clock::time_point from, Clock::time_point toDate) const {
  // Julian day numbers of the local dates: no hour of summer time can shift them.
  std::lock_guard lock(impl_->mutex);
  // Both dates pass through the same ICU calendar, so the first day number must be saved before
  // the second load. From 23:59 to 00:01 the next morning is 1, though only two minutes pass.
  if (!impl_->setDate(from)) return 0;
  const int first = impl_->get(UCAL_JULIAN_DAY);
  if (!impl_->setDate(toDate)) return 0;
  return impl_->get(UCAL_JULIAN_DAY) - first;
}

bool NSCalendar::isDate(Clock::time_point date, Clock::time_point inSameDayAsDate) const {
  return calendarDaysFromDate(date, inSameDayAsDate) == 0;
}

bool NSCalendar::isDateInToday(Clock::time_point date) const { return isDate(date, NSDate::date()); }

bool NSCalendar::isDateInYesterday(Clock::time_point date) const {
  // The count runs from `date` to now, so yesterday gives 1 and tomorrow gives -1.
  return calendarDaysFromDate(date, NSDate::date()) == 1;
}
