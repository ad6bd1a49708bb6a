#include <gtest/gtest.h>
#include <sqlite3.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/services/im/IMClient.h"
#include "platform/services/im/IMStore.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/foundation/ChildTest.h"
#include "tests/platform/imkit/KitTestSupport.h"
#include "tests/platform/imkit/StanzaGate.h"
#include "tests/support/prosody/ProsodyServer.h"

namespace {

constexpr double kDeadline = 90;

class Recorder final : public IMChatManagerDelegate, public IMClientDelegate {
 public:
  void messagesDidReceive(const std::vector<IMMessagePtr>& messages) override {
    for (const auto& m : messages) received.push_back(m->body().text);
  }
  void connectionStateDidChange(bool connected) override { (connected ? connects : disconnects)++; }
  std::vector<std::string> received;
  int connects = 0, disconnects = 0;
};

struct Peer {
  std::unique_ptr<IMClient> client = IMClient::create();
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  std::string user;
  std::string folder;
  std::string storePath() const { return folder + "/" + user + "/messages.sqlite"; }
};

class IMClientFaultsTest : public AppSandboxTest {
 protected:
  // Through the gate when one is given.
  std::unique_ptr<Peer> signIn(ProsodyServer& s, const std::string& user, const std::string& folder,
                               StanzaGate* gate = nullptr) {
    auto peer = std::make_unique<Peer>();
    peer->user = user;
    peer->folder = sandbox.path(folder);
    IMOptions options = s.clientOptions(peer->folder);
    if (gate) options.chatPort = gate->port();
    EXPECT_FALSE(peer->client->initializeSDKWithOptions(options));
    peer->client->addDelegate(peer->recorder);
    peer->client->chatManager().addDelegate(peer->recorder);
    EXPECT_FALSE(peer->client->login(user, "pw-" + user));
    return peer;
  }

  std::string newUser(ProsodyServer& s, const std::string& base) {
    static std::atomic<int> serial{0};
    std::string user = base + std::to_string(++serial);
    EXPECT_TRUE(s.createAccount(user, "pw-" + user)) << s.lastError();
    return user;
  }

  // Sends without waiting; counts the successful completions.
  void send(Peer& from, const std::string& to, const std::string& text, int* succeeded) {
    auto message = IMMessage::create(to, from.user, to, IMMessageBody::textBody(text), std::nullopt);
    from.client->chatManager().sendMessage(message, nullptr, [succeeded](const IMMessagePtr&, const IMResult& e) {
      if (!e) ++*succeeded;
    });
  }

  // Sends (or, given a stored message, sends again) and waits for the completion's outcome.
  IMResult sendAndWait(Peer& from, const IMMessagePtr& message, bool again = false) {
    std::optional<IMResult> outcome;
    auto done = [&](const IMMessagePtr&, const IMResult& e) { outcome = e; };
    if (again) {
      from.client->chatManager().resendMessage(message, nullptr, done);
    } else {
      from.client->chatManager().sendMessage(message, nullptr, done);
    }
    EXPECT_TRUE(sandbox.runUntil([&] { return outcome.has_value(); }, kDeadline));
    return outcome.value_or(IMError::make(IMError::Timeout, "no completion"));
  }

  static std::vector<std::string> ordered(IMStore& store, const std::string& conversation) {
    std::vector<std::string> out;
    for (const auto& m : store.loadMessages(conversation, "", 1000)) out.push_back(m->body().text);
    return out;
  }

