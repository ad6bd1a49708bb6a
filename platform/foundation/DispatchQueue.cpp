/*
 * Runs tasks on three kinds of queue: main tasks go to RunLoop, global ones to a shared pool of
 * detached threads, and serial ones wait in their queue's own deque until a single pool job drains
 * them in order. A worker records the identity of the queue it serves in t_currentQueue, which
 * isCurrent reads so that sync can run a task inline instead of waiting on itself. RunLoop is told
 * whenever a pool job or a piece of external work ends.
 */
#include "platform/foundation/DispatchQueue.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/foundation/RunLoop.h"

namespace {

thread_local const void* t_currentQueue = nullptr;

// Keeps a throwing task from ending the process, as an exception leaving a detached thread's
// function would, and lets a serial drain go on to its next task.
void runGuarded(const DispatchQueue::Task& task) {
  try {
    task();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "queued task threw: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "queued task threw\n");
  }
}

// The worker threads behind the global and serial queues. It lives for the process: tasks may
// still be queued while statics are torn down.
class WorkerPool {
 public:
  struct Job {
    DispatchQueue::Task task;
    // An identity that is only compared: the DispatchQueue for global work, the SerialState for
    // serial work.
    const void* queue;
  };

  WorkerPool() {
    const unsigned count = std::max(4u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < count; ++i) std::thread([this] { work(); }).detach();
  }

  void submit(Job job) {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    ready_.notify_one();
  }

  bool busy() {
    std::lock_guard lock(mutex_);
    return !jobs_.empty() || running_ > 0;
  }

 private:
  void work() {
    for (;;) {
      Job job;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return !jobs_.empty(); });
        job = std::move(jobs_.front());
        jobs_.pop_front();
        // Counted under the same lock as the pop, so busy() never sees a job that is neither
        // queued nor running.
        ++running_;
      }
      t_currentQueue = job.queue;
      runGuarded(job.task);
      // Destroys the task's captures while the job still counts as running, so their destructors
      // are finished before the pool can look idle.
      job.task = nullptr;
      t_currentQueue = nullptr;
      {
        std::lock_guard lock(mutex_);
        --running_;
      }
      RunLoop::workerFinished();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Job> jobs_;
  int running_ = 0;
};

WorkerPool& pool() {
  static auto* p = new WorkerPool();
  return *p;
}

}  // namespace

struct DispatchQueue::SerialState {
  std::mutex mutex;
  std::deque<Task> tasks;
  bool draining = false;
};

DispatchQueue::DispatchQueue(Kind kind, std::string label) : kind_(kind), label_(std::move(label)) {
  if (kind_ == Kind::Serial) serial_ = std::make_shared<SerialState>();
}

DispatchQueue::~DispatchQueue() = default;

DispatchQueue& DispatchQueue::main() {
  static auto* q = new DispatchQueue(Kind::Main, "main");
  return *q;
}

DispatchQueue& DispatchQueue::global(Priority) {
  static auto* q = new DispatchQueue(Kind::Global, "global");
  return *q;
}

std::shared_ptr<DispatchQueue> DispatchQueue::createSerial(std::string label) {
  return std::make_shared<DispatchQueue>(Kind::Serial, std::move(label));
}

namespace {
std::atomic<int> g_externalWork{0};
}  // namespace

bool DispatchQueue::workersBusy() { return g_externalWork.load() > 0 || pool().busy(); }

void DispatchQueue::beginExternalWork() { g_externalWork.fetch_add(1); }

void DispatchQueue::endExternalWork() {
  g_externalWork.fetch_sub(1);
  RunLoop::workerFinished();
}

bool DispatchQueue::isCurrent() const {
  if (kind_ == Kind::Main) return RunLoop::isMainThread();
  // Compares the shared state, not the queue object, so every handle on the same state counts as
  // the same queue.
  if (kind_ == Kind::Serial) return t_currentQueue == serial_.get();
  return t_currentQueue == this;
}

void DispatchQueue::async(Task task) {
  switch (kind_) {
    case Kind::Main:
      RunLoop::post(std::move(task));
      return;
    case Kind::Global:
      pool().submit({std::move(task), this});
      return;
    case Kind::Serial: {
      bool start = false;
      {
        std::lock_guard lock(serial_->mutex);
        serial_->tasks.push_back(std::move(task));
        // Only the push that finds the queue idle submits a drain: three quick async calls can
        // share one pool job, and two workers never run the same serial queue at once.
        if (!serial_->draining) start = serial_->draining = true;
      }
      if (start) {
        auto state = serial_;
        pool().submit({[state] {
                         for (;;) {
                           Task next;
                           {
                             std::lock_guard lock(state->mutex);
                             if (state->tasks.empty()) {
                               // Cleared under the mutex that guards the push, so a task arriving
                               // now either was seen by the empty check or starts a new drain.
                               state->draining = false;
                               return;
                             }
                             next = std::move(state->tasks.front());
                             state->tasks.pop_front();
                           }
                           runGuarded(next);
                         }
                       },
                       serial_.get()});
      }
      return;
    }
  }
}

void DispatchQueue::sync(const Task& task) {
  if (isCurrent()) {
    task();
    return;
  }
  std::promise<void> done;
  auto finished = done.get_future();
  // Capturing by reference works because sync does not return before set_value. An exception from
  // the task is logged here, whereas on the inline path above it reaches the caller.
  async([&task, &done] {
    runGuarded(task);
    done.set_value();
  });
  if (kind_ != Kind::Main && RunLoop::isMainThread()) {
    // Keep the main loop turning so the task may itself post to the main queue.
    RunLoop::runUntil([&] { return finished.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                      3600);
  }
  // If the main loop's wait reaches its limit first, this still blocks until the task has
  // finished.
  finished.wait();
}

void DispatchQueue::after(double seconds, Task task) {
  // The due time is fixed at the call, from the clock current then; a delay of -2 counts as 0.
  const auto due = Clock::current().now() + Clock::seconds(std::max(0.0, seconds));
  if (kind_ == Kind::Main) {
    RunLoop::schedule(due, std::move(task));
    return;
  }
  // The clock is watched by the main loop; the task itself runs on this queue.
  DispatchQueue* self = kind_ == Kind::Global ? this : nullptr;
  auto state = serial_;
  std::string label = label_;
  RunLoop::schedule(due, [self, state, label, task = std::move(task)]() mutable {
    if (self) {
      self->async(std::move(task));
    } else {
      // A serial queue may be gone by now; a fresh handle on its state keeps the order.
      DispatchQueue q(Kind::Serial, label);
      q.serial_ = state;
      q.async(std::move(task));
    }
  });
}
