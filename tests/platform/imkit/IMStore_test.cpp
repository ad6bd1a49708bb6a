#include "platform/services/im/IMStore.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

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
  // Writes into the file as another program would, without the store.
  void writeRaw(const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file().c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
  }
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

// Clients of other makes number their messages from 1: the same id from two senders is two
// messages; the same sender's id, or the same archive entry, is one.
TEST_F(IMStoreTest, AMessageIsTheSameBySenderAndIdOrByArchiveEntry) {
  auto store = IMStore::open(file());
  auto fromAnn = incoming("1", "ann", 10, "ann's");
  auto fromBen = incoming("1", "ben", 11, "ben's");
  EXPECT_EQ(store->storeMessage(*fromAnn, 0), IMStore::Insert::Inserted);
  EXPECT_EQ(store->storeMessage(*fromBen, 0), IMStore::Insert::Inserted);
  EXPECT_EQ(fromAnn->messageId(), "1");
  EXPECT_NE(fromBen->messageId(), "1");
  EXPECT_EQ(fromBen->senderMessageId(), "1");
  // Read back, the second keeps its sender's id for receipts and markers.
  EXPECT_EQ(store->message(fromBen->messageId())->senderMessageId(), "1");
  EXPECT_EQ(store->message(fromBen->messageId())->body().text, "ben's");

  struct Case {
    const char* name;
    IMMessagePtr message;
    IMStore::Insert outcome;
  } cases[] = {
      {"ben's again", incoming("1", "ben", 12, "again"), IMStore::Insert::Duplicate},
      {"ann's again", incoming("1", "ann", 12, "again"), IMStore::Insert::Duplicate},
      {"ben's next", incoming("2", "ben", 13, "next"), IMStore::Insert::Inserted},
  };
  for (auto& c : cases) EXPECT_EQ(store->storeMessage(*c.message, 0), c.outcome) << c.name;
  auto archived = incoming("", "ann", 20, "from the archive");
  archived->setMessageId("a-local");
  archived->setServerId("arch-7");
  EXPECT_EQ(store->storeMessage(*archived, 0), IMStore::Insert::Inserted);
  auto sameEntry = incoming("other-id", "ann", 21, "same entry");
  sameEntry->setServerId("arch-7");
  EXPECT_EQ(store->storeMessage(*sameEntry, 0), IMStore::Insert::Duplicate);
  EXPECT_EQ(store->messageCount("ann"), 2);
  EXPECT_EQ(store->messageCount("ben"), 2);
  auto anchor = store->newestArchived("");
  ASSERT_TRUE(anchor);
  EXPECT_EQ(anchor->archiveId, "arch-7");
}

// Whether a message is already held is looked up by its sender's id and its archive entry, not by
// reading the whole conversation: in a long one, storing a message brings a handful of pages into
// the store's cache, where a scan of the conversation fills it (a store keeps up to 2 MB of pages).
TEST_F(IMStoreTest, StoringIntoALongConversationReadsOnlyWhatTheLookupsNeed) {
  IMStore::open(file());
  writeRaw(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30000) "
      "INSERT INTO messages (msg_id, conv_id, sender, receiver, direction, server_ts, server_id, body, origin_id) "
      "SELECT 'm' || i, 'bob', 'bob', 'me', 1, i, 'arch-' || i, "
      "'{\"type\":1,\"text\":\"message number ' || i || ' of a long conversation\"}', 'm' || i FROM n;");
  auto store = IMStore::open(file());
  ASSERT_TRUE(store);
  // Its statements made first, in a conversation of its own.
  ASSERT_EQ(store->storeMessage(*incoming("c1", "carol", 1, "hi"), 0), IMStore::Insert::Inserted);

  auto fresh = incoming("m30001", "bob", 30001, "new");
  fresh->setServerId("arch-30001");
  const auto before = sqlite3_memory_used();
  EXPECT_EQ(store->storeMessage(*fresh, 0), IMStore::Insert::Inserted);
  EXPECT_LT(sqlite3_memory_used() - before, 256 * 1024);

  auto sameId = incoming("m17", "bob", 40000, "again");
  auto sameEntry = incoming("other", "bob", 40001, "again");
  sameEntry->setServerId("arch-29999");
  EXPECT_EQ(store->storeMessage(*sameId, 0), IMStore::Insert::Duplicate);
  EXPECT_EQ(store->storeMessage(*sameEntry, 0), IMStore::Insert::Duplicate);
  EXPECT_EQ(store->messageCount("bob"), 30001);
}

