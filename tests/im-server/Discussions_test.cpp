// The local app server on a real Prosody: the IM accounts it provisions, the IM credentials it hands
// out at sign-in, and the discussion groups it makes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "server/Wire.h"
#include "tests/im-server/ImTestClient.h"
#include "tests/server/ServerClient.h"
#include "tests/support/localserver/LocalAppServer.h"
#include "tests/support/prosody/ProsodyServer.h"

using cfserver::Json;
using namespace std::chrono_literals;

namespace {

// Runs the local app server against a real Prosody and checks both ends, with HTTP calls through
// ServerClient and chat through ImTestClient. Signing in over HTTP yields a person's IM name and
// deciphered password; with these the tests log on to Prosody and join the room named after a
// group id. The fixture's tests share one app server and one Prosody, so groups made by one test
// are still there for the next, and the choice of colleague numbers matters. The two tests outside
// the fixture start an app server of their own, because one needs it without IM and the other
// restarts it and kills Prosody.
struct Person {
  std::string bmrUserId;
  std::string imUser;
  std::string imPassword;
};

// Has to yield the phones the server seeds its colleagues with: the last eight digits are 10000137
// for colleague 1 and 10001096 for colleague 8.
std::string colleaguePhone(int i) { return "+86139" + std::to_string(10000000 + i * 137); }

// Reads raw bytes, so database files can be searched as well as text. A file that cannot be opened
// reads as an empty string.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Signs a seeded colleague in by SMS code (0: the demo user by password) and reads the "im" part.
Person signInTo(ServerClient& client, LocalAppServer& appServer, int colleague) {
  Json body = {{"device_id", "device-" + std::to_string(colleague)},
               {"platform", "1"},
               {"device_name", "test"},
               {"os_version", "1"},
               {"device_token", ""},
               {"tenant_code", ""}};
  if (colleague == 0) {
    body.update({{"login_type", "0"},
                 {"user_code", LocalAppServer::kDemoPhone},
                 {"password", appServer.demoPassword()}});
  } else {
    // The code has to be requested before the login, and for the same device id that the login
    // then sends.
    EXPECT_EQ(
        client.post("get-captcha", {{"phone", colleaguePhone(colleague)}, {"device_id", body["device_id"]}})
            .code(),
        1);
    body.update({{"login_type", "1"}, {"user_code", colleaguePhone(colleague)}, {"password", "1234"}});
  }
  const auto answer = client.post("login", body);
  EXPECT_EQ(answer.code(), 1) << answer.envelope.dump();
  // ASSERT cannot be used in a function that returns a value, so a failed login is recorded above
  // and the caller gets a person with empty fields.
  if (answer.code() != 1) return {};
  const Json info = answer.data()["user_info"];
  // Refers into `info`, which is a copy held in this function, so it stays valid up to the return.
  const Json& imInfo = info["im"];
  EXPECT_EQ(imInfo["enable"], 1);
  // The password travels enciphered under the app key. If it cannot be deciphered, the failure is
  // recorded and the person gets an empty password.
  const auto password =
      cfserver::decipher(imInfo["im_user_password"].get<std::string>(), client.secrets().appKeyText);
  EXPECT_TRUE(password.has_value());
  return {info["bmr_user_id"], imInfo["im_user_id"], password.value_or("")};
}

}  // namespace

