#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/foundation/ValueFwd.h"

// Conversions of values the way the platform performs them. None of them throws.
namespace Values {

// The deepest nesting of containers any reader of outside data (JSON, CBOR, XML) accepts: far above
// anything real, far below what exhausts a worker thread's stack in the recursive walks of a value
// (copy, compare, write).
inline constexpr int kMaxNesting = 512;

// The text the platform gives a value: texts as they are, integers in decimal (12 → "12"), other
// numbers in the shortest form that reads back the same (2.5 → "2.5", 2.0 → "2"), true → "1",
// false → "0"; null, containers and bytes give "".
std::string description(const Value& value);

// JSON text, compact or pretty (line breaks and two-space indentation). Nothing when the value holds
// bytes or a number JSON cannot carry (NaN, infinity), as the platform's writer refuses them, and
// when containers nest deeper than kMaxNesting.
std::optional<std::string> jsonText(const Value& value, bool pretty = false);
// Whether jsonText writes the value (it holds no bytes and no NaN or infinity).
bool jsonWritable(const Value& value);

// The value of a JSON text (a bare text, number or literal is accepted too); nothing when the text
// is empty, not JSON or nested deeper than kMaxNesting.
std::optional<Value> parseJSON(std::string_view text);
// The value of CBOR bytes, the whole range one item; nothing when damaged, truncated or nested deeper
// than kMaxNesting.
std::optional<Value> parseCBOR(const std::uint8_t* begin, const std::uint8_t* end);
// How deeply the value's containers nest (a scalar is 0), counted without recursion.
std::size_t nestingDepth(const Value& value);

// Bytes as a value and back; a value that holds no bytes gives nothing.
Value dataValue(Data bytes);
std::optional<Data> dataOf(const Value& value);

Data dataFromString(std::string_view text);
std::string stringFromData(const Data& bytes);

// The whole part of a double as T; nothing when it is not finite or out of T's range.
template <class T>
std::optional<T> wholePart(double number) {
  static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>);
  number = std::trunc(number);
  // T holds exactly the doubles in [lowest, 2^digits); both bounds are powers of two, so exact.
  const double above = std::ldexp(1.0, std::numeric_limits<T>::digits);
  const double lowest = std::is_signed_v<T> ? -above : 0.0;
  if (!(number >= lowest && number < above)) return std::nullopt;  // NaN fails both
  return static_cast<T>(number);
}

// A number from outside (a page, a server answer, a push, a file) as an integer of type T: its whole
// part, or nothing when the value is no number, not finite or out of T's range. Every such number
// goes through here: converting an out-of-range double is undefined and gives any result.
template <class T>
std::optional<T> wholeNumber(const Value& value) {
  static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>);
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    return std::in_range<T>(number) ? std::optional<T>(static_cast<T>(number)) : std::nullopt;
  }
  if (value.is_number_integer()) {
    const auto number = value.get<std::int64_t>();
    return std::in_range<T>(number) ? std::optional<T>(static_cast<T>(number)) : std::nullopt;
  }
  if (!value.is_number_float()) return std::nullopt;
  return wholePart<T>(value.get<double>());
}

// The same with a default for what is missing or out of range.
template <class T>
T wholeNumber(const Value& value, T fallback) {
  return wholeNumber<T>(value).value_or(fallback);
}

}  // namespace Values
