/*
 * Runs IM clients against a shared Prosody server and checks what they report, store and download.
 * The fixture makes an account, then signs a client in to it with a recorder registered for its
 * callbacks. A test then acts through the chat or group manager and turns the main loop with
 * runUntil until the recorder or a completion shows the result. The server outlives a single test,
 * so account and room names carry a running number, while local stores live in sandbox folders. A
 * folder plays the part of a device: signing in again with the same one finds the earlier store,
 * and a new one starts with nothing.
 */
#include "platform/services/im/IMClient.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <sstream>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/services/im/IMStore.h"
#include "tests/platform/imkit/KitTestSupport.h"
#include "tests/platform/imkit/StanzaGate.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/photos/GreyJpeg.h"
#include "tests/support/prosody/ProsodyServer.h"

namespace {
// Its own name: the file shares a unity batch with files that use the same helper names.
namespace im_client_test {

// The limit passed to the waits for a condition. They return once the condition holds, so a
// generous limit costs time only when a test is failing.
constexpr double kDeadline = 60;

// Records what the kit tells a client, on the main thread.
class Recorder final : public IMChatManagerDelegate, public IMClientDelegate {
 public:
  void messagesDidReceive(const std::vector<IMMessagePtr>& messages) override {
    for (const auto& m : messages) received.push_back(m);
  }
  void cmdMessagesDidReceive(const std::vector<IMMessagePtr>& messages) override {
    for (const auto& m : messages) commands.push_back(m);
  }
  // Receipts keep only the message id, which is what the tests compare with the message they sent.
  void messagesDidDeliver(const std::vector<IMMessagePtr>& messages) override {
    for (const auto& m : messages) delivered.push_back(m->messageId());
  }
  void messagesDidRead(const std::vector<IMMessagePtr>& messages) override {
    for (const auto& m : messages) read.push_back(m->messageId());
  }
  // Picks one of the two counters and raises it. The recorder is registered before login, so the
  // first sign-in counts too: after one lost and regained connection, connects is 2.
  void connectionStateDidChange(bool connected) override { (connected ? connects : disconnects)++; }
  void userAccountDidLoginFromOtherDevice() override { otherDevice++; }
  void userAccountDidRemoveFromServer() override { removed++; }

  // Looks through the whole list for an exact text, so the answer stays true when later messages
  // arrive. Command messages are kept apart and are not searched.
  bool hasReceived(const std::string& text) const {
    for (const auto& m : received) {
      if (m->body().text == text) return true;
    }
    return false;
  }

  std::vector<IMMessagePtr> received, commands;
  std::vector<std::string> delivered, read;
  int connects = 0, disconnects = 0, otherDevice = 0, removed = 0;
};

// One signed-in user as the tests see it. Members are destroyed in reverse order, so the peer
// gives up its recorder before the client goes.
struct Peer {
  std::unique_ptr<IMClient> client = IMClient::create();
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  std::string user;
};

class IMClientTest : public AppSandboxTest {
 protected:
  // One server serves the whole fixture, so accounts made by an earlier test may still exist on
  // it.
  ProsodyServer& server() { return ProsodyServer::shared(); }

  // The folder decides which local store the client opens. Reuse a name for the same device,
  // choose another for a new one.
  IMOptions optionsFor(ProsodyServer& s, const std::string& folder) {
    return s.clientOptions(sandbox.path(folder));
  }

  // The counter is shared by all bases and tests in the process: a first call with "alice" gives
  // "alice1", and a following one with "bob" gives "bob2". The password is "pw-" plus the full
  // name, and signIn builds the same string, so the two must change together.
  std::string newUser(ProsodyServer& s, const std::string& base) {
    static std::atomic<int> serial{0};
    std::string user = base + std::to_string(++serial);
    EXPECT_TRUE(s.createAccount(user, "pw-" + user)) << s.lastError();
    return user;
  }

