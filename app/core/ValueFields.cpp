/*
 * Judges by syntax alone whether a text can name a server; nothing is looked up or contacted.
 * isHostAddress takes off an optional scheme, splits path, host and port, and leaves the host to
 * isIPv6, isIPv4 or isHostName. webAddress applies it to a member of a record, but insists on the
 * scheme and allows a query or fragment.
 */
#include "app/core/ValueFields.h"

#include <cctype>

namespace {

// Only `text` is lowered, so `prefix` has to be given in lower case.
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

bool allDigits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

bool isIPv4(std::string_view host) {
  int parts = 0;
  while (true) {
    const std::size_t dot = host.find('.');
    const std::string_view part = host.substr(0, dot);
    if (!allDigits(part) || part.size() > 3 || std::stoi(std::string(part)) > 255) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    host.remove_prefix(dot + 1);
  }
  return parts == 4;
}

bool isHostName(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  std::string_view last;
  while (true) {
    const std::size_t dot = host.find('.');
    const std::string_view label = host.substr(0, dot);
    // The empty label covers a leading, doubled or trailing dot: "a." leaves an empty rest after
    // its dot and is refused.
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (const char c : label) {
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
    }
    last = label;
    if (dot == std::string_view::npos) break;
    host.remove_prefix(dot + 1);
  }
  // A last label of digits alone makes an IPv4 address or nothing: "123" is no host.
  return !allDigits(last);
}

// Takes the text between the brackets. "::1" passes; "12" is all hex digits but has no colon.
bool isIPv6(std::string_view inside) {
  if (inside.size() < 2) return false;
  for (const char c : inside) {
    if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
  }
  return inside.find(':') != std::string_view::npos;
}

}  // namespace

namespace ValueFields {

bool isHostAddress(std::string_view text) {
  if (startsWithIgnoringCase(text, "http://")) {
    text.remove_prefix(7);
  } else if (startsWithIgnoringCase(text, "https://")) {
    text.remove_prefix(8);
  }
  const std::size_t slash = text.find('/');
  std::string_view authority = text.substr(0, slash);
  const std::string_view path = slash == std::string_view::npos ? std::string_view() : text.substr(slash);
  for (const char c : path) {
    // Without a slash the path is empty, and a '?' or '#' stays in the authority, where the host
    // or port check refuses it.
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7F || c == '?' || c == '#' || c == '\\') return false;
  }
  std::string_view host = authority;
  std::string_view port;
  // Brackets are handled first because the colons inside would be taken for the port separator:
  // "[::1]:8080" gives host "[::1]" and port "8080".
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos || !isIPv6(authority.substr(1, close - 1))) return false;
    host = authority.substr(0, close + 1);
    const std::string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return false;
      port = rest.substr(1);
      if (port.empty()) return false;
    }
  } else {
    const std::size_t colon = authority.find(':');
    if (colon != std::string_view::npos) {
      host = authority.substr(0, colon);
      port = authority.substr(colon + 1);
      if (port.empty()) return false;
    }
    if (!isIPv4(host) && !isHostName(host)) return false;
  }
  // An empty port here means there was no colon. At most five digits reach std::stoi, so it cannot
  // overflow; 0 and 65536 are refused.
  if (!port.empty() && (!allDigits(port) || port.size() > 5 || std::stoi(std::string(port)) == 0 ||
                        std::stoi(std::string(port)) > 65535)) {
    return false;
  }
  return true;
}

std::string webAddress(const Value& record, const char* key) {
  const Value* found = findMember(record, key);
  if (!found || !found->is_string()) return {};
  const std::string& text = found->get_ref<const std::string&>();
  if (!startsWithIgnoringCase(text, "http://") && !startsWithIgnoringCase(text, "https://")) return {};
  // The address up to its query or fragment names the server and the page.
  const std::size_t end = text.find_first_of("?#");
  // Without a query or fragment `end` is npos: the loop does not run and substr below takes the
  // whole text.
  for (std::size_t i = end; i < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) <= ' ' || text[i] == 0x7F) return {};
  }
  // The stored text comes back unchanged, query included.
  return isHostAddress(std::string_view(text).substr(0, end)) ? text : std::string();
}

}  // namespace ValueFields