// Starting the app server is done once for the suite, while the HTTP client is new for each test.
// Records stay between tests, so a check for "no groups" needs a colleague whom no other test puts
// into one.
class DiscussionsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    LocalAppServer::Config config;
    config.extraArguments = ProsodyServer::shared().appServerArguments();
    // Also makes the server write the client's deployment file, which a test below reads back from
    // Prosody's folder.
    config.extraArguments.insert(
        config.extraArguments.end(),
        {"--write-client-deployment", ProsodyServer::shared().folder() + "/client.json"});
    appServer = new LocalAppServer(config);
  }
  static void TearDownTestSuite() {
    delete appServer;
    appServer = nullptr;
  }

  ProsodyServer& im = ProsodyServer::shared();
  // Reads the port through the static pointer. That works because gtest runs SetUpTestSuite before
  // it constructs the first fixture.
  ServerClient client{appServer->port()};

  Person signIn(int colleague) { return signInTo(client, *appServer, colleague); }

  ServerClient::Answer create(const Person& who, Json group) {
    return client.post("create-discussion-group",
                       {{"bmr_user_id", who.bmrUserId}, {"group", std::move(group)}});
  }
  ServerClient::Answer addMembers(const Person& who, const std::string& groupId, const Json& members) {
    return client.post("add-members-to-group", {{"bmr_user_id", who.bmrUserId},
                                                {"group", {{"group_id", groupId}, {"members", members}}}});
  }
  // Returns the client even when the sign-in failed, with the failure recorded. The caller owns
  // the connection and has to keep the pointer for as long as the person should stay online.
  std::unique_ptr<ImTestClient> online(const Person& who) {
    auto person = std::make_unique<ImTestClient>(im, who.imUser);
    EXPECT_TRUE(person->signIn(who.imPassword)) << who.imUser << ": " << person->error();
    return person;
  }
  // The app server uses the group id as the room's name on Prosody's group chat domain.
  std::string room(const std::string& groupId) { return groupId + "@" + im.mucDomain(); }

  static LocalAppServer* appServer;
};

LocalAppServer* DiscussionsTest::appServer = nullptr;

TEST_F(DiscussionsTest, SignInHandsOutTheImPasswordEncipheredAndItWorksOnTheImServer) {
  // Colleague 0 signs in by password, the other two by SMS code, so both ways are seen to hand out
  // IM credentials.
  for (const int colleague : {0, 1, 6}) {
    const Person person = signIn(colleague);
    // IM names are numbered from 10000, so colleague 6 is im10006. Other tests write such names
    // out in full.
    EXPECT_EQ(person.imUser, "im" + std::to_string(10000 + colleague));
    // Needed before the search below, because an empty string is found at position 0 of any text.
    ASSERT_FALSE(person.imPassword.empty());
    online(person);

    // At rest the password is nowhere in the database, its journal included.
    for (const char* file : {"/chengfan.db", "/chengfan.db-wal"}) {
      // SQLite keeps recent writes in the -wal file until a checkpoint moves them, so the main
      // file alone could miss a password stored a moment ago.
      EXPECT_EQ(readAll(appServer->dataDir() + file).find(person.imPassword), std::string::npos) << file;
    }
  }
  // The key it is sealed under lives in its own file, the owner's only.
  struct stat info {};
  ASSERT_EQ(::stat((appServer->dataDir() + "/im-secret").c_str(), &info), 0);
  // The mask drops the file type bits from the mode and leaves the permissions.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(DiscussionsTest, TheClientsDeploymentNamesTheImServer) {
  // The last argument turns exceptions off: a missing or broken file gives a discarded value,
  // which the next line reports as a failure.
  const Json deployment = Json::parse(readAll(im.folder() + "/client.json"), nullptr, false);
  ASSERT_TRUE(deployment.is_object());
  // A copy, since the app keys are erased from it below.
  Json server = deployment["im"];
  // The client's own IM app keys stay beside the server's place.
  EXPECT_TRUE(server["app_keys"].is_object());
  // With the keys out of the way the comparison is exact, so a further field beside these four
  // would fail it.
  server.erase("app_keys");
  EXPECT_EQ(server, (Json{{"host", "127.0.0.1"},
                          {"port", im.c2sPort()},
                          {"domain", im.domain()},
                          {"muc_domain", im.mucDomain()}}));
}

