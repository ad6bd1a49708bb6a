#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/NSHTTPCookie.h"

enum class NSHTTPCookieAcceptPolicy { Always, Never, OnlyFromMainDocumentDomain };

// The shared cookie store of every request (and of the web view's cookie clearing). Cookies with an
// expiry are kept in Library/Cookies/cookies.json of the current sandbox (readable by the user only)
// and survive restarts; session cookies live in memory. When the sandbox home changes the store
// follows it. Safe from any thread.
class NSHTTPCookieStorage final {
 public:
  static NSHTTPCookieStorage& sharedHTTPCookieStorage();

  std::vector<NSHTTPCookie> cookies() const;
  // The cookies a request to `url` carries: domain, path, secure and expiry matched, longest path first.
  std::vector<NSHTTPCookie> cookiesForURL(const std::string& url) const;
  void setCookie(const NSHTTPCookie& cookie);
  // Cookies received from `url` (an answer's Set-Cookie fields), subject to the accept policy.
  void setCookies(const std::vector<NSHTTPCookie>& cookies, const std::string& url);
  void deleteCookie(const NSHTTPCookie& cookie);
  void removeAllCookies();
  // Never stops storing (received and set cookies alike); the domain rule always holds, so
  // OnlyFromMainDocumentDomain stores what Always does.
  void setCookieAcceptPolicy(NSHTTPCookieAcceptPolicy policy);
  NSHTTPCookieAcceptPolicy cookieAcceptPolicy() const;

  // Observers told (on the calling thread) when removeAllCookies empties the store; the web view
  // clears its own cookies with it.
  void addClearObserver(std::function<void()> observer);

  NSHTTPCookieStorage();
  ~NSHTTPCookieStorage();
  NSHTTPCookieStorage(const NSHTTPCookieStorage&) = delete;
  NSHTTPCookieStorage& operator=(const NSHTTPCookieStorage&) = delete;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
