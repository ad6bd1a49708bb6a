#pragma once

#include <string>
#include <utility>
#include <vector>

// A cookie. A `domain` with a leading dot is sent to that domain and its subdomains; one without is
// sent to that host only.
struct NSHTTPCookie {
  std::string name;
  std::string value;
  std::string domain;
  std::string path = "/";
  bool secure = false;
  double expiresSince1970 = 0;  // 0: a session cookie; negative or past: expired

  bool isSessionOnly() const { return expiresSince1970 == 0; }
  // Name, domain (case-insensitive) and path: the identity a newer cookie replaces.
  bool isSameCookie(const NSHTTPCookie& other) const;

  // The cookies of the Set-Cookie fields of an answer from `url`, with expiry read against
  // Clock::current(); those the URL may not set (another domain) are left out.
  static std::vector<NSHTTPCookie> cookiesWithResponseHeaderFields(
      const std::vector<std::pair<std::string, std::string>>& headers, const std::string& url);
  // {"Cookie", "a=1; b=2"} for the cookies in order; empty for none.
  static std::vector<std::pair<std::string, std::string>> requestHeaderFieldsWithCookies(
      const std::vector<NSHTTPCookie>& cookies);
};
