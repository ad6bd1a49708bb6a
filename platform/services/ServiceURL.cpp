#include "platform/services/ServiceURL.h"

#include <algorithm>

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%') {
      if (i + 2 >= text.size()) return std::nullopt;
      const int high = hexValue(text[i + 1]);
      const int low = hexValue(text[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      out += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

std::optional<ServiceURL> ServiceURL::parse(const std::string& url) {
  const auto separator = url.find("://");
  if (separator == std::string::npos || separator == 0) return std::nullopt;
  ServiceURL parsed;
  parsed.scheme = url.substr(0, separator);
  std::string rest = url.substr(separator + 3);
  const auto fragment = rest.find('#');
  if (fragment != std::string::npos) rest.erase(fragment);
  const auto question = rest.find('?');
  parsed.host = rest.substr(0, question);
  if (question == std::string::npos) return parsed;
  std::string query = rest.substr(question + 1);
  std::size_t start = 0;
  while (start <= query.size()) {
    const auto end = std::min(query.find('&', start), query.size());
    const std::string pair = query.substr(start, end - start);
    if (!pair.empty()) {
      const auto equals = pair.find('=');
      const auto name = unescape(pair.substr(0, equals));
      const auto value = unescape(equals == std::string::npos ? "" : pair.substr(equals + 1));
      if (!name || !value) return std::nullopt;
      parsed.query[*name] = *value;
    }
    start = end + 1;
  }
  return parsed;
}

std::string ServiceURL::escape(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}
