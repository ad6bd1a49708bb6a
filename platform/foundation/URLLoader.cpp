#include "platform/foundation/URLLoader.h"

#include <curl/curl.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/foundation/NSError.h"
#include "platform/foundation/URLTransfer.h"

// The app's thread works for the screen and the pages: woken by a transfer, it waits for the running
// thread's turn to end instead of taking its core, and it keeps an ordinary thread's share of the
// processor, so the app's own transfers do not wait behind other work under load.
URLLoader& URLLoader::shared() {
  static auto* loader = new URLLoader(SCHED_BATCH);  // its thread runs until the process ends
  return *loader;
}

URLLoader& URLLoader::background() {
  static auto* loader = new URLLoader(SCHED_IDLE);
  return *loader;
}

URLLoader::URLLoader(int policy) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  multi_ = curl_multi_init();
  // Six connections to a server at most, as the web engine keeps: transfers beyond wait for a free
  // one instead of opening connections a server may leave unserved until others close (a burst of
  // a page's bridge requests then waited whole seconds on a server with a few workers).
  curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, 6L);
  std::thread([this, policy] { run(policy); }).detach();
}

void URLLoader::start(std::shared_ptr<URLTransfer> transfer) {
  bool polling = false;
  {
    std::lock_guard lock(mutex_);
    incoming_.push_back(std::move(transfer));
    polling = polling_;
  }
  wakeThread(polling);
}

void URLLoader::cancel(std::shared_ptr<URLTransfer> transfer) {
  bool polling = false;
  {
    std::lock_guard lock(mutex_);
    cancels_.push_back(std::move(transfer));
    polling = polling_;
  }
  wakeThread(polling);
}

// Only the one way the thread waits: a wake-up of curl's left behind while the thread slept on the
// condition costs its next poll a pass for nothing.
void URLLoader::wakeThread(bool polling) {
  if (polling) {
    curl_multi_wakeup(multi_);
  } else {
    wake_.notify_one();
  }
}

void URLLoader::run(int policy) {
  const sched_param none{};
  (void)pthread_setschedparam(pthread_self(), policy, &none);
  for (;;) {
    std::vector<std::shared_ptr<URLTransfer>> incoming;
    std::vector<std::shared_ptr<URLTransfer>> cancels;
    {
      std::unique_lock lock(mutex_);
      polling_ = false;
      if (active_.empty()) wake_.wait(lock, [this] { return !incoming_.empty() || !cancels_.empty(); });
      incoming.swap(incoming_);
      cancels.swap(cancels_);
    }
    beginIncoming(incoming);
    cancelRequested(cancels);
    if (active_.empty()) continue;
    int running = 0;
    curl_multi_perform(multi_, &running);
    collectFinished();
    const int waitMs = expireIdle();
    if (active_.empty()) continue;
    {
      // Work that came meanwhile was told to the condition, which this thread does not wait on now.
      std::lock_guard lock(mutex_);
      if (!incoming_.empty() || !cancels_.empty()) continue;
      polling_ = true;
    }
    curl_multi_poll(multi_, nullptr, 0, waitMs, nullptr);
  }
}

void URLLoader::beginIncoming(std::vector<std::shared_ptr<URLTransfer>>& incoming) {
  for (auto& transfer : incoming) {
    if (!transfer->begin()) continue;
    if (curl_multi_add_handle(multi_, transfer->handle()) != CURLM_OK) {
      transfer->fail(NSURLErrorUnknown);
      continue;
    }
    active_[transfer.get()] = std::move(transfer);
  }
}

void URLLoader::cancelRequested(std::vector<std::shared_ptr<URLTransfer>>& cancels) {
  for (auto& transfer : cancels) {
    auto it = active_.find(transfer.get());
    if (it != active_.end()) {
      curl_multi_remove_handle(multi_, transfer->handle());
      active_.erase(it);
    }
    transfer->fail(NSURLErrorCancelled);
  }
}

void URLLoader::collectFinished() {
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
    if (message->msg != CURLMSG_DONE) continue;
    URLTransfer* raw = nullptr;
    curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &raw);
    const CURLcode result = message->data.result;  // the message is gone once the handle is removed
    curl_multi_remove_handle(multi_, message->easy_handle);
    auto it = active_.find(raw);
    if (it == active_.end()) continue;
    auto transfer = it->second;
    if (transfer->hopDone(result) && curl_multi_add_handle(multi_, transfer->handle()) == CURLM_OK) continue;
    transfer->fail(NSURLErrorUnknown);  // nothing when the hop finished it
    active_.erase(raw);
  }
}

int URLLoader::expireIdle() {
  const auto now = std::chrono::steady_clock::now();
  auto next = now + std::chrono::seconds(1);
  for (auto it = active_.begin(); it != active_.end();) {
    const auto deadline = it->second->idleDeadline();
    if (deadline <= now) {
      curl_multi_remove_handle(multi_, it->second->handle());
      it->second->fail(NSURLErrorTimedOut);
      it = active_.erase(it);
      continue;
    }
    next = std::min(next, deadline);
    ++it;
  }
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1;
  return static_cast<int>(std::clamp<long long>(ms, 1, 1000));
}
