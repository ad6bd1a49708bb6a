/*
 * Checks reachability answers and change notifications, using a process-wide override to stand in
 * for network changes. The fixture observes the notification and records, for each post, whether
 * it arrived on the main thread and which status was then current. Posts need a running notifier
 * and a drained run loop, so tests start the one, change the override, and drain before comparing.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/Reachability.h"
#include "platform/foundation/RunLoop.h"

namespace {

using Status = Reachability::Status;

class ReachabilityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NSNotificationCenter::defaultCenter().addObserver(
        this, Reachability::kReachabilityChangedNotification, [this](const NSNotification&) {
          posts_.push_back(RunLoop::isMainThread());
          seen_.push_back(reachability_.currentReachabilityStatus());
        });
  }
  // The observer goes first, so clearing the override cannot call back into the fixture; the final
  // drain keeps leftover posts from reaching the next test.
  void TearDown() override {
    NSNotificationCenter::defaultCenter().removeObserver(this);
    reachability_.stopNotifier();
    Reachability::setOverride(std::nullopt);
    RunLoop::runUntilIdle();
  }

  Reachability reachability_;
  std::vector<bool> posts_;  // on the main thread, per post
  std::vector<Status> seen_;
};

TEST_F(ReachabilityTest, TheRealProbeAnswersConsistently) {
  const Status status = reachability_.currentReachabilityStatus();
  EXPECT_EQ(reachability_.isReachable(), status != Status::NotReachable);
  EXPECT_EQ(reachability_.isReachableViaWiFi(), status == Status::ReachableViaWiFi);
  EXPECT_EQ(reachability_.isReachableViaWWAN(), status == Status::ReachableViaWWAN);
}

TEST_F(ReachabilityTest, AnOverrideIsAnsweredEverywhereAndPostedWhileTheNotifierRuns) {
  Reachability::setOverride(Status::NotReachable);
  RunLoop::runUntilIdle();
  EXPECT_TRUE(posts_.empty());  // no notifier yet
  EXPECT_FALSE(Reachability::reachabilityForInternetConnection().isReachable());

  ASSERT_TRUE(reachability_.startNotifier());
  EXPECT_TRUE(reachability_.isNotifying());
  // Set from another thread to show that the post is still delivered on the main one.
  std::thread([] { Reachability::setOverride(Status::ReachableViaWWAN); }).join();
  // The observer reads the status at delivery, so without a drain between the two changes both
  // posts could record ReachableViaWiFi.
  RunLoop::runUntilIdle();
  Reachability::setOverride(Status::ReachableViaWiFi);
  RunLoop::runUntilIdle();

  EXPECT_EQ(seen_, (std::vector<Status>{Status::ReachableViaWWAN, Status::ReachableViaWiFi}));
  EXPECT_EQ(posts_, (std::vector<bool>{true, true}));
  EXPECT_TRUE(reachability_.isReachableViaWiFi());

  reachability_.stopNotifier();
  EXPECT_FALSE(reachability_.isNotifying());
  Reachability::setOverride(Status::NotReachable);
  RunLoop::runUntilIdle();
  EXPECT_EQ(seen_.size(), 2u);
}

TEST_F(ReachabilityTest, ClearingTheOverrideReturnsToTheProbe) {
  Reachability probe;
  const Status real = probe.currentReachabilityStatus();
  // Picks a status that is sure to differ from the probe's, whatever network the test machine has.
  Reachability::setOverride(real == Status::NotReachable ? Status::ReachableViaWiFi : Status::NotReachable);
  EXPECT_NE(probe.currentReachabilityStatus(), real);
  Reachability::setOverride(std::nullopt);
  EXPECT_EQ(probe.currentReachabilityStatus(), real);
}

}  // namespace
