#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <regex>

#include "platform/services/im/IMClient.h"
#include "platform/services/im/IMStanza.h"
#include "server/XmppLink.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/platform/imkit/KitTestSupport.h"
#include "tests/platform/imkit/StanzaGate.h"
#include "tests/support/prosody/ProsodyServer.h"

// What a real Prosody says, in orders and with clocks the kit must take as they come.
namespace {
namespace im_server_order_test {

// The ping after a turn's messages whose answer confirms them (ids "c1", "c2", ...).
constexpr const char* kConfirmationPing = "<iq [^>]*id=\"c[0-9]+\"";

class Outbox final : public IMChatManagerDelegate, public IMClientDelegate {
 public:
  void messagesDidDeliver(const std::vector<IMMessagePtr>& messages) override {
    delivered += static_cast<int>(messages.size());
  }
  void messagesDidReceive(const std::vector<IMMessagePtr>& messages) override {
    for (const auto& m : messages) received.push_back(m->body().text);
  }
  void connectionStateDidChange(bool connected) override { (connected ? connects : disconnects)++; }
  int delivered = 0;
  std::vector<std::string> received;
  int connects = 0, disconnects = 0;
};

class IMServerOrderTest : public AppSandboxTest {
 protected:
  std::string newUser(ProsodyServer& server, const std::string& base) {
    static std::atomic<int> serial{0};
    std::string user = base + std::to_string(++serial);
    EXPECT_TRUE(server.createAccount(user, "pw")) << server.lastError();
    return user;
  }

