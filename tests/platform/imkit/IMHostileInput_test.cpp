#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <optional>
#include <thread>

#include "platform/services/im/IMClient.h"
#include "platform/services/im/IMPayloadCodec.h"
#include "server/XmppLink.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/prosody/ProsodyServer.h"

namespace {

// Its own name: the file shares a unity batch with files that use the same helper names.
namespace im_hostile_input_test {

class Inbox final : public IMChatManagerDelegate {
 public:
  void messagesDidReceive(const std::vector<IMMessagePtr>& messages) override {
    for (const auto& m : messages) received.push_back(m);
  }
  std::vector<IMMessagePtr> received;
};

using IMHostileInputTest = AppSandboxTest;

// A peer that writes whatever stanzas it likes reaches the kit: each is kept as the plain text it
// carries or left out, and the kit goes on.
TEST_F(IMHostileInputTest, StanzasFromAnotherClientAreReadAsPlainTextOrDroppedNeverACrash) {
  ProsodyServer& server = ProsodyServer::shared();
  static std::atomic<int> serial{0};
  std::string me = "victim" + std::to_string(++serial);
  std::string peer = "mallory" + std::to_string(serial);
  ASSERT_TRUE(server.createAccount(me, "pw") && server.createAccount(peer, "pw"));

  auto client = IMClient::create();
  ASSERT_FALSE(client->initializeSDKWithOptions(server.clientOptions(sandbox.path("store"))));
  auto inbox = std::make_shared<Inbox>();
  client->chatManager().addDelegate(inbox);
  ASSERT_FALSE(client->login(me, "pw"));

  cfserver::XmppLink link;
  std::string error;
  ASSERT_TRUE(link.connect({ProsodyServer::host(), server.c2sPort(), server.jid(peer) + "/raw", "pw"},
                           std::chrono::seconds(10), error))
      << error;

  struct Case {
    std::string id, body, payload;
    bool kept;
    std::string text;
    int type;
    bool hasExt;
  } cases[] = {
      {"plain", "from a plain client", "", true, "from a plain client", IMMessageBody::Text, false},
      {"damaged", "fallback one", "{\"type\":\"img\",", true, "fallback one", IMMessageBody::Text, false},
      {"unknown", "fallback two", R"({"type":"sticker3d","body":{},"ext":{"k":"v"}})", true, "fallback two",
       IMMessageBody::Text, true},
      {"foreign-ext", "t", R"({"type":"txt","body":{"text":"kept"},"ext":[1,2,3]})", true, "kept",
       IMMessageBody::Text, false},
      {"file-url", "f", R"({"type":"file","body":{"url":"file:///etc/passwd","name":"../../passwd"}})", true, "",
       IMMessageBody::File, false},
      {"oversized", std::string(IMPayloadCodec::kMaxBodyTextBytes + 10, 'x'), "", true,
       std::string(IMPayloadCodec::kMaxBodyTextBytes - std::string(IMPayloadCodec::kCutMarker).size(), 'x') +
           IMPayloadCodec::kCutMarker,
       IMMessageBody::Text, false},
      {"empty", "", "", false, "", 0, false},
      {"end", "end", "", true, "end", IMMessageBody::Text, false},
  };
  for (const auto& c : cases) {
    cfserver::Stanza message = cfserver::makeStanza("message", "chat", server.jid(me));
    message.root().append_attribute("id") = c.id.c_str();
    if (!c.body.empty()) message.root().append_child("body").text() = c.body.c_str();
    if (!c.payload.empty()) {
      auto payload = message.root().append_child("payload");
      payload.append_attribute("xmlns") = IMPayloadCodec::kNamespace;
      payload.text() = c.payload.c_str();
    }
    link.send(message);
  }
  // The server answers in order: once it answers this, every stanza above has gone out.
  cfserver::Stanza ping = cfserver::makeStanza("iq", "get", server.domain());
  ping.root().append_child("ping").append_attribute("xmlns") = "urn:xmpp:ping";
  ASSERT_TRUE(link.request(ping, std::chrono::seconds(10)));
  ASSERT_TRUE(sandbox.runUntil(
      [&] { return !inbox->received.empty() && inbox->received.back()->messageId() == "end"; }, 60));

  auto conversation = client->chatManager().getConversation(peer, 0, false);
  ASSERT_TRUE(conversation);
  for (const auto& c : cases) {
    auto stored = client->chatManager().getMessageWithMessageId(c.id);
    ASSERT_EQ(stored != nullptr, c.kept) << c.id;
    if (!stored) continue;
    EXPECT_EQ(stored->body().type, c.type) << c.id;
    EXPECT_EQ(stored->body().text, c.text) << c.id;
    EXPECT_EQ(stored->ext().has_value(), c.hasExt) << c.id;
    EXPECT_TRUE(stored->body().remotePath.empty()) << c.id;
    EXPECT_EQ(stored->from(), peer);
  }
  EXPECT_TRUE(client->isConnected());
}

}  // namespace im_hostile_input_test
}  // namespace

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <regex>

