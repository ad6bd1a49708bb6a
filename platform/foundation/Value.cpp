/*
 * Converts between the JSON library's value type, JSON text, CBOR and raw bytes. Both parsers send
 * their events through one builder that enforces the nesting limit, and writing checks a value
 * against the same limit before the library's recursive writer sees it. Parsing and writing report
 * failure as nullopt.
 */
#include "platform/foundation/Value.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <utility>
#include <vector>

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

// The library's tree builder, with a limit on nesting: the parsers themselves keep their own stack,
// but every later walk of the value (copy, compare, write) recurses once per level.
class BoundedBuilder {
 public:
  using Dom = nlohmann::detail::json_sax_dom_parser<Value>;

  // The false turns the library's exceptions off in the builder: a syntax error marks it as
  // errored, which the parse functions query through failed().
  explicit BoundedBuilder(Value& root) : dom_(root, false) {}

  bool null() { return dom_.null(); }
  bool boolean(bool v) { return dom_.boolean(v); }
  bool number_integer(Value::number_integer_t v) { return dom_.number_integer(v); }
  bool number_unsigned(Value::number_unsigned_t v) { return dom_.number_unsigned(v); }
  bool number_float(Value::number_float_t v, const Value::string_t& s) { return dom_.number_float(v, s); }
  bool string(Value::string_t& v) { return dom_.string(v); }
  bool binary(Value::binary_t& v) { return dom_.binary(v); }
  // Returning false stops the parse. The count goes up first, so exactly kMaxNesting open
  // containers are accepted; with a limit of 3, "[[[]]]" would pass and "[[[[]]]]" would not.
  bool start_object(std::size_t n) { return ++depth_ <= kMaxNesting && dom_.start_object(n); }
  bool key(Value::string_t& k) { return dom_.key(k); }
  bool end_object() {
    --depth_;
    return dom_.end_object();
  }
  bool start_array(std::size_t n) { return ++depth_ <= kMaxNesting && dom_.start_array(n); }
  bool end_array() {
    --depth_;
    return dom_.end_array();
  }
  bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& e) {
    return dom_.parse_error(position, token, e);
  }
  bool failed() const { return dom_.is_errored(); }

 private:
  Dom dom_;
  int depth_ = 0;
};

// Bytes, NaN and infinity have no JSON form; nesting beyond the limit is refused before the
// library's writer recurses into it.
bool writable(const Value& value) {
  // Room for a typical body's pending members at once, so the walk allocates once.
  std::vector<std::pair<const Value*, int>> pending;
  pending.reserve(64);
  pending.emplace_back(&value, 0);
  while (!pending.empty()) {
    const auto [item, depth] = pending.back();
    pending.pop_back();
    switch (item->type()) {
      case Value::value_t::binary:
      case Value::value_t::discarded:
        return false;
      case Value::value_t::number_float:
        if (!std::isfinite(item->get<double>())) return false;
        break;
      case Value::value_t::object:
      case Value::value_t::array:
        // Depth is the number of containers around the item, 0 for the root, so this admits the
        // same nesting as BoundedBuilder.
        if (depth >= kMaxNesting) return false;
        for (const auto& child : *item) pending.emplace_back(&child, depth + 1);
        break;
      default:
        break;
    }
  }
  return true;
}

}  // namespace

// Text comes back without quotes and booleans as "1" or "0"; null, containers and bytes give an
// empty string.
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

// Pretty output indents by two spaces a level; -1 puts everything on one line.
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

// The final true demands that the value be the whole input, so "1 2" is refused. The text "null"
// succeeds with a null value, which is distinct from nullopt.
std::optional<Value> parseJSON(std::string_view text) {
  if (text.empty()) return std::nullopt;
  try {
    Value root;
    BoundedBuilder builder(root);
    const bool ok = Value::sax_parse(text.begin(), text.end(), &builder, Value::input_format_t::json, true);
    if (!ok || builder.failed() || root.is_discarded()) return std::nullopt;
    return root;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Follows the same rules as parseJSON: leftover bytes after the first item make it fail, and an
// empty range is no value.
std::optional<Value> parseCBOR(const std::uint8_t* begin, const std::uint8_t* end) {
  if (begin == end) return std::nullopt;
  try {
    Value root;
    BoundedBuilder builder(root);
    const bool ok = Value::sax_parse(begin, end, &builder, Value::input_format_t::cbor, true);
    if (!ok || builder.failed() || root.is_discarded()) return std::nullopt;
    return root;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Keeps its own stack instead of recursing, so a very deep value can be measured without
// exhausting the thread's. A number gives 0, "[]" gives 1 and "[[1]]" gives 2.
std::size_t nestingDepth(const Value& value) {
  std::size_t deepest = 0;
  std::vector<std::pair<const Value*, std::size_t>> pending{{&value, 0}};
  while (!pending.empty()) {
    const auto [item, depth] = pending.back();
    pending.pop_back();
    if (!item->is_structured()) continue;
    deepest = std::max(deepest, depth + 1);
    for (const auto& child : *item) pending.emplace_back(&child, depth + 1);
  }
  return deepest;
}

Value dataValue(Data bytes) { return Value::binary(std::move(bytes)); }

// Only a binary value yields bytes; a text value gives nullopt and needs dataFromString.
std::optional<Data> dataOf(const Value& value) {
  if (!value.is_binary()) return std::nullopt;
  const auto& binary = value.get_binary();
  return Data(binary.begin(), binary.end());
}

Data dataFromString(std::string_view text) { return Data(text.begin(), text.end()); }

// Bytes are taken as they are, zero bytes included, with no check that they form valid UTF-8.
std::string stringFromData(const Data& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace Values
