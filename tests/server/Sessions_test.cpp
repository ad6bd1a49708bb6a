// Requests act for the user who signed in on that connection's device, never for the user a body names.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <set>
#include <string>

#include "server/Actions.h"
#include "server/Database.h"
#include "tests/server/ServerClient.h"
#include "tests/support/localserver/LocalAppServer.h"

namespace {

using cfserver::Json;

constexpr const char* kVictim = LocalAppServer::kDemoUserId;  // has a password, so signs in again at will
constexpr const char* kAttacker = "u10001";
constexpr const char* kAttackerPhone = "+8613910000137";

// Every row of every table, in order: a refused action leaves this text as it was.
std::string everyRow(const std::string& dataDir) {
  sqlite3* db = nullptr;
  sqlite3_open_v2((dataDir + "/chengfan.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  std::string text;
  const auto run = [&](const std::string& sql, auto&& row) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr);
    while (statement && sqlite3_step(statement) == SQLITE_ROW) row(statement);
    sqlite3_finalize(statement);
  };
  std::vector<std::string> tables;
  run("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name",
      [&](sqlite3_stmt* s) { tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0))); });
  for (const std::string& table : tables) {
    text += "[" + table + "]\n";
    run("SELECT * FROM \"" + table + "\"", [&](sqlite3_stmt* s) {
      for (int i = 0; i < sqlite3_column_count(s); ++i) {
        const auto* value = sqlite3_column_text(s, i);
        text += value ? reinterpret_cast<const char*>(value) : "NULL";
        text += "|";
      }
      text += "\n";
    });
  }
  sqlite3_close(db);
  return text;
}

bool refusedAsSignedOut(const std::string& action, const ServerClient::Answer& answer) {
  if (answer.status != 200) return false;
  if (action == "get-user-info") return answer.code() == -1 && answer.data()["message"] == cfserver::kSignInEnded;
  return answer.envelope == cfserver::failure(cfserver::kSignInEnded);
}

// One body for every action, valid enough that the victim's own session gets past the identity check.
Json everyActionBody(const std::string& password) {
  return {{"bmr_user_id", kVictim},
          {"user_bmr_user_id", kVictim},
          {"device_id", "device-victim"},
          {"device_name", "改名"},
          {"device_token", "attacker-token"},
          {"phone", LocalAppServer::kDemoPhone},
          {"captcha", "1234"},
          {"password", password},
          {"login_type", 2},
          {"user_code", "demo"},
          {"tenant_code", "cfdemo"},
          {"protected", 1},
          {"pid", "1"},
          {"contact_user_id", "1"},
          {"favorite_user_id", "2"},
          {"type", "2"},
          {"keyword", "王"},
          {"page_code", "200300"},
          {"show_msg_detail", 0},
          {"name", "被改的名字"},
          {"sex", 0},
          {"modules", {"1"}},
          {"feedback", {{"description", "冒名反馈"}}},
          {"app_code", "approval"},
          {"message_id", "1"},
          {"group", {{"group_id", "dg0"}, {"members", Json::array()}}}};
}

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(client.signInDemo(server.demoPassword(), "device-victim").code(), 1);
    ASSERT_EQ(client.signInBySms(kAttackerPhone, "device-attacker").code(), 1);
  }
  std::string victimSession() { return client.session(kVictim); }
  std::string attackerSession() { return client.session(kAttacker); }

  LocalAppServer server;
  ServerClient client{server.port()};
};

// Signed in as one user, naming another in the body: every action that names a user refuses, and
// so does every one without a session; nothing in the database changes either way.
TEST_F(SessionTest, EveryActionNamingAUserRefusesAnotherUsersIdAndAMissingSession) {
  const Json body = everyActionBody(server.demoPassword());
  int checked = 0;
  for (const auto& [action, handler] : cfserver::actionTable()) {
    if (cfserver::isOpenAction(action)) continue;
    const std::string before = everyRow(server.dataDir());
    const auto asAttacker = client.postWithSession(attackerSession(), action, body);
    EXPECT_TRUE(refusedAsSignedOut(action, asAttacker)) << action << ": " << asAttacker.envelope.dump();
    const auto anonymous = client.postWithSession("", action, body);
    EXPECT_TRUE(refusedAsSignedOut(action, anonymous)) << action << ": " << anonymous.envelope.dump();
    EXPECT_EQ(everyRow(server.dataDir()), before) << action << " changed data it refused to touch";

    // The same body with the victim's own session is not refused for who sent it.
    const auto own = client.postWithSession(victimSession(), action, body);
    EXPECT_FALSE(refusedAsSignedOut(action, own)) << action << ": " << own.envelope.dump();
    if (action == "logoff" || action == "del-device") {
      ASSERT_EQ(client.signInDemo(server.demoPassword(), "device-victim").code(), 1);
    }
    ++checked;
  }
  EXPECT_GT(checked, 40);
}

