/*
 * Checks an address character by character and wraps that check for JSON values. Characters beyond
 * ASCII are refused, so such text must be percent-encoded first.
 */
#include "app/core/NSURL_extentsion.h"

#include <cctype>

#include <nlohmann/json.hpp>

namespace NSURL_extentsion {

bool isValidURLString(const std::string& text) {
  static constexpr std::string_view kAllowed = "-._~:/?#[]@!$&'()*+,;=";
  bool fragment = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '%') {
      // Both digits must lie inside the text: "%4" at the end fails, "%41" passes. The loop's own
      // step then moves past the second digit.
      if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
          !std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
        return false;
      }
      i += 2;
      continue;
    }
    if (c == '#') {
      if (fragment) return false;  // a second "#" cannot stand in an address
      fragment = true;
      continue;
    }
    if (c >= 0x80 || !(std::isalnum(c) || kAllowed.find(static_cast<char>(c)) != std::string_view::npos)) {
      return false;
    }
  }
  return true;
}

std::optional<std::string> cfn_URLWithString(const Value& value) {
  if (!value.is_string()) return std::string();
  const std::string& text = value.get_ref<const std::string&>();
  // Tested before validation, which would accept an empty text, so that "nothing given" stays
  // distinct from the nullopt of a bad address.
  if (text.empty()) return std::string();
  if (!isValidURLString(text)) return std::nullopt;
  return text;
}

}  // namespace NSURL_extentsion