  static std::multiset<std::string> texts(IMStore& store, const std::string& conversation) {
    std::multiset<std::string> out;
    for (const auto& m : store.loadMessages(conversation, "", 1000)) out.insert(m->body().text);
    return out;
  }
};

TEST_F(IMClientFaultsTest, TheServerKilledMidConversationLosesAndRepeatsNothing) {
  ProsodyServer server;
  auto alice = signIn(server, newUser(server, "alice"), "a");
  auto bob = signIn(server, newUser(server, "bob"), "b");
  int aliceDone = 0, bobDone = 0;
  send(*alice, bob->user, "a1", &aliceDone);
  send(*bob, alice->user, "b1", &bobDone);
  ASSERT_TRUE(sandbox.runUntil([&] { return aliceDone == 1 && bobDone == 1; }, kDeadline));

  server.kill();
  ASSERT_TRUE(sandbox.runUntil(
      [&] { return alice->recorder->disconnects == 1 && bob->recorder->disconnects == 1; }, kDeadline));
  EXPECT_FALSE(alice->client->isConnected());
  // Written while the server is away: kept pending and sent once it is back.
  for (std::string t : {"a2", "a3"}) send(*alice, bob->user, t, &aliceDone);
  for (std::string t : {"b2", "b3"}) send(*bob, alice->user, t, &bobDone);
  server.start();
  ASSERT_TRUE(kit_test::reconnectUntil(sandbox, {alice->client.get(), bob->client.get()}, [&] {
    return alice->recorder->connects >= 2 && bob->recorder->connects >= 2;
  })) << server.log();
  for (std::string t : {"a4"}) send(*alice, bob->user, t, &aliceDone);
  for (std::string t : {"b4"}) send(*bob, alice->user, t, &bobDone);
  ASSERT_TRUE(sandbox.runUntil(
      [&] { return aliceDone == 4 && bobDone == 4 && alice->recorder->received.size() >= 4 &&
                   bob->recorder->received.size() >= 4; },
      kDeadline));
  EXPECT_TRUE(sandbox.runUntilIdle());

  std::multiset<std::string> all = {"a1", "a2", "a3", "a4", "b1", "b2", "b3", "b4"};
  alice->client.reset();
  bob->client.reset();
  auto aliceStore = IMStore::open(alice->storePath());
  auto bobStore = IMStore::open(bob->storePath());
  ASSERT_TRUE(aliceStore && bobStore);
  EXPECT_EQ(texts(*aliceStore, bob->user), all);
  EXPECT_EQ(texts(*bobStore, alice->user), all);
  EXPECT_TRUE(aliceStore->unconfirmedOutgoing().empty());
  EXPECT_TRUE(bobStore->unconfirmedOutgoing().empty());
  EXPECT_EQ(alice->recorder->received.size(), 4u);
  EXPECT_EQ(bob->recorder->received.size(), 4u);
}

TEST_F(IMClientFaultsTest, AMessageLeftPendingByACrashGoesOnceAtTheNextStart) {
  ProsodyServer& server = ProsodyServer::shared();
  std::string aliceUser = newUser(server, "alice");
  auto bob = signIn(server, newUser(server, "bob"), "b");
  std::string folder = sandbox.path("a");

  // The first run sent one message the server took, then died before hearing so, and had stored a
  // second that never left.
  auto alice = signIn(server, aliceUser, "a");
  int done = 0;
  auto first = IMMessage::create(bob->user, aliceUser, bob->user, IMMessageBody::textBody("taken"), std::nullopt);
  alice->client->chatManager().sendMessage(first, nullptr, [&](const IMMessagePtr&, const IMResult& e) {
    if (!e) ++done;
  });
  ASSERT_TRUE(sandbox.runUntil([&] { return done == 1 && bob->recorder->received.size() == 1; }, kDeadline));
  std::string path = alice->storePath();
  alice.reset();
  {
    auto store = IMStore::open(path);
    ASSERT_TRUE(store);
    auto stored = store->message(first->messageId());
    stored->setStatus(IMMessage::Delivering);
    store->updateMessage(*stored);
    auto never = IMMessage::create(bob->user, aliceUser, bob->user, IMMessageBody::textBody("never left"),
                                   std::nullopt);
    store->insertMessage(*never, IMMessage::Chat);
  }

  auto restarted = signIn(server, aliceUser, "a");
  ASSERT_TRUE(sandbox.runUntil(
      [&] {
        auto s = IMStore::open(path);
        return s && s->unconfirmedOutgoing().empty();
      },
      kDeadline));
  ASSERT_TRUE(sandbox.runUntil([&] { return bob->recorder->received.size() >= 2; }, kDeadline));
  EXPECT_TRUE(sandbox.runUntilIdle());
  EXPECT_EQ(bob->recorder->received, (std::vector<std::string>{"taken", "never left"}));
  bob->client.reset();
  auto bobStore = IMStore::open(bob->storePath());
  EXPECT_EQ(texts(*bobStore, aliceUser), (std::multiset<std::string>{"taken", "never left"}));
}

using kit_test::environment;
using kit_test::readFile;

// The receiving device as a process of its own, so it can die as a crash does: signed in, it opens
// the conversation (a page shorter than asked, so the archive is queried), says so on its output
// and receives until it is killed.
TEST_F(IMClientFaultsTest, CrashingReceiver) {
  if (environment("IMKIT_RECEIVER").empty()) GTEST_SKIP() << "started by the receiver-crash test";
  const IMOptions options = ProsodyServer::clientOptions(
      environment("IMKIT_DOMAIN"), std::atoi(environment("IMKIT_PORT").c_str()), environment("IMKIT_FOLDER"));
  auto client = IMClient::create();
  ASSERT_FALSE(client->initializeSDKWithOptions(options));
  const std::string user = environment("IMKIT_RECEIVER");
  ASSERT_FALSE(client->login(user, "pw-" + user));
  auto page = client->chatManager().getConversation(environment("IMKIT_SENDER"), 0, true)->loadMessagesSync("", 20);
  std::printf("READY %zu\n", page.size());
  std::fflush(stdout);
  sandbox.runUntil([] { return false; }, 300);
}

TEST_F(IMClientFaultsTest, EveryMessageOfABurstIsThereOnceInOrderAfterTheReceiverWasKilledMidway) {
  ProsodyServer& server = ProsodyServer::shared();
  auto sender = signIn(server, newUser(server, "sender"), "s");
  const std::string receiver = newUser(server, "receiver");
  int done = 0;
  // Held before the crash, with its archive id: where the catch-up starts. (Nobody answers it with a
  // receipt yet: the server confirms it once the receipt wait is over.)
  send(*sender, receiver, "before", &done);
  sandbox.advance(kit_test::kReceiptWait);
  ASSERT_TRUE(sandbox.runUntil([&] { return done == 1; }, kDeadline));

  const std::string folder = sandbox.path("r");
  const std::string output = sandbox.path("receiver.log");
  // The killed child cannot remove its own sandbox: it makes it inside this one.
  const std::string childTemp = sandbox.path("child-tmp");
  std::filesystem::create_directories(childTemp);
  const pid_t child = spawnChildTest("IMClientFaultsTest.CrashingReceiver",
                                     {"IMKIT_RECEIVER=" + receiver, "IMKIT_SENDER=" + sender->user,
                                      "IMKIT_DOMAIN=" + server.domain(), "IMKIT_PORT=" + std::to_string(server.c2sPort()),
                                      "IMKIT_FOLDER=" + folder, "TMPDIR=" + childTemp},
                                     output);
  ASSERT_GT(child, 0);
  const bool ready = sandbox.runUntil([&] { return readFile(output).find("READY") != std::string::npos; }, kDeadline);
  if (!ready) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    FAIL() << readFile(output);
  }
  const std::string storePath = folder + "/" + receiver + "/messages.sqlite";
  constexpr int kBurst = 300;
  std::vector<std::string> all = {"before"};
  for (int i = 0; i < kBurst; ++i) {
    send(*sender, receiver, "burst " + std::to_string(i), &done);
    all.push_back("burst " + std::to_string(i));
  }
  // Killed once part of the burst is stored: the rest is in flight to it or queued for it.
  sandbox.runUntil(
      [&] {
        auto store = IMStore::open(storePath);
        return store && store->messageCount(sender->user) >= 1 + kBurst / 10;
      },
      kDeadline);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  // What the dead receiver never answered is confirmed by the server once the receipt wait is over.
  sandbox.advance(kit_test::kReceiptWait);
  ASSERT_TRUE(sandbox.runUntil([&] { return done == 1 + kBurst; }, kDeadline));