TEST_F(DiscussionsTest, AGroupOfThreeTalksAndOnlyItsMembersHearIt) {
  const Person owner = signIn(0), first = signIn(1), second = signIn(2), outsider = signIn(3),
               late = signIn(4);
  // No owner (the client's IM was not ready) means the caller; a person without IM is a blank.
  const auto made = create(owner, {{"group_name", "销售周会"},
                                   {"desc", ""},
                                   {"public", true},
                                   {"max_users", 300},
                                   {"approval", false},
                                   {"owner", ""},
                                   {"members", {first.imUser, "", second.imUser}}});
  ASSERT_EQ(made.code(), 1) << made.envelope.dump();
  const std::string groupId = made.data()["group_id"];
  ASSERT_FALSE(groupId.empty());
  const std::string jid = room(groupId);

  auto ownerIm = online(owner), firstIm = online(first), secondIm = online(second),
       outsiderIm = online(outsider);
  // `join` returns the error's name, and an empty string when the room lets the person in.
  ASSERT_EQ(ownerIm->join(jid), "");
  ASSERT_EQ(firstIm->join(jid), "");
  ASSERT_EQ(secondIm->join(jid), "");
  // This is the answer of a members-only XMPP room to someone not on its list. The group was made
  // with "public" set, and that does not open the room.
  EXPECT_EQ(outsiderIm->join(jid), "registration-required");

  secondIm->say(jid, "周五开会");
  EXPECT_TRUE(ownerIm->hears(jid, "周五开会"));
  EXPECT_TRUE(firstIm->hears(jid, "周五开会"));

  // A member adds a colleague; someone outside the group cannot.
  EXPECT_EQ(addMembers(outsider, groupId, {outsider.imUser}).envelope["success"], 0);
  // The owner is in the group already; naming a present member again does not make the request
  // fail.
  const auto added = addMembers(first, groupId, {late.imUser, owner.imUser});
  ASSERT_EQ(added.code(), 1) << added.envelope.dump();
  auto lateIm = online(late);
  EXPECT_EQ(lateIm->join(jid), "");

  // The owner removes a member on the IM server itself, as the client does.
  cfserver::Stanza remove = cfserver::makeStanza("iq", "set", jid);
  // A muc#admin request that sets the affiliation to "none" takes a person off the room's member
  // list, as the XMPP group chat standard defines it.
  pugi::xml_node item = remove.root().append_child("query");
  item.append_attribute("xmlns") = "http://jabber.org/protocol/muc#admin";
  // From here on `item` is the child and no longer the query, so the namespace had to be set
  // before this line.
  item = item.append_child("item");
  item.append_attribute("affiliation") = "none";
  item.append_attribute("jid") = im.jid(second.imUser).c_str();
  const auto removed = ownerIm->link().request(remove, 10s);
  // The answer is empty when none came within the ten seconds, so it is tested before its type is
  // read.
  ASSERT_TRUE(removed && removed->attribute("type") == "result");

  firstIm->say(jid, "人齐了");
  // Waiting for the new member to hear the line shows that the room has passed it on, before the
  // test checks that the removed one did not get it.
  EXPECT_TRUE(lateIm->hears(jid, "人齐了"));
  cfserver::Stanza ping = cfserver::makeStanza("iq", "get", im.domain());
  ping.root().append_child("ping").append_attribute("xmlns") = "urn:xmpp:ping";
  ASSERT_TRUE(secondIm->link().request(ping, 10s));  // anything sent to it before now has arrived
  // No waiting time is needed: the ping's answer came over the same stream, which keeps its order,
  // so a message sent earlier would be here by now.
  EXPECT_FALSE(secondIm->hears(jid, "人齐了", 0ms));
  EXPECT_EQ(secondIm->join(jid), "registration-required");
  // And the removed member cannot add itself back through the app server.
  EXPECT_EQ(addMembers(second, groupId, {second.imUser}).envelope["success"], 0);
}

