/*
 * Pins down how Utility turns loosely typed server data into values the app can use.
 * parseHttpResponse reduces an answer to an envelope of four keys, the readers turn a single JSON
 * value into text, number or flag, and the JSON text pair writes and reads whole containers. The
 * functions work on their arguments alone, so the tests need no fixture. The tables put odd input
 * beside the result it must give, because a wrong type has to end in a usable value and not in an
 * error.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/core/Utility.h"

namespace {

// One row: the raw answer and the four envelope fields expected from it. success and code are
// compared as JSON values, so a text "1" that was not turned into the number 1 would fail.
struct EnvelopeCase {
  const char* name;
  std::string answer;
  Value success;
  Value code;
  Value data;
  std::string message;
};

TEST(ParseHttpResponse, AlwaysGivesTheFourKeys) {
  const Value list = Value::array({1, 2});
  const EnvelopeCase cases[] = {
      {"done with a list", R"({"success":1,"data":{"code":1,"message":"","apps":[1,2]}})", 1, 1,
       Value{{"code", 1}, {"message", ""}, {"apps", list}}, ""},
      {"refusal inside data", R"({"success":1,"data":{"code":3,"message":"密码错误"}})", 1, 3,
       Value{{"code", 3}, {"message", "密码错误"}}, "密码错误"},
      {"data is an array", R"({"success":1,"data":[1,2]})", 1, 0, Value::object(), ""},
      {"texts holding 1", R"({"success":"1","data":{"code":"1"}})", 1, 1, Value{{"code", "1"}}, ""},
      {"failure text", R"({"success":0,"data":"token 已过期"})", 0, 0, Value::object(), "token 已过期"},
      {"failure object", R"({"success":0,"data":{"message":"hidden"}})", 0, 0, Value::object(), ""},
      {"failure number", R"({"success":false,"data":12})", 0, 0, Value::object(), "12"},
      {"no success", R"({"data":{"code":1}})", 0, 0, Value::object(), ""},
      {"empty text", "", 0, 0, Value::object(), ""},
      {"html page", "<html><body>502 Bad Gateway</body></html>", 0, 0, Value::object(), ""},
      {"json array", "[1,2,3]", 0, 0, Value::object(), ""},
      {"numeric message", R"({"success":1,"data":{"code":1,"message":2.5}})", 1, 1,
       Value{{"code", 1}, {"message", 2.5}}, "2.5"},
  };
  // data stays an object whatever arrives: an array there gives {} and code 0 while success
  // remains 1. A failing answer takes its message from a text or number in data, so 12 becomes
  // "12", but an object gives an empty message even if it has one of its own.
  for (const auto& c : cases) {
    const Value envelope = Utility::parseHttpResponse(c.answer);
    ASSERT_TRUE(envelope.is_object()) << c.name;
    EXPECT_EQ(envelope.size(), 4u) << c.name;
    EXPECT_EQ(envelope["success"], c.success) << c.name;
    EXPECT_EQ(envelope["code"], c.code) << c.name;
    EXPECT_EQ(envelope["data"], c.data) << c.name;
    EXPECT_EQ(envelope["message"], c.message) << c.name;
  }
}

TEST(ParseHttpResponse, AnAnswerNestedTooDeepIsNoAnswer) {
  // "data" thousands of levels deep: refused where it is read, never copied level by level.
  for (const int depth : {600, 8000, 100000}) {
    std::string answer = R"({"success":1,"data":{"code":1,"list":)";
    // The brackets balance, so the text is valid JSON and its depth is the sole reason to refuse
    // it.
    answer += std::string(depth, '[') + std::string(depth, ']') + "}}";
    const Value envelope = Utility::parseHttpResponse(answer);
    EXPECT_EQ(envelope["success"], 0) << depth;
    EXPECT_EQ(envelope["data"], Value::object()) << depth;
    EXPECT_FALSE(Utility::idWithJsonString(answer).has_value()) << depth;
  }
  // Real nesting reads as before.
  const std::string modest =
      R"({"success":1,"data":{"code":1,"list":)" + std::string(100, '[') + std::string(100, ']') + "}}";
  EXPECT_EQ(Utility::parseHttpResponse(modest)["code"], 1);
}

// Null and containers read as empty text, while a zero keeps its digit and true becomes "1".
TEST(Readers, NoneNullString) {
  EXPECT_EQ(Utility::noneNullString(Value()), "");
  EXPECT_EQ(Utility::noneNullString(Value::object({{"a", 1}})), "");
  EXPECT_EQ(Utility::noneNullString(Value::array({"a"})), "");
  EXPECT_EQ(Utility::noneNullString(0), "0");
  EXPECT_EQ(Utility::noneNullString(12), "12");
  EXPECT_EQ(Utility::noneNullString(2.5), "2.5");
  EXPECT_EQ(Utility::noneNullString(true), "1");
  EXPECT_EQ(Utility::noneNullString("text"), "text");
}

// The default of 30 is for null and containers. A text is read up to the first character that does
// not fit: "12abc" gives 12, "3.7" gives 3, and "abc" gives 0, not 30. The text 99999999999 is
// held at 2147483647, the largest 32-bit signed integer, while the number 2.5 keeps its fraction.
TEST(Readers, NumberWithObject) {
  const struct {
    Value object;
    Value expected;
  } cases[] = {
      {Value(), 30},       {"", 0},        {"12abc", 12},   {"3.7", 3},         {"abc", 0},
      {"  -42x", -42},     {"+7", 7},      {2.5, 2.5},      {Value::array(), 30}, {"99999999999", 2147483647},
      {Value::object(), 30}, {true, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utility::numberWithObject(c.object, 30), c.expected) << c.object.dump();
  }
}

// With true as the default, the rows show which inputs really read as false: "", "no" and "0" do,
// while null and an array fall back. In " -007" the blank, the sign and the zeros are passed over
// and the 7 decides for true; "+00" has no such digit.
TEST(Readers, BoolWithObject) {
  const struct {
    Value object;
    bool expected;
  } cases[] = {
      {Value(), true}, {0, false},     {2, true},      {0.0, false},  {"yes", true}, {"True", true},
      {"1", true},     {"0", false},   {"no", false},  {"", false},   {" -007", true}, {"+00", false},
      {false, false},  {Value::array(), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utility::boolWithObject(c.object, true), c.expected) << c.object.dump();
  }
  EXPECT_FALSE(Utility::boolWithObject(Value(), false));
}

TEST(JsonText, WritesPrettyAndReadsOnlyContainers) {
  // Null is written as an empty text, whereas a bare text, or a NaN, which JSON cannot hold, gives
  // no value at all.
  EXPECT_EQ(Utility::idToJsonString(Value()), "");
  const auto empty = Utility::idToJsonString(Value::object());
  ASSERT_TRUE(empty);
  // Parsed again before comparing, so the layout of the written text does not matter.
  EXPECT_EQ(Value::parse(*empty), Value::object());

  const Value body = {{"platform", "1"}, {"ids", {1, 2}}};
  const auto pretty = Utility::idToJsonString(body);
  ASSERT_TRUE(pretty);
  EXPECT_NE(pretty->find('\n'), std::string::npos);
  EXPECT_EQ(Utility::idWithJsonString(*pretty), body);

  EXPECT_FALSE(Utility::idToJsonString("a bare text"));
  EXPECT_FALSE(Utility::idToJsonString(Value{{"n", std::nan("")}}));
  EXPECT_FALSE(Utility::idWithJsonString(""));
  EXPECT_FALSE(Utility::idWithJsonString("{\"a\":"));
  // Valid JSON, but a lone number is not a container.
  EXPECT_FALSE(Utility::idWithJsonString("42"));
}

TEST(JsonText, ParseFailuresNeverEchoTheText) {
  // Capture has to start before the call to see the log line. The text lacks its closing brace, so
  // parsing fails right behind the password.
  testing::internal::CaptureStderr();
  Utility::idWithJsonString(R"({"password":"hunter2")");
  const std::string console = testing::internal::GetCapturedStderr();
  EXPECT_NE(console.find("json解析失败："), std::string::npos);
  EXPECT_EQ(console.find("hunter2"), std::string::npos);
}

TEST(IsNumber, DigitsAndLineFeedsOnly) {
  // An empty text has no character that breaks the rule, so a caller that needs at least one digit
  // must check for it separately.
  EXPECT_TRUE(Utility::isNumber(""));
  EXPECT_TRUE(Utility::isNumber("13800138000"));
  EXPECT_TRUE(Utility::isNumber("123\n"));
  EXPECT_FALSE(Utility::isNumber("1 2"));
  EXPECT_FALSE(Utility::isNumber("-1"));
  EXPECT_FALSE(Utility::isNumber("1.5"));
  EXPECT_FALSE(Utility::isNumber("１２"));  // full-width digits
}

TEST(MyContainsContact, MatchesByEitherIdKey) {
  // The ids differ in key and in type: the number 8 under one key is matched by the text "8" under
  // the other.
  const Value list = Value::array({{{"bmr_user_id", "7"}}, {{"bmrUserId", 8}}, "not a record"});
  EXPECT_TRUE(Utility::myContainsContact(list, {{"bmrUserId", "7"}}));
  EXPECT_TRUE(Utility::myContainsContact(list, {{"bmr_user_id", "8"}}));
  EXPECT_FALSE(Utility::myContainsContact(list, {{"bmr_user_id", "9"}}));
  // Elements that are not records are skipped; two records without either key are the same person.
  EXPECT_FALSE(Utility::myContainsContact(list, {{"name", "x"}}));
  EXPECT_TRUE(Utility::myContainsContact(Value::array({{{"name", "y"}}}), {{"name", "x"}}));
  // An object is not searched, even when one of its members would match.
  EXPECT_FALSE(Utility::myContainsContact(Value{{"a", {{"bmr_user_id", "7"}}}}, {{"bmr_user_id", "7"}}));
  EXPECT_FALSE(Utility::myContainsContact(list, "7"));
}

}  // namespace
