// Who a group message is from: the real address the room gives, never the nick, which any member
// may take, on the live, history and archive paths; unknown when the room does not say.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "platform/services/im/IMClient.h"
#include "platform/services/im/IMClientCore.h"
#include "platform/services/im/IMStore.h"
#include "server/XmppLink.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/platform/imkit/KitTestSupport.h"
#include "tests/support/prosody/ProsodyServer.h"

namespace {
// Its own name: the file shares a unity batch with files that use the same helper names.
namespace im_group_senders_test {

constexpr double kDeadline = 60;
constexpr const char* kMucUser = "http://jabber.org/protocol/muc#user";

class Inbox final : public IMChatManagerDelegate {
 public:
  void messagesDidReceive(const std::vector<IMMessagePtr>& messages) override {
    received.insert(received.end(), messages.begin(), messages.end());
  }
  IMMessagePtr find(const std::string& text) const {
    for (const auto& m : received) {
      if (m->body().text == text) return m;
    }
    return nullptr;
  }
  std::vector<IMMessagePtr> received;
};

// A <x xmlns=muc#user><item jid=.../></x> claiming the given address, as a member may write one.
void claim(pugi::xml_node parent, const std::string& jid, bool self = false) {
  auto x = parent.append_child("x");
  x.append_attribute("xmlns") = kMucUser;
  auto item = x.append_child("item");
  item.append_attribute("jid") = jid.c_str();
  item.append_attribute("affiliation") = "owner";
  item.append_attribute("role") = "moderator";
  if (self) x.append_child("status").append_attribute("code") = "110";
}

using IMGroupSendersTest = AppSandboxTest;

// Mallory, a member with a standard client, joins with Zhang's user name as her nick and claims his
// address in her presence and her message. Bob, in the room, sees her message as hers; Zhang, who
// comes later and catches up from the room's archive, sees it as hers too and never as his own.
TEST_F(IMGroupSendersTest, AMemberUsingAnothersNameAsHerNickIsNeverShownAsHim) {
  ProsodyServer& server = ProsodyServer::shared();
  cfserver::ImAdmin& admin = kit_test::roomAdmin();
  static std::atomic<int> serial{0};
  const std::string n = std::to_string(::getpid()) + "s" + std::to_string(++serial);
  const std::string zhang = "zhang" + n, bob = "bob" + n, mallory = "mallory" + n, room = "senders" + n;
  for (const auto& user : {zhang, bob, mallory}) admin.provisionAccount(user, "pw-" + user);
  admin.createRoom({room, "冒名", "", 0, bob, {zhang, mallory}});
  const std::string roomJid = room + "@" + server.mucDomain();

  const auto kitClient = [&](const std::string& user, std::shared_ptr<Inbox> inbox) {
    auto client = IMClient::create();
    EXPECT_FALSE(client->initializeSDKWithOptions(server.clientOptions(sandbox.path("stores"))));
    client->chatManager().addDelegate(inbox);
    EXPECT_FALSE(client->login(user, "pw-" + user));
    return client;
  };
  auto bobInbox = std::make_shared<Inbox>();
  auto bobClient = kitClient(bob, bobInbox);
  ASSERT_FALSE(bobClient->groupManager().joinGroup(room));

  cfserver::XmppLink link;
  std::string error;
  ASSERT_TRUE(link.connect({ProsodyServer::host(), server.c2sPort(), server.jid(mallory) + "/std", "pw-" + mallory},
                           std::chrono::seconds(10), error))
      << error;
  cfserver::Stanza join = cfserver::makeStanza("presence", "", roomJid + "/" + zhang);
  auto muc = join.root().append_child("x");
  muc.append_attribute("xmlns") = "http://jabber.org/protocol/muc";
  muc.append_child("history").append_attribute("maxstanzas") = "50";
  claim(join.root(), server.jid(zhang), true);
  link.send(join);
  ASSERT_TRUE(link.waitFor(
      [&](const cfserver::Stanza& s) {
        return s.name() == "presence" && s.attribute("from") == roomJid + "/" + zhang && s.attribute("type").empty();
      },
      std::chrono::seconds(20)));
  cfserver::Stanza message = cfserver::makeStanza("message", "groupchat", roomJid);
  message.root().append_attribute("id") = "forged-1";
  message.root().append_child("body").text() = "我是张杰";
  claim(message.root(), server.jid(zhang));
  link.send(message);

  ASSERT_TRUE(sandbox.runUntil([&] { return bobInbox->find("我是张杰") != nullptr; }, kDeadline));
  const auto seen = bobInbox->find("我是张杰");
  EXPECT_EQ(seen->from(), mallory);
  EXPECT_EQ(seen->direction(), IMMessage::Receive);
  // Her client keeps stream management on (libstrophe's default): entering the room with its
  // history did not end her session.
  cfserver::Stanza ping = cfserver::makeStanza("iq", "get", server.domain());
  ping.root().append_child("ping").append_attribute("xmlns") = "urn:xmpp:ping";
  auto pong = link.request(ping, std::chrono::seconds(20));
  ASSERT_TRUE(pong);
  EXPECT_EQ(pong->attribute("type"), "result");
  // She leaves, so Zhang can take his own nick; he catches up from the room's archive.
  link.send(cfserver::makeStanza("presence", "unavailable", roomJid + "/" + zhang));
  link.disconnect();

  auto zhangInbox = std::make_shared<Inbox>();
  auto zhangClient = kitClient(zhang, zhangInbox);
  ASSERT_FALSE(zhangClient->groupManager().joinGroup(room));
  auto conversation = zhangClient->chatManager().getConversation(room, IMConversation::GroupChat, true);
  IMMessagePtr fetched;
  ASSERT_TRUE(sandbox.runUntil(
      [&] {
        for (const auto& m : conversation->loadMessagesSync("", 10)) {
          if (m->body().text == "我是张杰") fetched = m;
        }
        return fetched != nullptr;
      },
      kDeadline));
  EXPECT_EQ(fetched->from(), mallory);
  EXPECT_EQ(fetched->direction(), IMMessage::Receive) << "never shown as his own";
  zhangClient->logout(false);
  bobClient->logout(false);
}

// The kit's handlers alone, for what Prosody never sends but another server or a member may: a
// history message and an archived one carrying a member's claim before the room's own element, a
// presence claiming to be ours, and a message from a nick nobody is known behind.
TEST_F(IMGroupSendersTest, TheRoomsOwnElementNamesTheSenderAndANickAloneNamesNobody) {
  auto core = std::make_shared<IMClientCore>();
  IMOptions options;
  options.appkey = "1100000000000000#chengfan";
  options.domain = "example.com";
  ASSERT_FALSE(core->initialize(options));
  std::shared_ptr<IMStore> store = IMStore::open(sandbox.path("senders.sqlite"));
  ASSERT_TRUE(store);
  const std::string room = "r1@conference.example.com";
  const auto receive = [&](const std::string& xml) { return core->receiveUnconnected("me", store, xml); };
  const auto stored = [&](const std::string& text) -> IMMessagePtr {
    for (const auto& m : store->loadMessages("r1", "", 100)) {
      if (m->body().text == text) return m;
    }
    return nullptr;
  };
  const std::string forged = "<x xmlns='" + std::string(kMucUser) + "'><item jid='zhang@example.com'/></x>";
  const auto roomSays = [](const std::string& user) {
    return "<x xmlns='" + std::string(kMucUser) + "'><item jid='" + user + "@example.com' affiliation='member'/></x>";
  };

  // A nick nobody is known behind: unknown, and never ours although it is our name.
  receive("<message type='groupchat' from='" + room + "/me' id='a'><body>live</body>" + forged + "</message>");
  ASSERT_TRUE(stored("live"));
  EXPECT_EQ(stored("live")->from(), "");
  EXPECT_EQ(stored("live")->direction(), IMMessage::Receive);

  // History: the room's element comes last.
  receive("<message type='groupchat' from='" + room + "/zhang' id='h'><body>history</body>" + forged +
          "<delay xmlns='urn:xmpp:delay' from='" + room + "' stamp='2026-12-01T08:00:00Z'/>" + roomSays("mallory") +
          "</message>");
  ASSERT_TRUE(stored("history"));
  EXPECT_EQ(stored("history")->from(), "mallory");

  // A presence that claims our address and the self code first, the room's element naming Mallory
  // last: her nick is hers, and what she says is hers.
  receive("<presence from='" + room + "/me'><x xmlns='" + std::string(kMucUser) +
          "'><item jid='me@example.com'/><status code='110'/></x>" + roomSays("mallory") + "</presence>");
  receive("<message type='groupchat' from='" + room + "/me' id='b'><body>after presence</body></message>");
  ASSERT_TRUE(stored("after presence"));
  EXPECT_EQ(stored("after presence")->from(), "mallory");
  EXPECT_EQ(stored("after presence")->direction(), IMMessage::Receive);

  // Our own presence, as the room gives it: what comes from that nick is ours.
  receive("<presence from='" + room + "/me2'>" + roomSays("me") + "</presence>");
  receive("<message type='groupchat' from='" + room + "/me2' id='c'><body>mine</body></message>");
  ASSERT_TRUE(stored("mine"));
  EXPECT_EQ(stored("mine")->direction(), IMMessage::Send);

  // The archive: the same rule.
  const auto archived =
      receive("<message from='me@example.com'><result xmlns='urn:xmpp:mam:2' queryid='harness' id='arch1'>"
              "<forwarded xmlns='urn:xmpp:forward:0'><delay xmlns='urn:xmpp:delay' stamp='2026-12-01T08:00:00Z'/>"
              "<message type='groupchat' from='" +
              room + "/zhang' id='m'><body>archived</body>" + forged + roomSays("mallory") +
              "</message></forwarded></result></message>");
  ASSERT_EQ(archived.size(), 1u);
  EXPECT_EQ(archived[0]->from(), "mallory");
  EXPECT_EQ(archived[0]->direction(), IMMessage::Receive);
  core->shutdown();
}

}  // namespace im_group_senders_test
}  // namespace
