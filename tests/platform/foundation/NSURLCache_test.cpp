/*
 * Checks which HTTP answers the shared URL cache keeps, for how long, and how its memory and disk
 * tiers are bounded and cleared. A loopback server puts a running count in each body, so v1 seen
 * twice means the cache answered and v2 means the server did. Requests travel through the real
 * session, which consults the shared cache installed by the fixture. Time is moved by the
 * sandbox's clock instead of by waiting, and the tests of eviction and of the disk format call a
 * cache directly.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/NSURLCache.h"
#include "platform/foundation/NSURLSession.h"
#include "platform/foundation/Sandbox.h"
#include "tests/platform/foundation/LoopbackServers.h"
#include "tests/support/foundation/AppSandbox.h"

namespace {

// Answers every path with its own hit count, with the caching headers the path names.
class CountingServer {
 public:
  // The routes are registered before the start, so no request can arrive without a handler.
  CountingServer() {
    server_->Get(R"(/(.*))",
                 [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); });
    server_->Post(R"(/(.*))",
                  [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); });
    server_.start();
  }
  int hits(const std::string& path) {
    // The handlers run on server threads while the test reads the counts, so both sides take the
    // lock.
    std::lock_guard lock(mutex_);
    return hits_[path];
  }
  std::string url(const std::string& path) { return server_.url(path); }

 private:
  void answer(const httplib::Request& req, httplib::Response& res) {
    int count;
    {
      // The lock covers only the count; the value is copied out, so the answer is built without
      // holding it.
      std::lock_guard lock(mutex_);
      count = ++hits_[req.path];
    }
    const std::string& p = req.path;
    // Paths are matched whole: /fresh-post and /plain get no caching headers at all.
    if (p == "/fresh") res.set_header("Cache-Control", "public, max-age=60");
    if (p == "/nostore") res.set_header("Cache-Control", "no-store, max-age=60");
    if (p == "/nocache") res.set_header("Cache-Control", "no-cache, max-age=60");
    if (p == "/missing") {
      res.status = 404;
      res.set_header("Cache-Control", "max-age=60");
    }
    // The two dates are 120 seconds apart, and that difference is the lifetime of the answer.
    if (p == "/expires") {
      res.set_header("Date", "Thu, 15 Jan 2026 08:00:00 GMT");
      res.set_header("Expires", "Thu, 15 Jan 2026 08:02:00 GMT");
    }
    res.set_content("v" + std::to_string(count), "text/plain");
  }

  LoopbackServer server_;
  std::mutex mutex_;
  std::map<std::string, int> hits_;
};

class NSURLCacheTest : public ::testing::Test {
 protected:
  // Makes this test's cache the one that the session uses.
  void SetUp() override { NSURLCache::setSharedURLCache(cache_); }

  // Folds the outcome into one string, so a test can compare a body such as v1 or an error code in
  // the same way.
  std::string get(const std::string& path,
                  NSURLRequestCachePolicy policy = NSURLRequestCachePolicy::UseProtocolCachePolicy) {
    NSURLRequest request = requestFor(server_.url(path));
    request.cachePolicy = policy;
    const Loaded loaded = load(request);
    return loaded.error ? "error " + std::to_string(loaded.error->code) : loaded.body;
  }

  // A ready-made answer that stays fresh for 60 seconds, for tests that store directly; the
  // argument is ignored.
  static NSHTTPURLResponse answer(std::size_t) {
    NSHTTPURLResponse response;
    response.statusCode = 200;
    response.headers = {{"Cache-Control", "max-age=60"}};
    return response;
  }

  // Members are built in this order and destroyed in reverse, so the sandbox is in place before
  // the cache and outlives it.
  AppSandbox sandbox_;
  std::shared_ptr<NSURLCache> cache_ = std::make_shared<NSURLCache>(1 << 20, 4 << 20, "nsurlcache");
  CountingServer server_;
};

TEST_F(NSURLCacheTest, AFreshAnswerComesFromTheCacheUntilItsMaxAgeOrAClear) {
  // The observer shares ownership of the counter, which therefore lives as long as the observer
  // does.
  auto clears = std::make_shared<int>(0);
  cache_->addClearObserver([clears] { ++*clears; });

  EXPECT_EQ(get("/fresh"), "v1");
  EXPECT_EQ(get("/fresh"), "v1");
  EXPECT_EQ(server_.hits("/fresh"), 1);

  // One second past the max-age of 60: the stored v1 is stale and the server is asked again.
  sandbox_.clock().advance(Clock::seconds(61));
  EXPECT_EQ(get("/fresh"), "v2");

  cache_->removeAllCachedResponses();
  EXPECT_EQ(*clears, 1);
  EXPECT_EQ(cache_->currentMemoryUsage(), 0u);
  EXPECT_EQ(cache_->currentDiskUsage(), 0u);
  // The v2 loaded above would still be fresh, so v3 proves that the clear dropped it.
  EXPECT_EQ(get("/fresh"), "v3");
  EXPECT_EQ(server_.hits("/fresh"), 3);
}

TEST_F(NSURLCacheTest, OnlyCacheableGetAnswersAreKept) {
  struct Case {
    std::string method, path;
  };
  // Each answer is requested twice, and two hits mean the second load was not served from the
  // cache. The max-age sent with /nostore, /nocache and /missing must not outweigh the directive
  // or the 404 status.
  for (const Case& c : {Case{"GET", "/nostore"}, Case{"GET", "/plain"}, Case{"GET", "/missing"},
                        Case{"POST", "/fresh-post"}, Case{"GET", "/nocache"}}) {
    load(requestFor(server_.url(c.path), c.method));
    load(requestFor(server_.url(c.path), c.method));
    EXPECT_EQ(server_.hits(c.path), 2) << c.method << " " << c.path;
  }
}

TEST_F(NSURLCacheTest, FreshnessByExpiresCountsFromTheAnswersDate) {
  EXPECT_EQ(get("/expires"), "v1");
  // 119 seconds is within the lifetime of 120; the two more below make 121 and pass it.
  sandbox_.clock().advance(Clock::seconds(119));
  EXPECT_EQ(get("/expires"), "v1");
  sandbox_.clock().advance(Clock::seconds(2));
  EXPECT_EQ(get("/expires"), "v2");
}

TEST_F(NSURLCacheTest, TheRequestsCachePolicyDecides) {
  using P = NSURLRequestCachePolicy;
  EXPECT_EQ(get("/fresh"), "v1");
  // An hour makes the stored v1 stale, yet the two policies that prefer cached data must still
  // return it.
  sandbox_.clock().advance(Clock::seconds(3600));
  EXPECT_EQ(get("/fresh", P::ReturnCacheDataElseLoad), "v1");
  EXPECT_EQ(get("/fresh", P::ReturnCacheDataDontLoad), "v1");
  EXPECT_EQ(get("/fresh", P::ReloadIgnoringLocalCacheData), "v2");
  EXPECT_EQ(get("/fresh"), "v2");  // the reload was stored
  EXPECT_EQ(get("/other", P::ReturnCacheDataDontLoad),
            "error " + std::to_string(NSURLErrorResourceUnavailable));
  // The policy that forbids loading must fail without contacting the server.
  EXPECT_EQ(server_.hits("/other"), 0);
  EXPECT_EQ(get("/other", P::ReturnCacheDataElseLoad), "v1");
}

TEST_F(NSURLCacheTest, CapacitiesOfZeroKeepNothing) {
  // Both tiers are closed, since either one alone could answer the second request.
  cache_->setMemoryCapacity(0);
  cache_->setDiskCapacity(0);
  get("/fresh");
  get("/fresh");
  EXPECT_EQ(server_.hits("/fresh"), 2);
  EXPECT_EQ(cache_->currentMemoryUsage(), 0u);
  EXPECT_EQ(cache_->currentDiskUsage(), 0u);
}

TEST_F(NSURLCacheTest, TheDiskTierSurvivesARestartInItsFolder) {
  get("/fresh");
  const std::string folder = Sandbox::caches() + "/nsurlcache";
  ASSERT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_FALSE(std::filesystem::is_empty(folder));

  // A second cache on the same folder stands in for a restart: its memory starts empty, so the
  // answer can only come from disk.
  auto restarted = std::make_shared<NSURLCache>(1 << 20, 4 << 20, "nsurlcache");
  NSHTTPURLResponse response;
  Data body;
  ASSERT_TRUE(restarted->freshCachedResponse(server_.url("/fresh"), &response, &body));
  EXPECT_EQ(std::string(body.begin(), body.end()), "v1");
  EXPECT_EQ(response.statusCode, 200);
  EXPECT_EQ(response.valueForHTTPHeaderField("Cache-Control"), "public, max-age=60");
  EXPECT_GT(restarted->currentDiskUsage(), 0u);

  restarted->removeAllCachedResponses();
  EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST_F(NSURLCacheTest, AnEntryFileNestedTooDeepReadsAsAMiss) {
  get("/fresh");
  const std::string folder = Sandbox::caches() + "/nsurlcache";
  // CBOR arrays of one item, one inside the other, far deeper than any entry.
  Data hostile(8000, 0x81);
  hostile.push_back(0x01);
  int replaced = 0;
  for (const auto& file : std::filesystem::directory_iterator(folder)) {
    // The temporary stream is closed at the end of the statement, so the bytes are on disk before
    // the new cache reads them.
    std::ofstream(file.path(), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(hostile.data()), static_cast<std::streamsize>(hostile.size()));
    ++replaced;
  }
  // With no file replaced, the miss below would prove nothing about damaged entries.
  ASSERT_GT(replaced, 0);
  auto restarted = std::make_shared<NSURLCache>(1 << 20, 4 << 20, "nsurlcache");
  NSHTTPURLResponse response;
  Data body;
  EXPECT_FALSE(restarted->freshCachedResponse(server_.url("/fresh"), &response, &body));
}

TEST_F(NSURLCacheTest, TheLeastRecentlyUsedAnswerLeavesFirst) {
  const Data kilobyte(1000, 'x');
  // With no memory tier only the disk counts, and 2600 bytes hold two bodies of 1000 but not
  // three.
  NSURLCache cache(0, 2600, "lru");
  cache.storeCachedResponse("http://h/a", answer(0), kilobyte);
  cache.storeCachedResponse("http://h/b", answer(0), kilobyte);
  // The lookup itself renews a, which leaves b as the oldest when c needs room.
  ASSERT_TRUE(cache.cachedResponse("http://h/a", nullptr, nullptr));  // a is now the most recent
  cache.storeCachedResponse("http://h/c", answer(0), kilobyte);

  EXPECT_TRUE(cache.cachedResponse("http://h/a", nullptr, nullptr));
  EXPECT_FALSE(cache.cachedResponse("http://h/b", nullptr, nullptr));
  EXPECT_TRUE(cache.cachedResponse("http://h/c", nullptr, nullptr));
  EXPECT_LE(cache.currentDiskUsage(), 2600u);

  // An answer that can never fit is turned away without evicting the others, so c must still be
  // there.
  cache.storeCachedResponse("http://h/huge", answer(0), Data(5000, 'y'));  // larger than the whole tier
  EXPECT_FALSE(cache.cachedResponse("http://h/huge", nullptr, nullptr));
  EXPECT_TRUE(cache.cachedResponse("http://h/c", nullptr, nullptr));
}

}  // namespace

TEST_F(NSURLCacheTest, ClearObserversOfTheSharedCacheFollowItsReplacement) {
  int cleared = 0;
  NSURLCache::sharedURLCache().addClearObserver([&] { ++cleared; });
  // Start-up installs its own shared cache after other parts have started watching.
  auto installed = std::make_shared<NSURLCache>(8 * 1024 * 1024, 32 * 1024 * 1024, "nsurlcache");
  // The observer was added to the previous shared cache, and must be carried over to this one
  // exactly once for the count to be 1.
  NSURLCache::setSharedURLCache(installed);
  NSURLCache::sharedURLCache().removeAllCachedResponses();
  EXPECT_EQ(cleared, 1);
}