namespace {
namespace im_hostile_iq_test {

// The server end of one client stream, played by the test: just enough XMPP to sign a client in
// (PLAIN, then resource binding), after which the test writes stanzas of its own making into the
// stream and reads what the client answers. Prosody always names the sender of what it routes, so
// a stanza without one can only be made here.
class ScriptedServer {
 public:
  ScriptedServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 1);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~ScriptedServer() {
    close();
    ::close(listener_);
  }
  void close() {
    if (client_ >= 0) ::close(client_);
    client_ = -1;
  }
  int port() const { return port_; }

  // Plays the sign-in; false when the client did not go through it in time.
  bool signIn(const std::string& jid) {
    pollfd waiting{listener_, POLLIN, 0};
    if (::poll(&waiting, 1, 30000) != 1) return false;
    client_ = ::accept(listener_, nullptr, nullptr);
    const std::string header =
        "<?xml version='1.0'?><stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' "
        "id='s1' from='scripted.test' version='1.0'>";
    if (!readUntil(std::regex("<stream:stream[^>]*>"))) return false;
    write(header + "<stream:features><mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'><mechanism>PLAIN"
                   "</mechanism></mechanisms></stream:features>");
    if (!readUntil(std::regex("</auth>"))) return false;
    write("<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>");
    if (!readUntil(std::regex("<stream:stream[^>]*>"))) return false;
    write(header + "<stream:features><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'/></stream:features>");
    std::string bindId;
    if (!readUntil(std::regex("<iq[^>]*id=['\"]([^'\"]+)['\"][^>]*>\\s*<bind"), &bindId)) return false;
    write("<iq type='result' id='" + bindId + "'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'><jid>" + jid +
          "/scripted</jid></bind></iq>");
    return true;
  }

  void write(const std::string& text) { (void)!::send(client_, text.data(), text.size(), MSG_NOSIGNAL); }

  // Reads the client's stream until the pattern matches what came since the last match, which is
  // consumed; the matched text (with its first group in `group`), nothing when the stream ended.
  std::optional<std::string> readUntil(const std::regex& pattern, std::string* group = nullptr) {
    for (;;) {
      std::smatch found;
      if (std::regex_search(unread_, found, pattern)) {
        std::string text = found.str();
        if (group && found.size() > 1) *group = found[1].str();
        unread_ = found.suffix().str();
        return text;
      }
      pollfd readable{client_, POLLIN, 0};
      if (::poll(&readable, 1, 30000) != 1) return std::nullopt;
      char buffer[4096];
      const ssize_t n = ::recv(client_, buffer, sizeof buffer, 0);
      if (n <= 0) return std::nullopt;
      unread_.append(buffer, static_cast<std::size_t>(n));
    }
  }