  auto again = signIn(server, receiver, "r");
  ASSERT_TRUE(sandbox.runUntil(
      [&] {
        auto store = IMStore::open(storePath);
        return store && store->messageCount(sender->user) >= static_cast<std::int64_t>(all.size());
      },
      kDeadline))
      << readFile(output);
  EXPECT_TRUE(sandbox.runUntilIdle());
  again->client.reset();
  auto store = IMStore::open(storePath);
  ASSERT_TRUE(store);
  // In the order it was sent, whichever road brought each; the newest is the list's preview.
  EXPECT_EQ(ordered(*store, sender->user), all);
  ASSERT_TRUE(store->latestMessage(sender->user));
  EXPECT_EQ(store->latestMessage(sender->user)->body().text, all.back());
}

// How often the server's archive of `user` holds a message with that id (Prosody's own SQLite file).
int archivedCopies(ProsodyServer& server, const std::string& user, const std::string& messageId) {
  sqlite3* db = nullptr;
  int count = -1;
  if (sqlite3_open_v2((server.folder() + "/data/prosody.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
      SQLITE_OK) {
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM prosodyarchive WHERE store = 'archive' AND user = ?1 "
                               "AND value LIKE ?2", -1, &s, nullptr) == SQLITE_OK) {
      const std::string like = "%id='" + messageId + "'%";
      sqlite3_bind_text(s, 1, user.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(s, 2, like.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(s) == SQLITE_ROW) count = sqlite3_column_int(s, 0);
    }
    sqlite3_finalize(s);
  }
  sqlite3_close(db);
  return count;
}

// A server that stops answering (stopped, here) without closing the connection: each side notices
// within the liveness bounds. A message written to it meanwhile is not known to have failed (the
// server reads it once it runs again): it stays on its way, past the send time-out, until the
// server's archive settles it once the connection is back; it is neither failed nor sent twice.
// One that never left (written while the connection was down) fails in time, and goes once when
// sent again. The bounds are the kit's own, on the manual clock.
TEST_F(IMClientFaultsTest, AMessageWrittenToAFrozenServerIsUnknownUntilItsArchiveSettlesItAndNeverGoesTwice) {
  ProsodyServer server;
  // Continued before the server object stops it (a stopped process takes no SIGTERM).
  struct Thaw {
    pid_t pid;
    ~Thaw() { ::kill(pid, SIGCONT); }
  } thaw{server.pid()};
  auto alice = signIn(server, newUser(server, "alice"), "a");
  auto bob = signIn(server, newUser(server, "bob"), "b");
  const IMOptions bounds = alice->client->options();
  int done = 0;
  send(*alice, bob->user, "warm", &done);
  ASSERT_TRUE(sandbox.runUntil([&] { return done == 1 && bob->recorder->received.size() == 1; }, kDeadline));

  ASSERT_EQ(::kill(server.pid(), SIGSTOP), 0);
  auto frozen = IMMessage::create(bob->user, alice->user, bob->user, IMMessageBody::textBody("frozen"), std::nullopt);
  std::optional<IMResult> outcome;
  alice->client->chatManager().sendMessage(frozen, nullptr,
                                           [&](const IMMessagePtr&, const IMResult& e) { outcome = e; });
  const auto status = [&](const IMMessagePtr& m) {
    auto stored = alice->client->chatManager().getMessageWithMessageId(m->messageId());
    return stored ? stored->status() : -1;
  };
  ASSERT_TRUE(sandbox.runUntil([&] { return status(frozen) == IMMessage::Delivering; }, kDeadline));
  // Past the send time-out: still on its way, the server's answer unknown.
  sandbox.advance(bounds.sendTimeoutSeconds + 1);
  EXPECT_TRUE(sandbox.runUntilIdle());
  EXPECT_FALSE(outcome.has_value());
  EXPECT_EQ(status(frozen), IMMessage::Delivering);
  // Both find the connection gone once a request went unanswered that long: Alice's confirmation
  // (asked after the receipt wait), Bob's keepalive ping (sent when the server had been silent for
  // the ping interval).
  sandbox.advance(bounds.deadConnectionSeconds);
  ASSERT_TRUE(sandbox.runUntil(
      [&] { return alice->recorder->disconnects >= 1 && bob->recorder->disconnects >= 1; }, kDeadline));
  EXPECT_FALSE(outcome.has_value());
  // Written while the connection is down: it never left, and fails in time.
  auto unsent = IMMessage::create(bob->user, alice->user, bob->user, IMMessageBody::textBody("unsent"), std::nullopt);
  std::optional<IMResult> unsentOutcome;
  alice->client->chatManager().sendMessage(unsent, nullptr,
                                           [&](const IMMessagePtr&, const IMResult& e) { unsentOutcome = e; });
  ASSERT_TRUE(sandbox.runUntil([&] { return status(unsent) == IMMessage::Pending; }, kDeadline));
  sandbox.advance(bounds.sendTimeoutSeconds);
  ASSERT_TRUE(sandbox.runUntil([&] { return unsentOutcome.has_value(); }, kDeadline));
  ASSERT_TRUE(*unsentOutcome);
  EXPECT_EQ((*unsentOutcome)->code, IMError::Timeout);
  EXPECT_EQ(status(unsent), IMMessage::Failed);
  EXPECT_FALSE(outcome.has_value());

  ASSERT_EQ(::kill(server.pid(), SIGCONT), 0);
  ASSERT_TRUE(kit_test::reconnectUntil(sandbox, {alice->client.get(), bob->client.get()}, [&] {
    return alice->recorder->connects >= 2 && bob->recorder->connects >= 2 && outcome.has_value();
  })) << server.log();
  // The server read it when it ran again: the archive says so, and it is delivered, not failed.
  EXPECT_FALSE(*outcome);
  EXPECT_EQ(status(frozen), IMMessage::Succeed);
  std::optional<IMResult> again;
  alice->client->chatManager().resendMessage(unsent, nullptr,
                                             [&](const IMMessagePtr&, const IMResult& e) { again = e; });
  send(*alice, bob->user, "thawed", &done);
  ASSERT_TRUE(sandbox.runUntil([&] { return again.has_value() && done == 2; }, kDeadline));
  EXPECT_FALSE(*again);
  ASSERT_TRUE(sandbox.runUntil(
      [&] {
        auto store = IMStore::open(bob->storePath());
        return store && store->messageCount(alice->user) >= 4;
      },
      kDeadline));
  EXPECT_TRUE(sandbox.runUntilIdle());
  EXPECT_EQ(archivedCopies(server, alice->user, frozen->messageId()), 1);
  EXPECT_EQ(archivedCopies(server, bob->user, frozen->messageId()), 1);
  EXPECT_EQ(archivedCopies(server, alice->user, unsent->messageId()), 1);
  const std::string bobPath = bob->storePath();
  bob->client.reset();
  auto store = IMStore::open(bobPath);
  ASSERT_TRUE(store);
  EXPECT_EQ(texts(*store, alice->user), (std::multiset<std::string>{"warm", "frozen", "unsent", "thawed"}));
}

class TakeoverRecorder final : public IMClientDelegate {
 public:
  void userAccountDidLoginFromOtherDevice() override { ++otherDevice; }
  int otherDevice = 0;
};

// While another device holds the account, what the user writes on the first is kept, failed, and
// still there after a restart; the conversations stay listed; signed in again, it goes once.
TEST_F(IMClientFaultsTest, AMessageWrittenWhileAnotherDeviceHoldsTheAccountIsKeptFailedAndGoesWhenSentAgain) {
  ProsodyServer& server = ProsodyServer::shared();
  const std::string aliceUser = newUser(server, "alice");
  auto alice = signIn(server, aliceUser, "a");
  auto bob = signIn(server, newUser(server, "bob"), "b");
  auto takeover = std::make_shared<TakeoverRecorder>();
  alice->client->addDelegate(takeover);
  int done = 0;
  send(*alice, bob->user, "before", &done);
  ASSERT_TRUE(sandbox.runUntil([&] { return done == 1; }, kDeadline));

  auto otherDevice = signIn(server, aliceUser, "a-other");
  ASSERT_TRUE(sandbox.runUntil([&] { return takeover->otherDevice == 1; }, kDeadline));
  EXPECT_FALSE(alice->client->isLoggedIn());
  auto written = IMMessage::create(bob->user, aliceUser, bob->user, IMMessageBody::textBody("written meanwhile"),
                                   std::nullopt);
  const IMResult outcome = sendAndWait(*alice, written);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->code, IMError::LoggedInElsewhere);
  ASSERT_EQ(alice->client->chatManager().getAllConversations().size(), 1u) << "the conversation stays listed";

  // A restart keeps it, failed, with the user as its sender.
  const std::string path = alice->storePath();
  alice.reset();
  {
    auto store = IMStore::open(path);
    ASSERT_TRUE(store);
    auto kept = store->message(written->messageId());
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->status(), IMMessage::Failed);
    EXPECT_EQ(kept->from(), aliceUser);
    EXPECT_EQ(kept->direction(), IMMessage::Send);
  }
  otherDevice->client->logout(false);
  alice = signIn(server, aliceUser, "a");
  auto failed = alice->client->chatManager().getMessageWithMessageId(written->messageId());
  ASSERT_TRUE(failed);
  EXPECT_FALSE(sendAndWait(*alice, failed, true));
  ASSERT_TRUE(sandbox.runUntil(
      [&] { return std::count(bob->recorder->received.begin(), bob->recorder->received.end(), "written meanwhile") == 1; },
      kDeadline));
  EXPECT_TRUE(sandbox.runUntilIdle());
  EXPECT_EQ(std::count(bob->recorder->received.begin(), bob->recorder->received.end(), "written meanwhile"), 1);
}

