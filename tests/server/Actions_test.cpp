/*
 * Drives the server's actions over HTTP as the demo user and checks what they answer, from the app
 * list and settings to devices, announcements and feedback. gtest builds the fixture anew for each
 * test, so a test starts on a server of its own and may change passwords, devices or settings
 * without touching its neighbours. SetUp signs the client in, and post adds the user and tenant
 * ids before handing the body to that client. Many tests save through one action and read back
 * through another, so the calls within a test depend on their order.
 */
#include <gtest/gtest.h>

#include <optional>

#include "server/Actions.h"
#include "tests/server/ServerClient.h"
#include "tests/support/localserver/LocalAppServer.h"

namespace {

using cfserver::Json;

// The demo user, signed in on one device, on a server of its own.
class SignedInTest : public ::testing::Test {
 protected:
  // A failed ASSERT here makes gtest skip the test's body, so no test runs on without a session.
  void SetUp() override {
    ASSERT_EQ(client.post("login", {{"login_type", "2"}, {"user_code", "demo"}, {"password", server.demoPassword()},
                                    {"tenant_code", "cfdemo"}, {"device_id", "device-1"}, {"device_name", "桌面"}})
                  .code(),
              1);
  }
  // The body is a copy, so the ids never reach the caller's value; entries the caller gave under
  // the same two keys are overwritten. Calls that must go without these ids use client.post
  // directly.
  ServerClient::Answer post(const std::string& action, Json body = Json::object()) {
    body["bmr_user_id"] = LocalAppServer::kDemoUserId;
    body["tenant_id"] = "t-demo";
    return client.post(action, body);
  }