TEST_F(SessionTest, ActionsThatTakeAnIdBesideTheUserTakeItFromTheSession) {
  // A rename names only a device: another user's stays as it was.
  EXPECT_EQ(client.postWithSession(attackerSession(), "update-device",
                                   {{"device_id", "device-victim"}, {"device_name", "x"}, {"tenant_id", "t-demo"}})
                .code(),
            -1);
  cfserver::Database db(server.dataDir() + "/chengfan.db");
  EXPECT_EQ(db.queryOne("SELECT device_name FROM devices WHERE device_id = 'device-victim'")->text(0), "桌面");

  // Events without a user field count for the session's user; before a sign-in for nobody.
  ASSERT_EQ(client.postWithSession(attackerSession(), "pv", {{"bmr_user_id", kVictim}, {"page", "x"}}).code(), 1);
  ASSERT_EQ(client.postWithSession("", "pv", {{"bmr_user_id", kVictim}, {"page", "y"}}).code(), 1);
  const auto users = db.query("SELECT user FROM events WHERE kind = 'pv' ORDER BY id");
  ASSERT_EQ(users.size(), 2u);
  EXPECT_EQ(users[0].text(0), kAttacker);
  EXPECT_EQ(users[1].text(0), "");

  // A binding check answers for the session's user, whatever the body names.
  EXPECT_EQ(client.postWithSession(attackerSession(), "check-phone",
                                   {{"bmr_user_id", kVictim}, {"type", "1"}, {"phone", LocalAppServer::kDemoPhone}})
                .code(),
            -2);
}

TEST_F(SessionTest, TheCookieIsHttpOnlyOnTheApiPathAndOutlivesTheApplication) {
  ServerClient fresh(server.port());
  const auto signedIn = fresh.signInDemo(server.demoPassword(), "device-3");
  ASSERT_EQ(signedIn.code(), 1);
  const std::string cookie = signedIn.setCookie;
  EXPECT_EQ(cookie.rfind("cf_session=", 0), 0u) << cookie;
  EXPECT_NE(cookie.find("; Path=/api/bmr"), std::string::npos) << cookie;
  EXPECT_NE(cookie.find("; HttpOnly"), std::string::npos) << cookie;
  EXPECT_NE(cookie.find("; SameSite=Strict"), std::string::npos) << "no page of another site sends it: " << cookie;
  EXPECT_EQ(cookie.find("Secure"), std::string::npos) << "plain HTTP: a Secure cookie would never come back";
  EXPECT_NE(cookie.find("; Max-Age=2592000"), std::string::npos) << "thirty days, kept across restarts";
  cfserver::Database db(server.dataDir() + "/chengfan.db");
  const auto stored = db.query("SELECT token_hash FROM sessions");
  const std::string token = fresh.session(kVictim);
  for (const auto& row : stored) EXPECT_EQ(row.text(0).find(token), std::string::npos) << "only the hash is kept";
}

TEST_F(SessionTest, SessionsLiveInTheDatabaseAndSurviveARestartOfTheServer) {
  const std::string session = victimSession();
  server.restart();
  ServerClient after(server.port());
  const auto answer = after.postWithSession(session, "get-user-info",
                                            {{"bmr_user_id", kVictim}, {"device_id", "device-victim"}, {"tenant_code", ""}});
  EXPECT_EQ(answer.code(), 1) << answer.envelope.dump();
}

TEST_F(SessionTest, LogOffAndDeviceRemovalEndTheSessionsTheyConcern) {
  ServerClient second(server.port());
  ASSERT_EQ(second.signInDemo(server.demoPassword(), "device-2").code(), 1);
  const auto info = [&](ServerClient& on, const std::string& device) {
    return on.post("get-user-info", {{"bmr_user_id", kVictim}, {"device_id", device}, {"tenant_code", ""}}).code();
  };
  ASSERT_EQ(info(second, "device-2"), 1);
  ASSERT_EQ(client.postWithSession(victimSession(), "del-device", {{"bmr_user_id", kVictim}, {"device_id", "device-2"}})
                .code(),
            1);
  EXPECT_EQ(info(second, "device-2"), -1) << "the removed device's session ended";
  EXPECT_EQ(info(client, "device-victim"), 1) << "the remover's own session goes on";

  const std::string before = victimSession();
  ASSERT_EQ(client.post("logoff", {{"bmr_user_id", kVictim}, {"device_id", "device-victim"}}).code(), 1);
  EXPECT_EQ(client.postWithSession(before, "get-user-info",
                                   {{"bmr_user_id", kVictim}, {"device_id", "device-victim"}, {"tenant_code", ""}})
                .code(),
            -1);
}