TEST_F(DiscussionsTest, RecordsAreListedForTheirMembersWithTheImServersMemberList) {
  // Colleague 7 is checked below to be in no group whatsoever, so no test of this suite may add
  // that person to one.
  const Person owner = signIn(0), member = signIn(5), stranger = signIn(7);
  const auto made =
      create(owner, {{"group_name", "楼盘A"}, {"owner", owner.imUser}, {"members", {member.imUser}}});
  ASSERT_EQ(made.code(), 1) << made.envelope.dump();
  const std::string groupId = made.data()["group_id"];

  // The record as the client writes it after opening the new group (creator and members forged).
  const Json record = {
      {"discussion_group_id", groupId},
      {"name", "楼盘A"},
      {"creator", stranger.imUser},
      {"topic", {{"title", "A栋"}, {"description", "交房"}, {"open_url", "/apps/a"}, {"icon_url", ""}}},
      {"optional_member", {{{"im_user_id", member.imUser}, {"group_name", "销售部"}}, "not an object"}},
      {"business_id", "biz-1"},
      {"member_from", "specify"},
      {"joined_member", {{{"im_user_id", stranger.imUser}}}}};
  EXPECT_EQ(client
                .post("set-discussion-group-info",
                      {{"bmr_user_id", owner.bmrUserId}, {"discussion_group_info", record}})
                .code(),
            1);
  // The same record is refused when it comes from someone outside the group, although it names
  // that person as creator and member.
  EXPECT_EQ(client
                .post("set-discussion-group-info",
                      {{"bmr_user_id", stranger.bmrUserId}, {"discussion_group_info", record}})
                .envelope["success"],
            0);

  const auto list = [&](const Person& who, const std::string& business) {
    return client.post(
        "get-all-discussions",
        {{"bmr_user_id", who.bmrUserId}, {"business_id", business}, {"im_user_id", who.imUser}});
  };
  const auto listed = list(member, "biz-1");
  ASSERT_EQ(listed.code(), 1) << listed.envelope.dump();
  ASSERT_EQ(listed.data()["discussion_group_info"].size(), 1u);
  const Json& entry = listed.data()["discussion_group_info"][0];
  EXPECT_EQ(entry["discussion_group_id"], groupId);
  EXPECT_EQ(entry["name"], "楼盘A");
  // The creator is the one who made the group, not the stranger the record claimed.
  EXPECT_EQ(entry["creator"], owner.imUser);
  EXPECT_EQ(entry["topic"]["title"], "A栋");
  // The list item that is not an object has been dropped, and the valid one is kept with its group
  // name.
  EXPECT_EQ(entry["optional_member"], Json::parse(R"([{"im_user_id":"im10005","group_name":"销售部"}])"));
  EXPECT_EQ(entry["member_from"], "specify");
  // The list comes from the room itself: the owner im10000 and the member im10005, without the
  // stranger whom the record named.
  EXPECT_EQ(entry["joined_member"], Json::parse(R"([{"im_user_id":"im10000"},{"im_user_id":"im10005"}])"));

  // A stranger gets a normal answer with an empty list, and so does a member who asks for another
  // business id.
  EXPECT_TRUE(list(stranger, "biz-1").data()["discussion_group_info"].empty());
  EXPECT_TRUE(list(member, "biz-2").data()["discussion_group_info"].empty());
  // Without a business id: every group of the caller, which the IM client enters at sign-in.
  const auto every = [&](const Person& who) {
    const auto answer =
        client.post("get-all-discussions", {{"bmr_user_id", who.bmrUserId}, {"im_user_id", who.imUser}});
    EXPECT_EQ(answer.code(), 1) << answer.envelope.dump();
    // An answer without the list counts as no groups, so the helper works for a person who has
    // none.
    const Json records = answer.data().value("discussion_group_info", Json::array());
    std::vector<std::string> ids;
    for (const Json& record : records) ids.push_back(record.value("discussion_group_id", ""));
    return ids;
  };
  const std::vector<std::string> memberGroups = every(member);
  // Looks for the group among the ids and does not compare the whole list, since the shared server
  // may hold further groups of this member.
  EXPECT_NE(std::find(memberGroups.begin(), memberGroups.end(), groupId), memberGroups.end());
  EXPECT_TRUE(every(stranger).empty());
  // Nobody lists another person's groups.
  EXPECT_EQ(client
                .post("get-all-discussions", {{"bmr_user_id", stranger.bmrUserId},
                                              {"business_id", "biz-1"},
                                              {"im_user_id", member.imUser}})
                .envelope["success"],
            0);

  // The chat screen reads the same record; only members may.
  const auto read = [&](const Person& who) {
    return client.post("get-discussion-group-info",
                       {{"bmr_user_id", who.bmrUserId}, {"discussion_group_id", groupId}});
  };
  // Reading one group gives the very object that listing it gave.
  EXPECT_EQ(read(owner).data()["discussion_group_info"], entry);
  EXPECT_EQ(read(stranger).envelope["success"], 0);

  // A rename (the record's mode 2) keeps the rest.
  EXPECT_EQ(client
                .post("set-discussion-group-info",
                      {{"bmr_user_id", member.bmrUserId},
                       {"discussion_group_info", {{"discussion_group_id", groupId}, {"name", "楼盘A二期"}}}})
                .code(),
            1);
  // The rename was sent by the member and is read back by the owner, so the record is shared and
  // not kept per person.
  const Json renamed = list(owner, "biz-1").data()["discussion_group_info"][0];
  EXPECT_EQ(renamed["name"], "楼盘A二期");
  EXPECT_EQ(renamed["topic"]["description"], "交房");
}

