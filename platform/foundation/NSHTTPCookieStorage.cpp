/*
 * Keeps cookies in a vector under one mutex and mirrors those with an expiry to a JSON file in the
 * sandbox. Methods that read or change cookies take the lock, then call syncWithSandboxLocked,
 * which reloads the vector when the sandbox library has moved. Changes go through storeLocked or
 * erase directly, and saveLocked rewrites the file when a persisted cookie was touched. Expired
 * cookies are filtered out on reading, so none of the readers has to modify the store.
 */
#include "platform/foundation/NSHTTPCookieStorage.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <nlohmann/json.hpp>

#include "platform/foundation/Clock.h"
#include "platform/foundation/HTTPHeaderFields.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/URLParts.h"
#include "platform/foundation/Value.h"

namespace fs = std::filesystem;

namespace {

struct StoredCookie {
  NSHTTPCookie cookie;
  std::uint64_t created = 0;  // keeps the sending order of equal paths stable
};

// The dot is part of the compared tail: ".example.com" matches "example.com" and "a.example.com"
// but not "badexample.com". The host must already be lower-case.
bool domainMatches(const NSHTTPCookie& cookie, const std::string& host) {
  const std::string domain = HTTPHeaderFields::lowercase(cookie.domain);
  if (domain.empty()) return false;
  if (domain.front() != '.') return domain == host;
  const std::string bare = domain.substr(1);
  if (host == bare) return true;
  return host.size() > domain.size() && host.compare(host.size() - domain.size(), domain.size(), domain) == 0;
}

// "/doc" covers "/doc" and "/doc/a" but not "/docs"; "/doc/" covers "/doc/a" through its final
// slash. The cookie path must not be empty, which isSendable ensures before a cookie enters the
// store.
bool pathMatches(const std::string& cookiePath, const std::string& requestPath) {
  if (requestPath.compare(0, cookiePath.size(), cookiePath) != 0) return false;
  return requestPath.size() == cookiePath.size() || cookiePath.back() == '/' ||
         requestPath[cookiePath.size()] == '/';
}

// A cookie expires at the very second it names, and the -1 of an already expired cookie falls out
// here too.
bool isExpired(const NSHTTPCookie& cookie, double now) {
  return !cookie.isSessionOnly() && cookie.expiresSince1970 <= now;
}

// What may go on the wire inside a Cookie header without changing its meaning.
bool isSendable(const NSHTTPCookie& cookie) {
  if (cookie.name.empty() || cookie.domain.empty()) return false;
  if (cookie.path.empty() || cookie.path.front() != '/') return false;
  // The explicit length makes the closing NUL one of the refused characters; a plain literal would
  // end before it. The value check below does the same, but allows '=' and spaces.
  if (cookie.name.find_first_of(std::string("=; \t\r\n\0", 7)) != std::string::npos) return false;
  return cookie.value.find_first_of(std::string(";\r\n\0", 4)) == std::string::npos;
}

double now() { return Clock::secondsSince1970(Clock::current().now()); }

}  // namespace

// Methods ending in Locked expect the caller to hold the mutex. saveLocked and storeLocked also
// expect syncWithSandboxLocked to have run under that same lock, or they would work on the cookies
// of an earlier sandbox.
struct NSHTTPCookieStorage::Impl {
  mutable std::mutex mutex;
  std::vector<StoredCookie> cookies;
  // Not reset when the sandbox changes; the numbers only need to grow, and gaps do no harm.
  std::uint64_t sequence = 0;
  NSHTTPCookieAcceptPolicy policy = NSHTTPCookieAcceptPolicy::Always;
  std::vector<std::function<void()>> clearObservers;
  std::string loadedLibrary;  // the sandbox the cookies belong to
  bool loaded = false;

  std::string fileIn(const std::string& library) const { return library + "/Cookies/cookies.json"; }

