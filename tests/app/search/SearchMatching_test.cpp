// The matching rules of the unified search: phone-book people, texts and their pinyin, the voice
// rule's app and time words, the word split and the row highlight in UTF-16 units.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <vector>

#include "app/contacts/ContactObjectManager.h"
#include "app/core/Utility.h"
#include "app/search/SearchHelper.h"
#include "platform/foundation/NSDateFormatter.h"
#include "platform/foundation/NSStringUtf16.h"
#include "tests/support/foundation/AppSandbox.h"

namespace {

using SearchMatchingTest = AppSandboxTest;

std::shared_ptr<ContactObject> person(int id, const std::string& name, Value phones = Value::array()) {
  auto p = std::make_shared<ContactObject>();
  p->person_id = id;
  p->name = name;
  p->phones = std::move(phones);
  for (const Value& key : Utility::getSearchKeyword(Value(name))) p->arr_search_keyword.push_back(key.get<std::string>());
  return p;
}

std::vector<std::string> names(const Value& rows) {
  std::vector<std::string> out;
  for (const Value& row : rows) out.push_back(row["name"].get<std::string>() + "|" + row["dept"].get<std::string>());
  return out;
}

TEST_F(SearchMatchingTest, PhoneBookMatchesKeyPrefixesOrNumbersAndSortsByFirstCharacter) {
  const std::vector<std::shared_ptr<ContactObject>> people = {
      person(1, "张三", Value::array({{{"mobile", "13800000001"}}})),
      person(2, "李四", Value::array({{{"mobile", "13800000002"}}, {{"home", "0108000"}}, {{"work", "13800000003"}}})),
      person(3, "Tom张", Value::array()),
      person(4, "Émile", Value::array()),
      person(5, "王五", Value::array({{{"work", "0108000 ext 12"}}})),
  };
  struct Case {
    const char* keyword;
    std::vector<std::string> rows;
    long total;
  };
  const std::vector<Case> cases = {
      {"zhangs", {"张三|"}, 1},             // the full pinyin's start
      {"ZS", {"张三|"}, 1},                 // the initials, any case
      {"san", {"张三|"}, 1},                // a tail key
      {"三", {"张三|"}, 1},
      {"tomz", {"Tom张|"}, 1},              // mixed: the Latin run and the character's pinyin
      {"zhang", {"Tom张|", "张三|"}, 2},    // a tail key of the mixed name; "T" sorts first
      {"13800000", {"张三|13800000001", "李四|13800000002", "李四|13800000003"}, 3},  // each number its own row
      {"EXT 12", {"王五|0108000 ext 12"}, 1},  // the keyword lower-cased for the numbers too
      {"angs", {}, 0},                      // inside a key, not at its start
      {"ÉMI", {"Émile|"}, 1},               // a key's lower case beyond ASCII
      {"émile", {"Émile|"}, 1},
      {"emi", {}, 0},                       // "é" is not "e"
      {"", {}, 0},                          // kept deviation: an empty keyword (a spoken person without a
                                            // name) would list, open and call arbitrary people
  };
  for (const Case& c : cases) {
    const Value result = SearchHelper::searchLocalContact(people, c.keyword, false, 0);
    if (c.rows.empty()) {
      EXPECT_TRUE(result.empty()) << c.keyword;
      continue;
    }
    ASSERT_EQ(result.size(), 1u) << c.keyword;
    const Value& group = result[0];
    EXPECT_EQ(group["group_id"], "手机通讯录");
    EXPECT_EQ(group["total_count"], c.total) << c.keyword;
    EXPECT_EQ(names(group["contacts"]), c.rows) << c.keyword;
  }
  // A number keeps their own row under "dept"; the phone-book person travels along.
  const Value numbers = SearchHelper::searchLocalContact(people, "0108", false, 1);
  ASSERT_EQ(numbers.size(), 1u);
  ASSERT_TRUE(numbers[0].contains("records"));
  EXPECT_EQ(numbers[0]["records"][0]["dept"], "0108000");
  EXPECT_EQ(ContactObject::fromArchive(numbers[0]["records"][0]["localObj"])->person_id, 2);
  EXPECT_EQ(people[1]->first_char, "李");
}

TEST_F(SearchMatchingTest, WithoutSearchAllFiveRowsAreKeptAndTheCountShowsThereAreMore) {
  std::vector<std::shared_ptr<ContactObject>> people;
  const char* given[] = {"伟", "芳", "娜", "敏", "静", "丽", "强"};
  for (int i = 0; i < 7; ++i) people.push_back(person(i + 1, std::string("王") + given[i]));
  const Value five = SearchHelper::searchLocalContact(people, "wang", false, 0);
  ASSERT_EQ(five.size(), 1u);
  EXPECT_EQ(five[0]["contacts"].size(), 5u);
  EXPECT_EQ(five[0]["total_count"], 6);
  // The first five found in the stored order, whatever the sort makes of them.
  for (const Value& row : five[0]["contacts"]) EXPECT_NE(row["name"], "王强");
  const Value all = SearchHelper::searchLocalContact(people, "wang", true, 0);
  EXPECT_EQ(all[0]["contacts"].size(), 7u);
  EXPECT_EQ(all[0]["total_count"], 7);
}

TEST_F(SearchMatchingTest, TextsMatchDirectlyOrThroughPinyinAndDescriptionsWithoutTheirTags) {
  struct Case {
    const char* title;
    const char* keyword;
    const char* desc;
    bool found;
  };
  const std::vector<Case> cases = {
      {"审批", "shenpi", "", true},
      {"", "审批", "<b>审</b><i>批</i>", true},  // only once the tags are gone
      {"", "审批", "", false},
      {"Weekly REPORT", "report", "", true},
      {"绿色", "lv", "", true},               // ü written v
      {"会议", "", "会议", false},             // an empty keyword never matches
      {"会议", "hy", "", false},               // initials are not part of a text's pinyin
      {"银行", "yinxing", "", true},           // a character's first reading, whatever its neighbours
      {"银行", "yinhang", "", false},
      {"重庆", "zhongqing", "", true},
      {"重庆", "chongqing", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SearchHelper::isFindResult(c.title, c.keyword, c.desc), c.found) << c.title << " / " << c.keyword;
  }
}

TEST_F(SearchMatchingTest, WordSplitKeepsPersonAndTimeEntries) {
  const Value split = SearchHelper::parseFenci(
      Value::parse(R"({"items":[{"item":"张三","ne":"PER"},{"item":"今天","ne":"TIME"},{"item":"的","ne":null},"x"]})"));
  ASSERT_EQ(split["person"].size(), 1u);
  EXPECT_EQ(split["person"][0]["item"], "张三");
  ASSERT_EQ(split["time"].size(), 1u);
  EXPECT_EQ(SearchHelper::parseFenci(Value::parse(R"({"items":"text"})")),
            Value::parse(R"({"person":[],"time":[]})"));
  EXPECT_EQ(SearchHelper::parseFenci(Value("text")), Value::object());
}

TEST_F(SearchMatchingTest, VoiceRuleTakesAppWordsAndOneTimeWord) {
  const NSDateFormatter format("yyyy-MM-dd HH:mm:ss");
  const std::string today = format.stringFromDate(sandbox.now());
  const std::string yesterday = format.stringFromDate(sandbox.now() - std::chrono::hours(24));
  const Value todaySplit = Value::parse(R"({"person":[],"time":[{"item":"今天","ne":"TIME"}]})");
  const Value twoTimes = Value::parse(R"({"time":[{"item":"今天"},{"item":"昨天"}]})");
  const Value otherTime = Value::parse(R"({"time":[{"item":"上个月"}]})");
  const Value none = Value::object();
  struct Case {
    const char* spoken;
    const Value* split;
    const char* app;
    std::string time;
    bool match;
  };
  const std::vector<Case> cases = {
      {"今天的审批消息", &todaySplit, "3022", today, true},
      {"今天的审批消息", &todaySplit, "3022", yesterday, false},
      {"今天的审批消息", &todaySplit, "3021", today, false},
      {"今天的消息", &todaySplit, "9999", today, true},
      {"今天的消息", &todaySplit, "9999", yesterday, false},
      {"今天的简讯", &twoTimes, "3021", yesterday, true},  // two time words: the app words decide
      {"上个月的简讯", &otherTime, "3021", today, false},
      {"简讯", &none, "3021", "2001-01-01 00:00:00", true},
      {"简讯", &none, "3022", today, false},
      {"今天的审批消息", &todaySplit, "3022", "not a time", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SearchHelper::voiceLocalMessageMatchRule(c.spoken, "周报", "", *c.split, c.app, c.time), c.match)
        << c.spoken << " " << c.app << " " << c.time;
  }
  // The sentence in the message itself is enough.
  EXPECT_TRUE(SearchHelper::voiceLocalMessageMatchRule("周报", "本周周报", "", none, "1", "x"));
}

TEST_F(SearchMatchingTest, PeriodsOfTheTimeWords) {
  const NSDateFormatter format("yyyy-MM-dd HH:mm:ss");
  const Clock::time_point now = *format.dateFromString("2026-03-12 10:00:00");  // a Thursday
  struct Case {
    const char* word;
    const char* time;
    bool in;
  };
  const std::vector<Case> cases = {
      {"前天", "2026-03-10 23:59:59", true}, {"前天", "2026-03-11 00:00:00", false},
      {"昨天", "2026-03-11 08:00:00", true}, {"今天", "2026-03-12 00:00:00", true},
      {"本月", "2026-03-01 00:00:00", true}, {"本月", "2026-02-28 23:00:00", false},
      {"本周", "2026-03-10 09:00:00", true}, {"本周", "2025-03-12 10:00:00", false},  // same week number, a year off
      {"上周", "2026-03-05 09:00:00", true}, {"上周", "2026-03-12 09:00:00", false},
      {"明天", "2026-03-13 09:00:00", false},
  };
  for (const Case& c : cases) EXPECT_EQ(SearchHelper::messageTimeInPeriod(c.word, c.time, now), c.in) << c.word << " " << c.time;
}

TEST_F(SearchMatchingTest, HighlightRangesAreUtf16UnitsAgreeingWithEachCharactersPinyin) {
  struct Case {
    const char* text;
    const char* keyword;
    std::vector<NSRange> ranges;
  };
  const std::vector<Case> cases = {
      {"张三", "zs", {}},                         // not in zhangsan
      {"张三", "zhangs", {{0, 1}, {1, 1}}},       // all of zhang and the first letter of san
      {"张三", "san", {{1, 1}}},
      {"张三", "张", {{0, 1}}},
      {"A1 a1 A1", "a1", {{3, 2}, {6, 2}}},       // exact case first, then ignoring case; no pinyin path
      {"Tom张", "mzh", {{2, 1}, {3, 1}}},         // a copied letter and a character together
      {"😀张三", "san", {{3, 1}}},                // an emoji counts two units
      {"绿", "lv", {{0, 1}}},
      {"会议", "3", {}},
  };
  for (const Case& c : cases) {
    const SearchHelper::Highlight h = SearchHelper::highlightRanges(c.text, c.keyword, 255);
    EXPECT_EQ(h.text, c.text);
    ASSERT_EQ(h.ranges.size(), c.ranges.size()) << c.text << " / " << c.keyword;
    for (std::size_t i = 0; i < c.ranges.size(); ++i) {
      EXPECT_EQ(h.ranges[i].location, c.ranges[i].location) << c.text << " / " << c.keyword << " #" << i;
      EXPECT_EQ(h.ranges[i].length, c.ranges[i].length) << c.text << " / " << c.keyword << " #" << i;
    }
  }
}

TEST_F(SearchMatchingTest, ALateFirstMatchCutsTheFrontAndMovesTheRanges) {
  // 24 characters before the match: the front gives way to "..." so the match stays in view.
  const std::string text = "一二三四五六七八九十一二三四五六七八九十一二三四会议纪要";
  const SearchHelper::Highlight h = SearchHelper::highlightRanges(text, "会议", 320 - 65);
  ASSERT_EQ(h.ranges.size(), 1u);
  ASSERT_EQ(h.text.rfind("...", 0), 0u);
  const std::size_t start = NSStringUtf16::rangeOfString(h.text, "会议").location;
  EXPECT_EQ(h.ranges[0].location, start);
  EXPECT_EQ(h.ranges[0].length, 2u);
  // A match within the first 20 units keeps the text whole.
  EXPECT_EQ(SearchHelper::highlightRanges("会议纪要" + text, "会议", 255).text, "会议纪要" + text);
}

}  // namespace