TEST_F(DiscussionsTest, RefusedRequestsMakeNoGroup) {
  // Colleague 8 is named in several of the refused requests and must be in no other test's group,
  // since the last check expects that person's list to be empty.
  const Person owner = signIn(0), colleague = signIn(8);
  const Json members = {colleague.imUser};
  struct Case {
    const char* why;
    Json body;
  };
  // Each case spoils one thing in a request that would otherwise do. In "members not a list" the
  // name itself is a real one and just its type is wrong; in "too many people" the owner and one
  // member make two where one is allowed.
  const Case cases[] = {
      {"someone else as owner",
       {{"bmr_user_id", owner.bmrUserId},
        {"group", {{"group_name", "g"}, {"owner", colleague.imUser}, {"members", members}}}}},
      {"an unknown member",
       {{"bmr_user_id", owner.bmrUserId}, {"group", {{"group_name", "g"}, {"members", {"im99999"}}}}}},
      {"a member that is no IM name",
       {{"bmr_user_id", owner.bmrUserId}, {"group", {{"group_name", "g"}, {"members", {"a@b/c"}}}}}},
      {"members not a list",
       {{"bmr_user_id", owner.bmrUserId}, {"group", {{"group_name", "g"}, {"members", "im10008"}}}}},
      {"too many people",
       {{"bmr_user_id", owner.bmrUserId},
        {"group", {{"group_name", "g"}, {"max_users", 1}, {"members", members}}}}},
      {"no name", {{"bmr_user_id", owner.bmrUserId}, {"group", {{"group_name", ""}, {"members", members}}}}},
      {"no group", {{"bmr_user_id", owner.bmrUserId}}},
      {"no such user", {{"bmr_user_id", "u99999"}, {"group", {{"group_name", "g"}, {"members", members}}}}},
  };
  for (const Case& c : cases) {
    const auto answer = client.post("create-discussion-group", c.body);
    // A refusal is not an HTTP error: the status stays 200 and the envelope's success of 0 carries
    // it.
    EXPECT_EQ(answer.status, 200) << c.why;
    EXPECT_EQ(answer.envelope["success"], 0) << c.why << ": " << answer.envelope.dump();
  }
  // Adding to a group id that was never handed out is refused in the same way.
  EXPECT_EQ(addMembers(owner, "dg-none", members).envelope["success"], 0);
  const auto listed =
      client.post("get-all-discussions", {{"bmr_user_id", colleague.bmrUserId}, {"business_id", ""}});
  EXPECT_TRUE(listed.data()["discussion_group_info"].empty()) << listed.envelope.dump();
}

