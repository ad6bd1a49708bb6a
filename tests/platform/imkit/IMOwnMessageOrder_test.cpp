// The user's own messages take their place in a conversation's one order, the server's: after a
// crash or a network cut the replies caught up from the archive follow the question they answer,
// and a message confirmed after a reconnection sits where the other side (and the archive) has it,
// whatever the device's clock says.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdio>
#include <filesystem>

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
namespace im_own_message_order_test {

constexpr double kDeadline = 60;
// How far ahead (or behind) a device's clock is set once signed in: the server's answer at the
// connection corrects the kit only at the next one.
constexpr double kSkewSeconds = 5;

using kit_test::environment;
using kit_test::readFile;

struct Device {
  std::string user;
  std::string folder;
  std::unique_ptr<IMClient> client = IMClient::create();
  std::string storePath() const { return folder + "/" + user + "/messages.sqlite"; }
};

// The texts of a conversation in the order the store pages them.
std::vector<std::string> storedOrder(const std::string& path, const std::string& conversation) {
  std::vector<std::string> out;
  if (auto store = IMStore::open(path)) {
    for (const auto& m : store->loadMessages(conversation, "", 1000)) out.push_back(m->body().text);
  }
  return out;
}

IMMessagePtr textTo(const std::string& from, const std::string& to, bool group, const std::string& text) {
  auto message = IMMessage::create(to, from, to, IMMessageBody::textBody(text), std::nullopt);
  message->setChatType(group ? IMMessage::GroupChat : IMMessage::Chat);
  return message;
}

class IMOwnMessageOrderTest : public AppSandboxTest {
 protected:
  static cfserver::ImAdmin& admin() { return kit_test::roomAdmin(); }

  std::string newUser(const std::string& base) {
    static std::atomic<int> serial{0};
    std::string user = base + "o" + std::to_string(::getpid()) + "x" + std::to_string(++serial);
    admin().provisionAccount(user, "pw-" + user);
    return user;
  }

  std::string newRoom(const std::string& owner, const std::vector<std::string>& members) {
    static std::atomic<int> serial{0};
    std::string room = "ownorder" + std::to_string(::getpid()) + "r" + std::to_string(++serial);
    admin().createRoom({room, "顺序", "", 0, owner, members});
    return room;
  }

  std::unique_ptr<Device> signIn(const std::string& user, const std::string& folder, StanzaGate* gate = nullptr) {
    auto d = std::make_unique<Device>();
    d->user = user;
    d->folder = folder;
    IMOptions options = ProsodyServer::shared().clientOptions(folder);
    if (gate) options.chatPort = gate->port();
    EXPECT_FALSE(d->client->initializeSDKWithOptions(options));
    EXPECT_FALSE(d->client->login(user, "pw-" + user));
    return d;
  }

  // Sends and waits until the server took it.
  bool say(Device& from, const std::string& to, bool group, const std::string& text) {
    bool taken = false;
    from.client->chatManager().sendMessage(textTo(from.user, to, group, text), nullptr,
                                           [&](const IMMessagePtr&, const IMResult& e) { taken = !e; });
    // A receiver away sends no receipt: the server is asked once the receipt wait is over.
    sandbox.advance(kit_test::kReceiptWait);
    return sandbox.runUntil([&] { return taken; }, kDeadline);
  }
};

// The user's device as a process of its own, so it can die as a crash does: its clock ahead, it
// asks its question, and once the question is stored as sent it says so and waits to be killed.
TEST_F(IMOwnMessageOrderTest, Asker) {
  if (environment("IMKIT_ASKER").empty()) GTEST_SKIP() << "started by the crash test";
  const IMOptions options = ProsodyServer::clientOptions(
      environment("IMKIT_DOMAIN"), std::atoi(environment("IMKIT_PORT").c_str()), environment("IMKIT_FOLDER"));
  auto client = IMClient::create();
  ASSERT_FALSE(client->initializeSDKWithOptions(options));
  const std::string user = environment("IMKIT_ASKER"), to = environment("IMKIT_TO");
  const bool group = environment("IMKIT_GROUP") == "1";
  ASSERT_FALSE(client->login(user, "pw-" + user));
  if (group) {
      ASSERT_FALSE(client->groupManager().joinGroup(to));
    }
  client->setClockSkewForTesting(kSkewSeconds);
  bool taken = false;
  client->chatManager().sendMessage(textTo(user, to, group, "q"), nullptr,
                                    [&](const IMMessagePtr&, const IMResult& e) { taken = !e; });
  ASSERT_TRUE(sandbox.runUntil([&] { return taken; }, kDeadline));
  std::printf("READY\n");
  std::fflush(stdout);
  sandbox.runUntil([] { return false; }, 300);
}

// Asked with the device's clock ahead, then the device killed (or its network cut) while a
// colleague answers five times: the answers, caught up from the archive, come after the question,
// in a group and in a one-to-one chat alike.
TEST_F(IMOwnMessageOrderTest, RepliesCaughtUpAfterAKillOrACutFollowTheQuestion) {
  ProsodyServer& server = ProsodyServer::shared();
  struct Case {
    bool group;
    bool kill;
  } cases[] = {{false, true}, {true, true}, {true, false}, {false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.group ? "group" : "one-to-one") + (c.kill ? ", killed" : ", cut"));
    const std::string me = newUser("asker"), colleague = newUser("colleague");
    const std::string room = c.group ? newRoom(colleague, {me}) : "";
    const std::string conversation = c.group ? room : colleague;
    const std::string to = c.group ? room : colleague;
    auto other = signIn(colleague, sandbox.path("stores-" + colleague));
    if (c.group) {
      ASSERT_FALSE(other->client->groupManager().joinGroup(room));
    }
    const std::string folder = sandbox.path("stores-" + me);
    std::unique_ptr<Device> mine;
    std::unique_ptr<StanzaGate> gate;
    if (c.kill) {
      const std::string output = sandbox.path("asker-" + me + ".log");
      const std::string childTemp = sandbox.path("child-tmp-" + me);
      std::filesystem::create_directories(childTemp);
      const pid_t child = spawnChildTest(
          "IMOwnMessageOrderTest.Asker",
          {"IMKIT_ASKER=" + me, "IMKIT_TO=" + to, std::string("IMKIT_GROUP=") + (c.group ? "1" : "0"),
           "IMKIT_DOMAIN=" + server.domain(), "IMKIT_PORT=" + std::to_string(server.c2sPort()),
           "IMKIT_FOLDER=" + folder, "TMPDIR=" + childTemp},
          output);
      ASSERT_GT(child, 0);
      const bool ready =
          sandbox.runUntil([&] { return readFile(output).find("READY") != std::string::npos; }, kDeadline);
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
      ASSERT_TRUE(ready) << readFile(output);
    } else {
      gate = std::make_unique<StanzaGate>(ProsodyServer::host(), server.c2sPort());
      mine = signIn(me, folder, gate.get());
      if (c.group) {
      ASSERT_FALSE(mine->client->groupManager().joinGroup(room));
    }
      mine->client->setClockSkewForTesting(kSkewSeconds);
      ASSERT_TRUE(say(*mine, to, c.group, "q"));
      // The network goes: nothing the server writes arrives any more.
      gate->silenceServer();
    }
    std::vector<std::string> expected = {"q"};
    for (int i = 1; i <= 5; ++i) {
      expected.push_back("r" + std::to_string(i));
      ASSERT_TRUE(say(*other, c.group ? room : me, c.group, expected.back()));
    }
    if (c.kill) {
      mine = signIn(me, folder);
      mine->client->setClockSkewForTesting(kSkewSeconds);
    } else {
      gate->cut();
      ASSERT_TRUE(kit_test::reconnectUntil(sandbox, {mine->client.get()},
                                           [&] { return storedOrder(mine->storePath(), conversation).size() >= 6; }));
    }
    EXPECT_TRUE(sandbox.runUntil([&] { return storedOrder(mine->storePath(), conversation).size() >= 6; }, kDeadline));
    EXPECT_TRUE(sandbox.runUntilIdle());
    EXPECT_EQ(storedOrder(mine->storePath(), conversation), expected);
    mine.reset();
    other.reset();
  }
}

