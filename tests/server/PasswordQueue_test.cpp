// The password checks' queue: an address at a time in turn, each within its share.
#include "server/PasswordQueue.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace {
namespace password_queue_test {

TEST(PasswordQueue, WorkIsTakenAnAddressAtATimeAndNoAddressHoldsMoreThanItsShare) {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> done;
  std::promise<void> started;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  {
    cfserver::PasswordQueue queue({.threads = 1, .capacity = 6, .perAddress = 3});
    const auto record = [&](std::string name) {
      return [&, name] {
        std::lock_guard<std::mutex> lock(mutex);
        done.push_back(name);
        changed.notify_all();
      };
    };
    // The one thread is held by a's first check while the rest queue.
    ASSERT_TRUE(queue.submit("a", [&] {
      started.set_value();
      released.wait();
      record("a0")();
    }));
    started.get_future().wait();
    EXPECT_TRUE(queue.submit("a", record("a1")));
    EXPECT_TRUE(queue.submit("a", record("a2")));
    EXPECT_FALSE(queue.submit("a", record("a3"))) << "a holds its share, the check running included";
    EXPECT_TRUE(queue.submit("b", record("b0")));
    EXPECT_TRUE(queue.submit("c", record("c0")));
    EXPECT_TRUE(queue.submit("b", record("b1")));
    EXPECT_FALSE(queue.submit("d", record("d0"))) << "the queue is full";
    release.set_value();
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return done.size() == 6; });
  }
  // Many checks from one address delay another's by one at most.
  EXPECT_EQ(done, (std::vector<std::string>{"a0", "a1", "b0", "c0", "a2", "b1"}));
}

}  // namespace password_queue_test
}  // namespace
