// The password checks' queue, on a clock the test moves: measured in time, a proven device first,
// turns shared by address and by account.
#include "server/PasswordQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace {
namespace password_queue_test {

using std::chrono::milliseconds;

// One thread, a check of 1 s on the test's clock, a deadline of 2.5 s: a request is let in while at
// most two checks are ahead of it beside the one running.
class Queue {
 public:
  Queue()
      : queue_({.threads = 1,
                .deadline = milliseconds(2500),
                .checkCost = milliseconds(1000),
                .manualClock = true,
                .clock = [this] { return nanos_.load(); }}) {}

  bool submit(const std::string& name, const std::string& address, const std::string& account, bool proven = false) {
    return queue_.submit(address, account, [this, name](bool inTime) {
      std::lock_guard<std::mutex> lock(mutex_);
      done_.push_back(inTime ? name : name + " refused");
      changed_.notify_all();
    }, proven);
  }
  void advance(milliseconds by) {
    nanos_ += std::chrono::nanoseconds(by).count();
    queue_.clockMoved();
  }
  // What was done once `count` works are, in order.
  std::vector<std::string> waitFor(std::size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return done_.size() >= count; });
    return done_;
  }
  // The checks taken one by one, a second of the clock each.
  std::vector<std::string> drain(std::size_t count) {
    for (std::size_t i = waitFor(0).size(); i < count; ++i) {
      advance(milliseconds(1000));
      waitFor(i + 1);
    }
    return waitFor(count);
  }

 private:
  std::atomic<std::int64_t> nanos_{1'000'000'000};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> done_;
  cfserver::PasswordQueue queue_;  // last: its threads end before what they record into
};

// Before, the queue was a count of places and two addresses took all of it: a third waited behind
// every one of them or was refused, and whoever was let in waited as long as the queue was.
TEST(PasswordQueue, AFloodFromOneAddressAtOneAccountLengthensOnlyItsOwnWait) {
  Queue queue;
  ASSERT_TRUE(queue.submit("flood 1", "10.0.0.1", "victim"));
  queue.waitFor(1);  // running: its thread is busy for a second
  EXPECT_TRUE(queue.submit("flood 2", "10.0.0.1", "victim"));
  EXPECT_TRUE(queue.submit("flood 3", "10.0.0.1", "victim"));
  EXPECT_FALSE(queue.submit("flood 4", "10.0.0.1", "victim")) << "3 s expected: refused at once";
  EXPECT_FALSE(queue.submit("flood 5", "10.0.0.2", "victim")) << "the same account from another address";
  EXPECT_TRUE(queue.submit("owner", "10.0.0.9", "owner")) << "the next round of another address and account";
  EXPECT_EQ(queue.waitFor(2).back(), "flood 3 refused") << "now 3 s away: told at once";
  EXPECT_FALSE(queue.submit("flood 6", "10.0.0.3", "victim"));
  EXPECT_EQ(queue.drain(4), (std::vector<std::string>{"flood 1", "flood 3 refused", "flood 2", "owner"}));
}

// Many addresses at one account, or one address at many accounts: each request takes a round of both.
TEST(PasswordQueue, TurnsAreSharedByAddressAndByAccountTogether) {
  Queue queue;
  ASSERT_TRUE(queue.submit("a1", "10.0.0.1", "a"));
  queue.waitFor(1);
  EXPECT_TRUE(queue.submit("a2", "10.0.0.1", "b"));   // round 2 of 10.0.0.1
  EXPECT_TRUE(queue.submit("a3", "10.0.0.2", "b"));   // round 3: b had round 2
  EXPECT_FALSE(queue.submit("a4", "10.0.0.1", "c"));  // round 3 of 10.0.0.1 is behind both
  EXPECT_TRUE(queue.submit("x", "10.0.0.3", "x"));    // round 2, after a2: a3 now 3 s away
  EXPECT_EQ(queue.drain(4), (std::vector<std::string>{"a1", "a3 refused", "a2", "x"}));
}

// A sign-in from a proven device goes before every other, and those it pushes past the deadline are
// told at once; one whose turn comes past the deadline all the same (the checks ahead took longer than
// they count for) is refused then, unchecked.
TEST(PasswordQueue, AProvenDeviceGoesFirstAndAWaitPastTheDeadlineIsRefusedUnchecked) {
  Queue queue;
  ASSERT_TRUE(queue.submit("stranger 1", "10.0.0.1", "s1"));
  queue.waitFor(1);
  EXPECT_TRUE(queue.submit("stranger 2", "10.0.0.2", "s2"));
  EXPECT_TRUE(queue.submit("stranger 3", "10.0.0.3", "s3"));
  EXPECT_FALSE(queue.submit("stranger 4", "10.0.0.4", "s4"));
  EXPECT_TRUE(queue.submit("owner", "10.0.0.9", "owner", true)) << "ahead of every stranger";
  EXPECT_EQ(queue.waitFor(2).back(), "stranger 3 refused");
  EXPECT_EQ(queue.drain(3), (std::vector<std::string>{"stranger 1", "stranger 3 refused", "owner"}));
  // Stranger 2 is due at 2 s and stranger 5 at 3 s; the clock jumps to 3.5 s, as when the checks ahead
  // took longer than they count for.
  EXPECT_TRUE(queue.submit("stranger 5", "10.0.0.5", "s5"));
  queue.advance(std::chrono::milliseconds(2500));
  EXPECT_EQ(queue.waitFor(5), (std::vector<std::string>{"stranger 1", "stranger 3 refused", "owner",
                                                         "stranger 2 refused", "stranger 5"}));
}

}  // namespace password_queue_test
}  // namespace