  // The store follows the sandbox: a new home brings its own cookies.
  void syncWithSandboxLocked() {
    const std::string library = Sandbox::library();
    if (loaded && library == loadedLibrary) return;
    // Set before the file is read, so a missing or damaged file gives an empty store once instead
    // of being tried again on every call.
    loaded = true;
    loadedLibrary = library;
    // Session cookies of the previous sandbox go as well.
    cookies.clear();
    std::ifstream in(fileIn(library));
    if (!in) return;
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto parsed = Values::parseJSON(text);
    if (!parsed) {
      std::fprintf(stderr, "cookies: ignoring a damaged store\n");
      return;
    }
    // A missing key or a wrong type throws, and the handler then drops the entries already read,
    // so a damaged file is not half loaded.
    try {
      const Value& stored = *parsed;
      const double current = now();
      for (const auto& item : stored) {
        NSHTTPCookie cookie;
        cookie.name = item.at("name").get<std::string>();
        cookie.value = item.at("value").get<std::string>();
        cookie.domain = item.at("domain").get<std::string>();
        cookie.path = item.at("path").get<std::string>();
        cookie.secure = item.at("secure").get<bool>();
        cookie.expiresSince1970 = item.at("expires").get<double>();
        // The file may have been changed from outside, so entries meet the same check as a cookie
        // passed to setCookie, and an entry with expiry 0 is not taken for a session cookie.
        if (cookie.isSessionOnly() || isExpired(cookie, current) || !isSendable(cookie)) continue;
        cookies.push_back({std::move(cookie), ++sequence});
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "cookies: ignoring a damaged store: %s\n", e.what());
      cookies.clear();
    }
  }

  // Session cookies stay in memory; the rest is rewritten whole, readable by the user only.
  void saveLocked() const {
    Value list = Value::array();
    const double current = now();
    for (const auto& stored : cookies) {
      const auto& c = stored.cookie;
      if (c.isSessionOnly() || isExpired(c, current)) continue;
      list.push_back({{"name", c.name},
                      {"value", c.value},
                      {"domain", c.domain},
                      {"path", c.path},
                      {"secure", c.secure},
                      {"expires", c.expiresSince1970}});
    }
    // Uses the library the cookies were loaded from, not the current one, so a sandbox switch
    // after the sync cannot put them into the wrong home.
    const std::string file = fileIn(loadedLibrary);
    auto& files = NSFileManager::defaultManager();
    const std::string folder = fs::path(file).parent_path().string();
    // The replace handler substitutes bytes that are not valid UTF-8, where the default one would
    // throw. A failed write is only reported; the cookies in memory stay.
    if (!files.createDirectoryAtPath(folder, true) ||
        !files.createFileAtPath(file, list.dump(-1, ' ', false, Value::error_handler_t::replace), 0600)) {
      std::fprintf(stderr, "cookies: cannot write %s\n", file.c_str());
    }
  }

  // Replaces a cookie of the same identity; an expired one only removes. True when persisted ones changed.
  bool storeLocked(const NSHTTPCookie& cookie) {
    bool persistentChanged = false;
    auto it = std::find_if(cookies.begin(), cookies.end(),
                           [&](const StoredCookie& s) { return s.cookie.isSameCookie(cookie); });
    std::uint64_t created = ++sequence;
    if (it != cookies.end()) {
      created = it->created;  // a replaced cookie keeps its place
      // Losing a persisted cookie needs a rewrite even if its successor is a session cookie, or
      // the old one would come back from the file on the next load.
      persistentChanged = !it->cookie.isSessionOnly();
      cookies.erase(it);
    }
    // This is how a server deletes a cookie: the old one is gone by now and the expired one is not
    // added.
    if (isExpired(cookie, now())) return persistentChanged;
    cookies.push_back({cookie, created});
    return persistentChanged || !cookie.isSessionOnly();
  }
};

NSHTTPCookieStorage::NSHTTPCookieStorage() : impl_(std::make_unique<Impl>()) {}
NSHTTPCookieStorage::~NSHTTPCookieStorage() = default;

NSHTTPCookieStorage& NSHTTPCookieStorage::sharedHTTPCookieStorage() {
  static auto* storage = new NSHTTPCookieStorage();  // lives for the process; transfers use it late
  return *storage;
}

std::vector<NSHTTPCookie> NSHTTPCookieStorage::cookies() const {
  std::lock_guard lock(impl_->mutex);
  impl_->syncWithSandboxLocked();
  std::vector<NSHTTPCookie> result;
  const double current = now();
  for (const auto& stored : impl_->cookies) {
    if (!isExpired(stored.cookie, current)) result.push_back(stored.cookie);
  }
  return result;
}