// Whatever the way in, the owner sees the device and can end its session; changing the password ends
// every session but the one that changed it.
TEST_F(SessionTest, EverySignedInDeviceIsListedAndAPasswordChangeEndsTheOthers) {
  ServerClient byPhone(server.port());
  ASSERT_EQ(byPhone.post("login", {{"login_type", "0"}, {"user_code", LocalAppServer::kDemoPhone},
                                   {"password", server.demoPassword()}, {"device_id", "device-phone"},
                                   {"device_name", "手机"}})
                .code(),
            1);
  ServerClient byAccount(server.port());
  ASSERT_EQ(byAccount.signInDemo(server.demoPassword(), "device-account").code(), 1);
  const auto listed = [&] {
    std::set<std::string> ids;
    const auto answer = client.postWithSession(victimSession(), "get-device-list", {{"bmr_user_id", kVictim}});
    for (const Json& device : answer.data()["devices"]) ids.insert(device["device_id"].get<std::string>());
    return ids;
  };
  EXPECT_EQ(listed(), (std::set<std::string>{"device-victim", "device-phone", "device-account"}));
  const auto info = [&](ServerClient& on, const std::string& device) {
    return on.post("get-user-info", {{"bmr_user_id", kVictim}, {"device_id", device}, {"tenant_code", ""}}).code();
  };
  // Ended from the list like any other.
  ASSERT_EQ(client.postWithSession(victimSession(), "del-device", {{"bmr_user_id", kVictim}, {"device_id", "device-account"}})
                .code(),
            1);
  EXPECT_EQ(info(byAccount, "device-account"), -1);

  ASSERT_EQ(byAccount.signInDemo(server.demoPassword(), "device-account").code(), 1);
  ASSERT_EQ(byPhone.post("set-password", {{"bmr_user_id", kVictim}, {"password", "n3w-secret"}}).code(), 1);
  EXPECT_EQ(info(byPhone, "device-phone"), 1) << "the device that changed it stays signed in";
  EXPECT_EQ(info(byAccount, "device-account"), -1);
  EXPECT_EQ(client.postWithSession(victimSession(), "get-user-info",
                                   {{"bmr_user_id", kVictim}, {"device_id", "device-victim"}, {"tenant_code", ""}})
                .code(),
            -1);
  // Every device whose sign-in was whole stays a usual one, signed out, until removed.
  EXPECT_EQ(byPhone.post("get-device-list", {{"bmr_user_id", kVictim}}).data()["devices"].size(), 3u);
}

TEST_F(SessionTest, ADeviceIdIsAsLongAsTheClientsAtMost) {
  ServerClient fresh(server.port());
  EXPECT_EQ(fresh.signInDemo(server.demoPassword(), std::string(32, 'f')).code(), 1);
  // The longer one fills most of the 16 KiB a sign-in's body may take.
  for (const std::size_t length : {33, 6000}) {
    const auto refused = fresh.signInDemo(server.demoPassword(), std::string(length, 'f'));
    EXPECT_FALSE(refused.success()) << length;
    EXPECT_EQ(refused.envelope["data"], "参数格式错误：device_id") << length;
  }
  cfserver::Database db(server.dataDir() + "/chengfan.db");
  EXPECT_EQ(db.queryOne("SELECT MAX(LENGTH(device_id)) FROM devices")->integer(0), 32);
}

