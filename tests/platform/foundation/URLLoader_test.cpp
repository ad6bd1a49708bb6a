#include <gtest/gtest.h>

#include <sched.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/URLLoader.h"
#include "platform/foundation/URLTransfer.h"
#include "tests/platform/foundation/LoopbackServers.h"

namespace {

// The app's transfers run on a batch thread, which keeps an ordinary share of the processor; the
// transfers nobody waits for (a page's bridge requests going on to the network) on an idle one, which
// only takes what no other thread wants. Each still reaches the server and finishes.
TEST(URLLoaderTest, EachLoaderSendsOnAThreadOfItsOwnPolicy) {
  RawHttpServer server([](const std::string&) {
    return std::string("HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
  });
  const struct {
    const char* name;
    URLLoader& loader;
    int policy;
  } cases[] = {{"shared", URLLoader::shared(), SCHED_BATCH}, {"background", URLLoader::background(), SCHED_IDLE}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NSURLRequest request;
    request.url = server.url(std::string("/") + c.name);
    // Shared with the network thread, which may still finish after a failed wait.
    auto finished = std::make_shared<std::promise<std::pair<int, long>>>();
    auto answer = finished->get_future();
    c.loader.start(std::make_shared<URLTransfer>(
        request,
        [finished](URLResult&& result) {
          finished->set_value({sched_getscheduler(0), result.error ? -1 : result.response.statusCode});
        },
        URLTransfer::Stores::None));
    // A guard, so a loader that never finishes fails the test instead of hanging it.
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    const auto [policy, status] = answer.get();
    EXPECT_EQ(policy, c.policy);
    EXPECT_EQ(status, 204);
  }
  EXPECT_EQ(server.requests().size(), 2u);
}

// Transfers to a server that is slow to answer (its few workers busy) wait for one of six
// connections to come free instead of each opening one the server may leave unserved.
TEST(URLLoaderTest, TransfersToOneServerShareAtMostSixConnections) {
  Gate gate;
  std::mutex mutex;
  std::set<int> connections;
  int arrived = 0;
  LoopbackServer server;  // stops first, once its handlers have left the gate
  server->Get("/held", [&](const httplib::Request& request, httplib::Response& response) {
    {
      std::lock_guard lock(mutex);
      connections.insert(request.remote_port);
      ++arrived;
    }
    gate.wait();
    response.status = 204;
  });
  server.start(100);

  constexpr int kTransfers = 10;
  std::vector<std::future<long>> answers;
  for (int i = 0; i < kTransfers; ++i) {
    auto finished = std::make_shared<std::promise<long>>();
    answers.push_back(finished->get_future());
    NSURLRequest request;
    request.url = server.url("/held");
    URLLoader::shared().start(std::make_shared<URLTransfer>(
        request, [finished](URLResult&& result) { finished->set_value(result.error ? -1 : result.response.statusCode); },
        URLTransfer::Stores::None));
  }
  // Every transfer started before any answer, so each needed a connection; the first six hold theirs.
  const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    {
      std::lock_guard lock(mutex);
      if (arrived >= 6) break;
    }
    if (std::chrono::steady_clock::now() > guard) break;
    std::this_thread::yield();
  }
  gate.open();
  for (auto& answer : answers) {
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(answer.get(), 204);
  }
  std::lock_guard lock(mutex);
  EXPECT_EQ(arrived, kTransfers);
  EXPECT_EQ(connections.size(), 6u);
}

}  // namespace