// Written while the network is gone, with the device's clock behind: the colleague's messages of
// the outage reach the server first, so both sides (and the archive) have them before it, and a
// reopened chat on the sender's side shows what the other side shows.
TEST_F(IMOwnMessageOrderTest, AMessageConfirmedAfterAReconnectionTakesTheServersPlaceOnBothSides) {
  ProsodyServer& server = ProsodyServer::shared();
  for (const bool group : {false, true}) {
    SCOPED_TRACE(group ? "group" : "one-to-one");
    const std::string me = newUser("writer"), colleague = newUser("colleague");
    const std::string room = group ? newRoom(colleague, {me}) : "";
    StanzaGate gate(ProsodyServer::host(), server.c2sPort());
    auto mine = signIn(me, sandbox.path("stores-" + me), &gate);
    auto other = signIn(colleague, sandbox.path("stores-" + colleague));
    for (Device* d : {mine.get(), other.get()}) {
      if (group) {
      ASSERT_FALSE(d->client->groupManager().joinGroup(room));
    }
    }
    ASSERT_TRUE(say(*other, group ? room : me, group, "before"));
    ASSERT_TRUE(sandbox.runUntil([&] { return storedOrder(mine->storePath(), group ? room : colleague).size() == 1; },
                                 kDeadline));
    mine->client->setClockSkewForTesting(-kSkewSeconds);
    // The outage: what the device writes stays here, what the server writes never arrives.
    gate.silenceServer();
    gate.holdFrom("<message ");
    bool taken = false;
    mine->client->chatManager().sendMessage(textTo(me, group ? room : colleague, group, "mine"), nullptr,
                                            [&](const IMMessagePtr&, const IMResult& e) { taken = !e; });
    ASSERT_TRUE(sandbox.runUntil([&] { return gate.holding(); }, kDeadline));
    std::vector<std::string> expected = {"before"};
    for (int i = 1; i <= 3; ++i) {
      expected.push_back("meanwhile " + std::to_string(i));
      ASSERT_TRUE(say(*other, group ? room : me, group, expected.back()));
    }
    expected.push_back("mine");
    // (A pattern nothing matches: what was held goes with the connection.)
    gate.cut("<never written>");
    ASSERT_TRUE(kit_test::reconnectUntil(sandbox, {mine->client.get()}, [&] {
      return taken && storedOrder(mine->storePath(), group ? room : colleague).size() >= expected.size();
    }));
    ASSERT_TRUE(sandbox.runUntil(
        [&] { return storedOrder(other->storePath(), group ? room : me).size() >= expected.size(); }, kDeadline));
    EXPECT_TRUE(sandbox.runUntilIdle());
    EXPECT_EQ(storedOrder(mine->storePath(), group ? room : colleague), expected);
    EXPECT_EQ(storedOrder(other->storePath(), group ? room : me), expected);
    mine.reset();
    other.reset();
  }
}

}  // namespace im_own_message_order_test
}  // namespace
