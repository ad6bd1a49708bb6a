#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace cfserver {

// Password checks and hashes (scrypt: about 50 ms of a processor and 16 MiB each) on threads of
// their own, half of the processors, so that reads and writes keep the rest while sign-ins wait
// here; the memory they take is bounded by the threads.
//
// The queue is measured in time, not in places: a request is let in only when its expected wait
// (the checks ahead of it times the measured cost of one, over the threads) is within the deadline,
// and refused at once otherwise, so that nobody waits long to be told the server is busy. One that
// others went ahead of is refused as soon as it can no longer be served in time, and one that still
// waited past the deadline (the checks took longer than measured) when its turn comes. A request
// from a device that proved itself goes ahead of the rest. Within each of the two lanes the turns are
// shared fairly by client address and by account together: each request takes the next round of both
// its address and its account, so a flood from a few addresses, or at one account, only lengthens its
// own wait.
class PasswordQueue final {
 public:
  struct Settings {
    int threads = 1;
    std::size_t capacity = 4096;  // requests waiting at most, whatever their expected wait (memory)
    std::chrono::milliseconds deadline{5000};
    std::chrono::milliseconds checkCost{50};  // the first estimate; then measured
    bool measured = true;                     // false: every check counts as checkCost
    // Testing: time is `clock`'s alone, moved on by clockMoved(); each check holds its thread for
    // checkCost of it.
    bool manualClock = false;
    std::function<std::int64_t()> clock;  // nanoseconds, under manualClock
  };
  // Threads for half of the processors this process may run on.
  static Settings forThisMachine();

  explicit PasswordQueue(Settings settings);
  // Waits for the work running; work still waiting is dropped.
  ~PasswordQueue();
  PasswordQueue(const PasswordQueue&) = delete;
  PasswordQueue& operator=(const PasswordQueue&) = delete;

  // Called with true when its turn comes in time, with false when its wait passed the deadline.
  using Work = std::function<void(bool inTime)>;
  // Queues `work` for `address` and `account` (any text naming the account the password is for);
  // false, and nothing queued, when its expected wait is past the deadline or the queue is full.
  // `provenDevice`: the request comes from a device the account knows, that proved itself.
  bool submit(const std::string& address, const std::string& account, Work work, bool provenDevice = false);
  // Under manualClock: the clock moved on.
  void clockMoved();
  const Settings& settings() const { return settings_; }
  // The cost of one check as measured so far.
  std::chrono::nanoseconds checkCost() const;

 private:
  struct Waiting {
    std::string address;
    std::string account;
    std::int64_t queuedAt = 0;
    Work work;
  };
  // A key's last round in each lane, and its requests waiting in either.
  struct Key {
    std::uint64_t last[2] = {0, 0};
    std::size_t waiting = 0;
  };
  using Order = std::pair<std::uint64_t, std::uint64_t>;  // (round, arrival)

  std::int64_t now() const;
  void run(std::size_t thread);
  void release(const std::string& key);  // under mutex_
  // Under mutex_: when each thread is expected free, soonest first; when a request with `ahead`
  // requests before it is expected to start.
  std::vector<std::int64_t> freeTimes(std::int64_t at) const;
  std::int64_t startOf(std::size_t ahead, const std::vector<std::int64_t>& free) const;

  const Settings settings_;
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::map<Order, Waiting> lanes_[2];  // [0] proven devices, [1] the rest
  std::uint64_t round_[2] = {0, 0};    // the round of the last request taken from each lane
  std::uint64_t arrivals_ = 0;
  std::unordered_map<std::string, Key> keys_;  // "a" + address, "u" + account
  std::vector<std::int64_t> freeAt_;           // when each thread is expected free (0: it is)
  std::int64_t cost_ = 0;                      // nanoseconds
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace cfserver
