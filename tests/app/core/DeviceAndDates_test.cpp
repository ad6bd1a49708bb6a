/*
 * Checks how the app turns instants into calendar days and display texts, and how it names the
 * device it runs on. The date tests first choose a default time zone, then build instants from
 * wall times in it; where a result depends on today, they also set the sandbox clock before
 * calling Utility. The device tests instead put a model identifier into the main bundle's
 * deployment settings and compare what the separate naming functions make of it. The default zone
 * outlives a single call, so it has to be set before the first wall time is built.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <regex>

#include "app/core/NSDate_Vantrel.h"
#include "app/core/UIDevice_Vantrel.h"
#include "app/core/Utility.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSCalendar.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSTimeZone.h"
#include "tests/support/foundation/AppSandbox.h"

namespace {

// Runs each test in a time zone of its choice and puts the default back afterwards.
class LocalTimeTest : public AppSandboxTest {
 protected:
  // Call this before at(), which reads the default zone at the moment it builds an instant. A
  // failed assertion leaves only this helper, not the calling test, so with an unknown name the
  // test goes on in the zone that was set before.
  void useTimeZone(const char* name) {
    const auto zone = NSTimeZone::timeZoneWithName(name);
    ASSERT_TRUE(zone) << name;
    NSTimeZone::setDefaultTimeZone(*zone);
  }
  void TearDown() override { NSTimeZone::resetDefaultTimeZone(); }

  // A local wall time in the default time zone.
  static Clock::time_point at(int year, int month, int day, int hour, int minute, int second = 0) {
    NSDateComponents components;
    components.year = year;
    components.month = month;
    components.day = day;
    components.hour = hour;
    components.minute = minute;
    components.second = second;
    return NSCalendar::currentCalendar().dateFromComponents(components).value();
  }
};

TEST_F(LocalTimeTest, DaysBetweenDatesCountCalendarDaysAcrossSummerTime) {
  useTimeZone("Europe/Berlin");  // summer time begins 2026-03-29 and ends 2026-10-25
  // Dividing elapsed hours by 24 would fail several rows. Two minutes across midnight count as 1,
  // and going back 4 days and 18 hours counts as -5. Noon to noon over 29 March is only 23 hours
  // but still 1 day, and 28 March 23:00 to 30 March 00:30 is 24.5 hours but 2 days.
  const struct {
    Clock::time_point from, to;
    long days;
  } cases[] = {
      {at(2026, 1, 5, 0, 1), at(2026, 1, 5, 23, 59), 0},
      {at(2026, 1, 5, 23, 59), at(2026, 1, 6, 0, 1), 1},
      {at(2026, 1, 6, 12, 0), at(2026, 1, 1, 18, 0), -5},
      {at(2026, 3, 28, 12, 0), at(2026, 3, 29, 12, 0), 1},
      {at(2026, 3, 28, 23, 0), at(2026, 3, 30, 0, 30), 2},
      {at(2026, 10, 24, 12, 0), at(2026, 10, 26, 12, 0), 2},
      {at(2026, 10, 10, 9, 0), at(2026, 10, 25, 9, 0), 15},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NSDate_Vantrel::dayBetweenDate(c.from, c.to), c.days)
        << Utility::getFormatDateByTimeStamp(NSDate::millisecondsSince1970(c.from));
  }
  // The clocks skip an hour on this morning, so 15:42:07 is only 14:42:07 after midnight.
  // Subtracting the wall time as a duration would land on 23:00 of the day before.
  EXPECT_EQ(NSDate_Vantrel::dateByMovingToBeginningOfDay(at(2026, 3, 29, 15, 42, 7)), at(2026, 3, 29, 0, 0));
}

TEST_F(LocalTimeTest, DateTextsAreRelativeToToday) {
  useTimeZone("Asia/Shanghai");
  // With today set to 15 January 2026, a time on the same day shows as hour and minute, one on the
  // 14th gets the word for yesterday, and an older one gets its full date. Seconds are dropped in
  // all three.
  sandbox.clock().set(at(2026, 1, 15, 10, 0));
  EXPECT_EQ(Utility::descriptionForDateString("2026-01-15 08:05:09"), "08:05");
  EXPECT_EQ(Utility::descriptionForDateString("2026/01/14 23:59:59"), "昨天 23:59");
  EXPECT_EQ(Utility::descriptionForDateString("2025-12-31 13:00:00"), "2025年12月31日 13:00");
  // A date without a time has no hour to show, so even today's date comes back as a date, with its
  // slashes turned into dashes.
  EXPECT_EQ(Utility::descriptionForDateString("2026/01/15"), "2026-01-15");
  EXPECT_EQ(Utility::descriptionForDateString(""), "");

  EXPECT_EQ(Utility::monthAndDayForDateString("2026-03-08 13:00:00"), "03月08日");
  EXPECT_EQ(Utility::monthAndDayForDateString(""), "");
  // Text that is no date is handed back unchanged rather than dropped.
  EXPECT_EQ(Utility::monthAndDayForDateString("soon"), "soon");
  EXPECT_EQ(Utility::stringFromDate(at(2026, 3, 8, 23, 59)), "20260308");
}

TEST_F(LocalTimeTest, TimeStampsFormatTheWholeSecondOnTheTwentyFourHourClock) {
  useTimeZone("Asia/Shanghai");
  EXPECT_EQ(Utility::getFormatDateByTimeStamp(0), "1970-01-01 08:00:00");
  // The extra 999 milliseconds must be cut off, not rounded up to 15:05:10.
  EXPECT_EQ(Utility::getFormatDateByTimeStamp(NSDate::millisecondsSince1970(at(2018, 3, 3, 15, 5, 9)) + 999),
            "2018-03-03 15:05:09");
  useTimeZone("America/New_York");
  // The same instant falls on the previous day, and year, five hours west of UTC, so the zone is
  // read on each call and not kept from the first one.
  EXPECT_EQ(Utility::getFormatDateByTimeStamp(0), "1969-12-31 19:00:00");
  // Stamps beyond the years a date holds (server text can say anything) have no text.
  for (const std::int64_t stamp :
       {std::int64_t{10'000'000'000'000}, std::int64_t{-10'000'000'000'000},
        std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()}) {
    EXPECT_EQ(Utility::getFormatDateByTimeStamp(stamp), "") << stamp;
  }
  useTimeZone("Asia/Shanghai");
  // This stamp still has a text while 10'000'000'000'000, which falls in the year 2286, has none,
  // so the limit lies between the two. In UTC it is 16:00 on 14 March, eight hours behind
  // Shanghai.
  EXPECT_EQ(Utility::getFormatDateByTimeStamp(9'000'000'000'000), "2255-03-15 00:00:00");
}

TEST_F(LocalTimeTest, InternetDatesUseEnglishNamesAndReadBack) {
  useTimeZone("Asia/Shanghai");
  const Clock::time_point date = at(2026, 3, 8, 14, 30, 5);
  EXPECT_EQ(Utility::convertNSDateToNSString(date), "Sun, 8 Mar 2026 14:30:05 +0800");
  EXPECT_EQ(Utility::converNSStringToNSDate("Sun, 8 Mar 2026 14:30:05 +0800"), date);
  // 06:30:05 at +0000 is the same instant as 14:30:05 at +0800, so the offset in the text decides
  // and not the default zone.
  EXPECT_EQ(Utility::converNSStringToNSDate("Sun, 8 Mar 2026 06:30:05 +0000"), date);
  EXPECT_FALSE(Utility::converNSStringToNSDate("8 March"));
}

// No time zone or clock is set because these functions work on the text alone. The medium style
// drops the year and the seconds, the full style only the seconds, and a text with no time part
// stays as it is.
TEST(TimeTexts, AreCutToTheirShortForms) {
  EXPECT_EQ(Utility::adjustTimeMediumStyle("2026-03-08 14:30:05"), "03-08 14:30");
  EXPECT_EQ(Utility::adjustTimeFullStyle("2026-03-08 14:30:05"), "2026-03-08 14:30");
  EXPECT_EQ(Utility::adjustTimeMediumStyle("2026-03-08"), "2026-03-08");
  EXPECT_EQ(Utility::adjustTimeFullStyle(""), "");
}

// Both ends are outside the range: 22:00:00 is not yet quiet, 22:00:01 is, 07:59 still is and
// 08:00:00 no longer. When the start is later than the end, as with 22:00 to 08:00, the range runs
// over midnight, so 23:30 and 00:00 both lie inside.
TEST_F(LocalTimeTest, QuietHoursExcludeTheirBoundsAndMayPassMidnight) {
  useTimeZone("Asia/Shanghai");
  const struct {
    int hour, minute, second;
    bool night, office;  // inside 22:00-08:00, inside 09:00-17:00
  } cases[] = {
      {23, 30, 0, true, false}, {7, 59, 0, true, false},   {8, 0, 0, false, false}, {12, 0, 0, false, true},
      {20, 0, 0, false, false}, {22, 0, 0, false, false},  {22, 0, 1, true, false}, {0, 0, 0, true, false},
      {9, 0, 0, false, false},  {16, 59, 59, false, true},
  };
  for (const auto& c : cases) {
    sandbox.clock().set(at(2026, 5, 20, c.hour, c.minute, c.second));
    EXPECT_EQ(Utility::isBetweenFromHour(22, 0, 8, 0), c.night) << c.hour << ":" << c.minute;
    EXPECT_EQ(Utility::isBetweenFromHour(9, 0, 17, 0), c.office) << c.hour << ":" << c.minute;
  }
  sandbox.clock().set(at(2026, 5, 20, 12, 34, 56));
  // The day comes from the clock and the time from the arguments. The current 56 seconds must not
  // leak into the result, which is 22:15:00 exactly.
  EXPECT_EQ(Utility::getCustomDateWithHour(22, 15), at(2026, 5, 20, 22, 15));
}

class DeviceModelTest : public AppSandboxTest {
 protected:
  void useModel(const std::string& identifier) {
    // The nested braces build a JSON object, with "device" holding an object whose
    // "model_identifier" is the given text.
    NSBundle::mainBundle().overrideDeployment({{"device", {{"model_identifier", identifier}}}});
  }
};

// The two names come from separate tables and may disagree, so a change to one must not be copied
// blindly to the other. Without a row of its own, an identifier is its own modelName(), while
// getDeviceName() falls back on the kind of device: "iPhone9,1" gives "iPhone9,1" and "iPhone".
TEST_F(DeviceModelTest, EachOperationNamesTheModelFromItsOwnTable) {
  const struct {
    const char* identifier;
    const char* modelName;   // the category's name
    const char* deviceName;  // Utility's name
    // In these rows 0 goes with iPhone identifiers, 1 with iPod, 2 with iPad, and 4 with
    // everything else, simulators included.
    unsigned family;
  } cases[] = {
      {"iPhone8,1", "iPhone 6s Plus", "iPhone 6s Plus", 0},
      {"iPhone5,3", "iPhone 5C", "iPhone 5c", 0},
      {"iPhone6,2", "iPhone 5S", "iPhone 5s", 0},
      {"iPhone1,2", "iPhone 3G", "iPhone", 0},
      {"iPhone3,2", "iPhone 4", "iPhone", 0},
      {"iPad3,1", "iPad 3", "iPad", 2},
      {"iPad3,3", "iPad 3", "iPad", 2},
      {"iPad4,4", "iPad mini 2", "iPad Mini", 2},
      {"iPad4,6", "iPad mini 2", "iPad", 2},
      {"iPad5,3", "iPad Air", "iPad", 2},
      {"iPad4,9", "iPad mini 3", "iPad", 2},
      {"iPod5,1", "iPod touch", "iPod Touch", 1},
      {"iPhone9,1", "iPhone9,1", "iPhone", 0},
      {"iPod7,1", "iPod7,1", "iPod Touch", 1},
      {"iPad6,7", "iPad6,7", "iPad", 2},
      {"x86_64", "iPhone Simulator", "64-bit Simulator", 4},
      {"i386", "iPhone Simulator", "32-bit Simulator", 4},
      // Nothing matches: no name.
      {"Pixel7", "Pixel7", "", 4},
  };
  for (const auto& c : cases) {
    useModel(c.identifier);
    EXPECT_EQ(UIDevice_Vantrel::modelIdentifier(), c.identifier);
    EXPECT_EQ(UIDevice_Vantrel::modelName(), c.modelName) << c.identifier;
    EXPECT_EQ(Utility::getDeviceName(), c.deviceName) << c.identifier;
    EXPECT_EQ(UIDevice_Vantrel::deviceFamily(), c.family) << c.identifier;
  }
}

TEST_F(DeviceModelTest, WithoutASettingTheDeviceDescribesThisLinuxMachine) {
  const std::string identifier = UIDevice_Vantrel::modelIdentifier();
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(identifier.rfind("Linux ", 0), 0u) << identifier;
  EXPECT_EQ(Utility::getDeviceName(), "") << "a machine no row names";
  EXPECT_EQ(UIDevice_Vantrel::deviceFamily(), 4u);
  EXPECT_FALSE(UIDevice_Vantrel::deviceName().empty());
  NSBundle::mainBundle().overrideDeployment({{"device", {{"name", "张三的手机"}}}});
  EXPECT_EQ(UIDevice_Vantrel::deviceName(), "张三的手机");

  // Memory beyond 4 GiB is not cut to 32 bits; unknown items read as 0.
  EXPECT_EQ(UIDevice_Vantrel::totleSystemMemory(), static_cast<double>(UIDevice_Vantrel::getSysInfo(5)));
  // Without this check the comparison above would also pass if both readings were 0.
  EXPECT_GT(UIDevice_Vantrel::totleSystemMemory(), 0);
  EXPECT_EQ(UIDevice_Vantrel::getSysInfo(99), 0u);
  EXPECT_LE(UIDevice_Vantrel::freeDiskSpace(), UIDevice_Vantrel::totalDiskSpace());
  EXPECT_GT(UIDevice_Vantrel::totalDiskSpace(), 0u);
  EXPECT_EQ(UIDevice_Vantrel::signalStrength(), 0);
  EXPECT_EQ(UIDevice_Vantrel::carrierName(), "");
}

TEST(DeviceHelpers, PhoneLimitsAndIdentifiers) {
  EXPECT_EQ(Utility::getPhoneNumberLimit("+86"), 11);
  EXPECT_EQ(Utility::getPhoneNumberLimit("+852"), 8);
  EXPECT_EQ(Utility::getPhoneNumberLimit("+1"), 0);
  EXPECT_EQ(Utility::getPhoneNumberLimit(""), 0);

  const std::string compact = Utility::stringWithUUID();
  EXPECT_TRUE(std::regex_match(compact, std::regex("[0-9A-F]{32}"))) << compact;
  EXPECT_NE(Utility::stringWithUUID(), compact);
  const std::string uuid = Utility::createUUID();
  // The fixed 4 marks a version 4 (random) UUID, and the 8, 9, A or B opening the fourth group is
  // its variant. The whole text has to match, so extra characters would fail too.
  EXPECT_TRUE(std::regex_match(uuid, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
      << uuid;
}

}  // namespace
