/*
 * Splits an address with curl's own URL parser, so the pieces matched here are read the way curl
 * reads the same text. Scheme and host come out in lower case because both compare without regard
 * to case.
 */
#include "platform/foundation/URLParts.h"

#include <curl/curl.h>

#include <memory>

#include "platform/foundation/HTTPHeaderFields.h"

namespace {

struct URLHandleDeleter {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};

std::optional<std::string> part(CURLU* handle, CURLUPart which) {
  char* text = nullptr;
  if (curl_url_get(handle, which, &text, 0) != CURLUE_OK || !text) return std::nullopt;
  std::string result(text);
  curl_free(text);
  return result;
}

}  // namespace

std::optional<URLParts> URLParts::parse(const std::string& url) {
  std::unique_ptr<CURLU, URLHandleDeleter> handle(curl_url());
  if (!handle || url.empty()) return std::nullopt;
  // The flag also admits schemes curl cannot load, which lets URLTransfer::begin answer
  // "unsupported URL" for them and "bad URL" for text that does not parse.
  if (curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  auto scheme = part(handle.get(), CURLUPART_SCHEME);
  auto host = part(handle.get(), CURLUPART_HOST);
  if (!scheme || !host || host->empty()) return std::nullopt;
  URLParts parts;
  parts.scheme = HTTPHeaderFields::lowercase(*scheme);
  parts.host = HTTPHeaderFields::lowercase(*host);
  parts.port = part(handle.get(), CURLUPART_PORT).value_or("");
  parts.path = part(handle.get(), CURLUPART_PATH).value_or("/");
  if (parts.path.empty()) parts.path.push_back('/');
  return parts;
}