  // Order matters here: options first, then both delegate registrations, then login, so that
  // nothing reported during or just after sign-in is missed. The client and its chat manager have
  // separate delegate lists, and the recorder needs to be on both. An empty result means success
  // throughout, which is why success is written as EXPECT_FALSE.
  std::unique_ptr<Peer> signIn(ProsodyServer& s, const std::string& user, const std::string& folder,
                               StanzaGate* gate = nullptr) {
    auto peer = std::make_unique<Peer>();
    peer->user = user;
    IMOptions options = optionsFor(s, folder);
    // With a gate, the chat connection goes to the gate's port instead of the server's, so a test
    // can cut or silence it later.
    if (gate) options.chatPort = gate->port();
    EXPECT_FALSE(peer->client->initializeSDKWithOptions(options));
    peer->client->addDelegate(peer->recorder);
    peer->client->chatManager().addDelegate(peer->recorder);
    auto error = peer->client->login(user, "pw-" + user);
    EXPECT_FALSE(error) << (error ? error->errorDescription : "");
    return peer;
  }

  // Sends a text and waits for its completion; the completion's error. The clock passes the receipt
  // wait, so a message no receipt answers (a receiver away) is confirmed by the server.
  IMResult send(Peer& from, const std::string& to, const std::string& text, IMMessagePtr* out = nullptr) {
    auto message = IMMessage::create(to, from.user, to, IMMessageBody::textBody(text), std::nullopt);
    // Handed out before the send, so the caller has the message even if no completion comes.
    if (out) *out = message;
    bool done = false;
    IMResult result;
    from.client->chatManager().sendMessage(message, nullptr, [&](const IMMessagePtr&, const IMResult& error) {
      done = true;
      result = error;
    });
    // The clock moves only after the send, so the wait being skipped is the one this message
    // started.
    sandbox.advance(kit_test::kReceiptWait);
    // On a timeout the test is marked as failed but goes on, and the result returned is the empty
    // one.
    EXPECT_TRUE(sandbox.runUntil([&] { return done; }, kDeadline)) << "no completion for " << text;
    return result;
  }
};

TEST_F(IMClientTest, TwoClientsExchangeTextBothWaysWithDeliveryAndReadReceipts) {
  auto alice = signIn(server(), newUser(server(), "alice"), "a");
  auto bob = signIn(server(), newUser(server(), "bob"), "b");
  EXPECT_TRUE(alice->client->isConnected());
  EXPECT_EQ(alice->client->currentUsername(), alice->user);

  IMMessagePtr hello;
  // A flag and a non-ASCII string, so the comparison on the other side covers both value types and
  // the text encoding.
  auto ext = Value{{"VANTREL_SHARE_MSG", true}, {"VANTREL_SHARE_MSG_TITLE", "卡片"}};
  // The first argument is the conversation, named after the other party. The sender files this
  // message under bob, and the receiver finds it under alice.
  hello = IMMessage::create(bob->user, alice->user, bob->user, IMMessageBody::textBody("你好 bob"), ext);
  bool sent = false;
  alice->client->chatManager().sendMessage(hello, nullptr, [&](const IMMessagePtr& m, const IMResult& e) {
    EXPECT_FALSE(e);
    EXPECT_EQ(m->status(), IMMessage::Succeed);
    sent = true;
  });
  // The completion and the arrival at the other client are separate events that may come in either
  // order, so the wait asks for both.
  ASSERT_TRUE(sandbox.runUntil([&] { return sent && bob->recorder->hasReceived("你好 bob"); }, kDeadline));
  auto got = bob->recorder->received.back();
  EXPECT_EQ(got->messageId(), hello->messageId());
  EXPECT_EQ(got->from(), alice->user);
  EXPECT_EQ(got->conversationId(), alice->user);
  EXPECT_EQ(got->direction(), IMMessage::Receive);
  EXPECT_EQ(got->ext(), std::optional<Value>(ext));
  EXPECT_GT(got->timestamp(), 0);

  // Delivery comes by itself; reading is the receiver's act.
  ASSERT_TRUE(sandbox.runUntil([&] { return !alice->recorder->delivered.empty(); }, kDeadline));
  EXPECT_EQ(alice->recorder->delivered[0], hello->messageId());
  auto conversation = bob->client->chatManager().getConversation(alice->user, 0, false);
  ASSERT_TRUE(conversation);
  EXPECT_EQ(conversation->unreadMessagesCount(), 1);
  // The acknowledgement is what alice's recorder waits for further down. The unread count is bob's
  // own, and it is read right after the marking with no turn of the main loop between, so marking
  // must take effect at once.
  bob->client->chatManager().sendMessageReadAck(got, nullptr);
  EXPECT_FALSE(conversation->markAllMessagesAsRead());
  EXPECT_EQ(conversation->unreadMessagesCount(), 0);
  ASSERT_TRUE(sandbox.runUntil([&] { return !alice->recorder->read.empty(); }, kDeadline));
  EXPECT_EQ(alice->recorder->read[0], hello->messageId());
  // Looked up by id again, so the flags checked are those the chat manager gives for this message,
  // not those of the local variable.
  auto stored = alice->client->chatManager().getMessageWithMessageId(hello->messageId());
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->isReadAcked());
  EXPECT_TRUE(stored->isDeliverAcked());
  EXPECT_EQ(stored->status(), IMMessage::Succeed);

