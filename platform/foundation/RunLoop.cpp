#include "platform/foundation/RunLoop.h"

#include <glib.h>

#include <atomic>
#include <cstdio>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/foundation/DispatchQueue.h"

struct RunLoop::TimerHandle::Entry {
  Task task;
  std::pair<Clock::time_point, std::uint64_t> key;
  bool scheduled = true;  // guarded by the loop mutex
};

namespace {

const std::thread::id g_mainThread = std::this_thread::get_id();

using TimerKey = std::pair<Clock::time_point, std::uint64_t>;
using Entry = RunLoop::TimerHandle::Entry;

struct LoopState {
  std::mutex mutex;
  std::deque<RunLoop::Task> tasks;
  std::map<TimerKey, std::shared_ptr<Entry>> timers;
  std::uint64_t sequence = 0;
  GSource* source = nullptr;
  GMainLoop* loop = nullptr;
};

LoopState& state() {
  static auto* s = new LoopState();  // lives for the process; workers may post during exit
  return *s;
}

void runGuarded(const RunLoop::Task& task) {
  try {
    task();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "main queue task threw: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "main queue task threw\n");
  }
}

// Ready when a task is queued or the earliest timer is due by the current clock.
bool readyLocked(LoopState& s, gint* timeoutMs) {
  if (!s.tasks.empty()) {
    if (timeoutMs) *timeoutMs = 0;
    return true;
  }
  if (s.timers.empty()) {
    if (timeoutMs) *timeoutMs = -1;
    return false;
  }
  Clock& clock = Clock::current();
  const auto due = s.timers.begin()->first.first;
  const auto now = clock.now();
  if (due <= now) {
    if (timeoutMs) *timeoutMs = 0;
    return true;
  }
  if (timeoutMs) {
    if (clock.isManual()) {
      *timeoutMs = -1;
    } else {
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count() + 1;
      *timeoutMs = static_cast<gint>(std::min<long long>(ms, 1 << 30));
    }
  }
  return false;
}

gboolean sourcePrepare(GSource*, gint* timeout) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return readyLocked(s, timeout) ? TRUE : FALSE;
}

gboolean sourceCheck(GSource*) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return readyLocked(s, nullptr) ? TRUE : FALSE;
}

gboolean sourceDispatch(GSource*, GSourceFunc, gpointer) {
  auto& s = state();
  // Tasks queued before this pass, in order; tasks they queue wait for the next pass.
  std::size_t count;
  {
    std::lock_guard lock(s.mutex);
    count = s.tasks.size();
  }
  for (std::size_t i = 0; i < count; ++i) {
    RunLoop::Task task;
    {
      std::lock_guard lock(s.mutex);
      if (s.tasks.empty()) break;
      task = std::move(s.tasks.front());
      s.tasks.pop_front();
    }
    runGuarded(task);
  }
  // Timers due now, earliest first; ones scheduled during this pass wait for the next.
  std::uint64_t lastSequence;
  Clock::time_point now = Clock::current().now();
  {
    std::lock_guard lock(s.mutex);
    lastSequence = s.sequence;
  }
  for (;;) {
    std::shared_ptr<Entry> entry;
    {
      std::lock_guard lock(s.mutex);
      auto it = s.timers.begin();
      while (it != s.timers.end() && it->first.second > lastSequence) ++it;
      if (it == s.timers.end() || it->first.first > now) break;
      entry = it->second;
      entry->scheduled = false;
      s.timers.erase(it);
    }
    runGuarded(entry->task);
    entry->task = nullptr;
  }
  return G_SOURCE_CONTINUE;
}

GSourceFuncs g_sourceFuncs = {sourcePrepare, sourceCheck, sourceDispatch, nullptr, nullptr, nullptr};

void ensureSource() {
  static std::once_flag once;
  std::call_once(once, [] {
    GSource* source = g_source_new(&g_sourceFuncs, sizeof(GSource));
    g_source_set_can_recurse(source, TRUE);  // nested loops (synchronous script calls) keep serving the queue
    g_source_set_name(source, "chengfan-main-queue");
    g_source_attach(source, g_main_context_default());
    state().source = source;
  });
}

bool hasReadyWork() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return readyLocked(s, nullptr);
}

// A heartbeat while waiting, so a guard can run out even when nothing else wakes the loop.
class Heartbeat {
 public:
  Heartbeat() : id_(g_timeout_add(10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr)) {}
  ~Heartbeat() { g_source_remove(id_); }

 private:
  guint id_;
};

using Steady = std::chrono::steady_clock;