 private:
  int listener_ = -1;
  int client_ = -1;
  int port_ = 0;
  std::string unread_;
};

using IMHostileIqTest = AppSandboxTest;

// A request the server makes for the account carries no sender: the answer goes back to the server
// (no address) instead of crashing the client, and one with a sender is answered to it.
TEST_F(IMHostileIqTest, RequestsWithoutASenderAreAnsweredToTheServer) {
  ScriptedServer server;
  auto client = IMClient::create();
  IMOptions options;
  options.appkey = "1100000000000000#chengfan";
  options.domain = "scripted.test";
  options.chatServer = "127.0.0.1";
  options.chatPort = server.port();
  options.allowPlainOnLoopback = true;
  options.storeDirectory = sandbox.path("store");
  ASSERT_FALSE(client->initializeSDKWithOptions(options));
  IMResult signedIn;
  std::thread login([&] { signedIn = client->login("me", "pw"); });
  bool played = server.signIn("me@scripted.test");
  // Signing in ends with reading the push settings: refused here, nothing is kept.
  std::string settings;
  played = played && server.readUntil(std::regex("<iq id=\"([^\"]+)\"[^>]*><query xmlns=\"jabber:iq:private\">"
                                                 "<settings"),
                                      &settings);
  if (played) server.write("<iq type='error' id='" + settings + "'/>");
  login.join();
  ASSERT_TRUE(played);
  ASSERT_FALSE(signedIn) << signedIn->errorDescription;

  server.write("<iq type='get' id='ping-nofrom'><ping xmlns='urn:xmpp:ping'/></iq>"
               "<iq type='set' id='set-nofrom'><query xmlns='jabber:iq:roster'/></iq>"
               "<iq type='get' id='ping-from' from='scripted.test'><ping xmlns='urn:xmpp:ping'/></iq>");
  struct Case {
    const char* id;
    const char* type;
    bool addressed;
  } cases[] = {{"ping-nofrom", "result", false}, {"set-nofrom", "error", false}, {"ping-from", "result", true}};
  for (const auto& c : cases) {
    auto answer = server.readUntil(std::regex(std::string("<iq[^>]*id=['\"]") + c.id + "['\"][^>]*>"));
    ASSERT_TRUE(answer) << c.id;
    const std::string& tag = *answer;
    EXPECT_NE(tag.find(std::string("type=\"") + c.type + "\""), std::string::npos) << tag;
    EXPECT_EQ(tag.find("to=\"scripted.test\"") != std::string::npos, c.addressed) << tag;
    EXPECT_EQ(tag.find(" to=") != std::string::npos, c.addressed) << tag;
  }
  EXPECT_TRUE(client->isConnected());
  // The client signs off; the server closes its end of the stream too.
  std::thread logout([&] { client->logout(false); });
  EXPECT_TRUE(server.readUntil(std::regex("</stream:stream>")));
  server.write("</stream:stream>");
  server.close();
  logout.join();
}

}  // namespace im_hostile_iq_test
}  // namespace