// A store written before messages were told apart by sender opens with everything in it, its ids
// counting as their senders'.
TEST_F(IMStoreTest, AStoreOfTheEarlierLayoutOpensAndKeepsItsMessages) {
  writeRaw(
      "CREATE TABLE messages (seq INTEGER PRIMARY KEY AUTOINCREMENT, msg_id TEXT NOT NULL UNIQUE, conv_id TEXT "
      "NOT NULL, sender TEXT NOT NULL DEFAULT '', receiver TEXT NOT NULL DEFAULT '', chat_type INTEGER NOT NULL "
      "DEFAULT 0, direction INTEGER NOT NULL DEFAULT 0, status INTEGER NOT NULL DEFAULT 0, server_ts INTEGER NOT "
      "NULL DEFAULT 0, local_ts INTEGER NOT NULL DEFAULT 0, server_id TEXT NOT NULL DEFAULT '', read_acked "
      "INTEGER NOT NULL DEFAULT 0, deliver_acked INTEGER NOT NULL DEFAULT 0, is_read INTEGER NOT NULL DEFAULT 0, "
      "ext TEXT, body TEXT NOT NULL DEFAULT '{}');"
      // One archive entry kept twice, as earlier versions could.
      "INSERT INTO messages (msg_id, conv_id, sender, direction, server_ts, server_id, body) VALUES "
      "('x1', 'ann', 'ann', 1, 5, 'arch-1', '{\"type\":1,\"text\":\"old\"}'),"
      "('arch-1', 'ann', 'ann', 1, 5, 'arch-1', '{\"type\":1,\"text\":\"old\"}');");
  auto store = IMStore::open(file());
  ASSERT_TRUE(store);
  EXPECT_EQ(store->messageCount("ann"), 2);
  EXPECT_EQ(store->message("x1")->senderMessageId(), "x1");
  EXPECT_EQ(store->storeMessage(*incoming("x1", "ann", 6, "again"), 0), IMStore::Insert::Duplicate);
  EXPECT_EQ(store->storeMessage(*incoming("x2", "ann", 7, "new"), 0), IMStore::Insert::Inserted);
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
// a message's way), and only once a second has gone by without a commit: the pass's syncs slow every
// write to the disk meanwhile, the server's too where it shares the disk. The log must still not
// grow without end, and every row stays readable.
// The user's own messages follow the server's order once the server has them: a confirmed one counts
// among what the server handed over (a store of an earlier version's too), a confirmation places one
// after the newest of those, and the server's copy of an unconfirmed one gives it its archive id and
// its place, which the confirmation keeps.
TEST_F(IMStoreTest, TheUsersOwnMessagesTakeTheirPlaceInTheServersOrder) {
  const auto own = [](const std::string& id, std::int64_t ts, int status) {
    auto m = IMMessage::create("bob", "me", "bob", IMMessageBody::textBody(id), std::nullopt);
    m->setMessageId(id);
    m->setTimestamp(ts);
    m->setStatus(status);
    return m;
  };
  const auto order = [](IMStore& store) {
    std::vector<std::string> out;
    for (const auto& m : store.loadMessages("bob", "", 100)) out.push_back(m->body().text);
    return out;
  };
  {
    // Confirmed by an earlier version: its typing time, no archive id.
    auto store = IMStore::open(file());
    ASSERT_TRUE(store->insertMessage(*own("asked", 5'500, IMMessage::Succeed), IMMessage::Chat));
  }
  auto store = IMStore::open(file());
  auto reply = incoming("r1", "bob", 5'000, "reply");  // the archive's whole second
  reply->setServerId("A1");
  ASSERT_EQ(store->storeArrived(*reply, IMMessage::Chat), IMStore::Insert::Inserted);
  EXPECT_EQ(order(*store), (std::vector<std::string>{"asked", "reply"}));

  // Typed before the server handed over a later message, confirmed after it.
  auto typed = own("typed", 5'600, IMMessage::Delivering);
  ASSERT_TRUE(store->insertMessage(*typed, IMMessage::Chat));
  auto later = incoming("r2", "bob", 6'000, "later");
  later->setServerId("A2");
  ASSERT_EQ(store->storeArrived(*later, IMMessage::Chat), IMStore::Insert::Inserted);
  EXPECT_EQ(store->markSent("typed", 5'900), std::optional<std::int64_t>(6'001));
  auto after = incoming("r3", "bob", 6'000, "after");
  after->setServerId("A3");
  ASSERT_EQ(store->storeArrived(*after, IMMessage::Chat), IMStore::Insert::Inserted);
  EXPECT_EQ(order(*store), (std::vector<std::string>{"asked", "reply", "later", "typed", "after"}));
  EXPECT_EQ(store->message("typed")->status(), IMMessage::Succeed);

  // The archive's copy of one not confirmed yet, then its confirmation.
  ASSERT_TRUE(store->insertMessage(*own("copied", 5'700, IMMessage::Delivering), IMMessage::Chat));
  auto copy = own("copied", 7'000, IMMessage::Succeed);
  copy->setServerId("A4");
  EXPECT_EQ(store->storeArrived(*copy, IMMessage::Chat), IMStore::Insert::Duplicate);
  EXPECT_EQ(store->message("copied")->serverId(), "A4");
  EXPECT_EQ(store->markSent("copied", 9'000), std::optional<std::int64_t>(7'000));
  EXPECT_EQ(order(*store), (std::vector<std::string>{"asked", "reply", "later", "typed", "after", "copied"}));
  EXPECT_EQ(store->conversations().size(), 1u);
  EXPECT_FALSE(store->markSent("nowhere", 1));
}

TEST_F(IMStoreTest, TheWriteAheadLogGoesBackIntoTheFileOnceTheStoreIsQuiet) {
  const std::string big(12000, 'x');  // three pages of log per message
  {
    auto store = IMStore::open(file());
    ASSERT_TRUE(store);
    const auto empty = std::filesystem::file_size(file());
    for (int i = 0; i < 400; ++i) {
      ASSERT_TRUE(store->insertMessage(*incoming("m" + std::to_string(i), "bob", i, big), 0));
    }
    ASSERT_TRUE(sandbox.runUntilIdle());
    EXPECT_EQ(std::filesystem::file_size(file()), empty);
    sandbox.advance(0.6);
    ASSERT_TRUE(store->insertMessage(*incoming("m400", "bob", 400, big), 0));
    sandbox.advance(0.6);  // a second since the log passed its size, but not since the last commit
    ASSERT_TRUE(sandbox.runUntilIdle());
    EXPECT_EQ(std::filesystem::file_size(file()), empty);
    sandbox.advance(0.5);
    ASSERT_TRUE(sandbox.runUntilIdle());
    EXPECT_GT(std::filesystem::file_size(file()), empty + 1000 * 4096);
  }
  auto store = IMStore::open(file());
  EXPECT_EQ(store->messageCount("bob"), 401);
  EXPECT_EQ(store->message("m400")->body().text, big);
}

// A store that never goes quiet (a long catch-up from the archive) still checkpoints, once its log
// is ten times the usual size.
TEST_F(IMStoreTest, ALogThatKeepsGrowingGoesBackWithoutWaitingForQuiet) {
  const std::string big(40000, 'x');  // ten pages of log per message
  auto store = IMStore::open(file());
  ASSERT_TRUE(store);
  const auto empty = std::filesystem::file_size(file());
  for (int batch = 0; batch < 11; ++batch) {
    std::vector<IMMessagePtr> messages;
    for (int i = 0; i < 100; ++i) {
      const int n = batch * 100 + i;
      messages.push_back(incoming("m" + std::to_string(n), "bob", n, big));
    }
    ASSERT_EQ(store->insertMessages(messages, 0), std::vector<bool>(100, true));
  }
  ASSERT_TRUE(sandbox.runUntilIdle());
  EXPECT_GT(std::filesystem::file_size(file()), empty + 10000 * 4096);
  EXPECT_EQ(store->messageCount("bob"), 1100);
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
