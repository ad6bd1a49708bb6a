#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/NSError.h"
#include "platform/foundation/ValueFwd.h"

enum class NSURLRequestCachePolicy {
  UseProtocolCachePolicy,
  ReloadIgnoringLocalCacheData,
  ReturnCacheDataElseLoad,
  ReturnCacheDataDontLoad,
};

// A request: headers keep the order they were set in.
struct NSURLRequest {
  std::string url;
  std::string method = "GET";
  std::vector<std::pair<std::string, std::string>> headers;
  Data body;
  double timeoutInterval = 60.0;  // the platform's default request time-out
  NSURLRequestCachePolicy cachePolicy = NSURLRequestCachePolicy::UseProtocolCachePolicy;

  // Replaces a header of the same name (case-insensitive) in place, or appends it.
  void setValue(const std::string& value, const std::string& field);
  std::string valueForHTTPHeaderField(const std::string& field) const;
};

struct NSHTTPURLResponse {
  std::string url;  // after redirects
  long statusCode = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // in the order received
  std::string valueForHTTPHeaderField(const std::string& field) const;
  // The charset named by Content-Type, lower-case; "" when none.
  std::string textEncodingName() const;
};

// URL loading on libcurl. Transfers run on worker threads; completions run on the main queue.
// Server certificates are verified against the system's authorities plus an optional extra CA file.
class NSURLSession final {
 public:
  using Completion = std::function<void(const Data& body, const NSHTTPURLResponse& response,
                                        const std::optional<NSError>& error)>;

  class Task {
   public:
    virtual ~Task() = default;
    virtual void cancel() = 0;  // the completion then runs with NSURLErrorCancelled
  };

  static NSURLSession& sharedSession();

  // Starts at once; exactly one completion, on the main queue.
  std::shared_ptr<Task> dataTask(const NSURLRequest& request, Completion completion);

  // Blocks the calling thread (never the main thread in the product); `response` and `error` are
  // filled when given.
  static Data sendSynchronousRequest(const NSURLRequest& request, NSHTTPURLResponse* response,
                                     std::optional<NSError>* error);

  // An extra certificate authority (PEM file) trusted beside the system's; "" for none.
  static void setAdditionalCAFile(const std::string& path);
  static std::string additionalCAFile();
};

struct NSHTTPCookie {
  std::string name;
  std::string value;
  std::string domain;
  std::string path = "/";
  bool secure = false;
  double expiresSince1970 = 0;  // 0: a session cookie
};

enum class NSHTTPCookieAcceptPolicy { Always, Never, OnlyFromMainDocumentDomain };

// The shared cookie store of every request (and of the web view's cookie clearing).
class NSHTTPCookieStorage final {
 public:
  static NSHTTPCookieStorage& sharedHTTPCookieStorage();

  std::vector<NSHTTPCookie> cookies() const;
  std::vector<NSHTTPCookie> cookiesForURL(const std::string& url) const;
  void setCookie(const NSHTTPCookie& cookie);
  void deleteCookie(const NSHTTPCookie& cookie);
  void removeAllCookies();
  void setCookieAcceptPolicy(NSHTTPCookieAcceptPolicy policy);
  NSHTTPCookieAcceptPolicy cookieAcceptPolicy() const;

  // Observers told when the store is emptied (the web view clears its own cookies with it).
  void addClearObserver(std::function<void()> observer);

  NSHTTPCookieStorage();
  ~NSHTTPCookieStorage();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The shared URL cache: answers kept by address within a memory and a disk capacity.
class NSURLCache final {
 public:
  static NSURLCache& sharedURLCache();
  static void setSharedURLCache(std::shared_ptr<NSURLCache> cache);

  // `diskPath` is a folder name under Library/Caches ("nsurlcache").
  NSURLCache(std::size_t memoryCapacity, std::size_t diskCapacity, const std::string& diskPath);
  ~NSURLCache();

  std::size_t memoryCapacity() const;
  std::size_t diskCapacity() const;
  void setMemoryCapacity(std::size_t bytes);
  void setDiskCapacity(std::size_t bytes);
  std::size_t currentMemoryUsage() const;
  std::size_t currentDiskUsage() const;
  void removeAllCachedResponses();

  // Used by the session: a cached answer for a GET, and storing one.
  bool cachedResponse(const std::string& url, NSHTTPURLResponse* response, Data* body) const;
  void storeCachedResponse(const std::string& url, const NSHTTPURLResponse& response, const Data& body);

  void addClearObserver(std::function<void()> observer);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