  // Through the gate when one is given; `eventsOnly`: the kit's thread never wakes on its own, so
  // a step that waits for that wake instead of for what it waits on stalls the test.
  std::unique_ptr<IMClient> signIn(ProsodyServer& server, const std::string& user, StanzaGate* gate = nullptr,
                                   bool eventsOnly = false, double requestTimeout = 10) {
    auto client = IMClient::create();
    IMOptions options = server.clientOptions(sandbox.path("store-" + user));
    if (gate) options.chatPort = gate->port();
    options.requestTimeoutSeconds = requestTimeout;
    EXPECT_FALSE(client->initializeSDKWithOptions(options));
    if (eventsOnly) client->disableIdleWakeForTesting();
    EXPECT_FALSE(client->login(user, "pw"));
    return client;
  }
};

// A one-to-one message asks its receiver for a receipt, and that receipt says the server took it:
// the server is not asked too (its ping would be held here, and nothing would ever be confirmed).
// Only the receiver's receipt counts: another account's, naming the same id, changes nothing.
TEST_F(IMServerOrderTest, TheReceiversReceiptConfirmsTheMessageAndIsStoredWithIt) {
  ProsodyServer& server = ProsodyServer::shared();
  const std::string me = newUser(server, "sender"), peer = newUser(server, "peer"), other = newUser(server, "other");
  StanzaGate gate(ProsodyServer::host(), server.c2sPort());
  auto client = signIn(server, me, &gate);
  auto outbox = std::make_shared<Outbox>();
  client->chatManager().addDelegate(outbox);
  auto rawPeer = [&](const std::string& user, cfserver::XmppLink& link) {
    std::string error;
    ASSERT_TRUE(link.connect({ProsodyServer::host(), server.c2sPort(), server.jid(user) + "/raw", "pw"},
                             std::chrono::seconds(10), error))
        << error;
    link.send(cfserver::makeStanza("presence"));
  };
  cfserver::XmppLink link, stranger;
  rawPeer(peer, link);
  rawPeer(other, stranger);

  gate.holdFrom(kConfirmationPing);
  auto message = IMMessage::create(peer, me, peer, IMMessageBody::textBody("hello"), std::nullopt);
  int done = 0;
  client->chatManager().sendMessage(message, nullptr, [&](const IMMessagePtr&, const IMResult& e) {
    if (!e) ++done;
  });
  auto got = link.waitFor([](const cfserver::Stanza& s) { return bool(s.find("body")); }, std::chrono::seconds(30));
  ASSERT_TRUE(got);
  auto receiptFor = [&](const std::string& id) {
    cfserver::Stanza receipt = cfserver::makeStanza("message", "chat", server.jid(me));
    auto received = receipt.root().append_child("received");
    received.append_attribute("xmlns") = "urn:xmpp:receipts";
    received.append_attribute("id") = id.c_str();
    return receipt;
  };
  // The stranger's receipt, then a message of theirs, which is read after it.
  stranger.send(receiptFor(message->messageId()));
  cfserver::Stanza after = cfserver::makeStanza("message", "chat", server.jid(me));
  after.root().append_child("body").text().set("after");
  stranger.send(after);
  ASSERT_TRUE(sandbox.runUntil([&] { return outbox->received.size() == 1; }, 30));
  EXPECT_EQ(outbox->delivered, 0);
  EXPECT_EQ(done, 0);

  link.send(receiptFor(message->messageId()));
  ASSERT_TRUE(sandbox.runUntil([&] { return outbox->delivered == 1 && done == 1; }, 30));
  EXPECT_TRUE(sandbox.runUntilIdle());
  auto stored = client->chatManager().getMessageWithMessageId(message->messageId());
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->status(), IMMessage::Succeed);
  EXPECT_TRUE(stored->isDeliverAcked());
  EXPECT_TRUE(message->isDeliverAcked());
  gate.release();
}

// Nobody answers a message to a receiver who is away: the server is asked once the receipt wait is
// over (the clock's move wakes the kit's thread, which never wakes idly here), and its answer
// confirms the message.
TEST_F(IMServerOrderTest, AMessageNoReceiptAnswersIsConfirmedByTheServer) {
  ProsodyServer& server = ProsodyServer::shared();
  const std::string me = newUser(server, "sender"), away = newUser(server, "away");
  StanzaGate gate(ProsodyServer::host(), server.c2sPort());
  auto client = signIn(server, me, &gate, true);
  int done = 0;
  client->chatManager().sendMessage(IMMessage::create(away, me, away, IMMessageBody::textBody("later"), std::nullopt),
                                    nullptr, [&](const IMMessagePtr&, const IMResult& e) {
                                      if (!e) ++done;
                                    });
  sandbox.advance(kit_test::kReceiptWait);
  ASSERT_TRUE(sandbox.runUntil([&] { return done == 1; }, 30));
  EXPECT_TRUE(std::regex_search(gate.clientWrote(), std::regex(kConfirmationPing)));
}

// Signing out right after a send: the message is written and the server most likely took it, so
// the kit asks before it goes rather than failing it (which would have the user send it again).
// (One not yet written when the sign-out comes is failed: the test waits until it is written.)
TEST_F(IMServerOrderTest, AMessageSentJustBeforeSignOutIsConfirmedNotFailed) {
  ProsodyServer& server = ProsodyServer::shared();
  const std::string me = newUser(server, "leaving"), away = newUser(server, "away");
  StanzaGate gate(ProsodyServer::host(), server.c2sPort());
  auto client = signIn(server, me, &gate);
  bool called = false;
  IMResult outcome;
  client->chatManager().sendMessage(IMMessage::create(away, me, away, IMMessageBody::textBody("bye"), std::nullopt),
                                    nullptr, [&](const IMMessagePtr&, const IMResult& e) {
                                      called = true;
                                      outcome = e;
                                    });
  ASSERT_TRUE(sandbox.runUntil([&] { return gate.clientWrote().find(">bye<") != std::string::npos; }, 30));
  EXPECT_FALSE(client->logout(false));
  ASSERT_TRUE(sandbox.runUntil([&] { return called; }, 30));
  EXPECT_FALSE(outcome) << (outcome ? outcome->errorDescription : "");
}

// A server whose clock is an hour ahead: what is sent is stamped with the server's time.
// A request answered only after the caller stopped waiting: the late answer is dropped rather than
// handed to the caller's reader, whose variables are gone by then (the sanitizer build, which keeps
// returned frames apart, caught the reader writing into one); the client goes on answering.
TEST_F(IMServerOrderTest, AnAnswerThatComesAfterTheCallerStoppedWaitingIsDropped) {
  ProsodyServer& server = ProsodyServer::shared();
  const std::string me = newUser(server, "late");
  StanzaGate gate(ProsodyServer::host(), server.c2sPort());
  auto client = signIn(server, me, &gate, false, 3);
  ASSERT_TRUE(client->isLoggedIn());
  gate.holdFrom(R"(<settings[^/>]*>\{)");  // the push settings being written
  // Asked from a worker, as the application does; the request's time runs out on the kit's clock.
  auto asked = std::async(std::launch::async, [&] { return client->updatePushOptionsToServer(); });
  ASSERT_TRUE(sandbox.runUntil([&] { return gate.holding(); }, 30));
  sandbox.advance(client->options().requestTimeoutSeconds);
  const IMResult lost = asked.get();
  ASSERT_TRUE(lost);
  EXPECT_EQ(lost->code, IMError::ServerNotReachable);
  EXPECT_TRUE(gate.holding());
  gate.release();
  EXPECT_FALSE(client->updatePushOptionsToServer());
  EXPECT_FALSE(client->logout(false));
}

TEST_F(IMServerOrderTest, MessagesAreStampedWithTheServersClock) {
  ProsodyServer::Config config;
  config.clockAheadSeconds = 3600;
  ProsodyServer server(config);
  const std::string me = newUser(server, "clock"), peer = newUser(server, "peer");
  // Signing in waits for an answer the server gives after its time.
  auto client = signIn(server, me);
  auto message = IMMessage::create(peer, me, peer, IMMessageBody::textBody("when"), std::nullopt);
  const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  client->chatManager().sendMessage(message, nullptr, nullptr);
  // The server tells whole seconds; the exchange on loopback takes far less than one.
  EXPECT_GT(message->timestamp(), before + 3600 * 1000 - 2000);
  EXPECT_LT(message->timestamp(), before + 3600 * 1000 + 2000);
}

// The server tells its time in whole seconds. On the same clock, what the kit stamps is our time:
// taking the truncated second as the server's put every stamp up to a second behind, by another
// fraction at each connection, so a message received after a reconnection could sort before one
// received just ahead of it.
TEST_F(IMServerOrderTest, AServerOnOurClockStampsWithOurTime) {
  ProsodyServer& server = ProsodyServer::shared();
  const std::string me = newUser(server, "sameclock"), peer = newUser(server, "peer");
  for (int connection = 0; connection < 3; ++connection) {
    auto client = signIn(server, me);
    const auto now = [] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::system_clock::now().time_since_epoch())
          .count();
    };
    auto message = IMMessage::create(peer, me, peer, IMMessageBody::textBody("now"), std::nullopt);
    const auto before = now();
    client->chatManager().sendMessage(message, nullptr, nullptr);
    const auto after = now();
    // Prosody reads its seconds from the coarse clock, which may lag ours by a tick.
    constexpr std::int64_t kTick = 10;
    EXPECT_GE(message->timestamp(), before - kTick) << "connection " << connection;
    EXPECT_LE(message->timestamp(), after + kTick) << "connection " << connection;
    EXPECT_FALSE(client->logout(false));
  }
}