// A device another one took the account from signs in again only once the account is free: asked
// while the other holds it, it stays off (and leaves the other alone); what is sent meanwhile fails
// for that reason. Once the other device is gone it signs in, catches up what was said meanwhile,
// and settles what it had written when the account was taken (the archive has it: not sent again).
TEST_F(IMClientFaultsTest, ATakenOverDeviceComesBackOnlyOnceTheAccountIsFreeAndCatchesUp) {
  ProsodyServer& server = ProsodyServer::shared();
  const std::string aliceUser = newUser(server, "alice");
  StanzaGate gate(ProsodyServer::host(), server.c2sPort());
  auto alice = signIn(server, aliceUser, "a", &gate);
  auto bob = signIn(server, newUser(server, "bob"), "b");
  auto takeover = std::make_shared<TakeoverRecorder>();
  alice->client->addDelegate(takeover);
  int done = 0;
  send(*alice, bob->user, "before", &done);
  ASSERT_TRUE(sandbox.runUntil([&] { return done == 1; }, kDeadline));

  // Taken by the server, then the account taken before anything confirmed it (the server's answers
  // no longer reach the first device): its fate is unknown to the device.
  gate.silenceServer();
  auto inFlight = IMMessage::create(bob->user, aliceUser, bob->user, IMMessageBody::textBody("in flight"), std::nullopt);
  std::optional<IMResult> inFlightOutcome;
  alice->client->chatManager().sendMessage(inFlight, nullptr,
                                           [&](const IMMessagePtr&, const IMResult& e) { inFlightOutcome = e; });
  ASSERT_TRUE(sandbox.runUntil(
      [&] { return std::count(bob->recorder->received.begin(), bob->recorder->received.end(), "in flight") == 1; },
      kDeadline));
  auto other = signIn(server, aliceUser, "a-other");
  ASSERT_TRUE(kit_test::reconnectUntil(sandbox, {alice->client.get()}, [&] { return takeover->otherDevice == 1; }));
  EXPECT_FALSE(inFlightOutcome.has_value());
  EXPECT_EQ(alice->client->chatManager().getMessageWithMessageId(inFlight->messageId())->status(),
            IMMessage::Delivering);
  auto written = IMMessage::create(bob->user, aliceUser, bob->user, IMMessageBody::textBody("written meanwhile"),
                                   std::nullopt);
  const IMResult outcome = sendAndWait(*alice, written);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->code, IMError::LoggedInElsewhere);

  // Asked again while the other device holds the account: it stays off, the other stays on.
  auto refused = alice->client->login(aliceUser, "pw-" + aliceUser);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->code, IMError::LoggedInElsewhere);
  EXPECT_FALSE(alice->client->isLoggedIn());
  EXPECT_TRUE(sandbox.runUntilIdle());
  EXPECT_TRUE(other->client->isConnected());
  EXPECT_EQ(other->recorder->disconnects, 0);
  send(*bob, aliceUser, "said while away", &done);
  ASSERT_TRUE(sandbox.runUntil([&] { return done == 2 && !other->recorder->received.empty(); }, kDeadline));

  // The other device goes: the first comes back and catches up.
  other->client->logout(false);
  EXPECT_FALSE(alice->client->login(aliceUser, "pw-" + aliceUser));
  EXPECT_TRUE(alice->client->isConnected());
  ASSERT_TRUE(sandbox.runUntil(
      [&] { return std::count(alice->recorder->received.begin(), alice->recorder->received.end(), "said while away") == 1; },
      kDeadline));
  EXPECT_FALSE(sendAndWait(*alice, written, true));
  ASSERT_TRUE(sandbox.runUntil([&] { return inFlightOutcome.has_value(); }, kDeadline));
  EXPECT_FALSE(*inFlightOutcome);
  ASSERT_TRUE(sandbox.runUntil(
      [&] { return std::count(bob->recorder->received.begin(), bob->recorder->received.end(), "written meanwhile") == 1; },
      kDeadline));
  EXPECT_TRUE(sandbox.runUntilIdle());
  EXPECT_EQ(std::count(bob->recorder->received.begin(), bob->recorder->received.end(), "written meanwhile"), 1);
  EXPECT_EQ(std::count(alice->recorder->received.begin(), alice->recorder->received.end(), "said while away"), 1);
  const std::string text = gate.clientWrote(), id = "id=\"" + inFlight->messageId() + "\"";
  EXPECT_EQ(text.find(id), text.rfind(id)) << "written once: the archive settled it";
}

}  // namespace

namespace {

class RemovalRecorder final : public IMClientDelegate {
 public:
  void userAccountDidRemoveFromServer() override { removed++; }
  void userAccountDidLoginFromOtherDevice() override { otherDevice++; }
  int removed = 0, otherDevice = 0;
};

TEST_F(IMClientFaultsTest, AnAccountDeletedOnTheServerIsReportedWhenItsSignInIsRefused) {
  ProsodyServer server;
  std::string user = newUser(server, "frank");
  auto peer = signIn(server, user, "f");
  auto recorder = std::make_shared<RemovalRecorder>();
  peer->client->addDelegate(recorder);
  ASSERT_TRUE(server.deleteAccount(user)) << server.lastError();
  // The session is cut; reconnecting finds the account gone.
  server.restart();
  ASSERT_TRUE(sandbox.runUntil([&] { return recorder->removed == 1; }, kDeadline));
  EXPECT_FALSE(peer->client->isConnected());
  EXPECT_EQ(recorder->otherDevice, 0);
}

}  // namespace
