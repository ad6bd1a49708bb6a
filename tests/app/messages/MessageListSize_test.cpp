// The message list as long as a user's threads make it, through the real road: the local app server
// holding the threads and the tab's own poll.
#include <numeric>
#include <string>
#include <vector>

#include "tests/app/messages/MessageCentreFixture.h"

namespace {

constexpr int kThreads = 50000;

class MessageListSize : public MessageCentreTest {};

// 50,000 threads answer well past the 4 MiB every other action stays under; the poll still brings
// them all to the tab, in their order.
TEST_F(MessageListSize, FiftyThousandServerThreadsReachTheTabByItsPoll) {
  auto screen = showTab();
  screen->stopTimer();
  std::vector<int> threads(kThreads);
  std::iota(threads.begin(), threads.end(), 0);
  server->storeBulkMessages(userId, threads, 1700000000);
  const double stamp = MessageViewController::nowMilliseconds() + 1;
  screen->setTimestamp_msg_vantrel(stamp);
  ASSERT_TRUE(screen->requestGetMsgList(stamp));
  const std::size_t total = kThreads + 3;
  ASSERT_TRUE(sandbox.runUntil([&] { return screen->arrAll().size() >= total; }, 120))
      << screen->arrAll().size() << " rows shown";
  EXPECT_EQ(screen->arrAll().size(), total);
  std::vector<std::string> bulk;
  for (const std::string& code : codes(screen->arrAll())) {
    if (code.rfind("bulk", 0) == 0) bulk.push_back(code);
  }
  ASSERT_EQ(bulk.size(), static_cast<std::size_t>(kThreads));
  EXPECT_EQ(bulk.front(), "bulk" + std::to_string(kThreads - 1));
  EXPECT_EQ(bulk.back(), "bulk0");
}

}  // namespace