// Every road on which a device names itself keeps the name within what the rename allows, 30 as the
// client counts (an emoji is two), cut between characters; the system version as long. A push token
// is an identifier: past its bound it is refused, as the device id is.
TEST_F(SessionTest, EveryRoadThatNamesADeviceKeepsTheNameWithinTheRenamesBound) {
  // Long, within the 16 KiB a sign-in's body may take.
  const std::string name = std::string(29, 'n') + "\xF0\x9F\x98\x80" + std::string(3000, 'x');
  const Json described = {{"device_name", name}, {"os_version", std::string(3000, '9')}};
  const auto with = [&](Json body) {
    body.update(described);
    return body;
  };
  ServerClient fresh(server.port());
  ASSERT_EQ(fresh.post("get-captcha", {{"phone", kAttackerPhone}}).code(), 1);
  ASSERT_EQ(client.postWithSession(victimSession(), "get-captcha", {{"phone", LocalAppServer::kDemoPhone}}).code(), 1);
  const std::pair<std::string, std::function<ServerClient::Answer()>> roads[] = {
      {"road-password", [&] {
         return fresh.post("login", with({{"login_type", "0"}, {"user_code", LocalAppServer::kDemoPhone},
                                          {"password", server.demoPassword()}, {"device_id", "road-password"}}));
       }},
      {"road-account", [&] {
         return fresh.post("login", with({{"login_type", "2"}, {"user_code", "demo"}, {"tenant_code", "cfdemo"},
                                          {"password", server.demoPassword()}, {"device_id", "road-account"}}));
       }},
      {"road-sms", [&] {
         return fresh.post("login", with({{"login_type", "1"}, {"user_code", kAttackerPhone}, {"password", "1234"},
                                          {"device_id", "road-sms"}}));
       }},
      {"device-victim", [&] {
         return client.postWithSession(victimSession(), "verify-captcha",
                                       with({{"phone", LocalAppServer::kDemoPhone}, {"captcha", "1234"},
                                             {"bmr_user_id", kVictim}, {"action", 1}, {"device_id", "device-victim"}}));
       }},
  };
  cfserver::Database db(server.dataDir() + "/chengfan.db");
  for (const auto& [device, road] : roads) {
    const auto answer = road();
    ASSERT_EQ(answer.code(), 1) << device << ": " << answer.envelope.dump();
    const auto row = db.queryOne("SELECT device_name, os_version FROM devices WHERE device_id = ?", {device});
    ASSERT_TRUE(row) << device;
    EXPECT_EQ(row->text(0), std::string(29, 'n')) << device << ": the emoji would make it 31";
    EXPECT_EQ(row->text(1), std::string(30, '9')) << device;
  }
  EXPECT_LT(client.postWithSession(victimSession(), "get-device-list", {{"bmr_user_id", kVictim}}).envelope.dump().size(),
            2048u);

  const std::string token(257, 't');
  EXPECT_EQ(fresh.signInDemo(server.demoPassword(), "road-token").success(), true);
  EXPECT_EQ(fresh.post("login", {{"login_type", "2"}, {"user_code", "demo"}, {"tenant_code", "cfdemo"},
                                 {"password", server.demoPassword()}, {"device_id", "road-token"}, {"device_token", token}})
                .envelope["data"],
            "参数格式错误：device_token");
  EXPECT_EQ(fresh.post("update-device-token", {{"bmr_user_id", kVictim}, {"device_id", "road-token"}, {"device_token", token}})
                .envelope["data"],
            "参数格式错误：device_token");
  EXPECT_EQ(fresh.post("update-device", {{"device_id", "road-token"}, {"device_name", std::string(29, 'n') + "\xF0\x9F\x98\x80"}})
                .code(),
            -1);
  EXPECT_EQ(fresh.post("update-device", {{"device_id", "road-token"}, {"device_name", std::string(30, 'n')}}).code(), 1);
}

// The password screens come right after a sign-in or a confirmed password; a session that proved
// nothing for a while must prove it again.
TEST_F(SessionTest, SettingAPasswordNeedsARecentProofInThisSession) {
  {
    cfserver::Database db(server.dataDir() + "/chengfan.db");
    db.execute("UPDATE sessions SET proven_at = proven_at - 3600");
  }
  const Json set = {{"bmr_user_id", kVictim}, {"password", "n3w-secret"}};
  const auto refused = client.post("set-password", set);
  EXPECT_EQ(refused.code(), -1);
  ASSERT_EQ(client.post("verify-password", {{"bmr_user_id", kVictim}, {"login_type", 2}, {"user_code", "demo"},
                                            {"password", "wrong"}, {"tenant_code", "cfdemo"}})
                .code(),
            -2);
  EXPECT_EQ(client.post("set-password", set).code(), -1) << "a wrong password proves nothing";
  ASSERT_EQ(client.post("verify-password", {{"bmr_user_id", kVictim}, {"login_type", 2}, {"user_code", "demo"},
                                            {"password", server.demoPassword()}, {"tenant_code", "cfdemo"}})
                .code(),
            1);
  EXPECT_EQ(client.post("set-password", set).code(), 1);
  EXPECT_EQ(client.signInDemo("n3w-secret").code(), 1);
}


