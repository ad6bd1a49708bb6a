/*
 * Compares, trims, looks up and checks header fields held as an ordered list of name and value
 * pairs. Names match without regard to ASCII case, and repeated names are allowed.
 */
#include "platform/foundation/HTTPHeaderFields.h"

#include <algorithm>
#include <cstring>

namespace HTTPHeaderFields {

namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool isTokenChar(char c) {
  if (c >= '0' && c <= '9') return true;
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  // strchr also finds the terminating NUL of its string, so '\0' has to be excluded first.
  return c != '\0' && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

}  // namespace

bool equalsIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

std::string lowercase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), lower);
  return text;
}

// For "  a b " the first kept index is 2 and the last 4, giving the three characters "a b".
std::string trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

std::string value(const Fields& fields, const std::string& field) {
  std::string joined;
  bool found = false;
  for (const auto& [name, text] : fields) {
    if (!equalsIgnoringCase(name, field)) continue;
    // Tests the flag, not whether `joined` is empty, so an empty first value still counts: "" and
    // "b" give ", b".
    if (found) joined += ", ";
    joined += text;
    found = true;
  }
  return joined;
}

bool contains(const Fields& fields, const std::string& field) {
  return std::any_of(fields.begin(), fields.end(),
                     [&](const auto& entry) { return equalsIgnoringCase(entry.first, field); });
}

bool isValidField(const std::string& name, const std::string& value) {
  if (name.empty() || !std::all_of(name.begin(), name.end(), isTokenChar)) return false;
  // The explicit length 3 keeps the NUL in the search set; a plain literal would end before it.
  return value.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

}  // namespace HTTPHeaderFields
