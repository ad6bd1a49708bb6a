/*
 * Checks the conversions between clock instants, seconds as double and whole milliseconds,
 * including rounding before 1970 and values too large to represent. ManualTime supplies the
 * current time in the first test, so it can expect exact values; the others work on fixed counts.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "platform/foundation/NSDate.h"
#include "tests/support/foundation/ManualTime.h"

namespace {

TEST(NSDateTest, NowComesFromTheClock) {
  ManualTime time;
  EXPECT_EQ(NSDate::date(), time.now());
  EXPECT_DOUBLE_EQ(NSDate::timeIntervalSince1970(NSDate::date()), 1768464000.0);
  const auto earlier = NSDate::date();
  // After the clock moves 90 s, the saved instant lies in the past, so its interval from now is
  // negative; going back 90 s from the new now lands on it exactly.
  time.clock().advance(std::chrono::seconds(90));
  EXPECT_DOUBLE_EQ(NSDate::timeIntervalSinceNow(earlier), -90.0);
  EXPECT_EQ(NSDate::dateWithTimeIntervalSinceNow(-90), earlier);
}

TEST(NSDateTest, MillisecondsRoundDownOnBothSidesOf1970) {
  EXPECT_EQ(NSDate::millisecondsSince1970(NSDate::dateWithTimeIntervalSince1970(1768464000.1234)),
            1768464000123);
  // Half a millisecond before 1970 is -0.5 ms, which rounds down to -1. Plain integer division
  // would cut it to 0 and put it on the wrong side of the epoch.
  EXPECT_EQ(NSDate::millisecondsSince1970(Clock::time_point(std::chrono::microseconds(-500))), -1);
  EXPECT_EQ(NSDate::dateWithMillisecondsSince1970(1500000000000),
            NSDate::dateWithTimeIntervalSince1970(1500000000));
  EXPECT_EQ(NSDate::millisecondsSince1970(NSDate::dateWithMillisecondsSince1970(-86400001)), -86400001);
}

TEST(NSDateTest, CountsBeyondWhatADateHoldsSitAtItsEdge) {
  const double limit = Clock::kLimitSeconds;
  // Out-of-range seconds are held at the limit with their sign kept, NaN becomes 0, and -7.5e9
  // lies within range and stays as it is.
  const std::pair<double, double> seconds[] = {
      {1e13, limit},     {-1e13, -limit}, {1e300, limit}, {-std::numeric_limits<double>::infinity(), -limit},
      {std::nan(""), 0}, {-7.5e9, -7.5e9}};
  for (const auto& [given, held] : seconds) {
    EXPECT_DOUBLE_EQ(NSDate::timeIntervalSince1970(NSDate::dateWithTimeIntervalSince1970(given)), held)
        << given;
  }
  // The extreme int64 counts come back as the limit in milliseconds, so the conversion has to
  // clamp before scaling up to finer units, which would overflow.
  const auto edge = static_cast<std::int64_t>(limit) * 1000;
  EXPECT_EQ(NSDate::millisecondsSince1970(
                NSDate::dateWithMillisecondsSince1970(std::numeric_limits<std::int64_t>::min())),
            -edge);
  EXPECT_EQ(NSDate::millisecondsSince1970(
                NSDate::dateWithMillisecondsSince1970(std::numeric_limits<std::int64_t>::max())),
            edge);
}

TEST(NSDateTest, IntervalsBetweenDates) {
  const auto start = NSDate::dateWithTimeIntervalSince1970(1000);
  // The sign follows first date minus second, so swapping the arguments flips it. 2.5 is exact in
  // binary and adds no rounding of its own.
  const auto later = NSDate::dateByAddingTimeInterval(start, 2.5);
  EXPECT_DOUBLE_EQ(NSDate::timeIntervalSinceDate(later, start), 2.5);
  EXPECT_DOUBLE_EQ(NSDate::timeIntervalSinceDate(start, later), -2.5);
}

}  // namespace
