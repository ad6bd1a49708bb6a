#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

class URLTransfer;
typedef void CURLM;

// A network thread: one curl multi handle driving its transfers, so connections are reused and a
// cancel or an idle time-out takes effect at once. It lives for the process.
class URLLoader final {
 public:
  // The app's own transfers, which someone waits for.
  static URLLoader& shared();
  // Transfers nobody waits for (a page's bridge request going on to the network, whose outcome the
  // page ignores): its thread (`SCHED_IDLE`) runs on processor time no other thread wants, so such
  // a transfer does not hold up the screen or the page that sent it.
  static URLLoader& background();

  // Safe from any thread; the transfer's finish runs on the network thread.
  void start(std::shared_ptr<URLTransfer> transfer);
  void cancel(std::shared_ptr<URLTransfer> transfer);

 private:
  explicit URLLoader(int policy);
  void run(int policy);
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
