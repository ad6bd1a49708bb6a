#include "platform/foundation/Value.h"

#include <charconv>
#include <cmath>
#include <exception>

namespace Values {

namespace {

std::string shortestDouble(double number) {
  if (std::isnan(number)) return "nan";
  if (std::isinf(number)) return number < 0 ? "-inf" : "inf";
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
  if (result.ec != std::errc()) return {};
  return std::string(buffer, result.ptr);
}

bool writable(const Value& value) {
  switch (value.type()) {
    case Value::value_t::binary:
    case Value::value_t::discarded:
      return false;
    case Value::value_t::number_float:
      return std::isfinite(value.get<double>());
    case Value::value_t::object:
    case Value::value_t::array:
      for (const auto& item : value) {
        if (!writable(item)) return false;
      }
      return true;
    default:
      return true;
  }
}

}  // namespace

std::string description(const Value& value) {
  switch (value.type()) {
    case Value::value_t::string:
      return value.get_ref<const std::string&>();
    case Value::value_t::number_integer:
      return std::to_string(value.get<std::int64_t>());
    case Value::value_t::number_unsigned:
      return std::to_string(value.get<std::uint64_t>());
    case Value::value_t::number_float:
      return shortestDouble(value.get<double>());
    case Value::value_t::boolean:
      return value.get<bool>() ? "1" : "0";
    default:
      return {};
  }
}

std::optional<std::string> jsonText(const Value& value, bool pretty) {
  if (!writable(value)) return std::nullopt;
  try {
    // Invalid UTF-8 inside a text becomes U+FFFD instead of failing the whole write.
    return value.dump(pretty ? 2 : -1, ' ', false, Value::error_handler_t::replace);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool jsonWritable(const Value& value) { return writable(value); }

std::optional<Value> parseJSON(std::string_view text) {
  if (text.empty()) return std::nullopt;
  try {
    Value parsed = Value::parse(text.begin(), text.end(), nullptr, false);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

Value dataValue(Data bytes) { return Value::binary(std::move(bytes)); }

std::optional<Data> dataOf(const Value& value) {
  if (!value.is_binary()) return std::nullopt;
  const auto& binary = value.get_binary();
  return Data(binary.begin(), binary.end());
}

Data dataFromString(std::string_view text) { return Data(text.begin(), text.end()); }

std::string stringFromData(const Data& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace Values
