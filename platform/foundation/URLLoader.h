#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

class URLTransfer;
typedef void CURLM;

// The network thread: one curl multi handle driving every transfer, so connections are reused and
// a cancel or an idle time-out takes effect at once. It lives for the process.
class URLLoader final {
 public:
  static URLLoader& shared();

  // Safe from any thread; the transfer's finish runs on the network thread.
  void start(std::shared_ptr<URLTransfer> transfer);
  void cancel(std::shared_ptr<URLTransfer> transfer);

 private:
  URLLoader();
  void run();
  void wakeThread(bool polling);
  void beginIncoming(std::vector<std::shared_ptr<URLTransfer>>& incoming);
  void cancelRequested(std::vector<std::shared_ptr<URLTransfer>>& cancels);
  void collectFinished();
  int expireIdle();  // the milliseconds until the next idle deadline

  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<std::shared_ptr<URLTransfer>> incoming_;  // guarded by mutex_
  std::vector<std::shared_ptr<URLTransfer>> cancels_;   // guarded by mutex_
  bool polling_ = false;  // guarded by mutex_: the thread waits in curl's poll, not on wake_
  CURLM* multi_ = nullptr;
  std::unordered_map<URLTransfer*, std::shared_ptr<URLTransfer>> active_;  // network thread only
};
