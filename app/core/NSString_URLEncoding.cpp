/*
 * Percent-encodes and decodes address texts, and splits query strings into a dictionary. The
 * percent work is left to NSString_PercentEncoding; the decoders here add a UTF-8 check, so a
 * caller gets either valid text or nullopt. The query parser uses the form decoder for both keys
 * and values, while urlEncode works from its own table.
 */
#include "app/core/NSString_URLEncoding.h"

#include <nlohmann/json.hpp>

#include "app/core/Utf8Text.h"
#include "platform/foundation/NSString_PercentEncoding.h"

namespace {

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  // The search goes on behind the inserted text, so a replacement that contains the searched sign
  // is not replaced again.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

namespace NSString_URLEncoding {

std::string URLEncodedString(const std::string& text) {
  return NSString_PercentEncoding::stringByAddingPercentEncoding(text);
}

std::optional<std::string> URLDecodedString(const std::string& text) {
  auto out = NSString_PercentEncoding::stringByRemovingPercentEncoding(text);
  // An escape can be well formed and still give bytes that are no text, such as "%FF".
  if (!out || !Utf8Text::isValid(*out)) return std::nullopt;
  return out;
}

std::optional<std::string> stringByUnescapingFromURLQuery(const std::string& text) {
  auto out = NSString_PercentEncoding::stringByRemovingPercentEncoding(text, true);
  if (!out || !Utf8Text::isValid(*out)) return std::nullopt;
  return out;
}

std::string urlEncode(const std::string& text) {
  // Row order matters: "+" is escaped before spaces become "+".
  static const std::pair<const char*, const char*> kTable[] = {
      {";", "%3B"}, {"/", "%2F"}, {"?", "%3F"}, {":", "%3A"}, {"@", "%40"}, {"&", "%26"}, {"=", "%3D"},
      {"+", "%2B"}, {"$", "%24"}, {",", "%2C"}, {"[", "%5B"}, {"]", "%5D"}, {"#", "%23"}, {"!", "%21"},
      {"'", "%27"}, {"(", "%28"}, {")", "%29"}, {"*", "%2A"}, {" ", "+"}};
  std::string out = text;
  // "a+b c" first becomes "a%2Bb c" and then "a%2Bb+c". In the other order, the "+" made from the
  // space would be escaped as well.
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
    // Exactly one "=" is required: "a" and "a=1=2" are skipped, while "a=" gives an empty text.
    if (equals != std::string::npos && piece.find('=', equals + 1) == std::string::npos) {
      const auto key = stringByUnescapingFromURLQuery(piece.substr(0, equals));
      const auto value = stringByUnescapingFromURLQuery(piece.substr(equals + 1));
      // Decoding after the split keeps an escaped sign inside its value: "a=x%26y" gives "x&y". A
      // malformed pair is left out without affecting the others, and of a repeated key the last
      // value stays.
      if (key && value) pairs[*key] = *value;
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return pairs;
}

}  // namespace NSString_URLEncoding
