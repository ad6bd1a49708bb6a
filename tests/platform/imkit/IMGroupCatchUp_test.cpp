// Group members who were away, or were killed in the middle of a burst, end with every message of
// the room once, in the room's order; a message the store refused comes back once the store takes messages again.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <set>

#include "platform/services/im/IMClient.h"
#include "platform/services/im/IMStore.h"
#include "server/ImAdmin.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/foundation/ChildTest.h"
#include "tests/platform/imkit/KitTestSupport.h"
#include "tests/platform/imkit/StanzaGate.h"
#include "tests/support/prosody/ProsodyServer.h"

namespace {
// Its own name: the file shares a unity batch with files that use the same helper names.
namespace im_group_catch_up_test {

constexpr double kDeadline = 120;

class Inbox final : public IMChatManagerDelegate {
 public:
  void messagesDidReceive(const std::vector<IMMessagePtr>& messages) override {
    received.insert(received.end(), messages.begin(), messages.end());
  }
  std::vector<IMMessagePtr> received;
};

struct Member {
  std::string user;
  std::string folder;
  std::unique_ptr<IMClient> client = IMClient::create();
  std::shared_ptr<Inbox> inbox = std::make_shared<Inbox>();
  std::string storePath() const { return folder + "/" + user + "/messages.sqlite"; }
};

using kit_test::environment;
using kit_test::readFile;

// The texts a store holds in a conversation, each as often as it is there.
std::multiset<std::string> storedTexts(const std::string& path, const std::string& conversation) {
  std::multiset<std::string> out;
  if (auto store = IMStore::open(path)) {
    for (const auto& m : store->loadMessages(conversation, "", 100000)) out.insert(m->body().text);
  }
  return out;
}

// The texts of a conversation in the order the store pages them, and the newest (the list's preview).
std::vector<std::string> storedOrder(const std::string& path, const std::string& conversation,
                                     std::string* newest = nullptr) {
  std::vector<std::string> out;
  if (auto store = IMStore::open(path)) {
    for (const auto& m : store->loadMessages(conversation, "", 100000)) out.push_back(m->body().text);
    if (auto latest = store->latestMessage(conversation); latest && newest) *newest = latest->body().text;
  }
  return out;
}

std::int64_t storedCount(const std::string& path, const std::string& conversation) {
  auto store = IMStore::open(path);
  return store ? store->messageCount(conversation) : 0;
}

class IMGroupCatchUpTest : public AppSandboxTest {
 protected:
  static cfserver::ImAdmin& admin() { return kit_test::roomAdmin(); }

  std::string newUser(const std::string& base) {
    static std::atomic<int> serial{0};
    std::string user = base + "u" + std::to_string(::getpid()) + "x" + std::to_string(++serial);
    admin().provisionAccount(user, "pw-" + user);
    return user;
  }

  // Through the gate when one is given.
  std::unique_ptr<Member> signIn(const std::string& user, StanzaGate* gate = nullptr) {
    auto m = std::make_unique<Member>();
    m->user = user;
    m->folder = sandbox.path("stores");
    IMOptions options = ProsodyServer::shared().clientOptions(m->folder);
    if (gate) options.chatPort = gate->port();
    EXPECT_FALSE(m->client->initializeSDKWithOptions(options));
    m->client->chatManager().addDelegate(m->inbox);
    EXPECT_FALSE(m->client->login(user, "pw-" + user));
    return m;
  }

  std::string newRoom(const std::string& owner, const std::vector<std::string>& members) {
    static std::atomic<int> serial{0};
    std::string room = "catchup" + std::to_string(::getpid()) + "r" + std::to_string(++serial);
    admin().createRoom({room, "追赶", "", 0, owner, members});
    return room;
  }

