/*
 * Checks percent escaping of single components and of whole addresses, and the strict decoder that
 * undoes it.
 */
#include <gtest/gtest.h>

#include "platform/foundation/NSString_PercentEncoding.h"

using namespace NSString_PercentEncoding;

TEST(PercentEncodingTest, EscapesAllButUnreservedBytesAndRoundTrips) {
  EXPECT_EQ(stringByAddingPercentEncoding("a-b._~Z9"), "a-b._~Z9");
  // Escaping works on UTF-8 bytes: 张 is E5 BC A0 and becomes three escapes.
  EXPECT_EQ(stringByAddingPercentEncoding("张 三&x=1/"), "%E5%BC%A0%20%E4%B8%89%26x%3D1%2F");
  EXPECT_EQ(stringByRemovingPercentEncoding("%E5%BC%A0%20%e4%b8%89"), "张 三");
  EXPECT_EQ(stringByRemovingPercentEncoding("a+b"), "a+b");
  // A plus sign becomes a space only on request.
  EXPECT_EQ(stringByRemovingPercentEncoding("a+b", true), "a b");
}

TEST(PercentEncodingTest, AnAddressKeepsItsDelimitersAndEscapesTheRest) {
  const std::string kept = "https://u:p@h.test:8/a/b;c?x=1&y=(2)*3+4,$!'~#[f]";
  EXPECT_EQ(stringByAddingPercentEscapes(kept), kept);
  EXPECT_EQ(stringByAddingPercentEscapes("http://h/?title=my pc 张"), "http://h/?title=my%20pc%20%E5%BC%A0");
  // The percent sign is escaped too, so an already escaped %41 becomes %2541.
  EXPECT_EQ(stringByAddingPercentEscapes("%41\"<>\\^`{|}\t"), "%2541%22%3C%3E%5C%5E%60%7B%7C%7D%09");
}

TEST(PercentEncodingTest, MalformedEscapesGiveNothing) {
  for (const char* bad : {"%", "%4", "ab%", "%G1", "%1-"}) {
    EXPECT_FALSE(stringByRemovingPercentEncoding(bad).has_value()) << bad;
  }
}
