/*
 * Converts between XML property lists and Value trees. Reading lets pugixml parse the bytes and
 * then has readNode walk the elements recursively; writing has writeNode build an XML tree, which
 * is saved as UTF-8. Both directions are all or nothing: one malformed element or one value
 * without a property-list form makes the whole result nullopt, and so does an exception. Both also
 * stop at the same nesting depth. The two file methods only add NSFileManager to the data methods.
 */
#include "platform/foundation/NSPropertyListSerialization.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <sstream>

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/Value.h"

namespace {

// The shared limit of readers of outside data; it keeps a hostile file off the stack's end.
constexpr int kMaxDepth = Values::kMaxNesting;

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64Encode(const Value::binary_t& bytes) {
  std::string out;
  // Four characters per started group of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    for (int shift : {18, 12, 6, 0}) out += kBase64[(n >> shift) & 63];
  }
  // One or two bytes are left. The single byte 65 gives the sextets 16 and 16, so "QQ" followed by
  // two '='; two bytes give three characters and one '='.
  if (i < bytes.size()) {
    unsigned n = bytes[i] << 16;
    if (i + 1 < bytes.size()) n |= bytes[i + 1] << 8;
    out += kBase64[(n >> 18) & 63];
    out += kBase64[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? kBase64[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// White space may break the text anywhere, as writers wrap long data.
std::optional<Data> base64Decode(const char* text) {
  Data out;
  unsigned buffer = 0;
  int bits = 0;
  bool padding = false;
  for (const char* p = text; *p; ++p) {
    const char c = *p;
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    if (c == '=') {
      padding = true;
      continue;
    }
    const char* found = std::strchr(kBase64, c);
    // Data after a '=' is refused. Padding itself is not required: "QQ" decodes like "QQ==".
    if (!found || padding) return std::nullopt;
    buffer = (buffer << 6) | static_cast<unsigned>(found - kBase64);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      // For "QQ" the buffer is 16 * 64 + 16 = 1040 with 12 bits; shifting out 4 leaves 65. Older
      // bits stay above the byte, and the mask removes them.
      out.push_back(static_cast<std::uint8_t>((buffer >> bits) & 0xff));
    }
  }
  // One character past a full group leaves 6 bits here, while two leave 4 and three leave 2.
  if (bits >= 6) return std::nullopt;  // a lone sixth of a byte is no encoding
  return out;
}

std::string trimmed(const char* text) {
  std::string s(text);
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// Accepts a sign and a 0x prefix, so "-0x10" gives -16. The digits are read as an unsigned
// magnitude and the sign is applied at the end, which lets the full range of both 64-bit types
// through.
std::optional<Value> readInteger(const std::string& text) {
  if (text.empty()) return std::nullopt;
  const bool negative = text[0] == '-';
  std::size_t start = (text[0] == '-' || text[0] == '+') ? 1 : 0;
  int base = 10;
  if (text.size() > start + 2 && text[start] == '0' && (text[start + 1] == 'x' || text[start + 1] == 'X')) {
    base = 16;
    start += 2;
  }
  std::uint64_t magnitude = 0;
  const char* first = text.data() + start;
  const char* last = text.data() + text.size();
  const auto [end, ec] = std::from_chars(first, last, magnitude, base);
  // Anything after the digits fails, and so does a number beyond 64 bits. A second sign fails too,
  // because from_chars takes no sign for an unsigned type.
  if (ec != std::errc() || end != last || first == last) return std::nullopt;
  if (!negative) {
    // Unsigned is kept for values above INT64_MAX; smaller ones are stored signed.
    if (magnitude <= static_cast<std::uint64_t>(INT64_MAX)) return Value(static_cast<std::int64_t>(magnitude));
    return Value(magnitude);
  }
  // The negative side reaches one further than INT64_MAX, down to INT64_MIN. Negating in unsigned
  // arithmetic avoids the signed overflow that value would cause.
  if (magnitude > static_cast<std::uint64_t>(INT64_MAX) + 1) return std::nullopt;
  return Value(static_cast<std::int64_t>(0 - magnitude));
}

std::optional<Value> readReal(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const double number = std::strtod(text.c_str(), &end);
  // The whole text must be used up. strtod also reads "nan", "+infinity" and "-infinity", the
  // forms realText writes.
  if (end != text.c_str() + text.size()) return std::nullopt;
  return Value(number);
}

// Text can be split over several nodes, for example around a CDATA section, so the pieces are
// joined.
std::string textOf(const pugi::xml_node& node) {
  std::string text;
  for (const auto& child : node.children()) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) text += child.value();
  }
  return text;
}

// Returns nullopt for an unknown element, including a stray `key` outside a dict, and passes a
// failure in any child up to the root.
std::optional<Value> readNode(const pugi::xml_node& node, int depth) {
  if (depth > kMaxDepth) return std::nullopt;
  const std::string name = node.name();
  if (name == "dict") {
    Value dict = Value::object();
    std::optional<std::string> key;
    for (const auto& child : node.children()) {
      // White space between elements arrives as text nodes, because the parser is told to keep it.
      if (child.type() != pugi::node_element) continue;
      // Children alternate between key and value: an empty `key` means a key element must come
      // next, otherwise the element is the value for it.
      if (!key) {
        if (std::strcmp(child.name(), "key") != 0) return std::nullopt;
        key = textOf(child);
        continue;
      }
      auto value = readNode(child, depth + 1);
      if (!value) return std::nullopt;
      // A repeated key overwrites the earlier value.
      dict[*key] = std::move(*value);
      key.reset();
    }
    if (key) return std::nullopt;  // a key without its value
    return dict;
  }
  if (name == "array") {
    Value array = Value::array();
    for (const auto& child : node.children()) {
      if (child.type() != pugi::node_element) continue;
      auto value = readNode(child, depth + 1);
      if (!value) return std::nullopt;
      array.push_back(std::move(*value));
    }
    return array;
  }
  if (name == "string") return Value(textOf(node));
  if (name == "integer") return readInteger(trimmed(textOf(node).c_str()));
  if (name == "real") return readReal(trimmed(textOf(node).c_str()));
  if (name == "true") return Value(true);
  if (name == "false") return Value(false);
  // Dates are kept as text without checking their form; written back, they become string elements.
  if (name == "date") {
    std::string text = trimmed(textOf(node).c_str());
    if (text.empty()) return std::nullopt;
    return Value(std::move(text));
  }
  if (name == "data") {
    auto bytes = base64Decode(textOf(node).c_str());
    if (!bytes) return std::nullopt;
    return Value::binary(std::move(*bytes));
  }
  return std::nullopt;
}

std::string realText(double number) {
  if (std::isnan(number)) return "nan";
  if (std::isinf(number)) return number < 0 ? "-infinity" : "+infinity";
  char buffer[64];
  // Without a precision, to_chars gives the shortest text that reads back as the same double,
  // whatever the C locale is.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
  return std::string(buffer, result.ptr);
}

// Appends the value under `parent`. On false the tree may be half built, so the caller has to
// discard it.
bool writeNode(pugi::xml_node parent, const Value& value, int depth) {
  if (depth > kMaxDepth) return false;
  switch (value.type()) {
    case Value::value_t::object: {
      auto dict = parent.append_child("dict");
      for (const auto& [key, item] : value.items()) {
        dict.append_child("key").append_child(pugi::node_pcdata).set_value(key.c_str());
        if (!writeNode(dict, item, depth + 1)) return false;
      }
      return true;
    }
    case Value::value_t::array: {
      auto array = parent.append_child("array");
      for (const auto& item : value) {
        if (!writeNode(array, item, depth + 1)) return false;
      }
      return true;
    }
    case Value::value_t::string:
      parent.append_child("string").append_child(pugi::node_pcdata).set_value(
          value.get_ref<const std::string&>().c_str());
      return true;
    case Value::value_t::number_integer:
      parent.append_child("integer").text().set(std::to_string(value.get<std::int64_t>()).c_str());
      return true;
    case Value::value_t::number_unsigned:
      parent.append_child("integer").text().set(std::to_string(value.get<std::uint64_t>()).c_str());
      return true;
    case Value::value_t::number_float:
      parent.append_child("real").text().set(realText(value.get<double>()).c_str());
      return true;
    case Value::value_t::boolean:
      parent.append_child(value.get<bool>() ? "true" : "false");
      return true;
    case Value::value_t::binary:
      parent.append_child("data").text().set(base64Encode(value.get_binary()).c_str());
      return true;
    default:
      return false;  // null and anything else have no property-list form
  }
}

}  // namespace

std::optional<Value> NSPropertyListSerialization::propertyListWithData(const Data& data) {
  if (data.empty()) return std::nullopt;
  try {
    pugi::xml_document document;
    // parse_ws_pcdata keeps text made only of white space; without it a string element holding a
    // single space would read as empty.
    const auto parsed =
        document.load_buffer(data.data(), data.size(), pugi::parse_default | pugi::parse_ws_pcdata, pugi::encoding_auto);
    if (!parsed) return std::nullopt;
    pugi::xml_node root = document.document_element();
    // The plist wrapper is optional: a document whose root is itself a value, such as a dict, is
    // read directly. An empty wrapper is refused.
    if (std::strcmp(root.name(), "plist") == 0) {
      pugi::xml_node only;
      for (const auto& child : root.children()) {
        if (child.type() != pugi::node_element) continue;
        if (only) return std::nullopt;  // a property list holds one value
        only = child;
      }
      if (!only) return std::nullopt;
      root = only;
    }
    return readNode(root, 0);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<Data> NSPropertyListSerialization::dataWithPropertyList(const Value& plist) {
  try {
    pugi::xml_document document;
    auto declaration = document.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "UTF-8";
    auto root = document.append_child("plist");
    root.append_attribute("version") = "1.0";
    if (!writeNode(root, plist, 0)) return std::nullopt;
    std::ostringstream out;
    document.save(out, "\t", pugi::format_default, pugi::encoding_utf8);
    const std::string text = out.str();
    return Data(text.begin(), text.end());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<Value> NSPropertyListSerialization::propertyListWithContentsOfFile(const std::string& path) {
  auto data = NSFileManager::defaultManager().contentsAtPath(path);
  if (!data) return std::nullopt;
  return propertyListWithData(*data);
}

bool NSPropertyListSerialization::writePropertyList(const Value& plist, const std::string& path) {
  auto data = dataWithPropertyList(plist);
  // A value that cannot be serialised stops here, before the file is touched.
  return data && NSFileManager::defaultManager().createFileAtPath(path, *data);
}