// The victim's password on another device: a protected account on a device it never used must
// confirm the device by a code; an enterprise that forces protection must see a phone bound first.
// Until then that session counts for the step's actions alone, and for every other one the server
// answers as it answers a request without a session.
class SignInStepTest : public SessionTest, public ::testing::WithParamInterface<cfserver::SignInStep> {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    cfserver::Database db(server.dataDir() + "/chengfan.db");
    if (GetParam() == cfserver::SignInStep::ConfirmDevice) {
      db.execute("UPDATE users SET protected = 1, gesture_password = 'enciphered-pattern' WHERE bmr_user_id = ?",
                 {std::string(kVictim)});
    } else {
      db.execute("UPDATE users SET phone = NULL, protected = 0 WHERE bmr_user_id = ?", {std::string(kVictim)});
      db.execute("UPDATE tenants SET forced_protected = 1");
    }
  }
  // Signs the victim in on a new device; that device's session.
  std::string signInElsewhere(ServerClient::Answer* answer = nullptr) {
    ServerClient other(server.port());
    const auto signedIn = other.signInDemo(server.demoPassword(), "device-thief");
    EXPECT_EQ(signedIn.code(), 1) << signedIn.envelope.dump();
    if (answer) *answer = signedIn;
    return other.session(kVictim);
  }
  ServerClient::Answer ownerInfo() {
    return client.postWithSession(victimSession(), "get-user-info",
                                  {{"bmr_user_id", kVictim}, {"device_id", "device-victim"}, {"tenant_code", ""}});
  }
};

TEST_P(SignInStepTest, ASessionWaitingForItsStepCountsForThatStepAlone) {
  Json body = everyActionBody(server.demoPassword());
  body["captcha"] = "0000";  // the step stays undone throughout
  std::string pending = signInElsewhere();
  int refused = 0;
  for (const auto& [action, handler] : cfserver::actionTable()) {
    const bool ofTheStep = cfserver::stepAllows(GetParam(), action);
    if (cfserver::isOpenAction(action) && !ofTheStep) continue;  // open to anyone; as without a session, below
    const std::string before = everyRow(server.dataDir());
    const auto answer = client.postWithSession(pending, action, body);
    if (ofTheStep) {
      EXPECT_FALSE(refusedAsSignedOut(action, answer)) << action << ": " << answer.envelope.dump();
      if (action == "logoff") pending = signInElsewhere();
      continue;
    }
    EXPECT_TRUE(refusedAsSignedOut(action, answer)) << action << ": " << answer.envelope.dump();
    EXPECT_EQ(everyRow(server.dataDir()), before) << action << " changed data for a session still at its step";
    ++refused;
  }
  EXPECT_GT(refused, 40);
  // The body named the owner's device throughout (its removal, its log-off): it is still signed in.
  EXPECT_EQ(ownerInfo().code(), 1) << ownerInfo().envelope.dump();
  cfserver::Database db(server.dataDir() + "/chengfan.db");
  const auto owners = db.queryOne("SELECT signed_in FROM devices WHERE device_id = 'device-victim'");
  ASSERT_TRUE(owners) << "the owner's device was removed";
  EXPECT_EQ(owners->integer(0), 1);

  // An open action takes it for no session at all: the event counts for nobody.
  ASSERT_EQ(client.postWithSession(pending, "pv", {{"page", "pending"}}).code(), 1);
  EXPECT_EQ(db.queryOne("SELECT user FROM events WHERE kind = 'pv' ORDER BY id DESC")->text(0), "");
}

