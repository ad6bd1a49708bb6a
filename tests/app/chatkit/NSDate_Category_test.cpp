/*
 * Checks how a numeric stamp becomes a time point and how a time point becomes the short text
 * shown in a chat. The texts depend on the clock, the default time zone and the current locale, so
 * the fixture fixes the first two and sets the locale just before each formatting. Zone and locale
 * are shared by the whole process and are reset after each test that changes them. The stamp tests
 * compare time points directly and need none of this setup.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "app/chatkit/NSDateFormatter_Category.h"
#include "app/chatkit/NSDate_Category.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSLocale.h"
#include "platform/foundation/NSTimeZone.h"
#include "tests/support/foundation/AppSandbox.h"

namespace {

using namespace std::chrono;

// The time of day is added to midnight as plain durations, so hours past 23 simply run into the
// next day.
Clock::time_point utc(int y, unsigned m, unsigned d, int h = 0, int mi = 0, int s = 0) {
  return sys_days{year{y} / month{m} / day{d}} + hours{h} + minutes{mi} + seconds{s};
}

// A wall time in Shanghai, eight hours ahead of UTC all year.
Clock::time_point shanghai(int y, unsigned m, unsigned d, int h, int mi) {
  // Early hours fall on the day before in UTC: midnight of 15 January in Shanghai is 16:00 UTC on
  // the 14th.
  return utc(y, m, d, h, mi) - hours{8};
}

// The two locales stand for the two ways to write an hour. A test below checks that the formatter
// really treats them so, since the expected texts rest on it.
constexpr const char* kTwentyFourHourLocale = "zh_CN";
constexpr const char* kTwelveHourLocale = "en_US";

class ChatTimeTextTest : public AppSandboxTest {
 protected:
  // With now fixed at 10:00 in Shanghai, today starts ten hours earlier, and the tables can state
  // their texts whatever the machine's own zone and date.
  void SetUp() override {
    NSTimeZone::setDefaultTimeZone(*NSTimeZone::timeZoneWithName("Asia/Shanghai"));
    sandbox.clock().set(shanghai(2026, 1, 15, 10, 0));
  }
  void TearDown() override {
    NSTimeZone::resetDefaultTimeZone();
    NSLocale::resetCurrentLocale();
  }

  // The locale is set on each call because tests switch between the two for the same date. It
  // stays set until the fixture resets it.
  static std::string textIn(const char* locale, Clock::time_point date) {
    NSLocale::setCurrentLocale(NSLocale(locale));
    return NSDate_Category::formattedTime(date);
  }
};

TEST_F(ChatTimeTextTest, StampsAtTheEdgeOfWhatADateHoldsStillGiveAText) {
  // Hours from today to the earliest date are more than a time point's duration holds.
  const Clock::time_point earliest = NSDate_Category::dateWithTimeIntervalInMilliSecondSince1970(-1e13);
  // The checks compare just the year, so they do not fix the exact edge. The stamp -7.5e9 counts
  // as seconds, about 237.7 years before 1970, which gives 1732; read as milliseconds it would
  // fall in 1969.
  const Clock::time_point latest = NSDate_Category::dateWithTimeIntervalInMilliSecondSince1970(1e300);
  EXPECT_EQ(textIn(kTwentyFourHourLocale, earliest).substr(0, 5), "1678-");
  EXPECT_EQ(textIn(kTwentyFourHourLocale, NSDate_Category::dateWithTimeIntervalInMilliSecondSince1970(-7.5e9))
                .substr(0, 5),
            "1732-");
  EXPECT_EQ(textIn(kTwelveHourLocale, latest).substr(0, 5), "2261-");
}

TEST_F(ChatTimeTextTest, TheLocalesClockIsAsExpected) {
  // The template letter j asks for the locale's preferred hour style, and an "a" in the resulting
  // pattern is the day-period mark of a twelve-hour clock.
  EXPECT_EQ(NSDateFormatter::dateFormatFromTemplate("j", 0, NSLocale(kTwentyFourHourLocale)).find('a'),
            std::string::npos);
  EXPECT_NE(NSDateFormatter::dateFormatFromTemplate("j", 0, NSLocale(kTwelveHourLocale)).find('a'),
            std::string::npos);
}

TEST_F(ChatTimeTextTest, TextsByWholeHoursFromTheStartOfToday) {
  // Hours are counted from midnight and cut towards zero; 0 to 24 is today and -1 to -24 is
  // yesterday. So 23:30 the evening before is -0.5, cut to 0, and gets the text of today's first
  // hour, while 22:30 is -1.5, cut to -1. At 25 hours, or at -25 for 22:59 two days back, the full
  // date appears.
  struct Case {
    Clock::time_point date;
    const char* twentyFourHour;
    const char* twelveHour;
  };
  // Now is 2026-01-15 10:00 in Shanghai.
  const std::vector<Case> cases = {
      {shanghai(2026, 1, 15, 9, 5), "09:05", "上午9:05"},
      {shanghai(2026, 1, 15, 0, 0), "00:00", "凌晨12:00"},
      {shanghai(2026, 1, 15, 6, 59), "06:59", "凌晨6:59"},
      {shanghai(2026, 1, 15, 7, 0), "07:00", "上午7:00"},
      {shanghai(2026, 1, 15, 11, 59), "11:59", "上午11:59"},
      {shanghai(2026, 1, 15, 12, 0), "12:00", "下午12:00"},
      {shanghai(2026, 1, 15, 17, 59), "17:59", "下午5:59"},
      {shanghai(2026, 1, 15, 18, 0), "18:00", "晚上6:00"},
      {shanghai(2026, 1, 15, 23, 59), "23:59", "晚上11:59"},
      // Up to 25 hours after midnight still counts as today, and the hour before it too.
      {shanghai(2026, 1, 16, 0, 30), "00:30", "晚上12:30"},
      {shanghai(2026, 1, 16, 1, 0), "2026-01-16 01:00", "2026-01-16 01:00"},
      {shanghai(2026, 1, 14, 23, 30), "23:30", "凌晨11:30"},
      {shanghai(2026, 1, 14, 22, 30), "昨天 22:30", "昨天 PM10:30"},
      {shanghai(2026, 1, 14, 0, 0), "昨天 00:00", "昨天 AM12:00"},
      {shanghai(2026, 1, 13, 22, 59), "2026-01-13 22:59", "2026-01-13 22:59"},
      {shanghai(2026, 1, 13, 12, 0), "2026-01-13 12:00", "2026-01-13 12:00"},
      {shanghai(2025, 6, 1, 8, 0), "2025-06-01 08:00", "2025-06-01 08:00"},
      {shanghai(2027, 3, 2, 14, 0), "2027-03-02 14:00", "2027-03-02 14:00"},
  };
  for (const auto& c : cases) {
    // Names the row in a failure message; the checks themselves do not use it.
    const std::string shown = NSDateFormatter(std::string("yyyy-MM-dd HH:mm")).stringFromDate(c.date);
    EXPECT_EQ(textIn(kTwentyFourHourLocale, c.date), c.twentyFourHour) << shown;
    EXPECT_EQ(textIn(kTwelveHourLocale, c.date), c.twelveHour) << shown;
  }
}

TEST_F(ChatTimeTextTest, TodayIsTheCalendarDayAcrossTheTurnOfTheYear) {
  // The last days of December 2025 belong to the first week of 2026. A start of today built from
  // the week-based year would land a year off and turn these texts into full dates.
  sandbox.clock().set(shanghai(2025, 12, 30, 15, 0));
  EXPECT_EQ(textIn(kTwentyFourHourLocale, shanghai(2025, 12, 30, 8, 0)), "08:00");
  EXPECT_EQ(textIn(kTwentyFourHourLocale, shanghai(2025, 12, 29, 20, 0)), "昨天 20:00");

  // Ten minutes into the new year, 20:00 on the 31st is four hours before midnight and so
  // yesterday; 20:00 on the 30th is 28 hours before it and gets the full date.
  sandbox.clock().set(shanghai(2026, 1, 1, 0, 10));
  EXPECT_EQ(textIn(kTwentyFourHourLocale, shanghai(2026, 1, 1, 0, 5)), "00:05");
  EXPECT_EQ(textIn(kTwentyFourHourLocale, shanghai(2025, 12, 31, 20, 0)), "昨天 20:00");
  EXPECT_EQ(textIn(kTwentyFourHourLocale, shanghai(2025, 12, 30, 20, 0)), "2025-12-30 20:00");
}

TEST_F(ChatTimeTextTest, TodayAndTheTextFollowTheDevicesTimeZone) {
  const Clock::time_point date = utc(2026, 1, 14, 17, 0);
  // Now is 10:00 in Shanghai and 03:00 in Berlin, the 15th in both. Only the zone changes between
  // the two calls, so a start of today kept from the first call would give the wrong text.
  sandbox.clock().set(utc(2026, 1, 15, 2, 0));
  EXPECT_EQ(textIn(kTwentyFourHourLocale, date), "01:00");  // Shanghai: 01:00 today
  NSTimeZone::setDefaultTimeZone(*NSTimeZone::timeZoneWithName("Europe/Berlin"));
  EXPECT_EQ(textIn(kTwentyFourHourLocale, date), "昨天 18:00");  // Berlin: 18:00 yesterday
}

TEST_F(ChatTimeTextTest, WithoutTheResourceBundleTheLocalisedTextsAreEmpty) {
  const std::string empty = sandbox.path("tmp/EmptyBundle");
  ASSERT_TRUE(NSFileManager::defaultManager().createDirectoryAtPath(empty, true));
  // The word for yesterday can no longer be looked up, and the whole text comes out empty, time
  // included. Today's text on the 24-hour clock needs no localised word and is unaffected.
  NSBundle::setMainBundlePath(empty);
  EXPECT_EQ(textIn(kTwentyFourHourLocale, shanghai(2026, 1, 14, 22, 30)), "");
  EXPECT_EQ(textIn(kTwentyFourHourLocale, shanghai(2026, 1, 15, 9, 5)), "09:05");
}

TEST(ChatTimeStampTest, LargeStampsAreMillisecondsTheRestSeconds) {
  const Clock::time_point july2017 = utc(2017, 7, 14, 2, 40);
  EXPECT_EQ(NSDate_Category::dateWithTimeIntervalInMilliSecondSince1970(1500000000000.0), july2017);
  EXPECT_EQ(NSDate_Category::dateWithTimeIntervalInMilliSecondSince1970(1500000000.0), july2017);
  EXPECT_EQ(NSDate_Category::dateWithTimeIntervalInMilliSecondSince1970(1500000000123.0),
            july2017 + milliseconds{123});
  // One above 1.4e11 is the smallest whole stamp read as milliseconds, which puts it in 1974. The
  // limit itself is still seconds, as the next test shows.
  EXPECT_EQ(NSDate_Category::dateWithTimeIntervalInMilliSecondSince1970(140000000001.0),
            Clock::time_point{} + milliseconds{140000000001});
  EXPECT_EQ(NSDate_Category::dateWithTimeIntervalInMilliSecondSince1970(0), Clock::time_point{});
  // Negative stamps are seconds before 1970, since they never exceed the limit.
  EXPECT_EQ(NSDate_Category::dateWithTimeIntervalInMilliSecondSince1970(-60),
            Clock::time_point{} - seconds{60});
}

TEST(ChatTimeStampTest, StampsBeyondWhatADateHoldsStayAtItsEdge) {
  // 1.4e11 itself counts as seconds, some 4400 years on: past the last date a time point holds.
  const Clock::time_point latest =
      NSDate_Category::dateWithTimeIntervalInMilliSecondSince1970(140000000000.0);
  EXPECT_GT(latest, utc(2260, 1, 1));
  EXPECT_EQ(
      NSDate_Category::dateWithTimeIntervalInMilliSecondSince1970(std::numeric_limits<double>::infinity()),
      latest);
  EXPECT_EQ(NSDate_Category::dateWithTimeIntervalInMilliSecondSince1970(1e300), latest);
  EXPECT_LT(NSDate_Category::dateWithTimeIntervalInMilliSecondSince1970(-1e300), utc(1680, 1, 1));
  // NaN lies beyond neither edge, as every ordering comparison with it is false, so it has a
  // result of its own: the start of 1970.
  EXPECT_EQ(NSDate_Category::dateWithTimeIntervalInMilliSecondSince1970(std::nan("")), Clock::time_point{});
}

TEST(ChatDateFormatterTest, AFormatterOfThePatternInTheCurrentLocaleAndZone) {
  NSTimeZone::setDefaultTimeZone(*NSTimeZone::timeZoneWithName("Asia/Shanghai"));
  NSLocale::setCurrentLocale(NSLocale("en_US"));
  const NSDateFormatter formatter = NSDateFormatter_Category::dateFormatterWithFormat("EEE HH:mm");
  EXPECT_EQ(formatter.dateFormat(), "EEE HH:mm");
  // The day name needs the English locale and the hour needs the zone: 08:05 UTC is 16:05 in
  // Shanghai.
  EXPECT_EQ(formatter.stringFromDate(utc(2026, 1, 15, 8, 5)), "Thu 16:05");
  // This test has no fixture to restore the shared settings. The checks above do not stop on
  // failure, so these lines are still reached.
  NSTimeZone::resetDefaultTimeZone();
  NSLocale::resetCurrentLocale();
}

}  // namespace
