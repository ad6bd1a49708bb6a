#include <gtest/gtest.h>

#include <atomic>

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
  IMOptions options;
  options.appkey = "1100000000000000#chengfan";
  options.domain = server.domain();
  options.chatServer = ProsodyServer::host();
  options.chatPort = server.c2sPort();
  options.allowPlainOnLoopback = true;
  options.storeDirectory = sandbox.path("store");
  ASSERT_FALSE(client->initializeSDKWithOptions(options));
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
      {"oversized", std::string(IMPayloadCodec::kMaxBodyTextBytes + 10, 'x'), "", false, "", 0, false},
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
