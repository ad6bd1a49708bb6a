/*
 * These tests run ImAdmin against a live Prosody server and check its effects from the outside, by
 * signing in ordinary clients and joining rooms. An administrative call that fails throws ImError,
 * while a client's refusal comes back as a false sign-in or an error condition from joining. The
 * first four tests share one server, so each uses account names of its own. The restart test
 * starts a private server, because it kills it.
 */
#include "server/ImAdmin.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/im-server/ImTestClient.h"
#include "tests/support/prosody/ProsodyServer.h"

using cfserver::ImAdmin;
using cfserver::ImError;
using namespace std::chrono_literals;

namespace {

// The port is copied at the time of the call. An ImAdmin built from it outlives a restart because
// the fixture comes back on the same port.
cfserver::ImServerSettings settingsFor(const ProsodyServer& server) {
  cfserver::ImServerSettings settings;
  settings.port = server.c2sPort();
  settings.domain = server.domain();
  settings.adminJid = server.adminJid();
  settings.adminPassword = server.adminPassword();
  return settings;
}

// Whether `client` got a group message `text` by the time the server answered a ping sent after it:
// the server writes to one stream in order, so a delivery would have come first.
bool heardBefore(ImTestClient& client, const std::string& domain, const std::string& room,
                 const std::string& text) {
  cfserver::Stanza ping = cfserver::makeStanza("iq", "get", domain);
  ping.root().append_child("ping").append_attribute("xmlns") = "urn:xmpp:ping";
  // Without an answer to the ping, a false result would prove nothing about the message, so a
  // missing answer fails the test.
  EXPECT_TRUE(client.link().request(ping, 10s).has_value());
  // No waiting is needed: whatever came before the ping's answer has already been read from the
  // stream.
  return client.hears(room, text, 0ms);
}

}  // namespace

TEST(ImAdmin, ProvisionsAccountsAndChangesAndDeletesThem) {
  ProsodyServer& server = ProsodyServer::shared();
  ImAdmin admin(settingsFor(server));
  admin.check();

  admin.provisionAccount("admin-carol", "first");
  ImTestClient carol(server, "admin-carol");
  EXPECT_TRUE(carol.signIn("first")) << carol.error();

  // Provisioning an existing account sets its password.
  admin.provisionAccount("admin-carol", "second");
  ImTestClient again(server, "admin-carol");
  EXPECT_FALSE(again.signIn("first"));
  EXPECT_TRUE(again.signIn("second")) << again.error();

  admin.changePassword("admin-carol", "third");
  EXPECT_TRUE(again.signIn("third")) << again.error();
  // Unlike provisioning, changing a password does not create a missing account.
  EXPECT_THROW(admin.changePassword("admin-nobody", "x"), ImError);

  admin.deleteAccount("admin-carol");
  // "third" was accepted just before, so the refusal comes from the deletion.
  EXPECT_FALSE(again.signIn("third"));
}

TEST(ImAdmin, RefusesNamesThatAreNotPlainLocalParts) {
  ImAdmin admin(settingsFor(ProsodyServer::shared()));
  // The last name is made of plain letters, so its length of 65 is what gets it refused. Room ids
  // follow the same rule as account names.
  for (const std::string& name :
       std::vector<std::string>{"", "Upper", "a@b", "a/b", "a b", "x\"y", std::string(65, 'a')}) {
    EXPECT_THROW(admin.provisionAccount(name, "pw"), ImError) << name;
    EXPECT_THROW(admin.createRoom({name, "n", "d", 0, "owner", {}}), ImError) << name;
  }
}

TEST(ImAdmin, OnlyTheServerAdministratorMayAdminister) {
  ProsodyServer& server = ProsodyServer::shared();
  // A real account with its correct password, so what is refused below is the missing right and
  // not the sign-in.
  ASSERT_TRUE(server.createAccount("admin-mallory", "pw"));
  auto settings = settingsFor(server);
  settings.adminJid = server.jid("admin-mallory");
  settings.adminPassword = "pw";
  ImAdmin impostor(settings);
  EXPECT_THROW(impostor.provisionAccount("admin-victim", "pw"), ImError);

  settings.adminPassword = "wrong";
  EXPECT_THROW(ImAdmin(settings).check(), ImError);
}

