/*
 * Pins how a loosely typed Value turns into text, JSON, bytes and integers, and how JSON and CBOR
 * text turn back into a Value. Bad input is expected to give an empty optional rather than an
 * exception, a wrong number or a stack overflow. The tests share no state, so each can run alone;
 * most are tables of an input beside its expected result.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

TEST(ValueTest, DescriptionIsThePlatformsTextOfAValue) {
  // Null, containers and binary data have no text and give an empty string, while booleans read as
  // "1" and "0". A whole double loses its fraction, so 2.0 gives "2".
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
    // Compared exactly: 0.1 + 0.2 is 0.30000000000000004, so a text rounded to "0.3" would fail
    // here.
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
  // The byte 0xFF cannot occur in UTF-8; it is replaced by U+FFFD, whose UTF-8 form is EF BF BD,
  // and the rest of the text is kept.
  EXPECT_EQ(Values::jsonText(std::string("bad \xff byte")), "\"bad \xEF\xBF\xBD byte\"");
}

TEST(ValueTest, ParsingNeverThrows) {
  EXPECT_EQ(Values::parseJSON(R"({"success": 1, "data": {"code": "1"}})"),
            (Value{{"success", 1}, {"data", {{"code", "1"}}}}));
  EXPECT_EQ(Values::parseJSON("[]"), Value::array());
  EXPECT_EQ(Values::parseJSON(" 12 "), Value(12));
  // Besides empty and cut-off text, this covers a trailing comma, single quotes, a byte that is
  // not UTF-8, and a second value after a complete one.
  for (const char* bad : {"", "   ", "<html></html>", "{\"a\":", "{'a': 1}", "[1,]", "\"\xff\"", "1 2"}) {
    EXPECT_FALSE(Values::parseJSON(bad).has_value()) << bad;
  }
}

// `depth` arrays, one inside the other, built without recursion.
Value nestedArrays(int depth) {
  // The root is already the first level, so the loop starts at 1: depth 3 gives [[[]]]. Each array
  // gets a single item and the pointer moves into it at once, so no later push can move the array
  // it points to.
  Value root = Value::array();
  Value* innermost = &root;
  for (int level = 1; level < depth; ++level) {
    innermost->push_back(Value::array());
    innermost = &innermost->back();
  }
  return root;
}

TEST(ValueTest, NestingBeyondTheLimitIsRefusedByEveryReaderAndTheWriter) {
  const int limit = Values::kMaxNesting;
  const auto brackets = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // A failed parse becomes a null value here, so it shows up as a wrong depth instead of an access
  // to an empty optional.
  EXPECT_EQ(Values::nestingDepth(Values::parseJSON(brackets(limit)).value_or(nullptr)),
            static_cast<std::size_t>(limit));
  // A page or server answer nested thousands deep: refused, not a stack overflow in a later copy.
  for (int depth : {limit + 1, 9000, 100000}) {
    EXPECT_FALSE(Values::parseJSON(brackets(depth)).has_value()) << depth;
    std::string objects;
    for (int i = 0; i < depth; ++i) objects += "{\"a\":";
    // The innermost value is 1, so a depth of 2 reads {"a":{"a":1}}.
    objects += "1" + std::string(depth, '}');
    EXPECT_FALSE(Values::parseJSON(objects).has_value()) << depth;
  }
  // CBOR (cache entry files, archives): 0x81 is an array of one item.
  const auto cbor = [](int depth) {
    // A depth of 2 gives the bytes 81 81 01, which is [[1]].
    Data bytes(depth, 0x81);
    bytes.push_back(0x01);
    return bytes;
  };
  const Data within = cbor(limit), beyond = cbor(9000);
  EXPECT_TRUE(Values::parseCBOR(within.data(), within.data() + within.size()).has_value());
  EXPECT_FALSE(Values::parseCBOR(beyond.data(), beyond.data() + beyond.size()).has_value());
  EXPECT_FALSE(Values::parseCBOR(within.data(), within.data() + within.size() - 1).has_value());  // truncated

  // A value built that deep in code is not written (the writer recurses per level).
  EXPECT_TRUE(Values::jsonText(nestedArrays(limit)).has_value());
  const Value deep = nestedArrays(100000);
  EXPECT_EQ(Values::nestingDepth(deep), 100000u);
  EXPECT_FALSE(Values::jsonText(deep).has_value());
  // The limit holds for the indented form too, and for arrays that begin below an object.
  EXPECT_FALSE(Values::jsonText(Value{{"a", nestedArrays(9000)}}, true).has_value());
}

TEST(ValueTest, BytesAndTextConvertBothWays) {
  const Data bytes = {'a', 0x00, 0xff};
  // The length is given because the text holds a zero byte, which would otherwise end it after
  // "a".
  EXPECT_EQ(Values::dataFromString(std::string("a\0\xff", 3)), bytes);
  EXPECT_EQ(Values::stringFromData(bytes), std::string("a\0\xff", 3));
  EXPECT_EQ(Values::dataOf(Values::dataValue(bytes)), bytes);
  EXPECT_FALSE(Values::dataOf(Value("a")).has_value());
  // An array of numbers is not taken for bytes, even though 97 is the code of "a".
  EXPECT_FALSE(Values::dataOf(Value::array({97})).has_value());
}

// Numbers from outside reach integers only in range: a cast of 1e300 or 2^63 to an integer is
// undefined and has given anything from 0 to the most negative value.
TEST(ValueTest, WholeNumbersAreReadOnlyInTheirTypesRange) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  struct Case {
    Value value;
    std::optional<long long> asLong;
    std::optional<int> asInt;
    std::optional<unsigned> asUnsigned;
  };
  // The fraction is dropped before the range is checked: -0.5 becomes 0 and fits an unsigned,
  // while -2.9 becomes -2 and does not. Text, booleans and null are not numbers, so "3" and true
  // give nothing.
  const Case cases[] = {
      {Value(3), 3, 3, 3u},
      {Value(2.9), 2, 2, 2u},
      {Value(-2.9), -2, -2, std::nullopt},
      {Value(-0.5), 0, 0, 0u},
      {Value(1e300), std::nullopt, std::nullopt, std::nullopt},
      {Value(-1e308), std::nullopt, std::nullopt, std::nullopt},
      {Value(1e10), 10000000000LL, std::nullopt, std::nullopt},
      {Value(2147483647.0), 2147483647LL, 2147483647, 2147483647u},
      {Value(2147483648.0), 2147483648LL, std::nullopt, 2147483648u},
      {Value(-2147483648.0), -2147483648LL, -2147483647 - 1, std::nullopt},
      {Value(-2147483649.0), -2147483649LL, std::nullopt, std::nullopt},
      {Value(9223372036854775807.0), std::nullopt, std::nullopt, std::nullopt},  // the double is 2^63
      {Value(-9223372036854775808.0), std::numeric_limits<long long>::min(), std::nullopt, std::nullopt},
      {Value(std::numeric_limits<std::int64_t>::max()), std::numeric_limits<long long>::max(), std::nullopt,
       std::nullopt},
      {Value(std::numeric_limits<std::uint64_t>::max()), std::nullopt, std::nullopt, std::nullopt},
      {Value(4294967296ULL), 4294967296LL, std::nullopt, std::nullopt},
      {Value(nan), std::nullopt, std::nullopt, std::nullopt},
      {Value(inf), std::nullopt, std::nullopt, std::nullopt},
      {Value("3"), std::nullopt, std::nullopt, std::nullopt},
      {Value(true), std::nullopt, std::nullopt, std::nullopt},
      {Value(), std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const std::string shown = c.value.dump();
    EXPECT_EQ(Values::wholeNumber<long long>(c.value), c.asLong) << shown;
    EXPECT_EQ(Values::wholeNumber<int>(c.value), c.asInt) << shown;
    EXPECT_EQ(Values::wholeNumber<unsigned>(c.value), c.asUnsigned) << shown;
  }
  EXPECT_EQ(Values::wholePart<long>(-1e300), std::nullopt);
  EXPECT_EQ(Values::wholePart<long>(-12.9), -12);
  // The second argument is the fallback, used when the number does not fit; 12.5 fits once cut to
  // 12, so the fallback is left alone.
  EXPECT_EQ(Values::wholeNumber<int>(Value(1e300), 7), 7);
  EXPECT_EQ(Values::wholeNumber<int>(Value(12.5), 7), 12);
}
