/*
 * Checks how queues, delayed work and timers cooperate with the main run loop. Worker tasks run on
 * other threads, while main-queue work runs when the test drains or advances the loop. Most timing
 * tests create a ManualTime first, so that due times follow RunLoop::advance instead of real
 * waiting. Results are captured by reference, which is why each test drives the loop until the
 * work is done before reading them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSTimer.h"
#include "platform/foundation/RunLoop.h"
#include "tests/support/foundation/ManualTime.h"

#include <nlohmann/json.hpp>

TEST(RunLoopTest, WorkPostedFromAWorkerRunsOnTheMainThreadInOrder) {
  std::vector<int> order;
  std::atomic<bool> onMain{true};
  DispatchQueue::global().async([&] {
    for (int i = 0; i < 5; ++i) {
      DispatchQueue::main().async([&, i] {
        if (!RunLoop::isMainThread()) onMain = false;
        order.push_back(i);
      });
    }
  });
  ASSERT_TRUE(RunLoop::runUntilIdle());
  EXPECT_TRUE(onMain);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(RunLoopTest, GlobalWorkRunsOffTheMainThread) {
  std::atomic<bool> offMain{false};
  DispatchQueue::global().async([&] { offMain = !RunLoop::isMainThread(); });
  ASSERT_TRUE(RunLoop::runUntilIdle());
  EXPECT_TRUE(offMain);
}

TEST(RunLoopTest, SerialQueueRunsOneTaskAtATimeInOrder) {
  auto queue = DispatchQueue::createSerial("test.serial");
  std::vector<int> seen;  // only touched by the serial queue, read after idle
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  for (int i = 0; i < 50; ++i) {
    queue->async([&, i] {
      // A nonzero previous count means another task had not yet left, which is an overlap even if
      // the final order happens to look right.
      if (inside.fetch_add(1) != 0) overlapped = true;
      seen.push_back(i);
      inside.fetch_sub(1);
    });
  }
  ASSERT_TRUE(RunLoop::runUntilIdle());
  EXPECT_FALSE(overlapped);
  ASSERT_EQ(seen.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(seen[i], i);
}

TEST(RunLoopTest, SyncOnAQueueWaitsForTheResult) {
  auto queue = DispatchQueue::createSerial("test.sync");
  int value = 0;
  queue->sync([&] { value = 42; });
  EXPECT_EQ(value, 42);
}

TEST(RunLoopTest, AfterFiresByTheManualClockInDueOrder) {
  ManualTime time;
  std::vector<std::string> fired;
  DispatchQueue::main().after(3.0, [&] { fired.push_back("c@3"); });
  DispatchQueue::main().after(1.0, [&] { fired.push_back("a@1"); });
  DispatchQueue::main().after(2.0, [&] { fired.push_back("b@2"); });
  // Shares its due time with the task before it, so ties must fire in the order they were
  // scheduled.
  DispatchQueue::main().after(2.0, [&] { fired.push_back("b2@2"); });
  RunLoop::runUntilIdle();
  EXPECT_TRUE(fired.empty()) << "nothing is due before the clock moves";

  RunLoop::advance(1.5);
  EXPECT_EQ(fired, (std::vector<std::string>{"a@1"}));
  RunLoop::advance(10);
  EXPECT_EQ(fired, (std::vector<std::string>{"a@1", "b@2", "b2@2", "c@3"}));
}

TEST(RunLoopTest, AdvanceSetsTheClockToEachDueTimeAsItFires) {
  ManualTime time;
  const auto start = time.now();
  std::vector<double> at;
  DispatchQueue::main().after(5, [&] {
    at.push_back(Clock::secondsSince1970(Clock::current().now()) - Clock::secondsSince1970(start));
    // Work started by a timer that is itself due within the advance fires in the same advance.
    DispatchQueue::main().after(5, [&] {
      at.push_back(Clock::secondsSince1970(Clock::current().now()) - Clock::secondsSince1970(start));
    });
  });
  // The outer task fires at 5 and schedules another for 5 + 5 = 10, still within the 12 seconds;
  // the clock then moves on to 12 although nothing is due there.
  RunLoop::advance(12);
  ASSERT_EQ(at.size(), 2u);
  EXPECT_DOUBLE_EQ(at[0], 5);
  EXPECT_DOUBLE_EQ(at[1], 10);
  EXPECT_DOUBLE_EQ(Clock::secondsSince1970(time.now()) - Clock::secondsSince1970(start), 12);
}

TEST(RunLoopTest, AfterOnAGlobalQueueRunsOnAWorkerWhenDue) {
  ManualTime time;
  std::atomic<bool> ran{false}, offMain{false};
  DispatchQueue::global().after(5, [&] {
    offMain = !RunLoop::isMainThread();
    ran = true;
  });
  RunLoop::advance(4);
  EXPECT_FALSE(ran);
  // Reaches exactly 5 seconds, so a task due at the new time counts as due, and advance must also
  // wait for the worker to finish it.
  RunLoop::advance(1);
  EXPECT_TRUE(ran);
  EXPECT_TRUE(offMain);
}

TEST(RunLoopTest, SystemClockTimersFireWithoutAdvancing) {
  bool fired = false;
  DispatchQueue::main().after(0.01, [&] { fired = true; });
  EXPECT_TRUE(RunLoop::runUntil([&] { return fired; }));
}

TEST(RunLoopTest, CancelledTimerNeverFires) {
  ManualTime time;
  bool fired = false;
  auto handle = RunLoop::schedule(time.now() + Clock::seconds(1), [&] { fired = true; });
  EXPECT_TRUE(handle.isActive());
  handle.cancel();
  EXPECT_FALSE(handle.isActive());
  RunLoop::advance(5);
  EXPECT_FALSE(fired);
}

namespace {
// Target for the member-function form of NSTimer. It copies userInfo only when that is an object,
// so a timer scheduled with a null Value can use it too.
struct Ticker {
  int ticks = 0;
  std::string lastInfo;
  void tick(NSTimer& timer) {
    ++ticks;
    if (timer.userInfo().is_object()) lastInfo = timer.userInfo().value("k", "");
  }
};
}  // namespace

TEST(NSTimerTest, RepeatingTimerFiresOncePerIntervalWithItsUserInfo) {
  ManualTime time;
  auto target = std::make_shared<Ticker>();
  auto timer = NSTimer::scheduledTimer(60.0, target, &Ticker::tick, Value{{"k", "poll"}}, true);
  RunLoop::advance(59);
  EXPECT_EQ(target->ticks, 0);
  RunLoop::advance(1);
  EXPECT_EQ(target->ticks, 1);
  // Three more intervals fit into 180 seconds, and each must fire separately instead of merging
  // into one: 1 + 3 = 4.
  RunLoop::advance(180);
  EXPECT_EQ(target->ticks, 4);
  EXPECT_EQ(target->lastInfo, "poll");
  timer->invalidate();
  RunLoop::advance(600);
  EXPECT_EQ(target->ticks, 4);
}

TEST(NSTimerTest, TimerWithAVanishedTargetInvalidatesItself) {
  ManualTime time;
  auto target = std::make_shared<Ticker>();
  // Only a weak reference is kept, so the test itself does not prolong the timer's life.
  std::weak_ptr<NSTimer> weakTimer = NSTimer::scheduledTimer(1.0, target, &Ticker::tick, Value(), true);
  RunLoop::advance(1);
  EXPECT_EQ(target->ticks, 1);
  target.reset();
  RunLoop::advance(1);
  auto timer = weakTimer.lock();
  // Either outcome is accepted: the timer may already be freed, or still exist but be invalid.
  EXPECT_TRUE(!timer || !timer->isValid());
  RunLoop::advance(10);
  EXPECT_EQ(RunLoop::pendingTimerCount(), 0u);
}

TEST(NSTimerTest, OneShotBlockTimerFiresOnceAndKeepsItselfAlive) {
  ManualTime time;
  int fired = 0;
  // The returned pointer is dropped on purpose, so the scheduled task alone has to keep the timer
  // alive until it fires.
  NSTimer::scheduledTimer(2.0, false, [&](NSTimer& t) {
    ++fired;
    // A one-shot timer is already invalid when its block runs, not only after the block returns.
    EXPECT_FALSE(t.isValid());
  });
  RunLoop::advance(10);
  EXPECT_EQ(fired, 1);
}

TEST(NSTimerTest, FireDateCanBeMovedAndFireRunsAtOnce) {
  ManualTime time;
  int fired = 0;
  auto timer = NSTimer::scheduledTimer(10.0, true, [&](NSTimer&) { ++fired; });
  timer->fire();
  EXPECT_EQ(fired, 1);
  EXPECT_TRUE(timer->isValid()) << "firing by hand leaves a repeating timer scheduled";
  // The new date replaces the old schedule, and repeats count from it: the next firings come 100
  // and 110 seconds from now.
  timer->setFireDate(time.now() + Clock::seconds(100));
  RunLoop::advance(99);
  EXPECT_EQ(fired, 1);
  RunLoop::advance(1);
  EXPECT_EQ(fired, 2);
  RunLoop::advance(10);
  EXPECT_EQ(fired, 3);
  timer->invalidate();
}

// The harness drops every timer between cases: a scheduled timer is held only by its own task, and
// the timer's handle holds that task in turn, so dropping must release the task for both to go.
TEST(NSTimerTest, DroppingEveryTimerFreesATimerNobodyElseHolds) {
  ManualTime time;
  auto captured = std::make_shared<int>(0);
  std::weak_ptr<int> watch = captured;
  // Moving the pointer into the block leaves the block as its only owner, so the watch expires
  // only if the block itself is destroyed.
  std::weak_ptr<NSTimer> weakTimer =
      NSTimer::scheduledTimer(5.0, false, [captured = std::move(captured)](NSTimer&) { ++*captured; });
  ASSERT_FALSE(weakTimer.expired()) << "the run loop keeps a scheduled timer";
  EXPECT_EQ(RunLoop::cancelAllTimers(), 1u);
  EXPECT_TRUE(weakTimer.expired());
  EXPECT_TRUE(watch.expired());
}

// Idle means no worker busy and nothing posted: a worker's last act may be to post to the main
// queue, so a pass that ends in between must not count as idle. Repeated to meet that moment.
TEST(RunLoopTest, IdleIsNeverReachedBetweenAWorkersPostAndItsEnd) {
  int missed = 0;
  for (int i = 0; i < 20000; ++i) {
    bool ran = false;
    DispatchQueue::global().async([&ran] { DispatchQueue::main().async([&ran] { ran = true; }); });
    ASSERT_TRUE(RunLoop::runUntilIdle());
    if (!ran) ++missed;
    // A late block still refers to this round's ran, so it has to run before the variable goes out
    // of scope, even when the round counts as missed.
    RunLoop::runUntil([&] { return ran; });
  }
  EXPECT_EQ(missed, 0);
}