Steady::time_point deadlineAfter(double seconds) {
  return Steady::now() + std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace

bool RunLoop::isMainThread() { return std::this_thread::get_id() == g_mainThread; }

GMainContext* RunLoop::context() {
  ensureSource();
  return g_main_context_default();
}

void RunLoop::wakeUp() { g_main_context_wakeup(context()); }

namespace {
// Loops of the main thread that wait on something other threads change (runUntil, runUntilIdle).
std::atomic<int> g_waiters{0};

class Waiting {
 public:
  Waiting() { g_waiters.fetch_add(1); }
  ~Waiting() { g_waiters.fetch_sub(1); }
};
}  // namespace

void RunLoop::workerFinished() {
  if (g_waiters.load() > 0) wakeUp();
}

void RunLoop::post(Task task) {
  ensureSource();
  bool wasEmpty;
  {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    wasEmpty = s.tasks.empty();
    s.tasks.push_back(std::move(task));
  }
  // The main thread is not polling while it posts, and its source looks at the queue before every
  // poll; a queue that was not empty already has a wake under way.
  if (wasEmpty && !isMainThread()) wakeUp();
}

RunLoop::TimerHandle RunLoop::schedule(Clock::time_point due, Task task) {
  ensureSource();
  auto entry = std::make_shared<Entry>();
  entry->task = std::move(task);
  bool earliest;
  {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    entry->key = {due, ++s.sequence};
    s.timers.emplace(entry->key, entry);
    earliest = s.timers.begin()->second == entry;
  }
  // Only a poll that may be waiting for a later due time from another thread needs waking.
  if (earliest && !isMainThread()) wakeUp();
  return TimerHandle(entry);
}

void RunLoop::TimerHandle::cancel() {
  if (!entry_) return;
  std::shared_ptr<Entry> entry;
  {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (entry_->scheduled) {
      entry_->scheduled = false;
      s.timers.erase(entry_->key);
      entry = entry_;
    }
  }
  entry_.reset();
  // The task (and what it captured) is released outside the lock.
}

bool RunLoop::TimerHandle::isActive() const {
  if (!entry_) return false;
  std::lock_guard lock(state().mutex);
  return entry_->scheduled;
}

void RunLoop::run() {
  GMainLoop* loop = g_main_loop_new(context(), FALSE);
  {
    std::lock_guard lock(state().mutex);
    state().loop = loop;
  }
  g_main_loop_run(loop);
  {
    std::lock_guard lock(state().mutex);
    state().loop = nullptr;
  }
  g_main_loop_unref(loop);
}

void RunLoop::quit() {
  std::lock_guard lock(state().mutex);
  if (state().loop) g_main_loop_quit(state().loop);
}

bool RunLoop::runOnce() { return g_main_context_iteration(context(), FALSE) != 0; }

bool RunLoop::runUntilIdle(double guardSeconds) {
  GMainContext* ctx = context();
  const auto deadline = deadlineAfter(guardSeconds);
  Heartbeat heartbeat;
  Waiting waiting;
  for (;;) {
    while (g_main_context_iteration(ctx, FALSE)) {
      if (Steady::now() > deadline) return false;
    }
    // Workers first: one that ends between the two looks has posted its work before it ended.
    if (!DispatchQueue::workersBusy() && !hasReadyWork()) return true;
    if (Steady::now() > deadline) return false;
    g_main_context_iteration(ctx, TRUE);
  }
}

bool RunLoop::runUntil(const std::function<bool()>& done, double guardSeconds) {
  GMainContext* ctx = context();
  const auto deadline = deadlineAfter(guardSeconds);
  Heartbeat heartbeat;
  Waiting waiting;
  while (!done()) {
    if (Steady::now() > deadline) return false;
    g_main_context_iteration(ctx, TRUE);
  }
  return true;
}

void RunLoop::advance(double seconds) {
  auto* manual = dynamic_cast<ManualClock*>(&Clock::current());
  if (!manual) {
    std::fprintf(stderr, "RunLoop::advance needs the manual clock\n");
    return;
  }
  runUntilIdle();
  const auto target = manual->now() + Clock::seconds(seconds);
  for (;;) {
    Clock::time_point due;
    if (!nextDue(&due) || due > target) break;
    if (due > manual->now()) manual->set(due);
    runUntilIdle();
  }
  manual->set(target);
  runUntilIdle();
}

bool RunLoop::nextDue(Clock::time_point* due) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  if (s.timers.empty()) return false;
  *due = s.timers.begin()->first.first;
  return true;
}

std::size_t RunLoop::pendingTimerCount() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return s.timers.size();
}

std::size_t RunLoop::cancelAllTimers() {
  auto& s = state();
  std::map<TimerKey, std::shared_ptr<Entry>> dropped;
  {
    std::lock_guard lock(s.mutex);
    dropped.swap(s.timers);
    for (auto& [key, entry] : dropped) entry->scheduled = false;
  }
  // The tasks (and what they captured) are released outside the lock, and now: a handle may outlive
  // the map's hold on its entry, and a task holding its own handle's owner (a timer) would keep both.
  for (auto& [key, entry] : dropped) entry->task = nullptr;
  return dropped.size();
}
