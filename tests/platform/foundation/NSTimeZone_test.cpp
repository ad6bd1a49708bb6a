/*
 * Checks zone lookup by name, offsets at given dates and the choice of the default zone. The
 * default is process-wide state drawn from the TZ variable, so the tests that touch it change TZ
 * within a scope, reset the default to have it chosen anew, and reset it again at the end.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/foundation/NSTimeZone.h"
#include "tests/platform/foundation/EnvironmentScope.h"

namespace {

// Midnight UTC of the date plus whole hours, independent of the zone of the machine.
Clock::time_point utcHour(int y, unsigned m, unsigned d, int h = 0) {
  using namespace std::chrono;
  return sys_days{year{y} / month{m} / day{d}} + hours{h};
}

TEST(NSTimeZoneTest, KnowsNamedZonesAndRefusesOthers) {
  ASSERT_TRUE(NSTimeZone::timeZoneWithName("Europe/Berlin"));
  EXPECT_EQ(NSTimeZone::timeZoneWithName("Europe/Berlin")->name(), "Europe/Berlin");
  EXPECT_FALSE(NSTimeZone::timeZoneWithName("Mars/Olympus_Mons"));
  EXPECT_FALSE(NSTimeZone::timeZoneWithName(""));
}

TEST(NSTimeZoneTest, OffsetsFollowSummerTime) {
  struct Case {
    const char* zone;
    Clock::time_point date;
    int seconds;
    bool summer;
  };
  // Berlin moves its clocks at 01:00 UTC on 29 March 2026, so hour 0 still has 3600 seconds and
  // hour 1 already has 7200. Zones west of Greenwich are negative.
  const std::vector<Case> cases = {
      {"Europe/Berlin", utcHour(2026, 1, 15), 3600, false},      {"Europe/Berlin", utcHour(2026, 7, 1), 7200, true},
      {"Europe/Berlin", utcHour(2026, 3, 29, 0), 3600, false},  // an hour before the change
      {"Europe/Berlin", utcHour(2026, 3, 29, 1), 7200, true},    {"Asia/Shanghai", utcHour(2026, 7, 1), 28800, false},
      {"America/New_York", utcHour(2026, 1, 15), -18000, false}, {"UTC", utcHour(2026, 7, 1), 0, false},
  };
  for (const auto& c : cases) {
    const auto zone = *NSTimeZone::timeZoneWithName(c.zone);
    EXPECT_EQ(zone.secondsFromGMTForDate(c.date), c.seconds) << c.zone;
    EXPECT_EQ(zone.isDaylightSavingTimeForDate(c.date), c.summer) << c.zone;
  }
}

TEST(NSTimeZoneTest, FixedOffsetsAreNamedByTheirOffset) {
  EXPECT_EQ(NSTimeZone::timeZoneForSecondsFromGMT(28800).name(), "GMT+08:00");
  // 16200 seconds are 4 hours and 30 minutes; the sign applies to both parts.
  EXPECT_EQ(NSTimeZone::timeZoneForSecondsFromGMT(-16200).name(), "GMT-04:30");
  EXPECT_EQ(NSTimeZone::timeZoneForSecondsFromGMT(0).name(), "GMT+00:00");
  EXPECT_EQ(NSTimeZone::timeZoneForSecondsFromGMT(-16200).secondsFromGMTForDate(utcHour(2026, 7, 1)), -16200);
}

TEST(NSTimeZoneTest, EnvironmentChoosesTheDefaultZone) {
  // A leading colon and the zoneinfo folder are stripped from the name. An unknown, empty or null
  // value falls back to Asia/Shanghai.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"Europe/Berlin", "Europe/Berlin"},
      {":Asia/Tokyo", "Asia/Tokyo"},
      {"/usr/share/zoneinfo/America/New_York", "America/New_York"},
      {"Nowhere/Else", "Asia/Shanghai"},
      {"", "Asia/Shanghai"},
      {nullptr, "Asia/Shanghai"},
  };
  for (const auto& [tz, expected] : cases) {
    EnvironmentScope scope("TZ", tz);
    // The reset comes after the change of TZ, so the next read has to look at the new value.
    NSTimeZone::resetDefaultTimeZone();
    EXPECT_EQ(NSTimeZone::defaultTimeZone().name(), expected) << (tz ? tz : "-");
  }
  NSTimeZone::resetDefaultTimeZone();
}

TEST(NSTimeZoneTest, SetterOverridesTheEnvironmentUntilReset) {
  EnvironmentScope scope("TZ", "Europe/Berlin");
  NSTimeZone::setDefaultTimeZone(NSTimeZone::timeZoneForSecondsFromGMT(3600 * 9));
  EXPECT_EQ(NSTimeZone::defaultTimeZone().name(), "GMT+09:00");
  // The setter changes only the default; the system zone still follows TZ.
  EXPECT_EQ(NSTimeZone::systemTimeZone().name(), "Europe/Berlin");
  NSTimeZone::resetDefaultTimeZone();
  EXPECT_EQ(NSTimeZone::defaultTimeZone().name(), "Europe/Berlin");
  NSTimeZone::resetDefaultTimeZone();
}

}  // namespace