// What an answer allows: the least correction, none when the clocks agree within its precision.
TEST(IMClockOffset, TheLeastCorrectionTheAnswerAllows) {
  const std::int64_t second = 1'800'000'000'000;  // a whole second, in milliseconds
  struct Case {
    const char* what;
    const char* utc;
    std::int64_t asked, answered;
    std::optional<std::int64_t> offset;
  };
  const Case cases[] = {
      {"same clock, read late in the second", "2027-01-15T08:00:00Z", second + 900, second + 902, 0},
      {"same clock, read early in the second", "2027-01-15T08:00:00Z", second + 1, second + 3, 0},
      {"an hour ahead", "2027-01-15T09:00:00Z", second + 400, second + 410, 3'600'000 - 410},
      {"two seconds behind", "2027-01-15T07:59:58Z", second + 400, second + 410, -1'400},
      {"fractions narrow it", "2027-01-15T08:00:00.250Z", second + 100, second + 120, 130},
      {"a slow exchange covers the difference", "2027-01-15T08:00:03Z", second, second + 5'000, 0},
      {"not a time", "soon", second, second + 1, std::nullopt},
      {"answered before asked", "2027-01-15T08:00:00Z", second + 5, second + 1, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(IMStanza::clockOffset(c.utc, c.asked, c.answered), c.offset) << c.what;
}

// A connection cut at each point of its life while the kit holds a message the server has not
// confirmed, and a message sent while the next connection is at each point of its sign-in: each
// goes once the session is back, is confirmed once and arrives once. The kit never resumes the
// dead session (no stream management); what it was not told the server took is looked up in the
// archive and goes again only when the server does not have it. The
// kit's thread runs on events alone: every step of a sign-in goes when what it answers has come
// (libstrophe's own steps used to wait for the next idle wake, a quarter second each).
TEST_F(IMServerOrderTest, MessagesAroundAReconnectionGoOnceTheSessionIsBackAndArriveOnce) {
  ProsodyServer& server = ProsodyServer::shared();
  const std::string me = newUser(server, "mover"), peer = newUser(server, "peer");
  StanzaGate gate(ProsodyServer::host(), server.c2sPort());
  auto client = signIn(server, me, &gate, true);
  ASSERT_TRUE(client->isConnected());
  auto events = std::make_shared<Outbox>();
  client->addDelegate(events);
  client->chatManager().addDelegate(events);
  auto peerClient = signIn(server, peer);
  auto inbox = std::make_shared<Outbox>();
  peerClient->chatManager().addDelegate(inbox);

  int done = 0;
  auto send = [&](const std::string& text) {
    auto message = IMMessage::create(peer, me, peer, IMMessageBody::textBody(text), std::nullopt);
    client->chatManager().sendMessage(message, nullptr, [&](const IMMessagePtr&, const IMResult& e) {
      if (!e) ++done;
    });
    return message;
  };
  auto stored = [&](const IMMessagePtr& message, int status) {
    auto m = client->chatManager().getMessageWithMessageId(message->messageId());
    return m && m->status() == status;
  };

  // Written and taken, and the connection cut before any confirmation (the receiver's receipt, the
  // server's answer) came back.
  gate.silenceServer();
  auto first = send("unconfirmed");
  ASSERT_TRUE(sandbox.runUntil([&] { return inbox->received.size() == 1 && stored(first, IMMessage::Delivering); }, 30));
  gate.cut();
  ASSERT_TRUE(kit_test::reconnectUntil(sandbox, {client.get()}, [&] { return done == 1; }, 30));
  EXPECT_EQ(inbox->received.size(), 1u);
  EXPECT_EQ(events->disconnects, 1);
  // The archive said it was taken: it is not written again, which would have the server archive it
  // a second time.
  const auto writes = [&](const IMMessagePtr& message) {
    const std::string text = gate.clientWrote(), id = "id=\"" + message->messageId() + "\"";
    int count = 0;
    for (auto at = text.find(id); at != std::string::npos; at = text.find(id, at + 1)) ++count;
    return count;
  };
  EXPECT_EQ(writes(first), 1);

  // Written but never taken (the connection cut with it on the way): the archive has no such
  // message, so it goes again, and arrives once.
  gate.holdFrom("<message ");
  auto lost = send("lost on the way");
  ASSERT_TRUE(sandbox.runUntil([&] { return gate.holding() && stored(lost, IMMessage::Delivering); }, 30));
  // (A pattern nothing matches, so what is held goes with the connection instead of on to the server.)
  gate.cut("<never written>");
  ASSERT_TRUE(kit_test::reconnectUntil(sandbox, {client.get()}, [&] { return done == 2; }, 30));
  ASSERT_TRUE(sandbox.runUntil([&] { return inbox->received.size() == 2; }, 30));
  EXPECT_EQ(writes(lost), 2);
  EXPECT_EQ(events->disconnects, 2);

  // Sent while the next connection is at: the socket open but no stream yet, the stream open but
  // not signed in, signed in but no session bound.
  struct Point {
    const char* name;
    const char* pattern;
  } points[] = {{"socket", "<stream:stream"}, {"sign-in", "<auth "}, {"bind", "<iq [^>]*id=\"_xmpp_bind1\""}};
  std::vector<std::string> expected = {"unconfirmed", "lost on the way"};
  for (const auto& point : points) {
    SCOPED_TRACE(point.name);
    const int disconnects = events->disconnects, connects = events->connects, connections = gate.connections();
    gate.cut(point.pattern);
    ASSERT_TRUE(kit_test::reconnectUntil(
        sandbox, {client.get()},
        [&] { return events->disconnects == disconnects + 1 && gate.connections() == connections + 1 && gate.holding(); },
        30));
    auto message = send(point.name);
    expected.push_back(point.name);
    ASSERT_TRUE(sandbox.runUntil([&] { return stored(message, IMMessage::Pending); }, 30));
    EXPECT_EQ(events->connects, connects);
    gate.release();
    ASSERT_TRUE(sandbox.runUntil([&] { return done == static_cast<int>(expected.size()) &&
                                              inbox->received.size() == expected.size(); },
                                 30));
    EXPECT_EQ(events->connects, connects + 1);
  }
  EXPECT_TRUE(sandbox.runUntilIdle());
  EXPECT_EQ(inbox->received, expected);
  EXPECT_EQ(done, static_cast<int>(expected.size()));
  EXPECT_EQ(gate.clientWrote().find("<resume"), std::string::npos);
}

}  // namespace im_server_order_test
}  // namespace
