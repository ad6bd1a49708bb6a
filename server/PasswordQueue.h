#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace cfserver {

// Password checks and hashes (scrypt: about 50 ms of a processor and 16 MiB each) on threads of
// their own, half of the processors, so that reads and writes keep the rest while sign-ins wait
// here; the memory they take is bounded by the threads. Waiting work is taken one address at a time
// in turn, so many sign-ins from one address delay another's by one check each at most, and an
// address holds at most its share of the queue.
class PasswordQueue final {
 public:
  struct Settings {
    int threads = 1;
    std::size_t capacity = 128;    // work waiting or running, all addresses together
    std::size_t perAddress = 64;  // of it, one address's
  };
  // Threads for half of the processors this process may run on; a queue of what they do in about
  // six seconds (within the client's sign-in time-out), half of it for one address.
  static Settings forThisMachine();

  explicit PasswordQueue(Settings settings);
  // Waits for the work running; work still waiting is dropped.
  ~PasswordQueue();
  PasswordQueue(const PasswordQueue&) = delete;
  PasswordQueue& operator=(const PasswordQueue&) = delete;

  // Queues `work` for `address`; false, and nothing queued, when the queue or the address's share of
  // it is full.
  bool submit(const std::string& address, std::function<void()> work);
  const Settings& settings() const { return settings_; }

 private:
  void run();

  const Settings settings_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::map<std::string, std::deque<std::function<void()>>> waiting_;  // by address
  std::deque<std::string> turns_;                                       // addresses with work waiting, in turn
  std::map<std::string, std::size_t> held_;                             // waiting and running, by address
  std::size_t total_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace cfserver