  EXPECT_FALSE(send(*bob, alice->user, "hi alice"));
  ASSERT_TRUE(sandbox.runUntil([&] { return alice->recorder->hasReceived("hi alice"); }, kDeadline));
  // An empty id starts at the newest end. The page holds both directions and is ordered from
  // oldest to newest.
  auto page = alice->client->chatManager().getConversation(bob->user, 0, false)->loadMessagesSync("", 10);
  ASSERT_EQ(page.size(), 2u);
  EXPECT_EQ(page[0]->body().text, "你好 bob");
  EXPECT_EQ(page[1]->body().text, "hi alice");
}

// The screen calls send on the main thread. With the store busy (here another connection holds its
// write lock) the call must return at once with the message pending, not wait out the store's lock
// and fail, and the message goes once the store is free.
TEST_F(IMClientTest, ASendReturnsPendingWhileTheStoreIsBusyAndGoesOnceItIsFree) {
  auto alice = signIn(server(), newUser(server(), "alice"), "a");
  auto bob = signIn(server(), newUser(server(), "bob"), "b");
  sqlite3* other = nullptr;
  // A second connection to the very file alice's client uses: the store lies in a folder named
  // after the user, inside the client's own folder.
  ASSERT_EQ(sqlite3_open((sandbox.path("a") + "/" + alice->user + "/messages.sqlite").c_str(), &other), SQLITE_OK);
  // IMMEDIATE takes the write lock at this statement. A plain BEGIN would take none until the
  // first read or write, and the store would not be busy.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

  auto message = IMMessage::create(bob->user, alice->user, bob->user, IMMessageBody::textBody("while busy"), std::nullopt);
  bool done = false;
  IMResult result;
  alice->client->chatManager().sendMessage(message, nullptr, [&](const IMMessagePtr&, const IMResult& error) {
    done = true;
    result = error;
  });
  // Checked before the main loop is run again, so this is the state in which the call itself left
  // the message.
  EXPECT_EQ(message->status(), IMMessage::Pending);

  // Ending the transaction releases the write lock, and from here the waiting message can be
  // stored and sent.
  sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  ASSERT_TRUE(sandbox.runUntil([&] { return done; }, kDeadline));
  // The description is only read when the check fails, and then there is an error to read it from.
  EXPECT_FALSE(result) << result->errorDescription;
  ASSERT_TRUE(sandbox.runUntil([&] { return bob->recorder->hasReceived("while busy"); }, kDeadline));
}

TEST_F(IMClientTest, AMessageToAnOfflinePeerArrivesWhenItSignsIn) {
  auto alice = signIn(server(), newUser(server(), "alice"), "a");
  // The account is created but not signed in, so the server knows the receiver and has no session
  // to deliver to.
  std::string bobUser = newUser(server(), "bob");
  EXPECT_FALSE(send(*alice, bobUser, "while you were away"));
  auto bob = signIn(server(), bobUser, "b");
  ASSERT_TRUE(sandbox.runUntil([&] { return bob->recorder->hasReceived("while you were away"); }, kDeadline));
  // The message that waited creates its conversation on arrival, and nothing else does.
  EXPECT_EQ(bob->client->chatManager().getAllConversations().size(), 1u);
}

TEST_F(IMClientTest, SigningInElsewhereTellsTheFirstDeviceAndItStaysOff) {
  std::string user = newUser(server(), "carol");
  auto first = signIn(server(), user, "first");
  auto second = signIn(server(), user, "second");
  // The second login has returned by now, but the first client hears of it on its own connection,
  // hence the wait.
  ASSERT_TRUE(sandbox.runUntil([&] { return first->recorder->otherDevice == 1; }, kDeadline));
  EXPECT_FALSE(first->client->isConnected());
  EXPECT_TRUE(second->client->isConnected());
  // Being replaced by another device must not be reported as the account having been removed.
  EXPECT_EQ(first->recorder->removed, 0);
}

TEST_F(IMClientTest, SigningInElsewhereWhileTheFirstDeviceIsSendingTellsItAndItStaysOff) {
  std::string user = newUser(server(), "erin");
  std::string away = newUser(server(), "frank");
  auto first = signIn(server(), user, "first");
  // Still writing when the server ends its stream: the write fails before the ending is read, and
  // a first device that took that for a lost connection would sign in again and end the second's.
  std::atomic<bool> stop{false};
  // Sends from its own thread, so writes go on while the main thread is busy with the second
  // sign-in. The loop ends at 5000 messages or when stop is set, whichever comes first.
  std::thread writer([&] {
    for (int i = 0; i < 5000 && !stop; ++i) {
      auto message = IMMessage::create(away, user, away, IMMessageBody::textBody("m" + std::to_string(i)), std::nullopt);
      first->client->chatManager().sendMessage(message, nullptr, nullptr);
    }
  });
  auto second = signIn(server(), user, "second");
  // When the reason went unread, the first device signs in again to ask, once its clock says so.
  const bool told = kit_test::reconnectUntil(sandbox, {first->client.get()},
                                             [&] { return first->recorder->otherDevice == 1; }, kDeadline);
  stop = true;
  // Joined before the assertion below: a failing ASSERT returns from the test, and destroying a
  // thread that is still joinable ends the process.
  writer.join();
  ASSERT_TRUE(told) << "the first device signed in " << first->recorder->connects << " times";
  // Had the first device signed in again and taken the account back, the second would have been
  // told about it here.
  EXPECT_EQ(second->recorder->otherDevice, 0);
  EXPECT_TRUE(second->client->isConnected());
}

// The server's reason can go unread (a write failed on the closed socket first, or the stream is
// encrypted): a session ended without one is only taken up again once the server says no other
// device holds the account.
TEST_F(IMClientTest, ASessionEndedWithoutAReasonIsTakenBackOnlyWhenNoOtherDeviceHoldsIt) {
  std::string user = newUser(server(), "gina");
  // Stands between the first client and the server. The second client is signed in without it, so
  // what is done to the gate touches only the first.
  StanzaGate gate(ProsodyServer::host(), server().c2sPort());
  auto first = signIn(server(), user, "first", &gate);
  // The connection drops without a reason from the server and no other device is signed in, so the
  // client is expected back: one connect from the login and one from the return make 2.
  gate.cut();
  ASSERT_TRUE(kit_test::reconnectUntil(sandbox, {first->client.get()}, [&] { return first->recorder->connects == 2; },
                                       kDeadline));
  EXPECT_EQ(first->recorder->otherDevice, 0);

  gate.silenceServer();  // the conflict the second sign-in causes never reaches the first
  auto second = signIn(server(), user, "second");
  ASSERT_TRUE(kit_test::reconnectUntil(sandbox, {first->client.get()},
                                       [&] { return first->recorder->otherDevice == 1; }, kDeadline))
      << "the first device signed in " << first->recorder->connects << " times";
  // Still 2: the first device learned that the account is held elsewhere without a further connect
  // being reported.
  EXPECT_EQ(first->recorder->connects, 2);
  EXPECT_FALSE(first->client->isConnected());
  EXPECT_TRUE(second->client->isConnected());
  EXPECT_EQ(second->recorder->otherDevice, 0);
}

TEST_F(IMClientTest, AWrongPasswordFailsTheSignInAndSendingWhileSignedOutFails) {
  std::string user = newUser(server(), "dave");
  // Built by hand because signIn expects the login to succeed.
  Peer peer;
  ASSERT_FALSE(peer.client->initializeSDKWithOptions(optionsFor(server(), "d")));
  auto error = peer.client->login(user, "wrong");
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, IMError::AuthenticationFailed);
  EXPECT_FALSE(peer.client->isLoggedIn());
  // send takes the sender's name from here, and signIn was not there to fill it in.
  peer.user = user;
  // The receiver needs no account. The send ends with NotLoggedIn, and the error still comes
  // through the completion rather than being dropped.
  auto result = send(peer, "nobody", "x");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->code, IMError::NotLoggedIn);
}