  // The server stands before the client because members are built in this order and the client's
  // initializer asks the server for its port.
  LocalAppServer server;
  ServerClient client{server.port()};
};

TEST_F(SignedInTest, TheAppListAndTheOftenUsedFunctionsRoundTrip) {
  const auto list = post("get-tenants-v2");
  ASSERT_EQ(list.code(), 1);
  const Json& groups = list.data()["group"];
  ASSERT_FALSE(groups.empty());
  const Json& app = groups[0]["items"][0];
  EXPECT_EQ(groups[0]["group_type"], "app");
  EXPECT_EQ(app["app_type"], 0);
  // rfind with position 0 can match at the very start only, so 0 means that the address begins
  // with the server's own.
  EXPECT_EQ(app["open_url"].get<std::string>().rfind(server.baseURL(), 0), 0u);

  // Held by value: the answer it is read from is a temporary that ends with this statement.
  const Json all = post("get-all-often-used").data()["apps"];
  // Three at least, because the third app is indexed below and a const Json must not be indexed
  // past its end.
  ASSERT_GE(all.size(), 3u);
  // The picks run against the list's order, third app first, so the read-back shows that the
  // user's order is kept and not the list's.
  const std::string first = all[2]["modules"][0]["id"];
  const std::string second = all[0]["modules"][0]["id"];
  // Ids come as texts from one screen and as numbers from the other.
  EXPECT_EQ(post("set-my-often-used", {{"modules", {first, std::stoi(second)}}}).code(), 1);
  const Json mine = post("get-my-often-used").data()["modules"];
  ASSERT_EQ(mine.size(), 2u);
  EXPECT_EQ(mine[0]["id"], first);
  // This id was sent as a number and must come back as a text, since a JSON number would not equal
  // the string.
  EXPECT_EQ(mine[1]["id"], second);

  // A list naming a function that does not exist changes nothing.
  EXPECT_FALSE(post("set-my-often-used", {{"modules", {second, "99999"}}}).success());
  // Two and not one: keeping just the known function of the refused list would have left a single
  // entry.
  EXPECT_EQ(post("get-my-often-used").data()["modules"].size(), 2u);
}

TEST_F(SignedInTest, SettingsAreKeptAndReadBack) {
  EXPECT_EQ(post("set-pattern-lock", {{"password", "01258"}, {"enable", true}}).code(), 1);
  const Json lock = post("get-pattern-lock").data()["config"];
  EXPECT_EQ(lock["enable"], 1);
  // The lock's password travels back enciphered under the client's app key text, so it is
  // deciphered before the comparison.
  EXPECT_EQ(cfserver::decipher(lock["password"].get<std::string>(), client.secrets().appKeyText), "01258");
  EXPECT_FALSE(post("set-pattern-lock", {{"password", "0119"}, {"enable", true}}).success());

  EXPECT_EQ(post("set-main-page", {{"page_code", "200400"}}).code(), 1);
  // The main page has no reading action of its own here; it is read as part of the user's record.
  EXPECT_EQ(post("get-user-info", {{"device_id", "device-1"}}).data()["user_info"]["page_code"], "200400");

  EXPECT_EQ(post("get-message-notification-config").data()["config"]["msg_freed"], 0);
  EXPECT_EQ(post("set-message-notification-config", {{"msg_freed", 1}}).code(), 1);
  const Json notify = post("get-message-notification-config").data()["config"];
  EXPECT_EQ(notify["msg_freed"], 1);
  // The change named msg_freed alone, and the setting it left out still reads 1.
  EXPECT_EQ(notify["show_msg_detail"], 1);

  EXPECT_EQ(post("set-app-config", {{"app_code", "notice"}, {"config", {{"is_avoid_disturbing", 1}}}}).code(), 1);
  EXPECT_EQ(post("get-app-config", {{"app_code", "notice"}}).data()["config"]["is_avoid_disturbing"], 1);
  // The setting belongs to one app_code: switching it on for notice leaves sales at 0.
  EXPECT_EQ(post("get-app-config", {{"app_code", "sales"}}).data()["config"]["is_avoid_disturbing"], 0);
}

TEST_F(SignedInTest, SwitchesTakeBooleansZeroAndOneAndTheirTextsAndRefuseAnythingElse) {
  // The client sends JSON booleans (protection) and numbers (the lock); both switches read alike.
  struct Case {
    Json value;
    std::optional<bool> reads;  // nothing: refused as a parameter error
  };
  // The JSON type counts as well as the value: the integer 1 is taken while 1.0 is refused. Texts
  // must match exactly, so "true" passes and "TRUE" or "01" does not. The accepted cases alternate
  // between on and off, so from the second one on a switch that was ignored would still show the
  // previous case's value.
  const Case cases[] = {{true, true},   {false, false},   {1, true},         {0, false},
                        {"1", true},    {"0", false},     {"true", true},    {"false", false},
                        {1.0, {}},      {Json(), {}},     {Json::array(), {}}, {Json::object(), {}},
                        {"01", {}},     {"yes", {}},      {"", {}},          {2, {}},
                        {0.5, {}},      {"TRUE", {}}};
  for (const Case& c : cases) {
    const auto lock = post("set-pattern-lock", {{"password", ""}, {"enable", c.value}});
    const auto protect = post("set-account-protect-status", {{"protected", c.value}});
    if (!c.reads) {
      EXPECT_FALSE(lock.success()) << c.value.dump();
      EXPECT_FALSE(protect.success()) << c.value.dump();
      // In a refusal the envelope's data is the message itself, a plain text naming the field at
      // fault.
      EXPECT_EQ(lock.envelope["data"], "参数格式错误：enable") << c.value.dump();
      EXPECT_EQ(protect.envelope["data"], "参数格式错误：protected") << c.value.dump();
      continue;
    }
    ASSERT_EQ(lock.code(), 1) << c.value.dump() << lock.envelope.dump();
    ASSERT_EQ(protect.code(), 1) << c.value.dump() << protect.envelope.dump();
    EXPECT_EQ(post("get-pattern-lock").data()["config"]["enable"], *c.reads ? 1 : 0) << c.value.dump();
    const Json info = post("get-user-info", {{"device_id", "device-1"}, {"tenant_code", "cfdemo"}}).data()["user_info"];
    EXPECT_EQ(info["protected"], *c.reads ? 1 : 0) << c.value.dump();
  }
  // A field left out gets a message of its own, unlike the null in the table, which counts as a
  // wrong format.
  EXPECT_EQ(post("set-pattern-lock", {{"password", ""}}).envelope["data"], "缺少参数：enable");
}

// The password change says so (the client shows that message), and the sign-in file the run command
// prints stops telling the old password once the server starts again.
TEST_F(SignedInTest, AChangedDemoPasswordIsNoLongerToldByTheSignInFile) {
  const std::string first = server.demoPassword();
  ASSERT_FALSE(first.empty());
  // A restart with nothing changed comes first, to show that restarting alone does not alter what
  // the file tells.
  server.restart();
  EXPECT_EQ(server.demoPassword(), first) << "unchanged: still told";
  // Made after the restart, so it takes the port of the server now running; the fixture's client
  // took its port earlier.
  ServerClient again(server.port());
  ASSERT_EQ(again.post("login", {{"login_type", "2"}, {"user_code", "demo"}, {"password", first},
                                 {"tenant_code", "cfdemo"}, {"device_id", "device-1"}}).code(), 1);
  // The fixture's post would go through the old client, so the user id is written out here.
  const auto changed = again.post("set-password", {{"bmr_user_id", LocalAppServer::kDemoUserId}, {"password", "n3w-secret"}});
  EXPECT_EQ(changed.code(), 1);
  EXPECT_EQ(changed.data()["message"], "密码设置成功");
  server.restart();
  const std::string told = server.demoPassword();
  EXPECT_EQ(told.find(first), std::string::npos);
  EXPECT_EQ(told.rfind("changed in the app", 0), 0u) << told;
}

TEST_F(SignedInTest, NamesAndPasswordsAreCountedInCharactersAsTheClientCountsThem) {
  // Thirty characters of a device name, twenty of a password: Chinese ones too; a character beyond
  // the basic plane counts twice, as the client's fields count it.
  const std::string thirty = "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十";
  // Thirty characters are ninety bytes in UTF-8, so a limit counted in bytes would refuse this
  // name.
  EXPECT_EQ(post("update-device", {{"device_id", "device-1"}, {"device_name", thirty}}).code(), 1);
  EXPECT_EQ(post("update-device", {{"device_id", "device-1"}, {"device_name", thirty + "a"}}).code(), -1);
  // 29 letters and an emoji counting two make 31, one too many; the next line's 28 and two make
  // exactly 30.
  EXPECT_EQ(post("update-device", {{"device_id", "device-1"}, {"device_name", std::string(29, 'a') + "😀"}}).code(), -1);
  EXPECT_EQ(post("update-device", {{"device_id", "device-1"}, {"device_name", std::string(28, 'a') + "😀"}}).code(), 1);
  EXPECT_EQ(post("set-password", {{"password", "密码一二三"}}).code(), -1) << "five characters are too few";
  EXPECT_EQ(post("set-password", {{"password", std::string(21, 'a')}}).code(), -1);
  // Eighteen characters in 54 bytes: within twenty only when characters are counted. The sign-in
  // after it shows that the whole password was stored.
  EXPECT_EQ(post("set-password", {{"password", "澄帆置业演示密码一二三四五六七八九十"}}).code(), 1);
  EXPECT_EQ(client.post("login", {{"login_type", "2"}, {"user_code", "demo"}, {"password", "澄帆置业演示密码一二三四五六七八九十"},
                                  {"tenant_code", "cfdemo"}, {"device_id", "device-1"}})
                .code(),
            1);
}

TEST_F(SignedInTest, ARemovedDeviceIsSignedOutAndARenamedOneKeepsItsName) {
  const Json devices = post("get-device-list").data()["devices"];
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0]["device_name"], "桌面");
  EXPECT_EQ(post("update-device", {{"device_id", "device-1"}, {"device_name", "办公室电脑"}}).code(), 1);
  EXPECT_EQ(post("get-device-list").data()["devices"][0]["device_name"], "办公室电脑");
  // Renaming a device that is not in the list is refused and does not add it.
  EXPECT_EQ(post("update-device", {{"device_id", "device-9"}, {"device_name", "x"}}).code(), -1);
  EXPECT_EQ(post("del-device", {{"device_id", "device-1"}}).code(), 1);
  EXPECT_EQ(post("get-user-info", {{"device_id", "device-1"}}).code(), -1) << "its session ended with it";
}

