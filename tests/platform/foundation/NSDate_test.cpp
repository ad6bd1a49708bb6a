#include <gtest/gtest.h>

#include <chrono>

#include "platform/foundation/NSDate.h"
#include "tests/support/foundation/ManualTime.h"

namespace {

TEST(NSDateTest, NowComesFromTheClock) {
  ManualTime time;
  EXPECT_EQ(NSDate::date(), time.now());
  EXPECT_DOUBLE_EQ(NSDate::timeIntervalSince1970(NSDate::date()), 1768464000.0);
  const auto earlier = NSDate::date();
  time.clock().advance(std::chrono::seconds(90));
  EXPECT_DOUBLE_EQ(NSDate::timeIntervalSinceNow(earlier), -90.0);
  EXPECT_EQ(NSDate::dateWithTimeIntervalSinceNow(-90), earlier);
}

TEST(NSDateTest, MillisecondsRoundDownOnBothSidesOf1970) {
  EXPECT_EQ(NSDate::millisecondsSince1970(NSDate::dateWithTimeIntervalSince1970(1768464000.1234)),
            1768464000123);
  EXPECT_EQ(NSDate::millisecondsSince1970(Clock::time_point(std::chrono::microseconds(-500))), -1);
  EXPECT_EQ(NSDate::dateWithMillisecondsSince1970(1500000000000),
            NSDate::dateWithTimeIntervalSince1970(1500000000));
  EXPECT_EQ(NSDate::millisecondsSince1970(NSDate::dateWithMillisecondsSince1970(-86400001)), -86400001);
}

TEST(NSDateTest, IntervalsBetweenDates) {
  const auto start = NSDate::dateWithTimeIntervalSince1970(1000);
  const auto later = NSDate::dateByAddingTimeInterval(start, 2.5);
  EXPECT_DOUBLE_EQ(NSDate::timeIntervalSinceDate(later, start), 2.5);
  EXPECT_DOUBLE_EQ(NSDate::timeIntervalSinceDate(start, later), -2.5);
}

}  // namespace