TEST_F(IMClientTest, ADelegateAddedTwiceIsCalledOnceAndOneThatWentIsNotCalled) {
  auto alice = signIn(server(), newUser(server(), "alice"), "a");
  auto bob = signIn(server(), newUser(server(), "bob"), "b");
  // signIn has registered this recorder already, so this is the second time.
  bob->client->chatManager().addDelegate(bob->recorder);
  auto gone = std::make_shared<Recorder>();
  bob->client->chatManager().addDelegate(gone);
  // Releases the test's only reference. A manager that kept a bare pointer would call into a
  // destroyed object when the next message arrives.
  gone.reset();
  EXPECT_FALSE(send(*alice, bob->user, "once"));
  ASSERT_TRUE(sandbox.runUntil([&] { return bob->recorder->hasReceived("once"); }, kDeadline));
  // The wait above ends at the first copy. Running until idle gives a second call time to show up
  // before the count is checked.
  EXPECT_TRUE(sandbox.runUntilIdle());
  EXPECT_EQ(bob->recorder->received.size(), 1u);
}

TEST_F(IMClientTest, PushSettingsAndTheDeviceTokenAreKeptOnTheServer) {
  std::string user = newUser(server(), "erin");
  {
    // The scope destroys this client before the next signs in. The three sign-ins use different
    // folders, so what the later ones read cannot come from a local store.
    auto peer = signIn(server(), user, "e1");
    auto options = peer->client->pushOptions();
    ASSERT_TRUE(options);
    EXPECT_EQ(options->noDisturbStatus, IMPushOptions::Close);
    // The options are changed in place, and the update call takes no arguments: it sends what has
    // been set on this object.
    options->displayName = "Erin";
    options->displayStyle = IMPushOptions::MessageSummary;
    options->noDisturbStatus = IMPushOptions::Custom;
    // From 22 to 8 passes midnight, so the start is larger than the end and both must come back as
    // they were set.
    options->noDisturbingStartH = 22;
    options->noDisturbingEndH = 8;
    EXPECT_FALSE(peer->client->updatePushOptionsToServer());
    // The token is raw bytes here and is read back as lowercase hex, so 0xde 0xad becomes "dead".
    EXPECT_FALSE(peer->client->bindDeviceToken(Data{0xde, 0xad}));
    EXPECT_FALSE(peer->client->logout(false));
  }
  auto again = signIn(server(), user, "e2");
  auto options = again->client->pushOptions();
  ASSERT_TRUE(options);
  EXPECT_EQ(options->displayName, "Erin");
  EXPECT_EQ(options->displayStyle, IMPushOptions::MessageSummary);
  EXPECT_EQ(options->noDisturbStatus, IMPushOptions::Custom);
  EXPECT_EQ(options->noDisturbingStartH, 22);
  EXPECT_EQ(options->noDisturbingEndH, 8);
  EXPECT_EQ(again->client->boundDeviceToken(), "dead");
  // The argument decides what happens to the token: after logout(false) it was still bound at the
  // next sign-in, after logout(true) it is gone.
  EXPECT_FALSE(again->client->logout(true));
  auto third = signIn(server(), user, "e3");
  EXPECT_EQ(third->client->boundDeviceToken(), "");
}

