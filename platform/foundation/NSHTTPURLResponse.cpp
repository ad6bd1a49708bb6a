/*
 * Looks up response headers and extracts the charset from Content-Type.
 */
#include "platform/foundation/NSHTTPURLResponse.h"

#include "platform/foundation/HTTPHeaderFields.h"

std::string NSHTTPURLResponse::valueForHTTPHeaderField(const std::string& field) const {
  return HTTPHeaderFields::value(headers, field);
}

std::string NSHTTPURLResponse::textEncodingName() const {
  const std::string type = HTTPHeaderFields::value(headers, "Content-Type");
  std::size_t start = 0;
  // The part before the first semicolon is the media type and is skipped. For `text/html;
  // charset="UTF-8"` the parameter splits at '=', loses its quotes and gives "utf-8"; the first
  // charset wins.
  while ((start = type.find(';', start)) != std::string::npos) {
    ++start;
    const auto end = type.find(';', start);
    const std::string parameter =
        type.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const auto equals = parameter.find('=');
    if (equals == std::string::npos) continue;
    if (HTTPHeaderFields::lowercase(HTTPHeaderFields::trim(parameter.substr(0, equals))) != "charset")
      continue;
    std::string charset = HTTPHeaderFields::trim(parameter.substr(equals + 1));
    // The size check keeps a lone quote from counting as both the opening and the closing one.
    if (charset.size() >= 2 && charset.front() == '"' && charset.back() == '"') {
      charset = charset.substr(1, charset.size() - 2);
    }
    return HTTPHeaderFields::lowercase(charset);
  }
  return {};
}