namespace {
namespace im_standard_clients_test {

class Inbox final : public IMChatManagerDelegate {
 public:
  void messagesDidReceive(const std::vector<IMMessagePtr>& messages) override {
    for (const auto& m : messages) received.push_back(m);
  }
  IMMessagePtr find(const std::string& from, const std::string& text) const {
    for (const auto& m : received) {
      if (m->from() == from && m->body().text == text) return m;
    }
    return nullptr;
  }
  std::vector<IMMessagePtr> received;
};

using IMStandardClientsTest = AppSandboxTest;

cfserver::Stanza chat(const std::string& to, const std::string& id, const std::string& text, bool asks) {
  cfserver::Stanza message = cfserver::makeStanza("message", "chat", to);
  message.root().append_attribute("id") = id.c_str();
  message.root().append_child("body").text() = text.c_str();
  if (asks) {
    message.root().append_child("request").append_attribute("xmlns") = "urn:xmpp:receipts";
    message.root().append_child("markable").append_attribute("xmlns") = "urn:xmpp:chat-markers:0";
  }
  return message;
}

// What clients of other makes do: number their messages from 1, ask for markers or not, and send
// from a second client of the same account.
TEST_F(IMStandardClientsTest, SameIdsFromTwoSendersMarkersOnlyWhenAskedCopiesOfOwnMessagesAndNoReceiptUnstored) {
  ProsodyServer& server = ProsodyServer::shared();
  static std::atomic<int> serial{0};
  const std::string n = std::to_string(++serial);
  const std::string me = "std" + n, ann = "ann" + n, ben = "ben" + n;
  for (const auto& user : {me, ann, ben}) ASSERT_TRUE(server.createAccount(user, "pw"));

  auto client = IMClient::create();
  ASSERT_FALSE(client->initializeSDKWithOptions(server.clientOptions(sandbox.path("store"))));
  auto inbox = std::make_shared<Inbox>();
  client->chatManager().addDelegate(inbox);
  ASSERT_FALSE(client->login(me, "pw"));

  auto link = [&](const std::string& jid) {
    auto l = std::make_unique<cfserver::XmppLink>();
    std::string error;
    EXPECT_TRUE(l->connect({ProsodyServer::host(), server.c2sPort(), jid, "pw"}, std::chrono::seconds(10), error))
        << error;
    // Available, so what is sent to the account reaches it.
    l->send(cfserver::makeStanza("presence"));
    return l;
  };
  auto annLink = link(server.jid(ann) + "/other");
  auto benLink = link(server.jid(ben) + "/other");
  auto receiptFor = [](cfserver::XmppLink& l, const std::string& id) {
    return l.waitFor(
        [&](const cfserver::Stanza& s) {
          auto r = s.find("received", "urn:xmpp:receipts");
          return r && std::string(r.attribute("id").as_string()) == id;
        },
        std::chrono::seconds(30));
  };

  // Both number their first message "1": two messages, each kept, each receipted.
  annLink->send(chat(server.jid(me), "1", "ann's first", true));
  ASSERT_TRUE(receiptFor(*annLink, "1"));
  benLink->send(chat(server.jid(me), "1", "ben's first", false));
  benLink->send(chat(server.jid(me), "2", "ben's second", true));
  ASSERT_TRUE(receiptFor(*benLink, "2"));
  ASSERT_TRUE(sandbox.runUntil([&] { return inbox->received.size() == 3; }, 30));
  auto annFirst = inbox->find(ann, "ann's first");
  auto benFirst = inbox->find(ben, "ben's first");
  ASSERT_TRUE(annFirst && benFirst);
  for (const auto& [peer, text] : {std::pair{ann, "ann's first"}, {ben, "ben's first"}}) {
    auto page = client->chatManager().getConversation(peer, 0, false)->loadMessagesSync("", 10);
    ASSERT_FALSE(page.empty()) << peer;
    EXPECT_EQ(page.front()->body().text, text);
  }

  // Read: a marker goes only for what asked for one, naming the sender's own id.
  client->chatManager().sendMessageReadAck(benFirst, nullptr);
  client->chatManager().sendMessageReadAck(annFirst, nullptr);
  auto displayed = [](cfserver::XmppLink& l) {
    return l.waitFor([](const cfserver::Stanza& s) { return bool(s.find("displayed", "urn:xmpp:chat-markers:0")); },
                     std::chrono::seconds(30));
  };
  auto marker = displayed(*annLink);
  ASSERT_TRUE(marker);
  EXPECT_EQ(std::string(marker->find("displayed", "urn:xmpp:chat-markers:0").attribute("id").as_string()), "1");
  // ben's message asked for none: the next marker ben sees is for the one that asked.
  client->chatManager().sendMessageReadAck(inbox->find(ben, "ben's second"), nullptr);
  marker = displayed(*benLink);
  ASSERT_TRUE(marker);
  EXPECT_EQ(std::string(marker->find("displayed", "urn:xmpp:chat-markers:0").attribute("id").as_string()), "2");

  // A message the user sends from another client appears here as the user's own.
  auto phone = link(server.jid(me) + "/phone");
  phone->send(chat(server.jid(ann), "p1", "sent from my phone", true));
  ASSERT_TRUE(sandbox.runUntil([&] { return inbox->find(me, "sent from my phone") != nullptr; }, 30));
  auto own = inbox->find(me, "sent from my phone");
  EXPECT_EQ(own->direction(), IMMessage::Send);
  EXPECT_EQ(own->conversationId(), ann);
  EXPECT_EQ(own->to(), ann);
  EXPECT_TRUE(client->chatManager().getMessageWithMessageId(own->messageId()));

  // A message that cannot be stored gets no receipt: the sender still sees it undelivered.
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((sandbox.path("store") + "/" + me + "/messages.sqlite").c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    EXPECT_EQ(sqlite3_exec(db,
                           "CREATE TRIGGER refuse BEFORE INSERT ON messages WHEN NEW.body LIKE '%refuse me%' "
                           "BEGIN SELECT RAISE(ABORT, 'refused'); END;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
  }
  annLink->send(chat(server.jid(me), "r1", "refuse me", true));
  annLink->send(chat(server.jid(me), "r2", "kept", true));
  auto receipt = annLink->waitFor([](const cfserver::Stanza& s) { return bool(s.find("received", "urn:xmpp:receipts")); },
                                  std::chrono::seconds(30));
  ASSERT_TRUE(receipt);
  EXPECT_EQ(std::string(receipt->find("received", "urn:xmpp:receipts").attribute("id").as_string()), "r2");
  ASSERT_TRUE(sandbox.runUntil([&] { return inbox->find(ann, "kept") != nullptr; }, 30));
  EXPECT_EQ(inbox->find(ann, "refuse me"), nullptr);
}

}  // namespace im_standard_clients_test
}  // namespace

namespace {
namespace im_stanza_size_test {

class Received final : public IMChatManagerDelegate {
 public:
  void messagesDidReceive(const std::vector<IMMessagePtr>& messages) override {
    for (const auto& m : messages) ids.push_back(m->messageId());
  }
  std::vector<std::string> ids;
};

class IMStanzaSizeTest : public AppSandboxTest {
 protected:
  // A new account of that name, signed in on a kit client of its own that records what it receives.
  std::unique_ptr<IMClient> signedIn(const std::string& base) {
    static std::atomic<int> serial{0};
    const std::string user = base + std::to_string(++serial);
    users.push_back(user);
    EXPECT_TRUE(server.createAccount(user, "pw"));
    auto client = IMClient::create();
    EXPECT_FALSE(client->initializeSDKWithOptions(server.clientOptions(sandbox.path(user))));
    client->chatManager().addDelegate(received);
    EXPECT_FALSE(client->login(user, "pw"));
    return client;
  }
  ProsodyServer& server = ProsodyServer::shared();
  std::vector<std::string> users;
  std::shared_ptr<Received> received = std::make_shared<Received>();
};

// Prosody's default limit is 256 KiB, and libstrophe appends each child of a stanza after walking the
// earlier ones: a message of 65,508 empty children held its receiver's IM thread for seconds, and any
// user could send one a message. Our server's limit, 96 KiB, ends the stream of a sender of more, and
// what it sent reaches nobody.
TEST_F(IMStanzaSizeTest, AStanzaOverOurServersLimitEndsItsSendersStreamAndReachesNobody) {
  auto client = signedIn("sized");
  const std::string me = users.back(), peer = me + "-sender";
  ASSERT_TRUE(server.createAccount(peer, "pw"));

  auto message = [&](const std::string& id, const std::string& body) {
    cfserver::Stanza stanza = cfserver::makeStanza("message", "chat", server.jid(me));
    stanza.root().append_attribute("id") = id.c_str();
    stanza.root().append_child("body").text() = body.c_str();
    return stanza;
  };
  cfserver::XmppLink link;
  std::string error;
  ASSERT_TRUE(link.connect({ProsodyServer::host(), server.c2sPort(), server.jid(peer) + "/raw", "pw"},
                           std::chrono::seconds(10), error))
      << error;
  const cfserver::Stanza over = message("over", std::string(150 * 1024, 'x'));
  ASSERT_LT(over.xml().size(), 256u * 1024u) << "within the default limit";
  link.send(over);
  EXPECT_TRUE(link.runUntil([&] { return !link.connected(); }, std::chrono::seconds(30)))
      << "the server ends the sender's stream";

  cfserver::XmppLink again;
  ASSERT_TRUE(again.connect({ProsodyServer::host(), server.c2sPort(), server.jid(peer) + "/raw", "pw"},
                            std::chrono::seconds(10), error))
      << error;
  again.send(message("within", std::string(80 * 1024, 'y')));
  again.send(message("end", "end"));
  ASSERT_TRUE(sandbox.runUntil([&] { return !received->ids.empty() && received->ids.back() == "end"; }, 60));
  EXPECT_EQ(received->ids, (std::vector<std::string>{"within", "end"}));
  EXPECT_TRUE(client->isConnected());
}

// The largest message the application sends (a text of the 32 KiB its receivers keep, in body and
// payload) goes through; a longer text goes cut, and so does one that would take more than our
// server carries written out (every character escaped): the kit's own bound cuts it, and the
// sender keeps what went. A message the server would still refuse (an extension past it) fails in
// the kit, which stays connected: sent, the server ended the stream and the message went again
// after every reconnection.
TEST_F(IMStanzaSizeTest, TheLargestMessageGoesAndALargerOneFailsWithoutLosingTheConnection) {
  auto sender = signedIn("large");
  const std::string alice = users.back();
  auto reader = signedIn("reader");
  const std::string bob = users.back();

  auto send = [&](const std::string& text, const std::string& extra = "") {
    // An extension brings the payload beside the body.
    auto message = IMMessage::create(bob, alice, bob, IMMessageBody::textBody(text),
                                     Value{{"em_at_list", "all"}, {"extra", extra}});
    std::optional<IMResult> result;
    sender->chatManager().sendMessage(message, nullptr,
                                      [&](const IMMessagePtr&, const IMResult& e) { result = e; });
    EXPECT_TRUE(sandbox.runUntil([&] { return result.has_value(); }, 60));
    return std::pair{message, result.value_or(IMResult{})};
  };
  std::string longest;
  while (longest.size() < 40000) longest += "长";
  const auto [largest, sent] = send(longest);
  EXPECT_FALSE(sent);
  ASSERT_TRUE(sandbox.runUntil([&] { return !received->ids.empty(); }, 60));
  const auto arrived = reader->chatManager().getMessageWithMessageId(largest->messageId());
  ASSERT_TRUE(arrived);
  EXPECT_EQ(arrived->body().text, IMPayloadCodec::shownText(longest));

  const std::string quotes(32000, '"');
  const auto [quoted, cut] = send(quotes);
  EXPECT_FALSE(cut);
  EXPECT_EQ(quoted->body().text, IMPayloadCodec::sentText(quotes));
  EXPECT_LT(quoted->body().text.size(), quotes.size());
  ASSERT_TRUE(sandbox.runUntil([&] { return received->ids.size() == 2; }, 60));
  const auto quotedArrived = reader->chatManager().getMessageWithMessageId(quoted->messageId());
  ASSERT_TRUE(quotedArrived);
  EXPECT_EQ(quotedArrived->body().text, quoted->body().text);
  EXPECT_EQ(sender->chatManager().getMessageWithMessageId(quoted->messageId())->body().text, quoted->body().text)
      << "the sender keeps what went";

  const auto [large, failed] = send("x", std::string(100 * 1024, 'e'));
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->code, IMError::MessageSendFailed);
  EXPECT_EQ(large->status(), IMMessage::Failed);
  EXPECT_TRUE(sender->isConnected());
  const auto [after, ok] = send("after");
  EXPECT_FALSE(ok);
  ASSERT_TRUE(sandbox.runUntil([&] { return received->ids.back() == after->messageId(); }, 60));
  EXPECT_EQ(received->ids.size(), 3u) << "the refused one never went";
}

}  // namespace im_stanza_size_test
}  // namespace