TEST_F(IMClientTest, GroupMembersExchangeMessagesAndTheGroupIsJoinedAgainAtTheNextSignIn) {
  // Rooms live on the shared server, so a fixed name could meet members and a subject left by an
  // earlier run of the test.
  static std::atomic<int> rooms{0};
  std::string room = "room" + std::to_string(++rooms);
  auto alice = signIn(server(), newUser(server(), "alice"), "a");
  std::string bobUser = newUser(server(), "bob");
  auto bob = signIn(server(), bobUser, "b");
  ASSERT_FALSE(alice->client->groupManager().joinGroup(room));
  ASSERT_FALSE(bob->client->groupManager().joinGroup(room));

  auto hello = IMMessage::create(room, alice->user, room, IMMessageBody::textBody("大家好"), std::nullopt);
  // The message is created without a chat type, so it has to be marked as a group message before
  // it is sent.
  hello->setChatType(IMMessage::GroupChat);
  bool sent = false;
  alice->client->chatManager().sendMessage(hello, nullptr, [&](const IMMessagePtr&, const IMResult& e) {
    EXPECT_FALSE(e);
    sent = true;
  });
  ASSERT_TRUE(sandbox.runUntil([&] { return sent && bob->recorder->hasReceived("大家好"); }, kDeadline));
  auto got = bob->recorder->received.back();
  // In a group the conversation is the room and the sender is the member. In a one-to-one chat
  // both are the other user.
  EXPECT_EQ(got->conversationId(), room);
  EXPECT_EQ(got->from(), alice->user);
  EXPECT_EQ(got->chatType(), IMMessage::GroupChat);
  // Our own message comes back from the room and is not stored twice.
  EXPECT_TRUE(sandbox.runUntilIdle());
  // The second argument is the conversation type: 1 goes with the group here, 0 with the
  // one-to-one chats elsewhere.
  EXPECT_EQ(alice->client->chatManager().getConversation(room, 1, false)->loadMessagesSync("", 10).size(), 1u);
  EXPECT_FALSE(alice->recorder->hasReceived("大家好"));

  IMResult error;
  auto renamed = alice->client->groupManager().changeGroupSubject("新名字", room, &error);
  EXPECT_FALSE(error);
  ASSERT_TRUE(renamed);
  EXPECT_EQ(renamed->subject, "新名字");
  auto info = bob->client->groupManager().fetchGroupInfo(room, true, &error);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->groupId, room);

  // Destroyed first on purpose. The assignment alone would sign the new client in while the old
  // one still had the same account and folder open.
  bob.reset();
  bob = signIn(server(), bobUser, "b");
  IMResult listError;
  auto groups = bob->client->groupManager().getJoinedGroupsFromServer(&listError);
  EXPECT_FALSE(listError);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].groupId, room);
  // The call above asks the server, while this list is the client's own and fills some time after
  // sign-in.
  ASSERT_TRUE(sandbox.runUntil([&] { return !bob->client->groupManager().getJoinedGroups().empty(); }, kDeadline));
  auto later = IMMessage::create(room, alice->user, room, IMMessageBody::textBody("again"), std::nullopt);
  later->setChatType(IMMessage::GroupChat);
  // Bob is back in the room without joining by hand.
  ASSERT_TRUE(sandbox.runUntil(
      [&] {
        auto g = bob->client->groupManager().getJoinedGroups();
        // The emptiness check comes first because g[0] does not exist until the list has filled.
        return !g.empty() && std::find(g[0].members.begin(), g[0].members.end(), bobUser) != g[0].members.end();
      },
      kDeadline));
  // Sent only once bob is listed as a member, so that the message finds him in the room.
  alice->client->chatManager().sendMessage(later, nullptr, nullptr);
  ASSERT_TRUE(sandbox.runUntil([&] { return bob->recorder->hasReceived("again"); }, kDeadline));
}