// What the operator publishes with --announce reaches every client's start-up calls, while the server
// runs; withdrawn, the calls answer as before. Bodies the clients could not read are refused.
TEST_F(SignedInTest, AnnouncementsArePublishedAndWithdrawn) {
  // Runs the server program a second time, to its end, on the running server's data directory;
  // that directory is all the two are given in common. The assignment is a name, an equals sign
  // and a JSON body, and nothing after the sign withdraws it.
  const auto announce = [&](const std::string& assignment) {
    return LocalAppServer::runToEnd({"--data", server.dataDir(), "--announce", assignment});
  };
  const Json build = {{"version_code", 900}, {"version", "9.0.0"}, {"remark", "新版本"}, {"forced", 1},
                      {"downloadurl", "https://downloads.example.com/cfn"}};
  const Json picture = {{"pic_url", "https://pictures.example.com/start.png"}, {"open_url", "https://example.com/"}};
  const Json poster = {{"activity_id", "a1"}, {"pic_url", "https://pictures.example.com/a1.png"}, {"deadline", 4102444800000}};
  ASSERT_EQ(announce("upgrade=" + build.dump()).status, 0);
  ASSERT_EQ(announce("cfn-launch=" + picture.dump()).status, 0);
  ASSERT_EQ(announce("activity=" + poster.dump()).status, 0);
  EXPECT_EQ(post("upgrade").data()["upgrade"], build);
  EXPECT_EQ(post("get-cfn-launch-config").data()["config"], picture);
  EXPECT_EQ(post("get-activity-config").data()["config"], poster);
  // The launch picture was not published, and publishing cfn-launch must not fill it.
  EXPECT_FALSE(post("get-launch-config").data().contains("config"));

  // In turn: a build without version_code, a negative one, a list instead of an object, broken
  // JSON, a name not published here, and no equals sign.
  for (const std::string refused : {"upgrade={\"version\":\"9\"}", "upgrade={\"version_code\":-1}", "launch=[1]",
                                    "launch={not json", "splash={}", "upgrade"}) {
    EXPECT_NE(announce(refused).status, 0) << refused;
  }
  EXPECT_EQ(post("upgrade").data()["upgrade"], build);

  ASSERT_EQ(announce("upgrade=").status, 0);
  ASSERT_EQ(announce("activity=").status, 0);
  // A withdrawn upgrade still answers, with version_code 0, whereas a withdrawn activity loses its
  // config key altogether.
  EXPECT_EQ(post("upgrade").data()["upgrade"]["version_code"], 0);
  EXPECT_FALSE(post("get-activity-config").data().contains("config"));
  EXPECT_EQ(post("get-cfn-launch-config").data()["config"], picture);
}