std::vector<NSHTTPCookie> NSHTTPCookieStorage::cookiesForURL(const std::string& url) const {
  const auto parts = URLParts::parse(url);
  if (!parts) return {};
  // These point into the store's vector, so the lock has to be held until the cookies are copied
  // into the result.
  std::vector<const StoredCookie*> matches;
  std::lock_guard lock(impl_->mutex);
  impl_->syncWithSandboxLocked();
  const double current = now();
  for (const auto& stored : impl_->cookies) {
    const auto& c = stored.cookie;
    if (isExpired(c, current) || (c.secure && !parts->isSecure())) continue;
    if (domainMatches(c, parts->host) && pathMatches(c.path, parts->path)) matches.push_back(&stored);
  }
  // Path "/a/b" (4 characters) goes before "/" (1); equal lengths go by age, oldest first.
  std::stable_sort(matches.begin(), matches.end(), [](const StoredCookie* a, const StoredCookie* b) {
    if (a->cookie.path.size() != b->cookie.path.size()) return a->cookie.path.size() > b->cookie.path.size();
    return a->created < b->created;
  });
  std::vector<NSHTTPCookie> result;
  for (const auto* stored : matches) result.push_back(stored->cookie);
  return result;
}

// There is no URL here to compare the domain with, so the cookie's own domain stands. Cookies that
// cannot be sent are dropped silently, as are all cookies under the Never policy.
void NSHTTPCookieStorage::setCookie(const NSHTTPCookie& given) {
  NSHTTPCookie cookie = given;
  if (cookie.path.empty()) cookie.path.push_back('/');  // (assigning "/" trips a GCC 12 false warning)
  if (!isSendable(cookie)) return;
  std::lock_guard lock(impl_->mutex);
  if (impl_->policy == NSHTTPCookieAcceptPolicy::Never) return;
  impl_->syncWithSandboxLocked();
  if (impl_->storeLocked(cookie)) impl_->saveLocked();
}

// Stores the whole batch under one lock and writes the file at most once.
void NSHTTPCookieStorage::setCookies(const std::vector<NSHTTPCookie>& cookies, const std::string& url) {
  const auto parts = URLParts::parse(url);
  if (!parts) return;
  std::lock_guard lock(impl_->mutex);
  if (impl_->policy == NSHTTPCookieAcceptPolicy::Never) return;
  impl_->syncWithSandboxLocked();
  bool changed = false;
  for (const auto& cookie : cookies) {
    // Only cookies the answering host could have set.
    if (!isSendable(cookie) || !domainMatches(cookie, parts->host)) continue;
    // storeLocked stands on the left because `changed || ...` would skip storing every cookie
    // after the first change.
    changed = impl_->storeLocked(cookie) || changed;
  }
  if (changed) impl_->saveLocked();
}

// Matches by name, domain and path, so the value and expiry of the given cookie do not matter. The
// accept policy does not apply, and deleting a session cookie leaves the file alone.
void NSHTTPCookieStorage::deleteCookie(const NSHTTPCookie& cookie) {
  std::lock_guard lock(impl_->mutex);
  impl_->syncWithSandboxLocked();
  auto& list = impl_->cookies;
  auto it = std::find_if(list.begin(), list.end(),
                         [&](const StoredCookie& s) { return s.cookie.isSameCookie(cookie); });
  if (it == list.end()) return;
  const bool persistent = !it->cookie.isSessionOnly();
  list.erase(it);
  if (persistent) impl_->saveLocked();
}

void NSHTTPCookieStorage::removeAllCookies() {
  std::vector<std::function<void()>> observers;
  {
    std::lock_guard lock(impl_->mutex);
    impl_->syncWithSandboxLocked();
    impl_->cookies.clear();
    impl_->saveLocked();
    // Copied so the observers run after the lock is released; one that calls back into this store
    // would otherwise deadlock on the non-recursive mutex.
    observers = impl_->clearObservers;
  }
  for (const auto& observer : observers) observer();
}

// Never stops new cookies only; those already stored are kept and still returned by cookiesForURL.
void NSHTTPCookieStorage::setCookieAcceptPolicy(NSHTTPCookieAcceptPolicy policy) {
  std::lock_guard lock(impl_->mutex);
  impl_->policy = policy;
}

NSHTTPCookieAcceptPolicy NSHTTPCookieStorage::cookieAcceptPolicy() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->policy;
}

void NSHTTPCookieStorage::addClearObserver(std::function<void()> observer) {
  // Calling an empty function would throw in removeAllCookies.
  if (!observer) return;
  std::lock_guard lock(impl_->mutex);
  impl_->clearObservers.push_back(std::move(observer));
}