TEST_F(IMClientTest, HistoryPastTheLocalStoreComesFromTheServersArchive) {
  auto alice = signIn(server(), newUser(server(), "alice"), "a");
  std::string bobUser = newUser(server(), "bob");
  auto bob = signIn(server(), bobUser, "b");
  // send waits for each completion before the next text goes out, which fixes the order the
  // archive is checked for.
  for (std::string text : {"h1", "h2", "h3"}) EXPECT_FALSE(send(*alice, bob->user, text));
  EXPECT_FALSE(send(*bob, alice->user, "h4"));
  EXPECT_FALSE(send(*alice, bob->user, "h5"));
  ASSERT_TRUE(sandbox.runUntil([&] { return bob->recorder->hasReceived("h5"); }, kDeadline));
  // The server asks for an acknowledgement right after a message and delivers an unacknowledged one
  // again when the session ends (here: to the new device, unread). One round trip later the old
  // device has answered.
  EXPECT_FALSE(bob->client->updatePushOptionsToServer());

  // Bob on a new device: nothing stored, everything in the archive.
  bob.reset();
  // A different folder makes this a new device: same account, empty store.
  bob = signIn(server(), bobUser, "b-new-device");
  auto conversation = bob->client->chatManager().getConversation(alice->user, 0, true);
  std::vector<IMMessagePtr> newest;
  bool loaded = false;
  // An empty id with Up starts from the newest message and goes back. Of h1 to h5 a limit of 3
  // gives h3, h4 and h5, listed oldest first.
  conversation->loadMessagesStartFromId("", 3, IMConversation::Up, [&](const auto& messages, const IMResult& e) {
    EXPECT_FALSE(e);
    newest = messages;
    loaded = true;
  });
  ASSERT_TRUE(sandbox.runUntil([&] { return loaded; }, kDeadline));
  auto texts = [](const std::vector<IMMessagePtr>& list) {
    std::vector<std::string> out;
    for (const auto& m : list) out.push_back(m->body().text);
    return out;
  };
  ASSERT_EQ(texts(newest), (std::vector<std::string>{"h3", "h4", "h5"}));
  // h4 was sent by bob from his old device. The archive copy must still count as his own message.
  EXPECT_EQ(newest[1]->direction(), IMMessage::Send);
  EXPECT_EQ(newest[2]->direction(), IMMessage::Receive);
  EXPECT_EQ(newest[2]->from(), alice->user);
  // Goes on from h3, which is itself left out. The limit is 10, but only h1 and h2 are older.
  auto older = conversation->loadMessagesSync(newest[0]->messageId(), 10);
  EXPECT_EQ(texts(older), (std::vector<std::string>{"h1", "h2"}));
  // Messages fetched as history are not new mail and must leave the unread count alone.
  EXPECT_EQ(conversation->unreadMessagesCount(), 0);
}

