#include "tests/support/prosody/ProsodyServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "server/XmppLink.h"

using cfserver::XmppLink;
using namespace std::chrono_literals;

namespace {

XmppLink::Endpoint endpoint(const ProsodyServer& server, const std::string& user,
                            const std::string& password) {
  return {ProsodyServer::host(), server.c2sPort(), server.jid(user), password};
}

// The body of the oldest (or newest) message in `archive`: the user's own when "", else a room's.
std::optional<std::string> archivedBody(XmppLink& link, const std::string& archive, bool newest) {
  cfserver::Stanza iq = cfserver::makeStanza("iq", "set", archive);
  pugi::xml_node query = iq.root().append_child("query");
  query.append_attribute("xmlns") = "urn:xmpp:mam:2";
  query.append_attribute("queryid") = "end";
  pugi::xml_node set = query.append_child("set");
  set.append_attribute("xmlns") = "http://jabber.org/protocol/rsm";
  set.append_child("max").text() = "1";
  if (newest) set.append_child("before");
  const auto answer = link.request(iq, 30s);
  if (!answer || answer->attribute("type") != "result") return std::nullopt;
  // The result comes before the answer on the same stream.
  const auto result = link.waitFor(
      [](const cfserver::Stanza& stanza) {
        return std::string(stanza.find("result", "urn:xmpp:mam:2").attribute("queryid").as_string()) == "end";
      },
      0s);
  if (!result) return std::string();
  return std::string(result->find("forwarded").child("message").child_value("body"));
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

// Prosody's file store holds at most 10000 items in an archive: past them `mam` and `muc_mam` dropped the
// oldest hundred, silently, and the upload service refused every further slot. The archives are filled
// inside the server through the storage it is configured with (sending as many stanzas would take
// minutes); the stanza that goes past them takes the real way.
constexpr int kFilled = 10000;

// Appends kFilled items `item` (Lua making the i-th stanza) to `owner`'s archive `store` of `host`.
bool fillArchive(ProsodyServer& server, const std::string& host, const std::string& store, const std::string& owner,
                 const std::string& item, const std::string& with) {
  return server.evaluate("local st = require 'util.stanza'; local store = require 'core.storagemanager'.open('" +
                         host + "', '" + store + "', 'archive'); for i = 0, " + std::to_string(kFilled - 1) +
                         " do assert(store:append(" + owner + ", nil, " + item + ", os.time(), '" + with + "')) end");
}

TEST(ProsodyServer, ArchivesKeepTheirOldestMessagePastTenThousand) {
  ProsodyServer server;
  ASSERT_TRUE(server.createAccount("writer", "pass-w")) << server.lastError();
  ASSERT_TRUE(server.createAccount("reader", "pass-r")) << server.lastError();
  XmppLink link;
  std::string error;
  ASSERT_TRUE(link.connect(endpoint(server, "writer", "pass-w"), 10s, error)) << error;
  const std::string room = "archive@" + server.mucDomain();
  cfserver::Stanza join = cfserver::makeStanza("presence", {}, room + "/writer");
  join.root().append_child("x").append_attribute("xmlns") = "http://jabber.org/protocol/muc";
  link.send(join);
  ASSERT_TRUE(link.waitFor([&](const cfserver::Stanza& s) { return s.attribute("from") == room + "/writer"; }, 10s));

  struct Case {
    const char* name;
    std::string host, store, owner;  // where the server keeps the archive
    std::string from, to, type, with;  // the stored messages
    std::string archive;  // what a query asks
  };
  const std::string writer = server.jid("writer"), reader = server.jid("reader");
  for (const Case& c : {Case{"one-to-one", server.domain(), "archive", "writer", writer + "/test", reader, "chat",
                             reader, ""},
                        Case{"room", server.mucDomain(), "muc_log", "archive", room + "/writer", room, "groupchat",
                             "message<groupchat", room}}) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(fillArchive(server, c.host, c.store, "'" + c.owner + "'",
                            "st.message({ from = '" + c.from + "', to = '" + c.to + "', type = '" + c.type +
                                "' }):text_tag('body', 'm' .. i)",
                            c.with))
        << server.lastError();
    cfserver::Stanza message = cfserver::makeStanza("message", c.type, c.to);
    message.root().append_child("body").text() = "past the ten thousand";
    link.send(message);

    EXPECT_EQ(archivedBody(link, c.archive, true), "past the ten thousand") << server.log();
    EXPECT_EQ(archivedBody(link, c.archive, false), "m0");
  }
}

TEST(ProsodyServer, UploadSlotsAreGivenPastTenThousandUploads) {
  ProsodyServer server;
  ASSERT_TRUE(server.createAccount("sender", "pass-s")) << server.lastError();
  // The upload service keeps one archive of every slot it gave, whoever asked.
  ASSERT_TRUE(fillArchive(server, server.uploadDomain(), "uploads", "nil",
                          "st.stanza('request', { xmlns = 'urn:xmpp:http:upload:0', filename = 'p' .. i .. "
                          "'.jpg', size = '1000', ['content-type'] = 'image/jpeg' })",
                          server.jid("others")))
      << server.lastError();
  XmppLink link;
  std::string error;
  ASSERT_TRUE(link.connect(endpoint(server, "sender", "pass-s"), 10s, error)) << error;
  cfserver::Stanza iq = cfserver::makeStanza("iq", "get", server.uploadDomain());
  pugi::xml_node request = iq.root().append_child("request");
  request.append_attribute("xmlns") = "urn:xmpp:http:upload:0";
  request.append_attribute("filename") = "picture.jpg";
  request.append_attribute("size") = "1000";
  request.append_attribute("content-type") = "image/jpeg";
  const auto answer = link.request(iq, 10s);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->attribute("type"), "result") << answer->xml();
  EXPECT_TRUE(answer->find("put"));
}

