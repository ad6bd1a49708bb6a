/*
 * Checks the sandbox that other tests run in: a fresh home folder, a manual clock, and defaults,
 * deployment overrides and timers that end with it. Most cases open a sandbox in an inner scope,
 * disturb the shared state, then look from outside or from a second sandbox for anything left
 * behind.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/foundation/Clock.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Value.h"
#include "tests/support/foundation/AppSandbox.h"

namespace fs = std::filesystem;

TEST(AppSandboxTest, EachCaseGetsAFreshHomeThatIsRemovedAfterwards) {
  // Read before any sandbox exists, to compare with the value after the override is gone.
  const std::string hostBefore = NSBundle::mainBundle().deploymentString("server/hosts/test");
  std::string firstHome;
  {
    AppSandbox sandbox;
    firstHome = sandbox.home();
    EXPECT_EQ(Sandbox::home(), firstHome);
    for (const auto& folder : {Sandbox::documents(), Sandbox::library(), Sandbox::caches(),
                               Sandbox::preferences(), Sandbox::tmp()}) {
      EXPECT_TRUE(fs::is_directory(folder)) << folder;
    }
    NSUserDefaults::standardUserDefaults().setString("42", "UserDefaultsBmrUserId");
    NSBundle::mainBundle().overrideDeployment({{"server", {{"hosts", {{"test", "127.0.0.1:1"}}}}}});
  }
  EXPECT_FALSE(fs::exists(firstHome));

  AppSandbox sandbox;
  EXPECT_NE(sandbox.home(), firstHome);
  EXPECT_FALSE(NSUserDefaults::standardUserDefaults().hasObjectForKey("UserDefaultsBmrUserId"));
  EXPECT_EQ(NSBundle::mainBundle().deploymentString("server/hosts/test"), hostBefore);
}

TEST(AppSandboxTest, TheManualClockDrivesTimersAndLeftoversDoNotReachTheNextCase) {
  int fired = 0;
  {
    AppSandbox sandbox;
    EXPECT_TRUE(Clock::current().isManual());
    const auto start = sandbox.now();
    DispatchQueue::main().after(60, [&] { ++fired; });
    // Left pending on purpose: the clock advances 59 + 1 = 60 seconds, so this timer is still
    // waiting when the sandbox closes.
    DispatchQueue::main().after(120, [&] { fired += 100; });
    sandbox.advance(59);
    EXPECT_EQ(fired, 0);
    sandbox.advance(1);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(sandbox.now() - start, Clock::seconds(60));
  }
  EXPECT_FALSE(Clock::current().isManual());
  EXPECT_EQ(RunLoop::pendingTimerCount(), 0u);

  AppSandbox sandbox;
  // An hour passes the 120-second mark, so a surviving timer would make fired 101.
  sandbox.advance(3600);
  EXPECT_EQ(fired, 1);
}

TEST(AppSandboxTest, WorkersAreWaitedForAndMainQueueWorkIsPumped) {
  AppSandbox sandbox;
  bool delivered = false;
  // The result needs both a worker and a main queue turn, so runUntil() has to cover the two.
  DispatchQueue::global().async([&] { DispatchQueue::main().async([&] { delivered = true; }); });
  EXPECT_TRUE(sandbox.runUntil([&] { return delivered; }));
}

// A suite name of its own, because GoogleTest does not allow TEST and TEST_F to share one.
class AppSandboxFixtureTest : public AppSandboxTest {};

TEST_F(AppSandboxFixtureTest, TheFixtureBaseGivesTheSameWorld) {
  EXPECT_EQ(Sandbox::home(), sandbox.home());
  EXPECT_TRUE(Clock::current().isManual());
  EXPECT_EQ(sandbox.path("Documents"), Sandbox::documents());
}