TEST(ImAdmin, RoomOfThreeDeliversToMembersOnlyAndRemovalStopsDeliveries) {
  ProsodyServer& server = ProsodyServer::shared();
  ImAdmin admin(settingsFor(server));
  for (const char* user : {"room-owner", "room-m1", "room-m2", "room-outsider"})
    admin.provisionAccount(user, "pw");
  admin.createRoom({"room1", "项目讨论", "about the project", 300, "room-owner", {"room-m1", "room-m2"}});
  const std::string room = admin.roomJid("room1");

  EXPECT_EQ(admin.affiliated("room1", "owner"), std::vector<std::string>{"room-owner"});
  auto members = admin.affiliated("room1", "member");
  // The order in which the server lists members is not relied on.
  std::sort(members.begin(), members.end());
  EXPECT_EQ(members, (std::vector<std::string>{"room-m1", "room-m2"}));
  // The administrator keeps only what it needs to change the member list.
  EXPECT_EQ(admin.affiliated("room1", "admin"), std::vector<std::string>{ProsodyServer::kAdminUser});

  ImTestClient owner(server, "room-owner"), m1(server, "room-m1"), m2(server, "room-m2"),
      outsider(server, "room-outsider");
  for (ImTestClient* client : {&owner, &m1, &m2, &outsider})
    ASSERT_TRUE(client->signIn("pw")) << client->error();
  ASSERT_EQ(owner.join(room), "");
  EXPECT_EQ(owner.subject(room), "项目讨论");
  ASSERT_EQ(m1.join(room), "");
  ASSERT_EQ(m2.join(room), "");
  // The room is open to members only, and this is the condition a non-member gets.
  EXPECT_EQ(outsider.join(room), "registration-required");

  m1.say(room, "大家好");
  EXPECT_TRUE(owner.hears(room, "大家好"));
  EXPECT_TRUE(m2.hears(room, "大家好"));
  EXPECT_TRUE(m1.hears(room, "大家好"));  // the room echoes to the sender

  // The owner removes m2 the way the client does: its affiliation goes to none.
  cfserver::Stanza remove = cfserver::makeStanza("iq", "set", room);
  pugi::xml_node query = remove.root().append_child("query");
  query.append_attribute("xmlns") = "http://jabber.org/protocol/muc#admin";
  pugi::xml_node item = query.append_child("item");
  item.append_attribute("affiliation") = "none";
  item.append_attribute("jid") = server.jid("room-m2").c_str();
  const auto removed = owner.link().request(remove, 10s);
  ASSERT_TRUE(removed.has_value());
  // An error reply also counts as an answer, so its type must be checked too.
  EXPECT_EQ(removed->attribute("type"), "result") << removed->xml();

  owner.say(room, "after removal");
  // Once m1 has the message, the room has handled it. Only then does the ping in the next check
  // show that m2 was left out.
  EXPECT_TRUE(m1.hears(room, "after removal"));
  EXPECT_FALSE(heardBefore(m2, server.domain(), room, "after removal"));
  EXPECT_EQ(m2.join(room), "registration-required");
  EXPECT_EQ(admin.affiliated("room1", "member"), std::vector<std::string>{"room-m1"});

  // The administrator may still add members; a taken id is refused.
  admin.setAffiliation("room1", {"room-outsider"}, "member");
  EXPECT_EQ(outsider.join(room), "");
  EXPECT_THROW(admin.createRoom({"room1", "again", "", 0, "room-m1", {}}), ImError);
  // The refused creation named room-m1 as owner, so this shows that it left the existing room
  // untouched.
  EXPECT_EQ(admin.affiliated("room1", "owner"), std::vector<std::string>{"room-owner"});
}

TEST(ImAdmin, ReconnectsAfterTheImServerRestarts) {
  ProsodyServer server;
  ImAdmin admin(settingsFor(server));
  admin.provisionAccount("restart-a", "pw");
  server.kill();
  server.start();
  // The same ImAdmin lost its connection in the kill and must connect again by itself.
  admin.provisionAccount("restart-b", "pw");
  ImTestClient b(server, "restart-b");
  EXPECT_TRUE(b.signIn("pw")) << b.error();
  server.kill();
  // With the server down for good, the call reports failure by throwing.
  EXPECT_THROW(admin.provisionAccount("restart-c", "pw"), ImError);
}
