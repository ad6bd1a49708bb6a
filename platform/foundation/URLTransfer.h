#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/NSError.h"
#include "platform/foundation/NSHTTPURLResponse.h"
#include "platform/foundation/NSURLRequest.h"
#include "platform/foundation/ValueFwd.h"

class NSURLCache;
typedef void CURL;

struct URLResult {
  Data body;
  NSHTTPURLResponse response;
  std::optional<NSError> error;
};

// One request on its way: the cache, the curl handle of each hop, redirects, cookies and the
// idle time-out. Driven by the URLLoader thread only; `finish` runs there, exactly once.
class URLTransfer final {
 public:
  using Finish = std::function<void(URLResult&&)>;
  using SteadyTime = std::chrono::steady_clock::time_point;
  // Whether the transfer uses the app's cookie store and URL cache. A web page's request that the
  // app sends for the engine uses neither: its answer must not set the app's cookies, nor may the
  // app's cookies go wherever a page points.
  enum class Stores { Shared, None };

  URLTransfer(const NSURLRequest& request, Finish finish, Stores stores = Stores::Shared);
  ~URLTransfer();
  URLTransfer(const URLTransfer&) = delete;
  URLTransfer& operator=(const URLTransfer&) = delete;

  // Answers from the cache or sets up the first hop; false when the transfer has finished already.
  bool begin();
  CURL* handle() const { return easy_; }
  // The current hop ended with `code`; true when a redirect hop is set up and should run next.
  bool hopDone(int code);
  // Ends the transfer with an error (cancel, idle time-out); nothing when it has finished.
  void fail(long code);
  bool finished() const { return finished_; }
  // When the transfer times out unless data moves before.
  SteadyTime idleDeadline() const;

  static NSError makeError(long code, const std::string& detail = {});

  // The extra trusted authority, read into memory when set.
  static void setAdditionalCAFile(const std::string& path);
  static std::string additionalCAFile();
  // What a transfer trusts while an extra authority is set: the system's authorities followed by
  // it, in one PEM text; null while none is set.
  static std::shared_ptr<const std::string> certificateAuthorities();

 private:
  bool configureHop();
  bool followRedirect(long status);
  void complete(URLResult&& result);
  void touch() { lastActivity_ = std::chrono::steady_clock::now(); }

  static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* self);
  static int onProgress(void* self, std::int64_t downTotal, std::int64_t down, std::int64_t upTotal,
                        std::int64_t up);

  NSURLRequest request_;  // as the caller made it
  NSURLRequest hop_;      // as the current hop sends it
  std::vector<std::pair<std::string, std::string>> madeWithCookies_;  // the first hop's, taken when made
  Finish finish_;
  Stores stores_;
  bool finished_ = false;
  int redirects_ = 0;
  CURL* easy_ = nullptr;
  struct curl_slist* headerList_ = nullptr;
  std::shared_ptr<const std::string> caBundle_;
  std::shared_ptr<NSURLCache> cache_;
  Data body_;
  bool bodyTooLong_ = false;  // the decoded body passed the request's bound
  NSHTTPURLResponse response_;
  std::string errorBuffer_;
  SteadyTime lastActivity_ = std::chrono::steady_clock::now();
  std::int64_t lastDown_ = 0;
  std::int64_t lastUp_ = 0;
};
