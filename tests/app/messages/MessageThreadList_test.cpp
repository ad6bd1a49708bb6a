#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <limits>
#include <string>
#include <vector>

#include "app/messages/MessageThreadList.h"

namespace {

Value row(const std::string& code, const std::string& time, const char* type = nullptr) {
  Value r = {{"app_code", code}};
  if (!time.empty()) r["last_msg_time"] = time;
  if (type) r["msg_type"] = type;
  return r;
}

std::vector<std::string> codes(const Value& rows) {
  std::vector<std::string> out;
  for (const Value& r : rows) out.push_back(MessageThreadList::text(r, "app_code"));
  return out;
}

TEST(MessageThreadList, NewestFirstByTextWithUntimedRowsLastAndImAheadOnEqualTimes) {
  const Value im = Value::array({row("im-a", "2018-03-07 09:05:00", "im"), row("im-b", "", "im")});
  const Value server = Value::array({row("s1", "2018-03-07 09:05:00"), row("s2", "2018/03/01 08:00:00"),
                                     row("s3", "2019-01-01 00:00:00"), "not a row"});
  const Value merged = MessageThreadList::merge(im, server, true, Value());
  // "/" sorts above "-": the slashed row counts as the newest of its year.
  EXPECT_EQ(codes(merged), (std::vector<std::string>{"s3", "s2", "im-a", "s1", "im-b", ""}));
}

TEST(MessageThreadList, ImRowsStayOutWhileImIsDisabled) {
  const Value im = Value::array({row("im-a", "2030-01-01 00:00:00", "im")});
  const Value server = Value::array({row("s1", "2018-01-01 00:00:00")});
  EXPECT_EQ(codes(MessageThreadList::merge(im, server, false, Value())), (std::vector<std::string>{"s1"}));
}

TEST(MessageThreadList, PinsLiftEveryRowOfTheirCodeLatestPinFirstAndUnknownPinsAreIgnored) {
  const Value im = Value::array({row("dup", "2018-01-01 00:00:00", "im")});
  const Value server = Value::array({row("s1", "2018-05-01 00:00:00"), row("dup", "2018-02-01 00:00:00"),
                                     row("s2", "2018-04-01 00:00:00")});
  const Value pins = Value::array({{{"app_code", "dup"}, {"timestamp", 100.5}},
                                   {{"app_code", "gone"}, {"timestamp", 300.0}},
                                   {{"app_code", "s2"}, {"timestamp", 200.25}}});
  const Value merged = MessageThreadList::merge(im, server, true, pins);
  // Both rows of "dup" stay (no duplicates are removed) and rise together.
  EXPECT_EQ(codes(merged), (std::vector<std::string>{"s2", "dup", "dup", "s1"}));
}

TEST(MessageThreadList, BadgeTotalsSkipMutedThreadsAndCapAt99Plus) {
  constexpr long kMost = std::numeric_limits<long>::max();
  struct Case {
    Value rows;
    long total;
    std::string badge;
  };
  const std::vector<Case> cases = {
      {Value::array({{{"new_msg_count", 50}}, {{"new_msg_count", 60}}}), 110, "99+"},
      {Value::array({{{"new_msg_count", 3}, {"is_avoid_disturbing", 1}}, {{"new_msg_count", 50}}}), 50, "50"},
      {Value::array({{{"new_msg_count", "7"}, {"is_avoid_disturbing", 0}}, "x"}), 7, "7"},
      {Value::array({{{"new_msg_count", 0}}}), 0, ""},
      {Value::array(), 0, ""},
      // A count no integer holds is missing, and counts that would overflow the sum stop at its end.
      {Value::array({{{"new_msg_count", 1e300}}, {{"new_msg_count", 2}}}), 2, "2"},
      {Value::array({{{"new_msg_count", kMost}}, {{"new_msg_count", kMost}}, {{"new_msg_count", 1}}}), kMost, "99+"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MessageThreadList::unreadTotal(c.rows), c.total) << c.rows.dump();
    EXPECT_EQ(MessageThreadList::badgeText(c.total), c.badge) << c.total;
  }
}

TEST(MessageThreadList, ClearCountTouchesOnlyTheFirstMatchingRow) {
  Value rows = Value::array({{{"app_code", "a"}, {"new_msg_count", 0}}, {{"app_code", "a"}, {"new_msg_count", 4}},
                             {{"app_code", "b"}, {"new_msg_count", 2}}});
  Value unreadOnly = rows;
  EXPECT_EQ(MessageThreadList::clearCount(unreadOnly, "a", true), 1);
  EXPECT_EQ(unreadOnly[1]["new_msg_count"], 0);
  EXPECT_EQ(MessageThreadList::clearCount(rows, "a", false), 0);
  EXPECT_EQ(rows[1]["new_msg_count"], 4);
  EXPECT_EQ(MessageThreadList::clearCount(rows, "zzz", false), -1);
}

}  // namespace
