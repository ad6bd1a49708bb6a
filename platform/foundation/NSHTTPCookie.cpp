/*
 * Turns Set-Cookie lines into cookies and a list of cookies into a single Cookie header.
 * cookiesWithResponseHeaderFields parses the URL and reads the clock once, then passes the
 * Set-Cookie lines to parseSetCookie, which starts from the host and the request directory and
 * lets attributes override them. A refused line gives nullopt and leaves the other lines
 * unaffected. Expiry ends up as one number, where 0 means a session cookie and -1 one that is
 * already over.
 */
#include "platform/foundation/NSHTTPCookie.h"

#include <curl/curl.h>

#include <cstdlib>
#include <optional>

#include "platform/foundation/Clock.h"
#include "platform/foundation/HTTPHeaderFields.h"
#include "platform/foundation/URLParts.h"

namespace {

using namespace HTTPHeaderFields;

bool isIPAddress(const std::string& host) {
  if (!host.empty() && host.front() == '[') return true;
  return host.find_first_not_of("0123456789.") == std::string::npos;
}

// The directory of the request path, as a cookie without Path gets it.
std::string defaultPath(const std::string& requestPath) {
  // "/a/b" and "/a/" both give "/a", while "/a" gives "/".
  if (requestPath.empty() || requestPath.front() != '/') return "/";
  const auto slash = requestPath.rfind('/');
  return slash == 0 ? "/" : requestPath.substr(0, slash);
}

// The stored domain for a Domain attribute, or nullopt when the host may not set it.
std::optional<std::string> cookieDomain(const std::string& attribute, const std::string& host) {
  // Only the attribute is lower-cased here; the host is compared as given and must already be
  // lower-case.
  std::string domain = lowercase(attribute);
  while (!domain.empty() && domain.front() == '.') domain.erase(0, 1);
  if (domain.empty()) return host;
  if (domain == host) {
    // An address or a single-label name cannot widen to other hosts.
    if (isIPAddress(host) || host.find('.') == std::string::npos) return host;
    return "." + domain;
  }
  if (isIPAddress(host) || domain.find('.') == std::string::npos) return std::nullopt;
  // For host "a.example.com" (13) and domain "example.com" (11) the tail matches and host[1] is a
  // dot. For "badexample.com" (14) the tail matches too, but host[2] is 'd', so it is refused. The
  // size test comes first because the subtractions would wrap on a shorter host.
  const bool underDomain = host.size() > domain.size() &&
                           host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
                           host[host.size() - domain.size() - 1] == '.';
  if (!underDomain) return std::nullopt;
  return "." + domain;
}

// Past expiries stay distinguishable from 0, which means a session cookie.
double expiredOrLater(double seconds) { return seconds <= 0 ? -1 : seconds; }

std::optional<NSHTTPCookie> parseSetCookie(const std::string& line, const URLParts& url, double now) {
  const auto firstSemicolon = line.find(';');
  const std::string pair = line.substr(0, firstSemicolon);
  // The first '=' splits, so "a=b=c" has the value "b=c".
  const auto equals = pair.find('=');
  if (equals == std::string::npos) return std::nullopt;
  NSHTTPCookie cookie;
  cookie.name = trim(pair.substr(0, equals));
  cookie.value = trim(pair.substr(equals + 1));
  if (cookie.name.empty()) return std::nullopt;
  cookie.path = defaultPath(url.path);
  cookie.domain = url.host;

  // Kept apart until the loop ends, because Max-Age wins over Expires whichever comes first in the
  // line.
  std::optional<double> maxAge;
  std::optional<double> expires;
  std::string domainAttribute;
  std::size_t start = firstSemicolon;
  while (start != std::string::npos) {
    // On entry start is the position of a semicolon; a trailing one leaves an empty attribute that
    // matches no key.
    ++start;
    const auto end = line.find(';', start);
    const std::string attribute =
        line.substr(start, end == std::string::npos ? std::string::npos : end - start);
    start = end;
    const auto eq = attribute.find('=');
    const std::string key = lowercase(trim(attribute.substr(0, eq)));
    const std::string value = eq == std::string::npos ? std::string() : trim(attribute.substr(eq + 1));
    if (key == "max-age") {
      char* endOfNumber = nullptr;
      const long long seconds = std::strtoll(value.c_str(), &endOfNumber, 10);
      // The whole value must be a number: "3600" counts, "3600x" is ignored as if absent.
      if (!value.empty() && endOfNumber && *endOfNumber == '\0') maxAge = static_cast<double>(seconds);
    } else if (key == "expires") {
      const time_t when = curl_getdate(value.c_str(), nullptr);
      if (when != -1) expires = static_cast<double>(when);
    } else if (key == "domain") {
      domainAttribute = value;
    } else if (key == "path") {
      if (!value.empty() && value.front() == '/') cookie.path = value;
    } else if (key == "secure") {
      cookie.secure = true;
    }
  }
  if (!domainAttribute.empty()) {
    auto domain = cookieDomain(domainAttribute, url.host);
    if (!domain) return std::nullopt;
    cookie.domain = *domain;
  }
  if (maxAge) {
    // With now at 1000, Max-Age=60 gives 1060. Max-Age=0 gives -1, and the cookie is still
    // returned so that storing it deletes the one it replaces.
    cookie.expiresSince1970 = *maxAge <= 0 ? -1 : expiredOrLater(now + *maxAge);
  } else if (expires) {
    cookie.expiresSince1970 = expiredOrLater(*expires);
  }
  // A secure cookie only comes from a secure origin.
  if (cookie.secure && !url.isSecure()) return std::nullopt;
  return cookie;
}

}  // namespace

// Domains compare with their leading dot, so "example.com" and ".example.com" are two cookies that
// can coexist.
bool NSHTTPCookie::isSameCookie(const NSHTTPCookie& other) const {
  return name == other.name && path == other.path && equalsIgnoringCase(domain, other.domain);
}

std::vector<NSHTTPCookie> NSHTTPCookie::cookiesWithResponseHeaderFields(
    const std::vector<std::pair<std::string, std::string>>& headers, const std::string& url) {
  std::vector<NSHTTPCookie> cookies;
  const auto parts = URLParts::parse(url);
  if (!parts) return cookies;
  const double now = Clock::secondsSince1970(Clock::current().now());
  for (const auto& [field, line] : headers) {
    if (!equalsIgnoringCase(field, "Set-Cookie")) continue;
    if (auto cookie = parseSetCookie(line, *parts, now)) cookies.push_back(std::move(*cookie));
  }
  return cookies;
}

// Nothing is filtered or sorted here; cookiesForURL does that beforehand.
std::vector<std::pair<std::string, std::string>> NSHTTPCookie::requestHeaderFieldsWithCookies(
    const std::vector<NSHTTPCookie>& cookies) {
  if (cookies.empty()) return {};
  std::string text;
  for (const auto& cookie : cookies) {
    if (!text.empty()) text += "; ";
    text += cookie.name + "=" + cookie.value;
  }
  return {{"Cookie", text}};
}