// Reads in binary mode so bytes can be compared exactly. A file that cannot be opened gives an
// empty string.
std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The thumbnail of a picture sent on is made under the pixel limit of every picture, scaled while the
// picture is read: a picture of 10,000 × 10,000 gets its 200-pixel thumbnail, one just over 100
// megapixels (which no client would show) goes without one.
TEST_F(IMClientTest, ThumbnailsAreMadeWithinThePixelLimit) {
  auto alice = signIn(server(), newUser(server(), "alice"), "a");
  auto bob = signIn(server(), newUser(server(), "bob"), "b");
  const struct {
    int width, height;
    // 10000 × 10000 is 100,000,000 pixels, exactly at the limit and still allowed. One more column
    // makes 100,010,000 and is over it.
    bool thumbnail;
  } cases[] = {{10000, 10000, true}, {10001, 10000, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    const std::string picture = sandbox.path("grey-" + std::to_string(c.width) + ".jpg");
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the message refers to it.
    std::ofstream(picture, std::ios::binary) << grey_jpeg::make(c.width, c.height);
    auto image = IMMessage::create(bob->user, alice->user, bob->user,
                                   IMMessageBody::imageBody(picture, "grey.jpg"), std::nullopt);
    // Both pictures go to the same recorder, so the second pass must wait for the count to grow,
    // not merely for the list to be non-empty.
    const std::size_t before = bob->recorder->received.size();
    alice->client->chatManager().sendMessage(image, nullptr, nullptr);
    ASSERT_TRUE(sandbox.runUntil([&] { return bob->recorder->received.size() > before; }, kDeadline));
    const IMMessageBody body = bob->recorder->received.back()->body();
    // The picture over the limit is still delivered, only without a thumbnail, so there are no
    // thumbnail sizes to check for it.
    EXPECT_EQ(!body.thumbnailRemotePath.empty(), c.thumbnail);
    if (!c.thumbnail) continue;
    EXPECT_DOUBLE_EQ(body.width, c.width);
    EXPECT_DOUBLE_EQ(body.thumbnailWidth, 200);
    EXPECT_DOUBLE_EQ(body.thumbnailHeight, 200);
  }
}

TEST_F(IMClientTest, PicturesAndVoiceGoUpAndComeDownWithTheirThumbnails) {
  auto alice = signIn(server(), newUser(server(), "alice"), "a");
  auto bob = signIn(server(), newUser(server(), "bob"), "b");
  std::string picture = sandbox.path("photo.jpg");
  // RGB without alpha, 8 bits a sample, 400 wide and 300 high. The sides differ so that a
  // thumbnail that lost the proportions, or swapped them, would be noticed.
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 400, 300);
  gdk_pixbuf_fill(pixbuf, 0x3366ccff);
  ASSERT_TRUE(gdk_pixbuf_save(pixbuf, picture.c_str(), "jpeg", nullptr, nullptr));
  g_object_unref(pixbuf);
  std::string voice = sandbox.path("voice.amr");
  std::ofstream(voice, std::ios::binary) << std::string("#!AMR\n") + std::string(3000, '\x3c');

  // The name given differs from the file's own name, so the check on displayName shows that the
  // given one travels.
  auto image = IMMessage::create(bob->user, alice->user, bob->user, IMMessageBody::imageBody(picture, "image.png"),
                                 std::nullopt);
  bool sent = false;
  alice->client->chatManager().sendMessage(image, nullptr, [&](const IMMessagePtr&, const IMResult& e) {
    EXPECT_FALSE(e) << (e ? e->errorDescription : "");
    sent = true;
  });
  ASSERT_TRUE(sandbox.runUntil([&] { return sent && !bob->recorder->received.empty(); }, kDeadline));
  auto got = bob->recorder->received.back();
  auto body = got->body();
  ASSERT_EQ(body.type, IMMessageBody::Image);
  EXPECT_DOUBLE_EQ(body.width, 400);
  EXPECT_DOUBLE_EQ(body.height, 300);
  // The longer side is brought to 200 and the other follows: 400 × 300 is halved to 200 × 150.
  EXPECT_DOUBLE_EQ(body.thumbnailWidth, 200);
  EXPECT_DOUBLE_EQ(body.thumbnailHeight, 150);
  EXPECT_EQ(body.displayName, "image.png");
  // Receiving brings only the description of the picture. The file comes with a separate download,
  // so there is no local path yet.
  EXPECT_EQ(body.downloadStatus, IMMessageBody::Pending);
  EXPECT_TRUE(body.localPath.empty());

  // The two downloads run side by side and may end in either order, so one counter waits for both.
  int downloads = 0;
  bob->client->chatManager().downloadMessageThumbnail(got, nullptr, [&](const IMMessagePtr&, const IMResult& e) {
    EXPECT_FALSE(e);
    ++downloads;
  });
  bob->client->chatManager().downloadMessageAttachment(got, nullptr, [&](const IMMessagePtr&, const IMResult& e) {
    EXPECT_FALSE(e);
    ++downloads;
  });
  ASSERT_TRUE(sandbox.runUntil([&] { return downloads == 2; }, kDeadline));
  // Fetched again because the earlier variable is a copy taken before the downloads and still says
  // Pending.
  body = got->body();
  EXPECT_EQ(body.downloadStatus, IMMessageBody::Succeed);
  EXPECT_EQ(body.thumbnailDownloadStatus, IMMessageBody::Succeed);
  EXPECT_EQ(fileText(body.localPath), fileText(picture));
  int w = 0, h = 0;
  // Reads the size from the downloaded file itself, so the thumbnail must be a real picture of the
  // size the message announced.
  ASSERT_TRUE(gdk_pixbuf_get_file_info(body.thumbnailLocalPath.c_str(), &w, &h));
  EXPECT_EQ(w, 200);
  EXPECT_EQ(h, 150);
  // The download is kept: a later look at the stored message finds the file.
  EXPECT_EQ(bob->client->chatManager().getMessageWithMessageId(got->messageId())->body().localPath, body.localPath);

  auto audio = IMMessage::create(alice->user, bob->user, alice->user, IMMessageBody::voiceBody(voice, "audio", 3),
                                 std::nullopt);
  bob->client->chatManager().sendMessage(audio, nullptr, nullptr);
  ASSERT_TRUE(sandbox.runUntil([&] { return !alice->recorder->received.empty(); }, kDeadline));
  auto heard = alice->recorder->received.back();
  ASSERT_EQ(heard->body().type, IMMessageBody::Voice);
  EXPECT_EQ(heard->body().duration, 3);
  bool fetched = false;
  // The sent voice file is compared byte for byte with what arrives, so the contents need not be
  // playable sound.
  alice->client->chatManager().downloadMessageAttachment(heard, nullptr, [&](const IMMessagePtr& m, const IMResult& e) {
    EXPECT_FALSE(e);
    EXPECT_EQ(fileText(m->body().localPath), fileText(voice));
    fetched = true;
  });
  ASSERT_TRUE(sandbox.runUntil([&] { return fetched; }, kDeadline));
  alice->client->chatManager().sendMessageReadAck(heard, nullptr);
  ASSERT_TRUE(sandbox.runUntil([&] { return !bob->recorder->read.empty(); }, kDeadline));
  EXPECT_EQ(bob->recorder->read[0], audio->messageId());
}

}  // namespace im_client_test
}  // namespace