  // Sends without waiting; counts what the server took.
  static void say(Member& from, const std::string& room, const std::string& text, int* taken) {
    auto message = IMMessage::create(room, from.user, room, IMMessageBody::textBody(text), std::nullopt);
    message->setChatType(IMMessage::GroupChat);
    from.client->chatManager().sendMessage(message, nullptr, [taken](const IMMessagePtr&, const IMResult& e) {
      if (!e) ++*taken;
    });
  }
};

TEST_F(IMGroupCatchUpTest, AMemberAwayWhileFiftyArePostedGetsEveryOneOnceAndUnread) {
  auto alice = signIn(newUser("alice"));
  auto bob = signIn(newUser("bob"));
  const std::string carolUser = newUser("carol");
  auto carol = signIn(carolUser);
  const std::string room = newRoom(alice->user, {bob->user, carolUser});
  for (Member* m : {alice.get(), bob.get(), carol.get()}) ASSERT_FALSE(m->client->groupManager().joinGroup(room));
  int taken = 0;
  say(*alice, room, "before", &taken);
  ASSERT_TRUE(sandbox.runUntil([&] { return taken == 1 && carol->inbox->received.size() == 1; }, kDeadline));

  // Carol is away while the room talks on.
  carol.reset();
  std::multiset<std::string> all = {"before"};
  for (int i = 0; i < 50; ++i) {
    say(*alice, room, "away " + std::to_string(i), &taken);
    all.insert("away " + std::to_string(i));
  }
  ASSERT_TRUE(sandbox.runUntil([&] { return taken == 51; }, kDeadline));

  carol = signIn(carolUser);
  // Told once stored.
  ASSERT_TRUE(sandbox.runUntil([&] { return carol->inbox->received.size() >= 50; }, kDeadline));
  EXPECT_TRUE(sandbox.runUntilIdle());
  auto conversation = carol->client->chatManager().getConversation(room, IMConversation::GroupChat, false);
  ASSERT_TRUE(conversation);
  EXPECT_EQ(conversation->unreadMessagesCount(), 51) << "what came while away is new, as is the unread first";
  EXPECT_EQ(carol->inbox->received.size(), 50u) << "and told once";
  for (const auto& m : carol->inbox->received) EXPECT_EQ(m->from(), alice->user);
  ASSERT_TRUE(sandbox.runUntil([&] { return storedCount(bob->storePath(), room) >= 51; }, kDeadline));
  const std::string carolPath = carol->storePath();
  carol.reset();
  EXPECT_EQ(storedTexts(carolPath, room), all);
  EXPECT_EQ(storedTexts(bob->storePath(), room), all);
}

// The first message into a room enters it, and its catch-up runs while the answer comes: the answer
// is stored after the user's own message (the catch-up's copy stamps the archive's whole second, the
// answer came later in it), and is the conversation's newest.
TEST_F(IMGroupCatchUpTest, AnAnswerThatCameWhileTheRoomCaughtUpFollowsTheMessageItAnswers) {
  const std::string aliceUser = newUser("alice");
  auto bob = signIn(newUser("bob"));
  const std::string room = newRoom(aliceUser, {bob->user});
  ASSERT_FALSE(bob->client->groupManager().joinGroup(room));
  auto alice = signIn(aliceUser);
  for (int round = 0; round < 5; ++round) {
    const std::string first = "先到 " + std::to_string(round), answer = "收到 " + std::to_string(round);
    int taken = 0;
    say(*alice, room, first, &taken);
    ASSERT_TRUE(sandbox.runUntil(
        [&] { return !bob->inbox->received.empty() && bob->inbox->received.back()->body().text == first; }, kDeadline));
    say(*bob, room, answer, &taken);
    ASSERT_TRUE(sandbox.runUntil(
        [&] { return !alice->inbox->received.empty() && alice->inbox->received.back()->body().text == answer; },
        kDeadline));
    // (Told as the catch-up stores it; placed once what came live meanwhile is stored after it.)
    const auto placed = [&] {
      std::string newest;
      const auto order = storedOrder(alice->storePath(), room, &newest);
      return order.size() >= 2 && order[order.size() - 2] == first && order.back() == answer && newest == answer;
    };
    EXPECT_TRUE(sandbox.runUntil(placed, kDeadline)) << round;
    // The next round enters afresh.
    alice.reset();
    alice = signIn(aliceUser);
  }
}

// A store new to this device (a colleague's new phone) takes only the newest page of a room's long
// archive, however late in its first sign-in the room is entered; older pages come when asked for.
// (The archive stamps whole seconds and the second of the entry counts as new: the server comes back
// with its clock ahead, so the room's past is seconds before the entry.)
TEST_F(IMGroupCatchUpTest, ANewStoreTakesOnlyTheNewestPageOfARoomsArchive) {
  ProsodyServer server;
  cfserver::ImServerSettings settings;
  settings.port = server.c2sPort();
  settings.domain = server.domain();
  settings.adminJid = server.adminJid();
  settings.adminPassword = server.adminPassword();
  const std::string aliceUser = "alice", carolUser = "carol", room = "longroom";
  {
    cfserver::ImAdmin admin(settings);
    admin.provisionAccount(aliceUser, "pw-" + aliceUser);
    admin.provisionAccount(carolUser, "pw-" + carolUser);
    admin.createRoom({room, "长谈", "", 0, aliceUser, {carolUser}});
  }
  const auto signInHere = [&](const std::string& user) {
    auto m = std::make_unique<Member>();
    m->user = user;
    m->folder = sandbox.path("stores");
    EXPECT_FALSE(m->client->initializeSDKWithOptions(server.clientOptions(m->folder)));
    m->client->chatManager().addDelegate(m->inbox);
    EXPECT_FALSE(m->client->login(user, "pw-" + user));
    EXPECT_FALSE(m->client->groupManager().joinGroup(room));
    return m;
  };
  int taken = 0;
  {
    auto alice = signInHere(aliceUser);
    for (int i = 0; i < 150; ++i) say(*alice, room, "earlier " + std::to_string(i), &taken);
    ASSERT_TRUE(sandbox.runUntil([&] { return taken == 150; }, kDeadline));
  }
  server.stop();
  server.setClockAheadSeconds(5);
  server.start();

  auto carol = signInHere(carolUser);
  auto alice = signInHere(aliceUser);
  // Said once she is in: stored after the catch-up, which has ended by then.
  say(*alice, room, "now", &taken);
  ASSERT_TRUE(sandbox.runUntil(
      [&] { return !carol->inbox->received.empty() && carol->inbox->received.back()->body().text == "now"; },
      kDeadline));
  EXPECT_EQ(storedCount(carol->storePath(), room), 21) << "the newest page (20) and what came since";
  auto conversation = carol->client->chatManager().getConversation(room, IMConversation::GroupChat, false);
  ASSERT_TRUE(conversation);
  const auto page = conversation->loadMessagesSync("", 41);
  ASSERT_EQ(page.size(), 41u);
  EXPECT_EQ(page.front()->body().text, "earlier 110");
  EXPECT_EQ(page.back()->body().text, "now");
}

// Carol came into the room and went before her first catch-up of it was answered (her archive query
// held, then the connection cut): at the next sign-in everything said after she came in comes whole,
// not only the newest page of it.
TEST_F(IMGroupCatchUpTest, AMemberGoneBeforeHerFirstCatchUpWasAnsweredGetsEverythingSaidSince) {
  auto alice = signIn(newUser("alice"));
  const std::string carolUser = newUser("carol");
  const std::string room = newRoom(alice->user, {carolUser});
  ASSERT_FALSE(alice->client->groupManager().joinGroup(room));
  {
    StanzaGate gate(ProsodyServer::host(), ProsodyServer::shared().c2sPort());
    auto carol = signIn(carolUser, &gate);
    gate.holdFrom("<iq [^>]*to=\"" + room + "@");
    ASSERT_FALSE(carol->client->groupManager().joinGroup(room));
    ASSERT_TRUE(sandbox.runUntil([&] { return gate.holding(); }, kDeadline));
    gate.cut();
  }
  int taken = 0;
  std::multiset<std::string> all;
  for (int i = 0; i < 30; ++i) {
    say(*alice, room, "since " + std::to_string(i), &taken);
    all.insert("since " + std::to_string(i));
  }
  ASSERT_TRUE(sandbox.runUntil([&] { return taken == 30; }, kDeadline));

  auto carol = signIn(carolUser);
  ASSERT_TRUE(sandbox.runUntil([&] { return carol->inbox->received.size() >= 30; }, kDeadline));
  EXPECT_TRUE(sandbox.runUntilIdle());
  // All said after she came in, most of it in the second she came in (the archive stamps whole
  // seconds): new, none taken for read history.
  auto conversation = carol->client->chatManager().getConversation(room, IMConversation::GroupChat, false);
  ASSERT_TRUE(conversation);
  EXPECT_EQ(conversation->unreadMessagesCount(), 30);
  EXPECT_EQ(carol->inbox->received.size(), 30u);
  const std::string carolPath = carol->storePath();
  carol.reset();
  EXPECT_EQ(storedTexts(carolPath, room), all);
}

// The member's device as a process of its own, so it can die as a crash does: signed in, in the
// room, it says so on its output and receives until it is killed.
TEST_F(IMGroupCatchUpTest, GroupMember) {
  if (environment("IMKIT_GROUP_MEMBER").empty()) GTEST_SKIP() << "started by the group burst test";
  const IMOptions options = ProsodyServer::clientOptions(
      environment("IMKIT_DOMAIN"), std::atoi(environment("IMKIT_PORT").c_str()), environment("IMKIT_FOLDER"));
  auto client = IMClient::create();
  ASSERT_FALSE(client->initializeSDKWithOptions(options));
  const std::string user = environment("IMKIT_GROUP_MEMBER");
  ASSERT_FALSE(client->login(user, "pw-" + user));
  ASSERT_FALSE(client->groupManager().joinGroup(environment("IMKIT_ROOM")));
  std::printf("READY\n");
  std::fflush(stdout);
  sandbox.runUntil([] { return false; }, 300);
}

TEST_F(IMGroupCatchUpTest, AMemberKilledMidBurstOfThreeHundredGetsEveryOneOnceInOrder) {
  ProsodyServer& server = ProsodyServer::shared();
  auto alice = signIn(newUser("alice"));
  auto bob = signIn(newUser("bob"));
  const std::string carolUser = newUser("carol");
  const std::string room = newRoom(alice->user, {bob->user, carolUser});
  for (Member* m : {alice.get(), bob.get()}) ASSERT_FALSE(m->client->groupManager().joinGroup(room));
  const std::string folder = sandbox.path("stores");
  const std::string carolPath = folder + "/" + carolUser + "/messages.sqlite";
  int taken = 0;
  // Held before the crash: the catch-up starts after what the device held then.
  {
    auto carol = signIn(carolUser);
    ASSERT_FALSE(carol->client->groupManager().joinGroup(room));
    say(*alice, room, "before", &taken);
    ASSERT_TRUE(sandbox.runUntil([&] { return !carol->inbox->received.empty(); }, kDeadline));
  }

  const std::string output = sandbox.path("member.log");
  // The killed child cannot remove its own sandbox: it makes it inside this one.
  const std::string childTemp = sandbox.path("child-tmp");
  std::filesystem::create_directories(childTemp);
  const pid_t child = spawnChildTest("IMGroupCatchUpTest.GroupMember",
                                     {"IMKIT_GROUP_MEMBER=" + carolUser, "IMKIT_ROOM=" + room,
                                      "IMKIT_DOMAIN=" + server.domain(),
                                      "IMKIT_PORT=" + std::to_string(server.c2sPort()), "IMKIT_FOLDER=" + folder,
                                      "TMPDIR=" + childTemp},
                                     output);
  ASSERT_GT(child, 0);
  if (!sandbox.runUntil([&] { return readFile(output).find("READY") != std::string::npos; }, kDeadline)) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    FAIL() << readFile(output);
  }
  constexpr int kBurst = 300;
  std::vector<std::string> all = {"before"};
  for (int i = 0; i < kBurst; ++i) {
    say(*alice, room, "burst " + std::to_string(i), &taken);
    all.push_back("burst " + std::to_string(i));
  }
  // Killed once part of the burst is stored: the rest is in flight to it or not yet sent.
  sandbox.runUntil([&] { return storedCount(carolPath, room) >= 1 + kBurst / 10; }, kDeadline);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ASSERT_TRUE(sandbox.runUntil([&] { return taken == 1 + kBurst; }, kDeadline));

