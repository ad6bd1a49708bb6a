#include "platform/services/ServiceURL.h"

#include <algorithm>

#include "platform/foundation/NSString_PercentEncoding.h"

std::optional<ServiceURL> ServiceURL::parse(const std::string& url) {
  const auto separator = url.find("://");
  if (separator == std::string::npos || separator == 0) return std::nullopt;
  ServiceURL parsed;
  parsed.scheme = url.substr(0, separator);
  std::string rest = url.substr(separator + 3);
  const auto fragment = rest.find('#');
  // The fragment goes first, so a '?' behind the '#' does not start a query.
  if (fragment != std::string::npos) rest.erase(fragment);
  const auto question = rest.find('?');
  // Takes everything up to the '?', including a path or port if there is one.
  parsed.host = rest.substr(0, question);
  if (question == std::string::npos) return parsed;
  std::string query = rest.substr(question + 1);
  std::size_t start = 0;
  while (start <= query.size()) {
    const auto end = std::min(query.find('&', start), query.size());
    const std::string pair = query.substr(start, end - start);
    if (!pair.empty()) {
      const auto equals = pair.find('=');
      const auto name = NSString_PercentEncoding::stringByRemovingPercentEncoding(pair.substr(0, equals), true);
      const auto value = NSString_PercentEncoding::stringByRemovingPercentEncoding(
          equals == std::string::npos ? "" : pair.substr(equals + 1), true);
      // One malformed escape rejects the whole address, not just its pair.
      if (!name || !value) return std::nullopt;
      // A repeated name keeps its last value.
      parsed.query[*name] = *value;
    }
    start = end + 1;
  }
  return parsed;
}

std::string ServiceURL::escape(const std::string& text) {
  return NSString_PercentEncoding::stringByAddingPercentEncoding(text);
}
