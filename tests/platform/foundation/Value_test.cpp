#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "platform/foundation/Value.h"

TEST(ValueTest, DescriptionIsThePlatformsTextOfAValue) {
  const std::pair<Value, std::string> cases[] = {
      {12, "12"},
      {-7, "-7"},
      {0, "0"},
      {std::numeric_limits<std::uint64_t>::max(), "18446744073709551615"},
      {2.5, "2.5"},
      {2.0, "2"},
      {0.1, "0.1"},
      {1.0 / 3.0, "0.3333333333333333"},
      {-0.25, "-0.25"},
      {true, "1"},
      {false, "0"},
      {"text as is", "text as is"},
      {"", ""},
      {nullptr, ""},
      {Value::object(), ""},
      {Value::array({1}), ""},
      {Values::dataValue({1}), ""},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(Values::description(value), text) << value.dump();
  }
  // The shortest text still reads back as the same number.
  for (double d : {0.1 + 0.2, 1e-7, 123456789.123, 6.02214076e23}) {
    EXPECT_EQ(std::stod(Values::description(d)), d);
  }
}

TEST(ValueTest, JsonTextIsCompactOrPrettyAndRefusesWhatJsonCannotCarry) {
  const Value body{{"bmr_user_id", "42"}, {"list", Value::array({1, 2})}};
  EXPECT_EQ(Values::jsonText(body), R"({"bmr_user_id":"42","list":[1,2]})");
  EXPECT_EQ(Values::jsonText(body, true), "{\n  \"bmr_user_id\": \"42\",\n  \"list\": [\n    1,\n    2\n  ]\n}");
  EXPECT_EQ(Values::jsonText(Value::object(), true), "{}");
  EXPECT_EQ(Values::jsonText("中文"), "\"中文\"");  // not escaped to \u sequences
  EXPECT_FALSE(Values::jsonText(Value{{"d", Values::dataValue({1})}}).has_value());
  EXPECT_FALSE(Values::jsonText(Value::array({std::nan("")})).has_value());
  EXPECT_FALSE(Values::jsonText(std::numeric_limits<double>::infinity()).has_value());
  EXPECT_EQ(Values::jsonText(std::string("bad \xff byte")), "\"bad \xEF\xBF\xBD byte\"");
}

TEST(ValueTest, ParsingNeverThrows) {
  EXPECT_EQ(Values::parseJSON(R"({"success": 1, "data": {"code": "1"}})"),
            (Value{{"success", 1}, {"data", {{"code", "1"}}}}));
  EXPECT_EQ(Values::parseJSON("[]"), Value::array());
  EXPECT_EQ(Values::parseJSON(" 12 "), Value(12));
  for (const char* bad : {"", "   ", "<html></html>", "{\"a\":", "{'a': 1}", "[1,]", "\"\xff\"", "1 2"}) {
    EXPECT_FALSE(Values::parseJSON(bad).has_value()) << bad;
  }
}

TEST(ValueTest, BytesAndTextConvertBothWays) {
  const Data bytes = {'a', 0x00, 0xff};
  EXPECT_EQ(Values::dataFromString(std::string("a\0\xff", 3)), bytes);
  EXPECT_EQ(Values::stringFromData(bytes), std::string("a\0\xff", 3));
  EXPECT_EQ(Values::dataOf(Values::dataValue(bytes)), bytes);
  EXPECT_FALSE(Values::dataOf(Value("a")).has_value());
  EXPECT_FALSE(Values::dataOf(Value::array({97})).has_value());
}
