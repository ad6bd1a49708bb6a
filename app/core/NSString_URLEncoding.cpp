#include "app/core/NSString_URLEncoding.h"

#include <nlohmann/json.hpp>

#include "app/core/Utf8Text.h"

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

namespace NSString_URLEncoding {

std::string URLEncodedString(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (isUnreserved(c)) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
  return out;
}

std::optional<std::string> URLDecodedString(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hexValue(text[i + 1]);
    const int low = hexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  if (!Utf8Text::isValid(out)) return std::nullopt;
  return out;
}

std::optional<std::string> stringByUnescapingFromURLQuery(const std::string& text) {
  std::string spaced = text;
  for (char& c : spaced) {
    if (c == '+') c = ' ';
  }
  return URLDecodedString(spaced);
}

std::string urlEncode(const std::string& text) {
  // Row order matters: "+" is escaped before spaces become "+".
  static const std::pair<const char*, const char*> kTable[] = {
      {";", "%3B"}, {"/", "%2F"}, {"?", "%3F"}, {":", "%3A"}, {"@", "%40"}, {"&", "%26"}, {"=", "%3D"},
      {"+", "%2B"}, {"$", "%24"}, {",", "%2C"}, {"[", "%5B"}, {"]", "%5D"}, {"#", "%23"}, {"!", "%21"},
      {"'", "%27"}, {"(", "%28"}, {")", "%29"}, {"*", "%2A"}, {" ", "+"}};
  std::string out = text;
  for (const auto& [from, to] : kTable) replaceAll(out, from, to);
  return out;
}

Value queryDictionaryUsingEncoding(const std::string& query) {
  Value pairs = Value::object();
  std::size_t start = 0;
  while (start <= query.size()) {
    const std::size_t end = query.find_first_of("&;", start);
    const std::string piece = query.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const std::size_t equals = piece.find('=');
    if (equals != std::string::npos && piece.find('=', equals + 1) == std::string::npos) {
      const auto key = stringByUnescapingFromURLQuery(piece.substr(0, equals));
      const auto value = stringByUnescapingFromURLQuery(piece.substr(equals + 1));
      if (key && value) pairs[*key] = *value;
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return pairs;
}

}  // namespace NSString_URLEncoding
