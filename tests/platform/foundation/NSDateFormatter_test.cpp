/*
 * Checks that date patterns turn instants into text and text back into instants, with results
 * fixed by zone, locale and leniency. The cases run through two helpers: utc builds the expected
 * instant and formatter builds an object with its zone and locale set explicitly, so process
 * defaults don't decide the outcome. Tables cover the plain formatting and parsing rules; separate
 * tests cover state, meaning defaults captured at creation, copies, formatters sharing a thread
 * and one formatter shared by several threads. Tests that change the process defaults must reset
 * them, since later tests run in the same process.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSDateFormatter.h"
#include "platform/foundation/NSLocale.h"
#include "platform/foundation/NSTimeZone.h"

namespace {
// Its own name: the file shares a unity batch with files that use the same helper names.
namespace date_formatter_test {

// Builds the instant from calendar fields taken as UTC, with no zone lookup, so expected values
// don't depend on the code under test. The fields are simply added up: utc(2026, 1, 15, 8, 5, 9)
// is midnight of that day plus 8 h, 5 min and 9 s.
Clock::time_point utc(int y, unsigned m, unsigned d, int h = 0, int mi = 0, int s = 0) {
  using namespace std::chrono;
  return sys_days{year{y} / month{m} / day{d}} + hours{h} + minutes{mi} + seconds{s};
}

// The lookup result is dereferenced without a check, so the name must be one the zone lookup
// knows.
NSTimeZone zone(const char* name) { return *NSTimeZone::timeZoneWithName(name); }

// The constructor picks up the process's zone and locale; both setters then replace them. A test
// that needs those defaults has to construct NSDateFormatter directly.
NSDateFormatter formatter(const std::string& pattern, const char* zoneName, const char* locale = "zh_CN") {
  NSDateFormatter result(pattern);
  result.setTimeZone(zone(zoneName));
  result.setLocale(NSLocale(locale));
  return result;
}

struct FormatCase {
  std::string pattern;
  const char* zone;
  const char* locale;
  Clock::time_point date;
  std::string expected;
};

TEST(NSDateFormatterTest, FormatsPatternsInTheirZoneAndLocale) {
  // 08:05:09 UTC is 16:05:09 in Shanghai (+8) and 09:05 in Berlin in winter (+1); the July case
  // gives 10:05 because Berlin is then at +2.
  const auto thursday = utc(2026, 1, 15, 8, 5, 9);
  // Some rows sit on a boundary. 16:00 UTC on the 15th is already midnight of the 16th in
  // Shanghai, hence 20260116. The New York row lies one second before 1970, so a negative count
  // must still split into the right fields: 23:59:59 less 5 h is 18:59:59.
  const std::vector<FormatCase> cases = {
      {"yyyy-MM-dd HH:mm:ss", "Asia/Shanghai", "zh_CN", thursday, "2026-01-15 16:05:09"},
      {"MM月dd日 HH:mm", "Asia/Shanghai", "zh_CN", thursday, "01月15日 16:05"},
      {"yyyy年MM月dd日 HH:mm", "Asia/Shanghai", "zh_CN", thursday, "2026年01月15日 16:05"},
      {"yyyyMMdd", "Asia/Shanghai", "zh_CN", utc(2026, 1, 15, 16, 0), "20260116"},
      {"HH:mm", "Europe/Berlin", "zh_CN", thursday, "09:05"},
      {"HH:mm", "Europe/Berlin", "zh_CN", utc(2026, 7, 1, 8, 5), "10:05"},
      {"EEEE", "Asia/Shanghai", "zh_CN", thursday, "星期四"},
      {"EEEE", "Asia/Shanghai", "en_US", thursday, "Thursday"},
      {"EEE, d MMM yyyy HH:mm:ss Z", "Asia/Shanghai", "en_US", thursday, "Thu, 15 Jan 2026 16:05:09 +0800"},
      // The 12-hour field without a day-period mark.
      {"yyyy-MM-dd hh:mm:ss", "Asia/Shanghai", "zh_CN", thursday, "2026-01-15 04:05:09"},
      {"yyyy-MM-dd HH:mm:ss", "Asia/Shanghai", "zh_CN", utc(1970, 1, 1), "1970-01-01 08:00:00"},
      {"yyyy-MM-dd HH:mm:ss", "America/New_York", "en_US", utc(1969, 12, 31, 23, 59, 59),
       "1969-12-31 18:59:59"},
      {"", "Asia/Shanghai", "zh_CN", thursday, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatter(c.pattern, c.zone, c.locale).stringFromDate(c.date), c.expected) << c.pattern;
  }
}

TEST(NSDateFormatterTest, FractionsOfASecondRoundDown) {
  // 123999 microseconds are 123.999 ms, so SSS must print 123; rounding to nearest would print
  // 124. YYYY is the week-based year in Unicode patterns, which equals the calendar year in
  // mid-January.
  const auto date = utc(2026, 1, 15, 8, 5, 9) + std::chrono::microseconds(123999);
  EXPECT_EQ(formatter("YYYY年MM月dd日 hh:mm:ss SSS", "Asia/Shanghai").stringFromDate(date),
            "2026年01月15日 04:05:09 123");
  // One nanosecond before 08:05:09 still belongs to second 08. Rounding up would show a time that
  // has not been reached yet.
  EXPECT_EQ(
      formatter("HH:mm:ss", "UTC").stringFromDate(utc(2026, 1, 15, 8, 5, 9) - std::chrono::nanoseconds(1)),
      "08:05:08");
}

struct ParseCase {
  std::string pattern;
  const char* zone;
  std::string text;
  // No value means the text must be refused; otherwise this is the instant in UTC, not in the
  // case's zone.
  std::optional<Clock::time_point> expected;
};

TEST(NSDateFormatterTest, ParsesStrictly) {
  // Accepted texts are read as local time and shifted: midnight of 29 February 2024 in Shanghai is
  // 16:00 UTC on the 28th, and 10:00 in Berlin in July is 08:00 UTC. Refusals cover fields out of
  // range, days the month lacks, text that ends too early and text left over after a full match.
  const std::vector<ParseCase> cases = {
      {"yyyy-MM-dd HH:mm:ss", "Asia/Shanghai", "2026-01-15 16:05:09", utc(2026, 1, 15, 8, 5, 9)},
      {"yyyy-MM-dd HH:mm:ss", "Europe/Berlin", "2026-07-01 10:00:00", utc(2026, 7, 1, 8)},
      {"yyyy-MM-dd", "Asia/Shanghai", "2024-02-29", utc(2024, 2, 28, 16)},
      {"yyyy-MM-dd", "Asia/Shanghai", "2026-13-40", std::nullopt},
      {"yyyy-MM-dd", "Asia/Shanghai", "2026-02-29", std::nullopt},
      {"yyyy-MM-dd", "Asia/Shanghai", "2026-04-31", std::nullopt},
      {"yyyy-MM-dd HH:mm:ss", "Asia/Shanghai", "2026-01-15 24:00:00", std::nullopt},
      {"yyyy-MM-dd HH:mm:ss", "Asia/Shanghai", "2026-01-15 16:60:00", std::nullopt},
      {"yyyy-MM-dd HH:mm:ss", "Asia/Shanghai", "2026-01-15 16:05", std::nullopt},
      {"yyyy-MM-dd HH:mm:ss", "Asia/Shanghai", "2026-01-15 16:05:09 extra", std::nullopt},
      {"yyyy-MM-dd HH:mm:ss", "Asia/Shanghai", "2026/01/15 16:05:09", std::nullopt},
      {"yyyy-MM-dd HH:mm:ss", "Asia/Shanghai", "", std::nullopt},
      {"yyyy-MM-dd HH:mm:ss", "Asia/Shanghai", "not a date", std::nullopt},
      {"", "Asia/Shanghai", "2026-01-15", std::nullopt},
      {"yyyy年MM月dd日 HH:mm", "Asia/Shanghai", "2026年01月15日 16:05", utc(2026, 1, 15, 8, 5)},
      // Summer time skips 02:00 to 03:00 in Berlin that night; the hour that repeats in autumn
      // reads as its first, summer-time pass.
      {"yyyy-MM-dd HH:mm", "Europe/Berlin", "2026-03-29 02:30", std::nullopt},
      {"yyyy-MM-dd HH:mm", "Europe/Berlin", "2026-03-29 03:30", utc(2026, 3, 29, 1, 30)},
      {"yyyy-MM-dd HH:mm", "Europe/Berlin", "2026-10-25 02:30", utc(2026, 10, 25, 0, 30)},
      // Years a date cannot hold (it spans about 1678 to 2261) read as nothing, not as an overflow.
      {"yyyy-MM-dd HH:mm:ss", "Asia/Shanghai", "0024-05-01 10:30:00", std::nullopt},
      {"yyyy-MM-dd HH:mm:ss", "Asia/Shanghai", "1600-01-01 00:00:00", std::nullopt},
      {"yyyy-MM-dd HH:mm:ss", "Asia/Shanghai", "2300-01-01 00:00:00", std::nullopt},
      {"yyyy-MM-dd HH:mm:ss", "Asia/Shanghai", "99999-01-01 00:00:00", std::nullopt},
  };
  for (const auto& c : cases) {
    // Both sides are optionals, so one comparison covers a wrong instant, an unexpected refusal
    // and an unexpected success.
    EXPECT_EQ(formatter(c.pattern, c.zone).dateFromString(c.text), c.expected)
        << c.pattern << " | " << c.text;
  }
}

// The offset in the text wins over the formatter's own zone: 16:05:09 at +0800 is 08:05:09 UTC.
// Writing it back uses the formatter's zone, so the offset becomes +0000 and the original text is
// not reproduced. With zh_CN the names Thu and Jan don't match, and reading fails.
TEST(NSDateFormatterTest, ReadsTheMailDateFormOnlyInItsLocale) {
  const std::string text = "Thu, 15 Jan 2026 16:05:09 +0800";
  const auto english = formatter("EEE, d MMM yyyy HH:mm:ss Z", "UTC", "en_US");
  EXPECT_EQ(english.dateFromString(text), utc(2026, 1, 15, 8, 5, 9));
  EXPECT_EQ(english.stringFromDate(*english.dateFromString(text)), "Thu, 15 Jan 2026 08:05:09 +0000");
  EXPECT_EQ(formatter("EEE, d MMM yyyy HH:mm:ss Z", "UTC", "zh_CN").dateFromString(text), std::nullopt);
}

TEST(NSDateFormatterTest, LenientReadingCarriesFieldsOver) {
  auto lenient = formatter("yyyy-MM-dd", "UTC");
  lenient.setLenient(true);
  EXPECT_TRUE(lenient.isLenient());
  // Month 13 of 2026 becomes January 2027, and day 40 of January runs 9 days past the 31st, giving
  // 9 February 2027.
  EXPECT_EQ(lenient.dateFromString("2026-13-40"), utc(2027, 2, 9));
  // Leniency applies to field values only; a trailing character still makes the reading fail.
  EXPECT_EQ(lenient.dateFromString("2026-01-15x"), std::nullopt);
}

TEST(NSDateFormatterTest, StartsWithTheProcessDefaultsOfItsCreation) {
  NSTimeZone::setDefaultTimeZone(zone("Europe/Berlin"));
  NSLocale::setCurrentLocale(NSLocale("en_US"));
  NSDateFormatter made("EEEE HH:mm");
  // The defaults are reset before the checks, so the formatter can only pass if it took Berlin and
  // en_US when it was made. This also keeps the changed defaults from reaching other tests.
  NSTimeZone::resetDefaultTimeZone();
  NSLocale::resetCurrentLocale();

  EXPECT_EQ(made.timeZone().name(), "Europe/Berlin");
  EXPECT_EQ(made.locale().localeIdentifier(), "en_US");
  EXPECT_EQ(made.stringFromDate(utc(2026, 1, 15, 8, 5)), "Thursday 09:05");
  EXPECT_FALSE(made.isLenient());
}

TEST(NSDateFormatterTest, ChangesTakeEffectAndCopiesAreIndependent) {
  auto original = formatter("HH:mm", "Asia/Shanghai");
  const auto date = utc(2026, 1, 15, 8, 5);
  EXPECT_EQ(original.stringFromDate(date), "16:05");

  // The copy changes zone and pattern after the original has already formatted once. The last
  // check would fail if the two shared any state that the setters alter.
  NSDateFormatter copy = original;
  copy.setTimeZone(zone("UTC"));
  copy.setDateFormat("yyyy HH:mm");
  EXPECT_EQ(copy.stringFromDate(date), "2026 08:05");
  EXPECT_EQ(copy.dateFormat(), "yyyy HH:mm");
  EXPECT_EQ(original.stringFromDate(date), "16:05");
}

// A thread keeps the library's formatters by their settings: what one formatter reads or is set to
// must not reach another of the same thread.
TEST(NSDateFormatterTest, FormattersOfOneThreadKeepTheirOwnSettingsAndReadings) {
  const auto strict = formatter("yyyy-MM-dd", "UTC");
  auto lenient = formatter("yyyy-MM-dd", "UTC");
  lenient.setLenient(true);
  // Strict and lenient differ in one setting only, so a lookup that ignored leniency would hand
  // one the other's formatter. The second round repeats this once both have been used, and the
  // valid date shows that a failed reading leaves nothing behind.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(strict.dateFromString("2026-13-40"), std::nullopt);
    EXPECT_EQ(lenient.dateFromString("2026-13-40"), utc(2027, 2, 9));
    EXPECT_EQ(strict.dateFromString("2026-01-15"), utc(2026, 1, 15));
  }
  // More settings than a thread keeps, each met twice: every one still formats in its own zone.
  const auto date = utc(2026, 1, 15, 8, 0);
  for (int round = 0; round < 2; ++round) {
    // 27 offsets times 3 patterns make 81 different settings.
    for (int hours = -12; hours <= 14; ++hours) {
      char hour[3];
      // In C++ the remainder of a negative number is negative, so 24 is added before the second
      // remainder. For hours = -12, 8 - 12 = -4 becomes 20; for 14 it is simply 22. Two digits and
      // the terminator fill the 3-byte buffer.
      std::snprintf(hour, sizeof hour, "%02d", ((8 + hours) % 24 + 24) % 24);
      const std::vector<std::pair<const char*, std::string>> patterns = {
          {"HH", hour}, {"HH:mm", std::string(hour) + ":00"}, {"yyyy HH", std::string("2026 ") + hour}};
      for (const auto& [pattern, expected] : patterns) {
        NSDateFormatter each(pattern);
        each.setTimeZone(NSTimeZone::timeZoneForSecondsFromGMT(hours * 3600));
        EXPECT_EQ(each.stringFromDate(date), expected) << pattern << " " << hours;
      }
    }
  }
}

TEST(NSDateFormatterTest, OneFormatterServesManyThreads) {
  const auto shared = formatter("yyyy-MM-dd HH:mm:ss", "Asia/Shanghai");
  std::vector<std::thread> threads;
  // Each thread counts in its own element and the totals are read after the joins, so no lock is
  // needed. The elements must be separate objects, which the packed bits of vector<bool> would not
  // be.
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t) {
    // The thread number is captured by value because the loop goes on changing t while the thread
    // runs.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        // Each thread works on its own day, 1 to 4 January, so a result leaking from another
        // thread differs by at least a day and fails the round trip.
        const auto date = utc(2026, 1, 1 + static_cast<unsigned>(t), 0, i % 60);
        const auto text = shared.stringFromDate(date);
        if (shared.dateFromString(text) != date) ++wrong[static_cast<std::size_t>(t)];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

// The template j asks for the hour in the locale's customary form. An a in the resulting pattern
// marks a 12-hour clock with a day period; H without a marks a 24-hour clock. The last check shows
// that a template names fields, not their order: yyyyMMdd comes back as MM/dd/yyyy for en_US.
TEST(NSDateFormatterTest, TimeTemplateTellsTheLocalesClock) {
  EXPECT_NE(NSDateFormatter::dateFormatFromTemplate("j", 0, NSLocale("en_US")).find('a'), std::string::npos);
  for (const char* locale : {"zh_CN", "de_DE", "en_GB"}) {
    const auto pattern = NSDateFormatter::dateFormatFromTemplate("j", 0, NSLocale(locale));
    EXPECT_NE(pattern.find('H'), std::string::npos) << locale << ": " << pattern;
    EXPECT_EQ(pattern.find('a'), std::string::npos) << locale << ": " << pattern;
  }
  EXPECT_EQ(NSDateFormatter::dateFormatFromTemplate("yyyyMMdd", 0, NSLocale("en_US")), "MM/dd/yyyy");
}

}  // namespace date_formatter_test
}  // namespace