TEST_F(SignedInTest, TheShellsStartUpCallsAnswerAndPeopleAreFoundByTheirImIds) {
  EXPECT_EQ(post("upgrade").data()["upgrade"]["version_code"], 0);
  for (const char* action : {"get-launch-config", "get-cfn-launch-config", "get-activity-config"}) {
    EXPECT_EQ(post(action).code(), 1) << action;
  }
  EXPECT_EQ(client.post("pv", {{"device_id", "device-1"}, {"model", "pc"}}).code(), 1);
  EXPECT_EQ(post("upload-events", {{"events", Json::array({{{"id", "20000_00_01"}}})}}).code(), 1);
  // The unknown id and the number 5 are passed over without failing the call, so four asked for
  // give two records.
  const Json people = post("get-im-user-info-v2", {{"im_user_id", {"im10000", "im10001", "nobody", 5}}})
                          .data()["im_user_info"];
  // The directory is the signed-in colleagues' only: the client asks after its sign-in.
  EXPECT_EQ(client.postWithSession("", "get-im-user-info-v2", {{"im_user_id", {"im10000"}}}).envelope,
            cfserver::failure(cfserver::kSignInEnded));
  ASSERT_EQ(people.size(), 2u);
  EXPECT_EQ(people[0]["bmr_user_id"], "u10000");
  EXPECT_EQ(people[1]["avatar"], server.baseURL() + "/avatars/u10001.svg");
}

}  // namespace

namespace {

TEST_F(SignedInTest, FeedbackIsKeptWithItsPictureAddressesAndRefusedWhenBlankOrTooLong) {
  const Json pics = {server.baseURL() + "/objects/cfn-test/0000/bmr/upload/20000/a"};
  EXPECT_EQ(post("feedback", {{"feedback", {{"description", "  扫码没有反应\n"}, {"pics", pics}}}}).code(), 1);
  // Two hundred UTF-16 units fit (an emoji counts two); one more does not.
  std::string longest(198, 'a');
  // 198 letters and two units for the emoji make exactly 200.
  longest += "😀";
  EXPECT_EQ(post("feedback", {{"feedback", {{"description", longest}, {"pics", Json::array()}}}}).code(), 1);
  EXPECT_NE(post("feedback", {{"feedback", {{"description", longest + "a"}, {"pics", Json::array()}}}}).code(), 1);
  EXPECT_NE(post("feedback", {{"feedback", {{"description", "   "}}}}).code(), 1);
  EXPECT_FALSE(post("feedback", {{"feedback", {{"description", "x"}, {"pics", {"1", "2", "3", "4"}}}}}).success());
  // The feedback must be an object; a bare text is refused.
  EXPECT_FALSE(post("feedback", {{"feedback", "x"}}).success());
}

}  // namespace