// Done through the real step, the sign-in is a whole one, for thirty days, under a new cookie: the
// token given on the password alone ends, whoever saw it. Before, it lived for the half hour a step
// may take. The device is listed, under the name it gave, only once the step is done.
TEST_P(SignInStepTest, TheStepDoneTheSignInIsWholeUnderANewCookie) {
  ServerClient::Answer signedIn;
  const std::string pending = signInElsewhere(&signedIn);
  EXPECT_NE(signedIn.setCookie.find("; Max-Age=1800"), std::string::npos) << signedIn.setCookie;
  const auto deviceList = [&] {
    return client.postWithSession(pending, "get-device-list", {{"bmr_user_id", kVictim}});
  };
  ASSERT_TRUE(refusedAsSignedOut("get-device-list", deviceList()));
  const auto listedOwnerDevices = [&] {
    std::set<std::string> ids;
    const auto answer = client.postWithSession(victimSession(), "get-device-list", {{"bmr_user_id", kVictim}});
    for (const Json& device : answer.data()["devices"]) ids.insert(device["device_id"].get<std::string>());
    return ids;
  };
  EXPECT_EQ(listedOwnerDevices(), std::set<std::string>{"device-victim"}) << "a sign-in still at its step is not listed";

  ServerClient::Answer finished;
  if (GetParam() == cfserver::SignInStep::ConfirmDevice) {
    const Json& info = signedIn.data()["user_info"];
    EXPECT_EQ(info["often_device"], 0);
    std::string masked = LocalAppServer::kDemoPhone;
    masked.replace(masked.size() - 8, 4, "****");
    EXPECT_EQ(info["phone"], masked) << "the number the code goes to, masked";
    EXPECT_FALSE(signedIn.data().contains("device_key"));
    EXPECT_EQ(info["gesture_password"], "") << "the pattern comes with the confirmation";
    EXPECT_EQ(info["im"]["im_user_password"], "");
    // The masked number, as the answer showed it, names the account's own.
    ASSERT_EQ(client.postWithSession(pending, "get-captcha", {{"phone", info["phone"]}}).code(), 1);
    finished = client.postWithSession(pending, "verify-captcha",
                                      {{"phone", info["phone"]}, {"captcha", "1234"}, {"bmr_user_id", kVictim},
                                       {"action", 1}, {"device_id", "device-thief"}, {"os_version", "1"},
                                       {"device_name", "t"}});
    ASSERT_EQ(finished.code(), 1) << finished.envelope.dump();
    EXPECT_EQ(finished.data()["user_info"]["often_device"], 1);
    EXPECT_EQ(finished.data()["user_info"]["gesture_password"], "enciphered-pattern");
  } else {
    EXPECT_EQ(signedIn.data()["user_info"]["phone"], "");
    EXPECT_EQ(signedIn.data()["user_info"]["forced_protected"], 1);
    const std::string phone = "+8613611112222";
    EXPECT_EQ(client.postWithSession(pending, "check-phone", {{"bmr_user_id", kVictim}, {"type", "1"}, {"phone", phone}})
                  .code(),
              1);
    ASSERT_EQ(client.postWithSession(pending, "get-captcha", {{"phone", phone}}).code(), 1);
    finished = client.postWithSession(pending, "bind-phone", {{"bmr_user_id", kVictim}, {"phone", phone}, {"password", "1234"}});
    ASSERT_EQ(finished.code(), 1) << finished.envelope.dump();
  }
  ASSERT_EQ(finished.setCookie.rfind("cf_session=", 0), 0u) << finished.setCookie;
  const std::string whole = finished.setCookie.substr(11, finished.setCookie.find(';') - 11);
  EXPECT_EQ(whole.size(), 64u);
  EXPECT_NE(whole, pending);
  EXPECT_NE(finished.setCookie.find("; Max-Age=2592000"), std::string::npos) << finished.setCookie;
  EXPECT_EQ(finished.data()["device_key"].get<std::string>().size(), 64u);
  EXPECT_TRUE(refusedAsSignedOut("get-device-list", deviceList())) << "the token given on the password alone ended";
  EXPECT_TRUE(refusedAsSignedOut("get-user-info", client.postWithSession(pending, "get-user-info",
                                                                         {{"bmr_user_id", kVictim}, {"device_id", "device-thief"},
                                                                          {"tenant_code", ""}})));
  const auto listed = client.postWithSession(whole, "get-device-list", {{"bmr_user_id", kVictim}});
  ASSERT_EQ(listed.code(), 1) << listed.envelope.dump();
  EXPECT_EQ(listed.data()["devices"].size(), 2u);
  EXPECT_EQ(listedOwnerDevices(), (std::set<std::string>{"device-victim", "device-thief"}));
  EXPECT_EQ(ownerInfo().code(), 1);
}

INSTANTIATE_TEST_SUITE_P(Steps, SignInStepTest,
                         ::testing::Values(cfserver::SignInStep::ConfirmDevice, cfserver::SignInStep::BindPhone),
                         [](const auto& step) {
                           return step.param == cfserver::SignInStep::ConfirmDevice ? "ConfirmDevice" : "BindPhone";
                         });
}  // namespace
