#include "platform/foundation/NSURLSession.h"

#include <exception>
#include <functional>
#include <future>
#include <mutex>
#include <vector>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/URLLoader.h"
#include "platform/foundation/URLTransfer.h"

namespace {

class DataTask final : public NSURLSession::Task {
 public:
  // Held here until resumed; from then on the loader owns it while it runs.
  explicit DataTask(std::shared_ptr<URLTransfer> transfer) : transfer_(transfer), suspended_(std::move(transfer)) {}

  void cancel() override {
    std::shared_ptr<URLTransfer> transfer;
    {
      std::lock_guard lock(mutex_);
      if (suspended_) return;  // never started: nothing to end, and no completion will run
      transfer = transfer_.lock();
    }
    if (transfer) URLLoader::shared().cancel(std::move(transfer));
  }

  void resume() override {
    std::shared_ptr<URLTransfer> transfer;
    {
      std::lock_guard lock(mutex_);
      transfer = std::move(suspended_);
    }
    if (!transfer) return;
    // Counts as work in flight until the completion is on the main queue, so runUntilIdle waits for it.
    DispatchQueue::beginExternalWork();
    URLLoader::shared().start(std::move(transfer));
  }

 private:
  std::mutex mutex_;
  std::weak_ptr<URLTransfer> transfer_;
  std::shared_ptr<URLTransfer> suspended_;
};

std::mutex& observerMutex() {
  static std::mutex mutex;
  return mutex;
}
std::shared_ptr<const std::function<void(const NSURLSession::Exchange&)>>& exchangeObserver() {
  static std::shared_ptr<const std::function<void(const NSURLSession::Exchange&)>> observer;
  return observer;
}

// The finish of a transfer, told to the exchange observer first when one is set; the request is kept
// for it only then.
URLTransfer::Finish observed(const NSURLRequest& request, URLTransfer::Finish finish) {
  std::shared_ptr<const std::function<void(const NSURLSession::Exchange&)>> observer;
  {
    std::lock_guard lock(observerMutex());
    observer = exchangeObserver();
  }
  if (!observer) return finish;
  return [observer, request, finish = std::move(finish)](URLResult&& result) {
    (*observer)(NSURLSession::Exchange{request, result.response, result.body, result.error});
    finish(std::move(result));
  };
}

// Main thread only. While `holds` or `draining`, completions queue up in `held`; the drain keeps
// holding until it has run them all, so a reply that comes meanwhile cannot overtake one held before.
struct HeldReplies {
  int holds = 0;
  bool draining = false;
  std::vector<std::function<void()>> held;
};

HeldReplies& heldReplies() {
  static auto* replies = new HeldReplies();
  return *replies;
}

void drainHeldReplies() {
  HeldReplies& replies = heldReplies();
  // A reply that throws ends this turn's drain, not the delivery of the others.
  struct GoOnAfterThrow {
    HeldReplies& replies;
    const int thrown = std::uncaught_exceptions();
    ~GoOnAfterThrow() {
      if (std::uncaught_exceptions() == thrown) return;
      if (replies.held.empty()) {
        replies.draining = false;
      } else {
        DispatchQueue::main().async(drainHeldReplies);
      }
    }
  } goOn{replies};
  // Held again meanwhile: the rest wait for that hold to end.
  while (!replies.held.empty() && replies.holds == 0) {
    auto reply = std::move(replies.held.front());
    replies.held.erase(replies.held.begin());
    reply();
  }
  replies.draining = false;
}

void deliver(std::function<void()> reply) {
  HeldReplies& replies = heldReplies();
  if (replies.holds > 0 || replies.draining) {
    replies.held.push_back(std::move(reply));
    return;
  }
  reply();
}

}  // namespace

NSURLSession::HoldReplies::HoldReplies() { ++heldReplies().holds; }

NSURLSession::HoldReplies::~HoldReplies() {
  HeldReplies& replies = heldReplies();
  if (--replies.holds > 0 || replies.held.empty() || replies.draining) return;
  replies.draining = true;
  DispatchQueue::main().async(drainHeldReplies);
}

NSURLSession& NSURLSession::sharedSession() {
  static auto* session = new NSURLSession();
  return *session;
}

void NSURLSession::prepare() { URLLoader::shared(); }

std::shared_ptr<NSURLSession::Task> NSURLSession::dataTask(const NSURLRequest& request,
                                                           Completion completion) {
  auto task = suspendedDataTask(request, std::move(completion));
  task->resume();
  return task;
}

std::shared_ptr<NSURLSession::Task> NSURLSession::suspendedDataTask(const NSURLRequest& request,
                                                                    Completion completion) {
  auto transfer = std::make_shared<URLTransfer>(
      request, observed(request, [completion = std::move(completion)](URLResult&& result) {
        auto shared = std::make_shared<URLResult>(std::move(result));
        DispatchQueue::main().async([completion, shared] {
          if (!completion) return;
          deliver([completion, shared] { completion(shared->body, shared->response, shared->error); });
        });
        DispatchQueue::endExternalWork();
      }));
  return std::make_shared<DataTask>(std::move(transfer));
}

Data NSURLSession::sendSynchronousRequest(const NSURLRequest& request, NSHTTPURLResponse* response,
                                          std::optional<NSError>* error) {
  std::promise<URLResult> promise;
  auto future = promise.get_future();
  URLLoader::shared().start(std::make_shared<URLTransfer>(
      request, observed(request, [&promise](URLResult&& result) { promise.set_value(std::move(result)); })));
  URLResult result = future.get();
  if (response) *response = std::move(result.response);
  if (error) *error = std::move(result.error);
  return std::move(result.body);
}

void NSURLSession::setExchangeObserver(std::function<void(const Exchange&)> observer) {
  std::lock_guard lock(observerMutex());
  exchangeObserver() = observer ? std::make_shared<const std::function<void(const Exchange&)>>(std::move(observer))
                                : nullptr;
}

void NSURLSession::setAdditionalCAFile(const std::string& path) { URLTransfer::setAdditionalCAFile(path); }

std::string NSURLSession::additionalCAFile() { return URLTransfer::additionalCAFile(); }

std::shared_ptr<const std::string> NSURLSession::certificateAuthorities() {
  return URLTransfer::certificateAuthorities();
}
