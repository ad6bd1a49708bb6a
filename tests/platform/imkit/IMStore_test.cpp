#include "platform/services/im/IMStore.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/foundation/AppSandbox.h"

namespace {

IMMessagePtr incoming(const std::string& id, const std::string& conv, std::int64_t ts, const std::string& text) {
  auto m = IMMessage::createEmpty();
  m->setMessageId(id);
  m->setConversationId(conv);
  m->setFrom(conv);
  m->setTo("me");
  m->setDirection(IMMessage::Receive);
  m->setStatus(IMMessage::Succeed);
  m->setTimestamp(ts);
  m->setBody(IMMessageBody::textBody(text));
  return m;
}

class IMStoreTest : public AppSandboxTest {
 protected:
  std::string file() { return sandbox.path("store.sqlite"); }
};

TEST_F(IMStoreTest, APendingMessageSurvivesReopeningAndIsListedUntilConfirmed) {
  auto sent = IMMessage::create("bob", "me", "bob", IMMessageBody::textBody("hello"), Value{{"k", 1}});
  {
    auto store = IMStore::open(file());
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->insertMessage(*sent, IMMessage::Chat));
  }
  auto store = IMStore::open(file());
  ASSERT_TRUE(store);
  auto pending = store->unconfirmedOutgoing();
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0]->messageId(), sent->messageId());
  EXPECT_EQ(pending[0]->body().text, "hello");
  EXPECT_EQ(pending[0]->ext(), std::optional<Value>(Value{{"k", 1}}));
  pending[0]->setStatus(IMMessage::Succeed);
  ASSERT_TRUE(store->updateMessage(*pending[0]));
  EXPECT_TRUE(store->unconfirmedOutgoing().empty());
}

TEST_F(IMStoreTest, AMessageIdIsStoredOnceAndAMessageWithoutExtKeepsNone) {
  auto store = IMStore::open(file());
  auto m = incoming("m1", "bob", 10, "one");
  EXPECT_TRUE(store->insertMessage(*m, 0));
  auto again = incoming("m1", "bob", 11, "changed");
  EXPECT_FALSE(store->insertMessage(*again, 0));
  EXPECT_EQ(store->messageCount("bob"), 1);
  EXPECT_EQ(store->message("m1")->body().text, "one");
  EXPECT_FALSE(store->message("m1")->ext().has_value());
  auto batch = store->insertMessages({incoming("m1", "bob", 1, "x"), incoming("m2", "bob", 2, "y")}, 0);
  EXPECT_EQ(batch, (std::vector<bool>{false, true}));
}

TEST_F(IMStoreTest, PagesGoTowardsOlderMessagesInServerTimeOrder) {
  auto store = IMStore::open(file());
  std::vector<IMMessagePtr> all;
  // Inserted out of time order: the list follows the server's time stamps.
  for (int i : {3, 1, 4, 0, 2, 5}) all.push_back(incoming("m" + std::to_string(i), "bob", 100 + i, "t"));
  store->insertMessages(all, 0);
  auto ids = [](const std::vector<IMMessagePtr>& list) {
    std::vector<std::string> out;
    for (const auto& m : list) out.push_back(m->messageId());
    return out;
  };
  EXPECT_EQ(ids(store->loadMessages("bob", "", 2)), (std::vector<std::string>{"m4", "m5"}));
  EXPECT_EQ(ids(store->loadMessages("bob", "m4", 3)), (std::vector<std::string>{"m1", "m2", "m3"}));
  EXPECT_EQ(ids(store->loadMessages("bob", "m1", 10)), (std::vector<std::string>{"m0"}));
  EXPECT_TRUE(store->loadMessages("bob", "m0", 10).empty());
  EXPECT_TRUE(store->loadMessages("bob", "unknown", 10).empty());
  EXPECT_EQ(store->latestMessage("bob")->messageId(), "m5");
}

// The log's pages go back into the file on a worker, not in the committing call (that would sit on
// a message's way); the log must still not grow without end, and every row stays readable.
TEST_F(IMStoreTest, TheWriteAheadLogGoesBackIntoTheFileAsItGrows) {
  const std::string big(12000, 'x');  // three pages of log per message
  {
    auto store = IMStore::open(file());
    ASSERT_TRUE(store);
    const auto empty = std::filesystem::file_size(file());
    for (int i = 0; i < 400; ++i) {
      ASSERT_TRUE(store->insertMessage(*incoming("m" + std::to_string(i), "bob", i, big), 0));
    }
    ASSERT_TRUE(sandbox.runUntilIdle());
    EXPECT_GT(std::filesystem::file_size(file()), empty + 1000 * 4096);
  }
  auto store = IMStore::open(file());
  EXPECT_EQ(store->messageCount("bob"), 400);
  EXPECT_EQ(store->message("m399")->body().text, big);
}

TEST_F(IMStoreTest, UnreadCountsFollowReadMarksAndOwnMessagesNeverCount) {
  auto store = IMStore::open(file());
  store->insertMessages({incoming("a", "bob", 1, "1"), incoming("b", "bob", 2, "2"), incoming("c", "bob", 3, "3")}, 0);
  store->insertMessage(*IMMessage::create("bob", "me", "bob", IMMessageBody::textBody("mine"), std::nullopt), 0);
  EXPECT_EQ(store->unreadCount("bob"), 3);
  EXPECT_TRUE(store->markMessageRead("bob", "b"));
  EXPECT_FALSE(store->markMessageRead("carol", "a"));
  EXPECT_EQ(store->unreadCount("bob"), 2);
  store->markAllRead("bob");
  EXPECT_EQ(store->unreadCount("bob"), 0);
}

TEST_F(IMStoreTest, DeletingAConversationHidesItAndKeepsItsMessagesUnlessAsked) {
  auto store = IMStore::open(file());
  store->insertMessage(*incoming("a", "bob", 5, "1"), 0);
  store->insertMessage(*incoming("b", "carol", 9, "1"), 0);
  ASSERT_EQ(store->conversations().size(), 2u);
  EXPECT_EQ(store->conversations()[0].conversationId, "carol");
  EXPECT_TRUE(store->deleteConversation("bob", false));
  EXPECT_FALSE(store->deleteConversation("bob", false));
  EXPECT_EQ(store->conversations().size(), 1u);
  EXPECT_EQ(store->messageCount("bob"), 1);
  // A new message shows the conversation again.
  store->insertMessage(*incoming("c", "bob", 10, "2"), 0);
  EXPECT_EQ(store->conversations()[0].conversationId, "bob");
  EXPECT_TRUE(store->deleteConversation("bob", true));
  EXPECT_EQ(store->messageCount("bob"), 0);
}

TEST_F(IMStoreTest, TextThatLooksLikeSqlIsStoredAsText) {
  auto store = IMStore::open(file());
  std::string hostile = "x'); DROP TABLE messages; --";
  store->insertMessage(*incoming(hostile, hostile, 1, hostile), 0);
  EXPECT_EQ(store->message(hostile)->conversationId(), hostile);
  EXPECT_EQ(store->messageCount(hostile), 1);
}

TEST_F(IMStoreTest, AFileThatIsNotAStoreIsRefused) {
  FILE* f = std::fopen(file().c_str(), "wb");
  std::fputs("this is not a database, only some text long enough to be read as a header ........", f);
  std::fclose(f);
  EXPECT_FALSE(IMStore::open(file()));
}

}  // namespace
