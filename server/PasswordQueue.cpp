#include "server/PasswordQueue.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>

namespace cfserver {

namespace {

constexpr int kNiceness = 10;

int processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

std::int64_t steadyNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

PasswordQueue::Settings PasswordQueue::forThisMachine() {
  Settings settings;
  settings.threads = std::max(1, processors() / 2);
  return settings;
}

PasswordQueue::PasswordQueue(Settings settings)
    : settings_(std::move(settings)),
      freeAt_(static_cast<std::size_t>(std::max(1, settings_.threads)), 0),
      cost_(std::chrono::duration_cast<std::chrono::nanoseconds>(settings_.checkCost).count()) {
  for (std::size_t i = 0; i < freeAt_.size(); ++i) threads_.emplace_back([this, i] { run(i); });
}

PasswordQueue::~PasswordQueue() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

std::int64_t PasswordQueue::now() const {
  return settings_.manualClock && settings_.clock ? settings_.clock() : steadyNanos();
}

std::chrono::nanoseconds PasswordQueue::checkCost() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::chrono::nanoseconds(cost_);
}

std::vector<std::int64_t> PasswordQueue::freeTimes(std::int64_t at) const {
  std::vector<std::int64_t> free = freeAt_;
  for (std::int64_t& each : free) each = std::max(each, at);
  std::sort(free.begin(), free.end());
  return free;
}

bool PasswordQueue::submit(const std::string& address, const std::string& account, Work work, bool provenDevice) {
  std::vector<Work> refused;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_ || lanes_[0].size() + lanes_[1].size() >= settings_.capacity) return false;
    const int lane = provenDevice ? 0 : 1;
    const std::string addressKey = "a" + address;
    const std::string accountKey = "u" + account;
    Key& byAddress = keys_[addressKey];
    Key& byAccount = keys_[accountKey];
    // The next round of its address and of its account, whichever is later: each of them has one
    // request a round.
    const std::uint64_t round = std::max({round_[lane], byAddress.last[lane], byAccount.last[lane]}) + 1;
    const Order order{round, ++arrivals_};
    auto& queue = lanes_[lane];
    const std::size_t ahead = (lane == 1 ? lanes_[0].size() : 0) +
                              static_cast<std::size_t>(std::distance(queue.begin(), queue.lower_bound(order)));
    const std::int64_t at = now();
    const std::vector<std::int64_t> free = freeTimes(at);
    const auto deadline = std::chrono::duration_cast<std::chrono::nanoseconds>(settings_.deadline).count();
    if (startOf(ahead, free) - at > deadline) {
      if (byAddress.waiting == 0) keys_.erase(addressKey);
      if (byAccount.waiting == 0) keys_.erase(accountKey);
      return false;
    }
    byAddress.last[lane] = round;
    byAccount.last[lane] = round;
    ++byAddress.waiting;
    ++byAccount.waiting;
    const auto placed = queue.emplace(order, Waiting{address, account, at, std::move(work)}).first;
    // Those it went ahead of that can no longer be served in time are told so now, not at their turn.
    std::size_t position = ahead + 1;
    const auto pass = [&](std::map<Order, Waiting>& from, std::map<Order, Waiting>::iterator each) {
      while (each != from.end()) {
        if (startOf(position, free) - each->second.queuedAt <= deadline) {
          ++position;
          ++each;
          continue;
        }
        refused.push_back(std::move(each->second.work));
        release("a" + each->second.address);
        release("u" + each->second.account);
        each = from.erase(each);
      }
    };
    pass(queue, std::next(placed));
    if (lane == 0) pass(lanes_[1], lanes_[1].begin());
  }
  // Under the manual clock a thread may be waiting for its check's time to pass, not for work.
  if (settings_.manualClock) {
    ready_.notify_all();
  } else {
    ready_.notify_one();
  }
  for (Work& each : refused) {
    try {
      each(false);
    } catch (const std::exception&) {
      // As in run().
    }
  }
  return true;
}

void PasswordQueue::clockMoved() {
  { std::lock_guard<std::mutex> lock(mutex_); }
  ready_.notify_all();
}

std::int64_t PasswordQueue::startOf(std::size_t ahead, const std::vector<std::int64_t>& free) const {
  // Each check ahead goes to the thread free first, each thread busy for a check's cost.
  return free[ahead % free.size()] + static_cast<std::int64_t>(ahead / free.size()) * cost_;
}

void PasswordQueue::release(const std::string& key) {
  const auto found = keys_.find(key);
  if (found != keys_.end() && --found->second.waiting == 0) keys_.erase(found);
}

void PasswordQueue::run(std::size_t thread) {
  // A batch thread, as the HTTP workers are, and a nicer one: where a worker and a check want the same
  // processor, the worker mostly has it (a read's p99 beside 128 sign-ins: 0.6 ms against 1–3.5 ms at
  // the workers' niceness, sign-ins as many).
  const sched_param batch{};
  (void)pthread_setschedparam(pthread_self(), SCHED_BATCH, &batch);
  (void)setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kNiceness);
  const auto deadline = std::chrono::duration_cast<std::chrono::nanoseconds>(settings_.deadline).count();
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    ready_.wait(lock, [&] {
      return stopping_ || ((!lanes_[0].empty() || !lanes_[1].empty()) &&
                           (!settings_.manualClock || now() >= freeAt_[thread]));
    });
    if (stopping_) return;
    const int lane = lanes_[0].empty() ? 1 : 0;
    const auto first = lanes_[lane].begin();
    round_[lane] = first->first.first;
    Waiting taken = std::move(first->second);
    lanes_[lane].erase(first);
    release("a" + taken.address);
    release("u" + taken.account);
    const std::int64_t at = now();
    const bool inTime = at - taken.queuedAt <= deadline;
    if (inTime) freeAt_[thread] = at + cost_;
    lock.unlock();
    const std::int64_t started = steadyNanos();
    try {
      taken.work(inTime);
    } catch (const std::exception&) {
      // The work answers its own faults; one that escapes ends only that work.
    }
    const std::int64_t took = steadyNanos() - started;
    taken.work = nullptr;
    lock.lock();
    if (inTime && !settings_.manualClock) {
      if (settings_.measured) cost_ = (cost_ * 7 + took) / 8;
      freeAt_[thread] = 0;
    }
  }
}

}  // namespace cfserver
