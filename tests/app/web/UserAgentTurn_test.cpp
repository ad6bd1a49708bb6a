/*
 * Checks the turn that web containers take before they set the default user agent, first on the
 * bare lock and then with real containers loading pages from a local server. ask() queues a named
 * callback that appends to turns, which thus records who was served and in what order. Waiters are
 * called from the run loop, so the tests pump it before they read turns. The turn and the agent
 * are static state that outlives a test, so the fixture checks the one on entry and resets the
 * other on exit.
 */
#include "platform/hybrid/UserAgentUtil.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/web/CDVViewController.h"
#include "platform/foundation/RunLoop.h"
#include "platform/webkit/UIWebView.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/web/WebPageProbe.h"
#include "tests/support/web/WebTestServer.h"

namespace {

// The turn itself; that a second container's first request waits for the first page is shown in
// Bridge_test.cpp.
class UserAgentTurnTest : public AppSandboxTest {
 protected:
  void SetUp() override { ASSERT_EQ(UserAgentUtil::currentHolder(), 0) << "an earlier test kept the turn"; }

  void TearDown() override { UIWebView::setDefaultUserAgent(""); }

  // The name is captured by value because the callback may run long after ask() has returned. On a
  // free turn it runs before acquireLock returns.
  std::int64_t ask(const std::string& name) {
    return UserAgentUtil::acquireLock([this, name](std::int64_t token) { turns.emplace_back(name, token); });
  }

  std::vector<std::pair<std::string, std::int64_t>> turns;
};

TEST_F(UserAgentTurnTest, WaitersGetTheTurnInOrderFromTheLoopAndWithdrawnOnesAreSkipped) {
  std::int64_t a = ask("a");
  // releaseLock sets the caller's variable to 0, so the tokens needed for the final comparison are
  // copied beforehand.
  const std::int64_t firstToken = a;
  ASSERT_EQ(turns, (std::vector<std::pair<std::string, std::int64_t>>{{"a", a}}));
  EXPECT_EQ(UserAgentUtil::currentHolder(), a);
  std::int64_t b = ask("b");
  std::int64_t c = ask("c");
  std::int64_t d = ask("d");
  const std::int64_t secondToken = b;
  const std::int64_t fourthToken = d;
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  EXPECT_LT(c, d);
  RunLoop::runUntilIdle();
  EXPECT_EQ(turns.size(), 1u);

  // Withdrawing is the same call as releasing. As c does not hold the turn, a stays the holder and
  // c is missing from the final order a, b, d, e.
  UserAgentUtil::releaseLock(&c);  // c goes away while waiting
  EXPECT_EQ(c, 0);
  UserAgentUtil::releaseLock(&a);
  EXPECT_EQ(a, 0);
  // The next waiter holds the turn at once but is called from the loop, not inside the release.
  EXPECT_EQ(UserAgentUtil::currentHolder(), b);
  EXPECT_EQ(turns.size(), 1u);
  // Nobody may jump the queue meanwhile.
  std::int64_t e = ask("e");
  const std::int64_t fifthToken = e;
  RunLoop::runUntilIdle();
  ASSERT_EQ(turns.size(), 2u);
  EXPECT_EQ(turns[1], std::make_pair(std::string("b"), b));

  // A stale or unknown token changes nothing.
  std::int64_t stale = firstToken;
  UserAgentUtil::releaseLock(&stale);
  std::int64_t unknown = 9'000'000;
  UserAgentUtil::releaseLock(&unknown);
  UserAgentUtil::releaseLock(nullptr);
  RunLoop::runUntilIdle();
  EXPECT_EQ(UserAgentUtil::currentHolder(), b);
  EXPECT_EQ(turns.size(), 2u);

  UserAgentUtil::releaseLock(&b);
  RunLoop::runUntilIdle();
  UserAgentUtil::releaseLock(&d);
  RunLoop::runUntilIdle();
  UserAgentUtil::releaseLock(&e);
  RunLoop::runUntilIdle();
  EXPECT_EQ(turns, (std::vector<std::pair<std::string, std::int64_t>>{
                       {"a", firstToken}, {"b", secondToken}, {"d", fourthToken}, {"e", fifthToken}}));
  EXPECT_EQ(UserAgentUtil::currentHolder(), 0);
}

TEST_F(UserAgentTurnTest, OnlyTheHolderInstallsTheAgent) {
  const std::string before = UIWebView::defaultUserAgent();
  std::int64_t mine = ask("mine");
  std::int64_t waiting = ask("waiting");
  UserAgentUtil::setUserAgent("Other (2)", waiting);
  UserAgentUtil::setUserAgent("Nobody (0)", 0);
  EXPECT_EQ(UIWebView::defaultUserAgent(), before);
  UserAgentUtil::setUserAgent("Mine (1)", mine);
  EXPECT_EQ(UIWebView::defaultUserAgent(), "Mine (1)");
  // The waiter withdraws first; otherwise releasing mine would pass the turn to it and
  // currentHolder() would not be 0.
  UserAgentUtil::releaseLock(&waiting);
  UserAgentUtil::releaseLock(&mine);
  EXPECT_EQ(UserAgentUtil::currentHolder(), 0);
}

// A container gives the turn back when its first page fails or when it goes away while loading.
TEST_F(UserAgentTurnTest, FailedFirstPageOrAContainerThatGoesAwayHandsTheTurnOn) {
  WebTestServer server;
  std::string refused;
  {
    WebTestServer gone;
    // The inner server is destroyed at the closing brace, so nothing serves this address when the
    // container asks for it.
    refused = gone.url("/gone.html");
  }
  server.setHeldPage("/held.html", "<title>held</title>");
  server.setPage("/after-fail.html", "<title>after fail</title>");
  server.setPage("/after-gone.html", "<title>after gone</title>");
  auto open = [](const std::string& url) {
    auto vc = CDVViewController::create();
    vc->setStartPage(url);
    vc->loadViewIfNeeded();
    return vc;
  };

  auto failing = open(refused);
  auto afterFail = open(server.url("/after-fail.html"));
  ASSERT_TRUE(WebPageProbe::waitFor([&] { return !server.requestsFor("/after-fail.html").empty(); }));
  // The container's own number in the agent shows that it installed its agent after the turn
  // arrived, before its first request.
  EXPECT_NE(server.requestsFor("/after-fail.html")[0].header("User-Agent").find(
                "(" + std::to_string(afterFail->containerNumber()) + ")"),
            std::string::npos);
  ASSERT_TRUE(WebPageProbe::waitForValue(*afterFail->webView(), "document.readyState", "complete"));
  ASSERT_TRUE(WebPageProbe::waitFor([] { return UserAgentUtil::currentHolder() == 0; }));

  auto leaving = open(server.url("/held.html"));
  ASSERT_TRUE(WebPageProbe::waitFor([&] { return !server.requestsFor("/held.html").empty(); }));
  auto afterGone = open(server.url("/after-gone.html"));
  RunLoop::runUntilIdle();
  EXPECT_TRUE(server.requestsFor("/after-gone.html").empty());
  // This is the test's reference to the loading container. The held page is still unanswered, so
  // the waiting request can go out only because the container left.
  leaving.reset();
  ASSERT_TRUE(WebPageProbe::waitFor([&] { return !server.requestsFor("/after-gone.html").empty(); }));
  EXPECT_TRUE(server.requestsFor("/after-gone.html")[0].hasHeader("code"));
  server.releaseHeldPages();
  ASSERT_TRUE(WebPageProbe::waitForValue(*afterGone->webView(), "document.title", "after gone"));
}

}  // namespace
