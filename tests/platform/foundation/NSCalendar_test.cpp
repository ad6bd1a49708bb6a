/*
 * Checks conversions between instants and local calendar values: day counts, components, week
 * numbers, starts of days and wall times. Expected instants are written in UTC by a helper that
 * uses no calendar under test, so a wrong offset cannot cancel itself out. Many dates sit beside
 * midnights or clock changes, where arithmetic with 24-hour days goes wrong. The tests about today
 * and the default zone rely on process-wide state that they replace for their own duration.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

#include "platform/foundation/NSCalendar.h"
#include "platform/foundation/NSDate.h"
#include "tests/support/foundation/ManualTime.h"

namespace {

Clock::time_point utc(int y, unsigned m, unsigned d, int h = 0, int mi = 0, int s = 0) {
  using namespace std::chrono;
  // Plain arithmetic on UTC days with no zone involved: utc(2026, 3, 28, 11) is 11:00 UTC, which
  // is 12:00 in Berlin.
  return sys_days{year{y} / month{m} / day{d}} + hours{h} + minutes{mi} + seconds{s};
}

NSCalendar calendar(const char* zone, const char* locale = "zh_CN") {
  // The zone lookup is dereferenced unchecked, so the name must be one the zone data knows.
  return NSCalendar(*NSTimeZone::timeZoneWithName(zone), NSLocale(locale));
}

struct DaysCase {
  const char* what;
  Clock::time_point from;
  Clock::time_point to;
  int days;
};

TEST(NSCalendarTest, CountsCalendarDaysAcrossSummerTime) {
  // Berlin: UTC+1 in winter, UTC+2 from 2026-03-29 01:00 UTC to 2026-10-25 01:00 UTC.
  const auto berlin = calendar("Europe/Berlin");
  // The count is of local dates, not of hours. In the first row 12:00 on the 28th to 11:00 on the
  // 29th is only 22 hours, and dividing by 24 would give 0. Two minutes across midnight count 1,
  // while almost a whole day inside one date counts 0, and a reversed pair is negative.
  const std::vector<DaysCase> cases = {
      {"noon to 11:00 over the short night", utc(2026, 3, 28, 11), utc(2026, 3, 29, 9), 1},
      {"midnight to midnight, 23 hours", utc(2026, 3, 28, 23), utc(2026, 3, 29, 22), 1},
      {"midnight to midnight before the change", utc(2026, 3, 27, 23), utc(2026, 3, 28, 23), 1},
      {"midnight to midnight, 25 hours", utc(2026, 10, 24, 22), utc(2026, 10, 25, 23), 1},
      {"23:59 to 00:01", utc(2026, 3, 28, 22, 59), utc(2026, 3, 28, 23, 1), 1},
      {"00:01 to 23:59 of one day", utc(2026, 3, 28, 23, 1), utc(2026, 3, 29, 21, 59), 0},
      {"backwards", utc(2026, 3, 29, 9), utc(2026, 3, 28, 11), -1},
      {"over a year end", utc(2025, 12, 31, 12), utc(2026, 1, 1, 12), 1},
      {"over the summer", utc(2026, 3, 1, 12), utc(2026, 11, 1, 12), 245},
  };
  for (const auto& c : cases) EXPECT_EQ(berlin.calendarDaysFromDate(c.from, c.to), c.days) << c.what;
}

TEST(NSCalendarTest, DaysDependOnTheZone) {
  // 15:00 and 17:00 UTC are one day in London and two in Shanghai (23:00 and 01:00).
  const auto early = utc(2026, 1, 15, 15);
  const auto late = utc(2026, 1, 15, 17);
  EXPECT_EQ(calendar("Europe/London").calendarDaysFromDate(early, late), 0);
  EXPECT_EQ(calendar("Asia/Shanghai").calendarDaysFromDate(early, late), 1);
  EXPECT_FALSE(calendar("Asia/Shanghai").isDate(early, late));
  EXPECT_TRUE(calendar("Europe/London").isDate(early, late));

  // The same two instants go from 0 days to 1 once the zone is changed, so nothing worked out for
  // London may be kept.
  auto moved = calendar("Europe/London");
  moved.setTimeZone(*NSTimeZone::timeZoneWithName("Asia/Shanghai"));
  EXPECT_EQ(moved.timeZone().name(), "Asia/Shanghai");
  EXPECT_EQ(moved.calendarDaysFromDate(early, late), 1);
}

TEST(NSCalendarTest, GivesTheLocalComponentsOfADate) {
  // 2026-03-29 01:30:07 UTC is 03:30:07 on a Sunday in Berlin, just after the change.
  const auto date = utc(2026, 3, 29, 1, 30, 7) + std::chrono::milliseconds(250);
  const NSDateComponents parts = calendar("Europe/Berlin").components(date);
  EXPECT_EQ(parts.year, 2026);
  EXPECT_EQ(parts.month, 3);
  EXPECT_EQ(parts.day, 29);
  EXPECT_EQ(parts.hour, 3);
  EXPECT_EQ(parts.minute, 30);
  EXPECT_EQ(parts.second, 7);
  EXPECT_EQ(parts.nanosecond, 250'000'000);
  // Weekdays are numbered from Sunday as 1.
  EXPECT_EQ(parts.weekday, 1);

  // Before 1970 the fraction still counts forward from the whole second.
  const auto beforeEpoch = calendar("UTC").components(utc(1970, 1, 1) - std::chrono::milliseconds(500));
  // Half a second before 1970 is 23:59:59 plus 500 ms. Rounding towards zero would give second 0
  // with a negative fraction, so the whole second must be rounded down.
  EXPECT_EQ(beforeEpoch.year, 1969);
  EXPECT_EQ(beforeEpoch.second, 59);
  EXPECT_EQ(beforeEpoch.nanosecond, 500'000'000);
}

TEST(NSCalendarTest, WeeksFollowTheLocalesRules) {
  // 2026-01-04 is a Sunday. Weeks start on Monday in Germany and on Sunday in the US.
  const auto sunday = utc(2026, 1, 4, 12);
  EXPECT_EQ(calendar("UTC", "de_DE").firstWeekday(), 2);
  EXPECT_EQ(calendar("UTC", "en_US").firstWeekday(), 1);
  // 1 January 2026 is a Thursday. The German week from 29 December to 4 January has four days in
  // the new year and so is week 1, and Monday the 5th opens week 2. In the US the week of 1
  // January ends on Saturday the 3rd, so this Sunday is already in week 2.
  EXPECT_EQ(calendar("UTC", "de_DE").components(sunday).weekOfYear, 1);
  EXPECT_EQ(calendar("UTC", "de_DE").components(sunday + std::chrono::hours(24)).weekOfYear, 2);
  EXPECT_EQ(calendar("UTC", "en_US").components(sunday).weekOfYear, 2);
}

TEST(NSCalendarTest, BuildsDatesFromComponents) {
  const auto shanghai = calendar("Asia/Shanghai");
  NSDateComponents parts;
  parts.year = 2026;
  parts.month = 1;
  parts.day = 15;
  parts.hour = 16;
  parts.minute = 5;
  parts.second = 9;
  // Shanghai is eight hours ahead of UTC, so 16:05:09 there is 08:05:09 UTC.
  EXPECT_EQ(shanghai.dateFromComponents(parts), utc(2026, 1, 15, 8, 5, 9));

  parts.month = 13;  // carries into the next year
  EXPECT_EQ(shanghai.dateFromComponents(parts), utc(2027, 1, 15, 8, 5, 9));

  // Unset components stand for 1970-01-01 00:00 local time, which in Shanghai is 16:00 UTC on the
  // day before.
  EXPECT_EQ(shanghai.dateFromComponents(NSDateComponents{}), utc(1969, 12, 31, 16));

  NSDateComponents skipped;  // 02:30 does not exist in Berlin that night
  skipped.year = 2026;
  skipped.month = 3;
  skipped.day = 29;
  skipped.hour = 2;
  skipped.minute = 30;
  // The missing time is read with the offset from before the change: 02:30 at UTC+1 is 01:30 UTC,
  // which clocks there show as 03:30.
  EXPECT_EQ(calendar("Europe/Berlin").dateFromComponents(skipped), utc(2026, 3, 29, 1, 30));  // 03:30

  NSDateComponents repeated = skipped;  // 02:30 happens twice in Berlin that night
  repeated.month = 10;
  repeated.day = 25;
  // Of the two moments the earlier is taken: 02:30 at UTC+2 is 00:30 UTC, while the second one
  // would be 01:30 UTC.
  EXPECT_EQ(calendar("Europe/Berlin").dateFromComponents(repeated), utc(2026, 10, 25, 0, 30));
}

TEST(NSCalendarTest, StartOfDayIsTheDaysFirstMoment) {
  EXPECT_EQ(
      calendar("Asia/Shanghai").startOfDayForDate(utc(2026, 1, 15, 8, 5, 9) + std::chrono::milliseconds(7)),
      utc(2026, 1, 14, 16));
  // The offset that counts is the one in force at midnight, not at the given time. Noon UTC here
  // is already at UTC+2, but the day began at UTC+1, hence 23:00 UTC; using +2 would give 22:00.
  // The October line is the reverse case.
  EXPECT_EQ(calendar("Europe/Berlin").startOfDayForDate(utc(2026, 3, 29, 12)), utc(2026, 3, 28, 23));
  EXPECT_EQ(calendar("Europe/Berlin").startOfDayForDate(utc(2026, 10, 25, 12)), utc(2026, 10, 24, 22));
  // Chile moves its clocks from 00:00 to 01:00, so that day begins at 01:00 (04:00 UTC).
  EXPECT_EQ(calendar("America/Santiago").startOfDayForDate(utc(2026, 9, 6, 15)), utc(2026, 9, 6, 4));
}

TEST(NSCalendarTest, SetsTheWallTimeOfADay) {
  const auto shanghai = calendar("Asia/Shanghai");
  const auto date = utc(2026, 1, 15, 8, 5, 9);
  // Only the local day of the date matters, 15 January. 22:00 lies after its 16:05 and 08:30
  // before it, yet both results stay on that day.
  EXPECT_EQ(shanghai.dateBySettingHour(22, 0, 0, date), utc(2026, 1, 15, 14));
  EXPECT_EQ(shanghai.dateBySettingHour(8, 30, 0, date), utc(2026, 1, 15, 0, 30));
  // Values out of range are refused here and do not carry over, unlike month 13 in
  // dateFromComponents().
  EXPECT_EQ(shanghai.dateBySettingHour(24, 0, 0, date), std::nullopt);
  EXPECT_EQ(shanghai.dateBySettingHour(8, 60, 0, date), std::nullopt);
  EXPECT_EQ(shanghai.dateBySettingHour(-1, 0, 0, date), std::nullopt);
}

TEST(NSCalendarTest, TodayAndYesterdayFollowTheClock) {
  ManualTime time;  // 2026-01-15 08:00 UTC, 16:00 in Shanghai
  const auto shanghai = calendar("Asia/Shanghai");
  struct Case {
    Clock::time_point date;
    bool today;
    bool yesterday;
  };
  // The rows sit on both sides of local midnight, which is 16:00 UTC: one second before it on the
  // 14th is still yesterday, and 16:00 itself is today.
  const std::vector<Case> cases = {
      {utc(2026, 1, 15, 8), true, false},           {utc(2026, 1, 14, 16), true, false},  // 00:00 today
      {utc(2026, 1, 15, 15, 59, 59), true, false},                                        // 23:59:59 today
      {utc(2026, 1, 15, 16), false, false},                                               // tomorrow
      {utc(2026, 1, 14, 15, 59, 59), false, true},  {utc(2026, 1, 13, 16), false, true},
      {utc(2026, 1, 13, 15, 59, 59), false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shanghai.isDateInToday(c.date), c.today) << NSDate::timeIntervalSince1970(c.date);
    EXPECT_EQ(shanghai.isDateInYesterday(c.date), c.yesterday) << NSDate::timeIntervalSince1970(c.date);
  }

  // From 08:00 to 16:00 UTC is exactly 00:00 on the 16th in Shanghai. The calendar object is
  // unchanged, so it must read the clock at each call.
  time.clock().advance(std::chrono::hours(8));  // midnight passes in Shanghai
  EXPECT_FALSE(shanghai.isDateInToday(utc(2026, 1, 15, 8)));
  EXPECT_TRUE(shanghai.isDateInYesterday(utc(2026, 1, 15, 8)));
}

TEST(NSCalendarTest, CurrentCalendarUsesTheDefaultZone) {
  NSTimeZone::setDefaultTimeZone(*NSTimeZone::timeZoneWithName("America/New_York"));
  const auto current = NSCalendar::currentCalendar();
  // Reset before the checks, so the calendar has to have kept the zone it was created with, and
  // later tests see the usual default.
  NSTimeZone::resetDefaultTimeZone();
  EXPECT_EQ(current.timeZone().name(), "America/New_York");
  // 03:00 UTC is 22:00 on the 14th in New York, five hours behind in January.
  EXPECT_EQ(current.components(utc(2026, 1, 15, 3)).day, 14);
}

}  // namespace
