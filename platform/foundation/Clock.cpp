/*
 * Holds the process-wide current clock and the registry of observers told when time is moved by
 * hand or the clock is replaced. The clock pointer and the observers have separate mutexes, so an
 * observer can read Clock::current() while it is being called. ManualClock keeps its time as an
 * atomic tick count, and each move is bracketed by two rounds of observer calls.
 */
#include "platform/foundation/Clock.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include "platform/foundation/ClockObservation.h"

namespace {
std::mutex g_clockMutex;
std::shared_ptr<Clock> g_clock;

// Held while observers are called, so an observation ends only between calls.
std::mutex g_observersMutex;
std::map<std::uint64_t, std::function<void()>> g_observers;
std::uint64_t g_lastObserver = 0;

std::shared_ptr<Clock> systemClock() {
  static const auto clock = std::make_shared<SystemClock>();
  return clock;
}
}  // namespace

Clock& Clock::current() {
  std::lock_guard lock(g_clockMutex);
  if (!g_clock) g_clock = systemClock();
  return *g_clock;
}

void Clock::setCurrent(std::shared_ptr<Clock> clock) {
  {
    std::lock_guard lock(g_clockMutex);
    g_clock = clock ? std::move(clock) : systemClock();
  }
  // Runs after g_clockMutex is released: an observer asking for Clock::current() would otherwise
  // lock it a second time on this thread.
  ClockObservation::tellObservers();
}

ClockObservation ClockObservation::start(std::function<void()> observer) {
  std::lock_guard lock(g_observersMutex);
  // Ids count up from 1, which leaves 0 to mark a handle that observes nothing.
  g_observers.emplace(++g_lastObserver, std::move(observer));
  return ClockObservation(g_lastObserver);
}

ClockObservation& ClockObservation::operator=(ClockObservation&& other) noexcept {
  if (this != &other) {
    reset();
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

// Must not be called from inside an observer, because tellObservers holds this non-recursive mutex
// during the calls. The same goes for start.
void ClockObservation::reset() {
  if (id_ == 0) return;
  std::lock_guard lock(g_observersMutex);
  g_observers.erase(std::exchange(id_, 0));
}

void ClockObservation::tellObservers() {
  std::lock_guard lock(g_observersMutex);
  for (const auto& [id, observer] : g_observers) observer();
}

double Clock::secondsSince1970(time_point t) {
  return std::chrono::duration<double>(t.time_since_epoch()).count();
}

Clock::time_point Clock::fromSecondsSince1970(double seconds) { return time_point(Clock::seconds(seconds)); }

Clock::duration Clock::seconds(double s) {
  // A count beyond the duration's range sits at its edge (NaN at zero) instead of overflowing.
  if (std::isnan(s)) return duration::zero();
  // For example, 1e12 seconds becomes 9.2e9 before the cast to integer ticks.
  const double limit = kLimitSeconds;
  return std::chrono::duration_cast<duration>(std::chrono::duration<double>(std::clamp(s, -limit, limit)));
}

ManualClock::ManualClock(time_point start) : ticks_(start.time_since_epoch().count()) {}

ManualClock::ManualClock() : ManualClock(fromSecondsSince1970(1768464000.0)) {}

Clock::time_point ManualClock::now() const { return time_point(duration(ticks_.load())); }

void ManualClock::set(time_point t) {
  ClockObservation::tellObservers();
  ticks_.store(t.time_since_epoch().count());
  ClockObservation::tellObservers();
}

void ManualClock::advance(duration d) {
  ClockObservation::tellObservers();
  ticks_.fetch_add(d.count());
  ClockObservation::tellObservers();
}
