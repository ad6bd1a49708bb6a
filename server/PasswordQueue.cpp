#include "server/PasswordQueue.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

namespace cfserver {

namespace {

// Checks a thread does in a second at the least (28–51 ms each, on a loaded machine) and the seconds of
// them the queue holds, well within the 15 s the client waits for a sign-in.
constexpr std::size_t kChecksPerSecond = 20;
constexpr std::size_t kQueuedSeconds = 6;
constexpr int kNiceness = 10;

int processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

PasswordQueue::Settings PasswordQueue::forThisMachine() {
  Settings settings;
  settings.threads = std::max(1, processors() / 2);
  settings.capacity = static_cast<std::size_t>(settings.threads) * kChecksPerSecond * kQueuedSeconds;
  settings.perAddress = settings.capacity / 2;
  return settings;
}

PasswordQueue::PasswordQueue(Settings settings) : settings_(settings) {
  for (int i = 0; i < settings_.threads; ++i) threads_.emplace_back([this] { run(); });
}

PasswordQueue::~PasswordQueue() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

bool PasswordQueue::submit(const std::string& address, std::function<void()> work) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto held = held_.find(address);
    if (stopping_ || total_ >= settings_.capacity ||
        (held != held_.end() && held->second >= settings_.perAddress)) {
      return false;
    }
    auto& queue = waiting_[address];
    if (queue.empty()) turns_.push_back(address);
    queue.push_back(std::move(work));
    ++held_[address];
    ++total_;
  }
  ready_.notify_one();
  return true;
}

void PasswordQueue::run() {
  // A batch thread, as the HTTP workers are, and a nicer one: where a worker and a check want the same
  // processor, the worker mostly has it (a read's p99 beside 128 sign-ins: 0.6 ms against 1–3.5 ms at
  // the workers' niceness, sign-ins as many).
  const sched_param batch{};
  (void)pthread_setschedparam(pthread_self(), SCHED_BATCH, &batch);
  (void)setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kNiceness);
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    ready_.wait(lock, [this] { return stopping_ || !turns_.empty(); });
    if (stopping_) return;
    const std::string address = std::move(turns_.front());
    turns_.pop_front();
    auto queue = waiting_.find(address);
    std::function<void()> work = std::move(queue->second.front());
    queue->second.pop_front();
    if (queue->second.empty()) {
      waiting_.erase(queue);
    } else {
      turns_.push_back(address);
    }
    lock.unlock();
    try {
      work();
    } catch (const std::exception&) {
      // The work answers its own faults; one that escapes ends only that work.
    }
    work = nullptr;
    lock.lock();
    --total_;
    if (const auto held = held_.find(address); held != held_.end() && --held->second == 0) held_.erase(held);
  }
}

}  // namespace cfserver
