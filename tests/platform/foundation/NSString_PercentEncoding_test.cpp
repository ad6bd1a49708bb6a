#include <gtest/gtest.h>

#include "platform/foundation/NSString_PercentEncoding.h"

using namespace NSString_PercentEncoding;

TEST(PercentEncodingTest, EscapesAllButUnreservedBytesAndRoundTrips) {
  EXPECT_EQ(stringByAddingPercentEncoding("a-b._~Z9"), "a-b._~Z9");
  EXPECT_EQ(stringByAddingPercentEncoding("张 三&x=1/"), "%E5%BC%A0%20%E4%B8%89%26x%3D1%2F");
  EXPECT_EQ(stringByRemovingPercentEncoding("%E5%BC%A0%20%e4%b8%89"), "张 三");
  EXPECT_EQ(stringByRemovingPercentEncoding("a+b"), "a+b");
  EXPECT_EQ(stringByRemovingPercentEncoding("a+b", true), "a b");
}

TEST(PercentEncodingTest, MalformedEscapesGiveNothing) {
  for (const char* bad : {"%", "%4", "ab%", "%G1", "%1-"}) {
    EXPECT_FALSE(stringByRemovingPercentEncoding(bad).has_value()) << bad;
  }
}
