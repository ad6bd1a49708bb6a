#include "tests/support/prosody/ProsodyServer.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "server/XmppLink.h"

using cfserver::XmppLink;
using namespace std::chrono_literals;

namespace {

XmppLink::Endpoint endpoint(const ProsodyServer& server, const std::string& user,
                            const std::string& password) {
  return {ProsodyServer::host(), server.c2sPort(), server.jid(user), password};
}

}  // namespace

TEST(ProsodyServer, AccountsMadeByTheFixtureSignInAndWrongPasswordsDoNot) {
  ProsodyServer& server = ProsodyServer::shared();
  ASSERT_TRUE(server.createAccount("fixture-alice", "pass-1")) << server.lastError();

  XmppLink link;
  std::string error;
  ASSERT_TRUE(link.connect(endpoint(server, "fixture-alice", "pass-1"), 10s, error)) << error << server.log();
  EXPECT_EQ(link.boundJid().rfind(server.jid("fixture-alice") + "/", 0), 0u) << link.boundJid();

  XmppLink wrong;
  EXPECT_FALSE(wrong.connect(endpoint(server, "fixture-alice", "pass-2"), 10s, error));
  EXPECT_FALSE(wrong.connect(endpoint(server, "nobody", "pass-1"), 10s, error));

  // The administrator listed in the configuration signs in too.
  XmppLink admin;
  EXPECT_TRUE(admin.connect(endpoint(server, ProsodyServer::kAdminUser, server.adminPassword()), 10s, error))
      << error;
}

TEST(ProsodyServer, KilledServerRestartsOnTheSamePortsWithItsData) {
  ProsodyServer server;
  ASSERT_TRUE(server.createAccount("bob", "secret")) << server.lastError();
  const int port = server.c2sPort();
  XmppLink link;
  std::string error;
  ASSERT_TRUE(link.connect(endpoint(server, "bob", "secret"), 10s, error)) << error;

  server.kill();
  EXPECT_FALSE(server.running());
  // The client notices the loss.
  EXPECT_TRUE(link.runUntil([&] { return !link.connected(); }, 10s));

  server.start();
  EXPECT_EQ(server.c2sPort(), port);
  XmppLink again;
  EXPECT_TRUE(again.connect(endpoint(server, "bob", "secret"), 10s, error)) << error << server.log();

  // Deleting the account ends its live session.
  ASSERT_TRUE(server.deleteAccount("bob")) << server.lastError();
  EXPECT_TRUE(again.runUntil([&] { return !again.connected(); }, 10s));
  XmppLink removed;
  EXPECT_FALSE(removed.connect(endpoint(server, "bob", "secret"), 10s, error));
}

TEST(ProsodyServer, ItsFolderGoesWithIt) {
  std::string folder;
  {
    ProsodyServer server;
    folder = server.folder();
    EXPECT_TRUE(std::filesystem::exists(server.configPath()));
  }
  EXPECT_FALSE(std::filesystem::exists(folder));
}
