#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/foundation/Clock.h"

typedef struct _GMainContext GMainContext;

// The main run loop: GLib's default main context, shared with the web engine. Work for the main
// thread and every timer (dispatch_after, NSTimer) goes through it; due times are read from
// Clock::current().
class RunLoop final {
 public:
  using Task = std::function<void()>;

  static bool isMainThread();
  static GMainContext* context();

  // Queues a task for the main thread; safe from any thread; tasks run in the order posted.
  static void post(Task task);

  // Runs `task` on the main thread when the clock reaches `due`. The handle cancels it.
  class TimerHandle {
   public:
    TimerHandle() = default;
    void cancel();
    bool isActive() const;

    struct Entry;

   private:
    friend class RunLoop;
    explicit TimerHandle(std::shared_ptr<Entry> entry) : entry_(std::move(entry)) {}
    std::shared_ptr<Entry> entry_;
  };
  static TimerHandle schedule(Clock::time_point due, Task task);

  // Runs the loop until quit() (the application's own loop).
  static void run();
  static void quit();

  // One pass over everything ready now; true when something ran.
  static bool runOnce();
  // Runs until the main queue is empty, no timer is due and no worker has work left.
  // The guard is real time so a broken test fails instead of hanging; false when it ran out.
  static bool runUntilIdle(double guardSeconds = 30);
  // Runs until `done` answers true; false when the guard ran out first.
  static bool runUntil(const std::function<bool()>& done, double guardSeconds = 30);
  // Moves a manual clock forward by `seconds`, firing each timer at its own due time, in order,
  // and letting the work it starts settle before the next one.
  static void advance(double seconds);

  // The due time of the earliest timer; false when none is scheduled.
  static bool nextDue(Clock::time_point* due);
  static std::size_t pendingTimerCount();
  // Drops every scheduled timer without running it (the test harness, between cases); returns how
  // many there were.
  static std::size_t cancelAllTimers();

  // Wakes the main loop from another thread.
  static void wakeUp();
  // Called by the worker pool when a job ends: wakes the loop only while runUntil or runUntilIdle
  // waits for it (a job that posts its result has woken the loop already).
  static void workerFinished();
};