  auto again = signIn(carolUser);
  ASSERT_TRUE(sandbox.runUntil([&] { return storedCount(carolPath, room) >= 1 + kBurst; }, kDeadline))
      << readFile(output);
  EXPECT_TRUE(sandbox.runUntilIdle());
  again.reset();
  // In the order Alice said them, whichever road (live before the crash, the archive, live during
  // and after the catch-up) brought each; the newest last, as the list's preview shows it.
  std::string newest;
  EXPECT_EQ(storedOrder(carolPath, room, &newest), all);
  EXPECT_EQ(newest, all.back());
  EXPECT_EQ(storedOrder(bob->storePath(), room), all);
}

// A store that refuses messages for a moment (here a trigger on some texts) answers them with no
// receipt; once it takes a message again, the refused ones are fetched from the archive, each once,
// in a one-to-one chat and in a group alike.
TEST_F(IMGroupCatchUpTest, MessagesTheStoreRefusedComeBackOnceItTakesMessagesAgain) {
  auto alice = signIn(newUser("alice"));
  auto bob = signIn(newUser("bob"));
  const std::string room = newRoom(alice->user, {bob->user});
  for (Member* m : {alice.get(), bob.get()}) ASSERT_FALSE(m->client->groupManager().joinGroup(room));
  int taken = 0;
  auto tell = [&](const std::string& to, const std::string& text) {
    auto message = IMMessage::create(to, alice->user, to, IMMessageBody::textBody(text), std::nullopt);
    alice->client->chatManager().sendMessage(message, nullptr, [&](const IMMessagePtr&, const IMResult& e) {
      if (!e) ++taken;
    });
  };
  tell(bob->user, "first");
  say(*alice, room, "first in the room", &taken);
  ASSERT_TRUE(sandbox.runUntil([&] { return taken == 2 && bob->inbox->received.size() == 2; }, kDeadline));

  const auto onBobsStore = [&](const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(bob->storePath().c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
  };
  onBobsStore(
      "CREATE TRIGGER refuse BEFORE INSERT ON messages WHEN NEW.body LIKE '%refused%' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  for (int i = 0; i < 5; ++i) {
    tell(bob->user, "refused " + std::to_string(i));
    say(*alice, room, "refused in the room " + std::to_string(i), &taken);
  }
  ASSERT_TRUE(sandbox.runUntil([&] { return taken == 12; }, kDeadline));
  EXPECT_EQ(storedCount(bob->storePath(), alice->user), 1);
  EXPECT_EQ(storedCount(bob->storePath(), room), 1);

  // The store recovers; the next message of each chat shows it takes them again.
  onBobsStore("DROP TRIGGER refuse;");
  tell(bob->user, "later");
  say(*alice, room, "later in the room", &taken);
  ASSERT_TRUE(sandbox.runUntil(
      [&] { return storedCount(bob->storePath(), alice->user) == 7 && storedCount(bob->storePath(), room) == 7; },
      kDeadline));
  EXPECT_TRUE(sandbox.runUntilIdle());
  std::multiset<std::string> chat = {"first", "later"}, group = {"first in the room", "later in the room"};
  for (int i = 0; i < 5; ++i) {
    chat.insert("refused " + std::to_string(i));
    group.insert("refused in the room " + std::to_string(i));
  }
  const std::string path = bob->storePath();
  bob.reset();
  EXPECT_EQ(storedTexts(path, alice->user), chat);
  EXPECT_EQ(storedTexts(path, room), group);
}

}  // namespace im_group_catch_up_test
}  // namespace
