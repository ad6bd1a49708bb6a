#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/NSError.h"
#include "platform/foundation/NSHTTPCookie.h"
#include "platform/foundation/NSHTTPCookieStorage.h"
#include "platform/foundation/NSHTTPURLResponse.h"
#include "platform/foundation/NSURLCache.h"
#include "platform/foundation/NSURLRequest.h"
#include "platform/foundation/ValueFwd.h"

// URL loading on libcurl. Transfers run on a network thread of their own; completions run on the
// main queue, and RunLoop::runUntilIdle waits for transfers in flight. Redirects are followed (up to
// 16), cookies are sent and stored through the shared cookie store, GET answers go through the shared
// URL cache by the request's cache policy. HTTP statuses are not errors here: a 404 is an answer.
// Server certificates are verified against the system's authorities plus an optional extra CA file.
class NSURLSession final {
 public:
  using Completion = std::function<void(const Data& body, const NSHTTPURLResponse& response,
                                        const std::optional<NSError>& error)>;

  class Task {
   public:
    virtual ~Task() = default;
    virtual void cancel() = 0;  // the completion then runs with NSURLErrorCancelled
    // Starts a suspended task; nothing for one that started already.
    virtual void resume() = 0;
  };

  static NSURLSession& sharedSession();

  // Starts the network thread and the TLS library now rather than at the first data task; safe from
  // any thread. For a start's idle moments.
  static void prepare();

  // Holds the completions of data tasks back while it lives (holds nest; main thread only): those
  // that arrive meanwhile run, in the order they arrived, on the main queue's turn after the outermost
  // hold ends. The start holds them until its first screen is painted, so that replies which only
  // update a screen do not delay its first frame.
  class HoldReplies final {
   public:
    HoldReplies();
    ~HoldReplies();
    HoldReplies(const HoldReplies&) = delete;
    HoldReplies& operator=(const HoldReplies&) = delete;
  };

  // Starts at once; exactly one completion, on the main queue. A request takes the stored cookies when
  // it is made, here, not when the network thread sends it.
  std::shared_ptr<Task> dataTask(const NSURLRequest& request, Completion completion);
  // Made now (with the cookies of now) and started by `resume`, so that it can wait for another
  // request's answer; one never resumed never completes.
  std::shared_ptr<Task> suspendedDataTask(const NSURLRequest& request, Completion completion);

  // Blocks the calling thread (never the main thread in the product); `response` and `error` are
  // filled when given.
  static Data sendSynchronousRequest(const NSURLRequest& request, NSHTTPURLResponse* response,
                                     std::optional<NSError>* error);

  // Sees every request of data tasks and synchronous requests with its outcome, on the network
  // thread, before the completion is queued: for tests and diagnostics. Set it while no request is
  // in flight; null: nobody.
  struct Exchange {
    const NSURLRequest& request;
    const NSHTTPURLResponse& response;
    const Data& body;
    const std::optional<NSError>& error;
  };
  static void setExchangeObserver(std::function<void(const Exchange&)> observer);

  // An extra certificate authority (PEM file) trusted beside the system's; "" for none. The file is
  // read when set; an unreadable file trusts nothing more.
  static void setAdditionalCAFile(const std::string& path);
  static std::string additionalCAFile();
  // The system's authorities followed by that extra one, in one PEM text, as transfers trust them
  // (for other clients of libcurl); null while none is set.
  static std::shared_ptr<const std::string> certificateAuthorities();
};
