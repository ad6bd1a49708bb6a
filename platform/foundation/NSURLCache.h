#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/NSHTTPURLResponse.h"
#include "platform/foundation/ValueFwd.h"

// The shared URL cache: answers kept by address within a memory and a disk capacity, the least
// recently used leaving first. A capacity of 0 keeps nothing in that tier. The disk tier lives in
// Library/Caches/<diskPath> of the current sandbox and follows it when the home changes.
// Safe from any thread.
class NSURLCache final {
 public:
  static NSURLCache& sharedURLCache();
  static void setSharedURLCache(std::shared_ptr<NSURLCache> cache);
  // The shared cache as an owner, for work that may outlive a replacement (transfers).
  static std::shared_ptr<NSURLCache> sharedURLCacheHandle();

  // `diskPath` is a folder name under Library/Caches ("nsurlcache").
  NSURLCache(std::size_t memoryCapacity, std::size_t diskCapacity, const std::string& diskPath);
  ~NSURLCache();
  NSURLCache(const NSURLCache&) = delete;
  NSURLCache& operator=(const NSURLCache&) = delete;

  std::size_t memoryCapacity() const;
  std::size_t diskCapacity() const;
  void setMemoryCapacity(std::size_t bytes);
  void setDiskCapacity(std::size_t bytes);
  std::size_t currentMemoryUsage() const;
  std::size_t currentDiskUsage() const;
  // Empties both tiers and tells the clear observers.
  void removeAllCachedResponses();

  // Used by the session: a cached answer for a GET, and storing one.
  bool cachedResponse(const std::string& url, NSHTTPURLResponse* response, Data* body) const;
  // Like cachedResponse, but only while the answer is fresh by its Cache-Control max-age or its
  // Expires (no-cache: never) at Clock::current().
  bool freshCachedResponse(const std::string& url, NSHTTPURLResponse* response, Data* body) const;
  void storeCachedResponse(const std::string& url, const NSHTTPURLResponse& response, const Data& body);
  // Whether an answer to a GET may be kept at all: status 200, no "no-store", and a max-age or an
  // Expires to judge its freshness by.
  static bool isCacheable(const NSHTTPURLResponse& response);

  // Told when the cache is emptied; observers of the shared cache stay with the shared role when
  // setSharedURLCache installs another cache.
  void addClearObserver(std::function<void()> observer);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