TEST(DiscussionsWithoutIm, ImStaysOffAndGroupsAreRefused) {
  // Started without Prosody's arguments, which is what leaves IM off.
  LocalAppServer appServer;
  ServerClient client{appServer.port()};
  const auto login = client.post("login", {{"login_type", "0"},
                                           {"user_code", LocalAppServer::kDemoPhone},
                                           {"password", appServer.demoPassword()},
                                           {"device_id", "d"},
                                           {"platform", "1"},
                                           {"device_name", "test"},
                                           {"os_version", "1"},
                                           {"device_token", ""},
                                           {"tenant_code", ""}});
  ASSERT_EQ(login.code(), 1) << login.envelope.dump();
  // The whole object is compared: the person still has an IM name, but the password is empty and
  // `enable` is 0.
  EXPECT_EQ(login.data()["user_info"]["im"],
            Json::parse(R"({"enable":0,"im_user_id":"im10000","im_user_password":""})"));
  const auto refused =
      client.post("create-discussion-group", {{"bmr_user_id", LocalAppServer::kDemoUserId},
                                              {"group", {{"group_name", "g"}, {"members", {"im10001"}}}}});
  EXPECT_EQ(refused.envelope["success"], 0);
  // The reason is in the envelope's `data`, where a successful answer has its object.
  EXPECT_EQ(refused.envelope["data"], "即时通讯服务未开启");
}

TEST(ImProvisioning, AccountsAreMadeOnceAndAgainForANewKeyOrImServer) {
  // Its own Prosody and not the shared one, because the accounts are counted from an empty server
  // and the test kills it at the end.
  ProsodyServer prosody;
  LocalAppServer::Config config;
  config.extraArguments = prosody.appServerArguments();
  LocalAppServer appServer(config);
  const auto provisioned = [&] {
    const std::string log = appServer.log();
    // Searches from the end, so after a restart the newest count is found even if the log still
    // holds earlier ones.
    const auto at = log.rfind("IM accounts provisioned on chengfan.test: ");
    // 42 is the length of the text searched for, so the number begins right after it; change one
    // and the other has to follow. A missing line gives -1, which differs from the 0 of a start
    // that had nothing to do.
    return at == std::string::npos ? -1 : std::stoi(log.substr(at + 42));
  };
  EXPECT_EQ(provisioned(), 37);
  appServer.restart(config.extraArguments);
  // The restart keeps the data folder and the IM server, so no account has to be made again.
  EXPECT_EQ(provisioned(), 0);

  // A new key: every account gets its new password, and the old ones stop working.
  ServerClient client{appServer.port()};
  const Person before = signInTo(client, appServer, 3);
  // The key file is removed while the server still runs; the restart is what makes it go on with a
  // new key.
  std::filesystem::remove(appServer.dataDir() + "/im-secret");
  appServer.restart(config.extraArguments);
  EXPECT_EQ(provisioned(), 37);
  // The port is asked for again after the restart, and a new client is made for it.
  ServerClient again{appServer.port()};
  const Person after = signInTo(again, appServer, 3);
  EXPECT_NE(after.imPassword, before.imPassword);
  // The name is written out because the account stays the same and just its password changes:
  // colleague 3 is im10003. One client tries both passwords, the old one first.
  ImTestClient colleague(prosody, "im10003");
  EXPECT_FALSE(colleague.signIn(before.imPassword));
  EXPECT_TRUE(colleague.signIn(after.imPassword)) << colleague.error();

  // Without its IM server the app server does not start, and says why.
  prosody.kill();
  EXPECT_THROW(appServer.restart(config.extraArguments), std::runtime_error);
  // The log can still be read after the failed start, and it has to name the IM sign-in as the
  // cause.
  EXPECT_NE(appServer.log().find("IM server: cannot sign in"), std::string::npos) << appServer.log();
}
