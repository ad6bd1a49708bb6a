#include <gtest/gtest.h>

#include <sched.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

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

}  // namespace