// A data folder of the file store earlier versions used (made here by Prosody's own migrator from a
// database) is copied into the database at the next start: its accounts sign in, its archive is read.
TEST(ProsodyServer, AFileStoreFromBeforeIsTakenIntoTheDatabase) {
  ProsodyServer server;
  ASSERT_TRUE(server.createAccount("earlier", "pass-e")) << server.lastError();
  {
    XmppLink link;
    std::string error;
    ASSERT_TRUE(link.connect(endpoint(server, "earlier", "pass-e"), 10s, error)) << error;
    cfserver::Stanza message = cfserver::makeStanza("message", "chat", server.jid("someone"));
    message.root().append_child("body").text() = "kept from before";
    link.send(message);
    ASSERT_EQ(archivedBody(link, "", true), "kept from before");
  }
  server.stop();
  const std::string data = server.folder() + "/data";
  const std::string migration = server.folder() + "/to-files.cfg.lua";
  {
    std::ofstream out(migration);
    out << "local stores = { \"accounts\"; \"roster\"; \"archive-archive\"; }\n"
        << "input { type = \"sql\"; driver = \"SQLite3\"; database = \"" << data << "/prosody.sqlite\"; hosts = { [\""
        << server.domain() << "\"] = stores } }\n"
        << "output { type = \"internal\"; path = \"" << data << "\" }\n";
  }
  ASSERT_EQ(std::system(("prosody-migrator --root --config=" + migration + " input output >/dev/null 2>&1").c_str()), 0);
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(data + "/prosody.sqlite" + suffix);

  server.start();
  XmppLink link;
  std::string error;
  ASSERT_TRUE(link.connect(endpoint(server, "earlier", "pass-e"), 10s, error)) << error << server.log();
  EXPECT_EQ(archivedBody(link, "", true), "kept from before");
  EXPECT_TRUE(std::filesystem::exists(data + "/prosody.sqlite"));
}
