// Guessing a phone's code or passing for the owner's device, from one address or many: every road
// meets a bound, and the owner's known devices (those holding their device key) are served
// throughout.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "server/Actions.h"
#include "server/Database.h"
#include "tests/server/ServerClient.h"
#include "tests/support/localserver/LocalAppServer.h"

namespace {

using cfserver::Json;

constexpr const char* kWrongCode = "验证码错误";
constexpr const char* kPhoneGuessedOut = "该手机号验证码错误次数过多，请360分钟后再试，或在常用设备上登录";
constexpr const char* kPhoneSentOut = "该手机号验证码发送过于频繁，请360分钟后再试，或在常用设备上登录";
constexpr int kWindowSeconds = 6 * 60 * 60;

// A server with the shipped bounds per address (30), and the strangers' addresses it is sent from.
class AccountSecurity : public ::testing::Test {
 public:
  // A loopback address no request came from yet.
  std::string freshAddress() {
    ++addresses_;
    return "127.1." + std::to_string(addresses_ / 250) + "." + std::to_string(addresses_ % 250 + 1);
  }

 protected:
  explicit AccountSecurity(int perAddress = 30)
      : server({.extraArguments = {"--sign-in-limit", std::to_string(perAddress)}}) {}
  ServerClient::Answer from(const std::string& address, const std::string& action, const Json& body) {
    return postFrom(address, server.port(), client, action, body);
  }
  ServerClient::Answer askCode(const std::string& address, const std::string& phone,
                               const std::string& device = "", const std::string& key = "") {
    return from(
        address, "get-captcha",
        {{"phone", phone}, {"device_id", device.empty() ? "d-" + address : device}, {"device_key", key}});
  }
  ServerClient::Answer signInByCode(const std::string& address, const std::string& phone,
                                    const std::string& code, const std::string& device = "",
                                    const std::string& key = "") {
    return from(address, "login",
                {{"login_type", "1"},
                 {"user_code", phone},
                 {"password", code},
                 {"device_id", device.empty() ? "d-" + address : device},
                 {"device_key", key}});
  }
  // Signs the phone's owner in by code on a device of their own; the device key it is given.
  std::string ownerDevice(const std::string& address, const std::string& phone, const std::string& device) {
    EXPECT_EQ(askCode(address, phone).code(), 1);
    const auto signedIn = signInByCode(address, phone, "1234", device);
    EXPECT_EQ(signedIn.code(), 1) << signedIn.envelope.dump();
    return signedIn.code() == 1 ? signedIn.data()["device_key"].get<std::string>() : std::string();
  }
  // The phones' windows of counted codes end, as six hours on would end them.
  void endPhoneWindows() {
    cfserver::Database db(server.dataDir() + "/chengfan.db");
    db.execute("UPDATE phone_codes SET window_start = window_start - ?", {std::int64_t{kWindowSeconds}});
  }

  LocalAppServer server;
  ServerClient client{server.port()};

 private:
  int addresses_ = 0;
};

// Wrong codes sent one by one along a road (which address, which phone, for guess i), each address
// first asking for its code of that phone: how many were checked before a refusal, and its message.
struct Road {
  const char* name;
  std::function<std::string(AccountSecurity&, int)> address;
  std::function<std::string(int)> phone;
  int checked;          // the bound the road meets
  const char* refusal;  // and how it is told
};

class GuessRoads : public AccountSecurity {
 protected:
  std::pair<int, std::string> walk(const Road& road) {
    std::set<std::pair<std::string, std::string>> asked;
    for (int i = 0; i < 200; ++i) {
      const std::string address = road.address(*this, i);
      const std::string phone = road.phone(i);
      if (asked.insert({address, phone}).second) {
        const auto code = askCode(address, phone);
        if (code.code() != 1) return {i, code.data()["message"]};
      }
      const auto guess = signInByCode(address, phone, "9999");
      if (guess.data()["message"] != kWrongCode) return {i, guess.data()["message"]};
    }
    return {200, "never refused"};
  }
};

TEST_F(GuessRoads, EveryRoadOfGuessesMeetsItsBound) {
  // One address a road, made when the road first asks for it.
  const auto oneAddress = [](std::shared_ptr<std::string> one) {
    return [one](AccountSecurity& test, int) {
      if (one->empty()) *one = test.freshAddress();
      return *one;
    };
  };
  const auto manyAddresses = [](AccountSecurity& test, int) { return test.freshAddress(); };
  const Road roads[] = {
      {"one address, one phone: a code takes five tries", oneAddress(std::make_shared<std::string>()),
       [](int) { return LocalAppServer::colleaguePhone(1); }, 5, "验证码错误次数过多，请重新获取"},
      {"one address, many phones: thirty wrong codes an address", oneAddress(std::make_shared<std::string>()),
       [](int i) { return LocalAppServer::colleaguePhone(2 + i / 5); }, 30, "尝试次数过多，请稍后再试"},
      {"many addresses, one phone: sixteen wrong codes a phone", manyAddresses,
       [](int) { return LocalAppServer::colleaguePhone(10); }, 16, kPhoneGuessedOut},
      {"many addresses, many phones: sixteen a phone, each", manyAddresses,
       [](int i) { return LocalAppServer::colleaguePhone(11 + i % 2); }, 32, kPhoneGuessedOut},
  };
  for (const Road& road : roads) {
    const auto [checked, refusal] = walk(road);
    EXPECT_EQ(checked, road.checked) << road.name;
    EXPECT_EQ(refusal, road.refusal) << road.name;
  }
  // Past the phone's bound even the right code is refused unchecked, but on the owner's known device.
  const std::string phone = LocalAppServer::colleaguePhone(10);
  const std::string guesser = freshAddress();
  ASSERT_EQ(askCode(guesser, phone).code(), 1);
  EXPECT_EQ(signInByCode(guesser, phone, "1234").data()["message"], kPhoneGuessedOut);
  cfserver::Database db(server.dataDir() + "/chengfan.db");
  db.execute("UPDATE users SET protected = 1 WHERE phone = ?", {phone});
  db.execute(
      "INSERT INTO devices (user, device_id, often) SELECT id, 'unkeyed', 1 FROM users WHERE phone = ?",
      {phone});
  EXPECT_EQ(signInByCode(guesser, phone, "1234", "unkeyed").data()["message"], kPhoneGuessedOut)
      << "a device's name is no proof";
}

// The owner's device holds its key: it asks for and uses codes however far strangers went.
TEST_F(AccountSecurity, PastThePhonesBoundsTheOwnersKnownDeviceStillSignsIn) {
  const std::string phone = LocalAppServer::colleaguePhone(4);
  const std::string home = freshAddress();
  const std::string key = ownerDevice(home, phone, "owner-phone");
  int sent = 0;
  std::string refusal;
  for (; sent < 500; ++sent) {  // the flood of the issue: one code each from ever new addresses
    const auto asked = askCode(freshAddress(), phone);
    if (asked.code() != 1) {
      refusal = asked.data()["message"];
      break;
    }
  }
  EXPECT_EQ(sent + 1, 20)
      << "codes a phone is sent in six hours, from all addresses together (the owner's first too)";
  EXPECT_EQ(refusal, kPhoneSentOut);
  EXPECT_EQ(askCode(home, phone).data()["message"], kPhoneSentOut) << "the owner's address, without the key";
  ASSERT_EQ(askCode(home, phone, "owner-phone", key).code(), 1);
  const auto signedIn = signInByCode(home, phone, "1234", "owner-phone", key);
  ASSERT_EQ(signedIn.code(), 1) << signedIn.envelope.dump();
  EXPECT_NE(signedIn.data()["device_key"], key) << "each whole sign-in gives a new key";
  EXPECT_EQ(askCode(home, phone, "owner-phone", key).data()["message"], kPhoneSentOut)
      << "the key it replaced";
  endPhoneWindows();
  EXPECT_EQ(askCode(freshAddress(), phone).code(), 1) << "the window over";
}

// A day of guessing one phone's code from fresh addresses, one window after another: the checks that
// reach the code stay under 1 % of its 10,000 values, and the owner's device signs in every window.
TEST_F(AccountSecurity, ADayOfGuessesFromEverNewAddressesHasUnderOnePercent) {
  const std::string phone = LocalAppServer::colleaguePhone(5);
  const std::string home = freshAddress();
  std::string key = ownerDevice(home, phone, "owner-phone");
  int checked = 0;
  for (int window = 0; window < 24 * 60 * 60 / kWindowSeconds; ++window) {
    for (;;) {
      const std::string address = freshAddress();
      if (askCode(address, phone).code() != 1) break;
      const auto guess = signInByCode(address, phone, "9999");
      if (guess.data()["message"] != kWrongCode) break;
      ++checked;
    }
    ASSERT_EQ(askCode(home, phone, "owner-phone", key).code(), 1) << "window " << window;
    const auto signedIn = signInByCode(home, phone, "1234", "owner-phone", key);
    ASSERT_EQ(signedIn.code(), 1) << "window " << window << ": " << signedIn.envelope.dump();
    key = signedIn.data()["device_key"];
    endPhoneWindows();
  }
  EXPECT_EQ(checked, 4 * 16);
  EXPECT_LT(checked / 10000.0, 0.01);
}

// The device id is a name anyone can give; a device is known by the key its confirmed sign-in was
// given, and only while it stays in the device list. Each case signs in to a protected account with
// the right password from another address: only the key skips the code.
TEST_F(AccountSecurity, OnlyTheKeyOfAConfirmedDeviceMakesItKnown) {
  ServerClient owner(server.port());
  const auto first = owner.signInDemo(server.demoPassword(), "owner-desk");
  ASSERT_EQ(first.code(), 1);
  const std::string deskKey = first.data()["device_key"];
  EXPECT_EQ(deskKey.size(), 64u);
  EXPECT_EQ(deskKey.find_first_not_of("0123456789abcdef"), std::string::npos);
  ASSERT_EQ(owner.post("set-account-protect-status", {{"bmr_user_id", "u10000"}, {"protected", 1}}).code(),
            1);
  const auto laptop =
      ServerClient(server.port()).signInDemo(server.demoPassword(), "owner-laptop");  // waits for its code
  ASSERT_EQ(laptop.data()["user_info"]["often_device"], 0);
  {
    cfserver::Database db(server.dataDir() + "/chengfan.db");
    EXPECT_FALSE(db.queryOne("SELECT 1 FROM devices WHERE key_hash LIKE ?", {"%" + deskKey + "%"}))
        << "the key is kept only as its digest";
  }
  const auto signIn = [&](const std::string& device, const std::string& key) {
    return postFrom(freshAddress(), server.port(), client, "login",
                    {{"login_type", "2"},
                     {"user_code", "demo"},
                     {"password", server.demoPassword()},
                     {"tenant_code", "cfdemo"},
                     {"device_id", device},
                     {"device_key", key}});
  };
  const struct {
    const char* name;
    std::string device;
    std::string key;
    bool known;
  } cases[] = {
      {"the owner's device id alone", "owner-desk", "", false},
      {"its id with a made-up key", "owner-desk", std::string(64, 'a'), false},
      {"another device's id with its key", "owner-laptop", deskKey, false},
      {"a device never confirmed, with a key", "owner-laptop", std::string(64, '0'), false},
      {"the owner's device with its key", "owner-desk", deskKey, true},
  };
  std::string latest = deskKey;
  for (const auto& c : cases) {
    const auto answer = signIn(c.device, c.key == deskKey ? latest : c.key);
    ASSERT_EQ(answer.code(), 1) << c.name << ": " << answer.envelope.dump();
    EXPECT_EQ(answer.data()["user_info"]["often_device"], c.known ? 1 : 0) << c.name;
    EXPECT_EQ(answer.data().contains("device_key"), c.known) << c.name;
    if (c.known) latest = answer.data()["device_key"];
  }
  // A key ends with its device's removal from the list (by the owner's phone: the desk's own session
  // was replaced by its latest sign-in).
  ServerClient phone(server.port());
  ASSERT_EQ(phone.signInBySms(LocalAppServer::kDemoPhone, "owner-phone").code(), 1);
  ASSERT_EQ(phone.post("del-device", {{"bmr_user_id", "u10000"}, {"device_id", "owner-desk"}}).code(), 1);
  ServerClient desk(server.port());
  const auto removed = desk.post("login", {{"login_type", "2"},
                                           {"user_code", "demo"},
                                           {"password", server.demoPassword()},
                                           {"tenant_code", "cfdemo"},
                                           {"device_id", "owner-desk"},
                                           {"device_key", latest}});
  ASSERT_EQ(removed.code(), 1);
  EXPECT_EQ(removed.data()["user_info"]["often_device"], 0) << "the removed device confirms itself again";
  EXPECT_TRUE(desk.post("get-device-list", {{"bmr_user_id", "u10000"}}).envelope ==
              cfserver::failure(cfserver::kSignInEnded))
      << "its session waits for the code";
}

// The measured road: the password and the owner's device id, from another address, used to give a
// whole session (the user record with everything in it) and no code was asked for.
TEST_F(AccountSecurity, ThePasswordWithTheOwnersDeviceIdStillWaitsForTheCode) {
  ServerClient owner(server.port());
  ASSERT_EQ(owner.signInDemo(server.demoPassword(), "owner-desk").code(), 1);
  ASSERT_EQ(owner.post("set-account-protect-status", {{"bmr_user_id", "u10000"}, {"protected", 1}}).code(),
            1);
  ServerClient thief(server.port());
  const auto stolen = thief.signInDemo(server.demoPassword(), "owner-desk");
  ASSERT_EQ(stolen.code(), 1);
  EXPECT_EQ(stolen.data()["user_info"]["often_device"], 0);
  EXPECT_TRUE(thief.post("get-device-list", {{"bmr_user_id", "u10000"}}).envelope ==
              cfserver::failure(cfserver::kSignInEnded));
  EXPECT_EQ(owner.post("get-device-list", {{"bmr_user_id", "u10000"}}).code(), 1)
      << "nor does the waiting sign-in end the owner's own session under the same name";
}

// A data file of the server from before device keys: its sessions go on and its devices stay listed;
// they hold no key yet, so on a protected account each confirms itself once more.
TEST_F(AccountSecurity, ADataFileFromBeforeDeviceKeysKeepsItsSessionsAndDevices) {
  ServerClient owner(server.port());
  const auto signedIn = owner.signInDemo(server.demoPassword(), "owner-desk");
  ASSERT_EQ(signedIn.code(), 1);
  ASSERT_EQ(owner.post("set-account-protect-status", {{"bmr_user_id", "u10000"}, {"protected", 1}}).code(),
            1);
  const std::string session = owner.session("u10000");
  ASSERT_EQ(server.stop(), 0);
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open((server.dataDir() + "/chengfan.db").c_str(), &raw), SQLITE_OK);
  const std::string before =
      "ALTER TABLE devices DROP COLUMN key_hash; ALTER TABLE sessions DROP COLUMN device_name;"
      " ALTER TABLE sessions DROP COLUMN os_version; ALTER TABLE sessions DROP COLUMN device_token;"
      " DROP TABLE phone_codes; PRAGMA user_version = " +
      std::to_string(cfserver::Database::schemaVersion() - 1);
  EXPECT_EQ(sqlite3_exec(raw, before.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(raw);
  sqlite3_close(raw);
  server.restart();
  ServerClient again(server.port());
  const auto listed = again.postWithSession(session, "get-device-list", {{"bmr_user_id", "u10000"}});
  ASSERT_EQ(listed.code(), 1) << listed.envelope.dump();
  ASSERT_EQ(listed.data()["devices"].size(), 1u);
  EXPECT_EQ(listed.data()["devices"][0]["device_id"], "owner-desk");
  const auto desk = again.post("login", {{"login_type", "2"},
                                         {"user_code", "demo"},
                                         {"password", server.demoPassword()},
                                         {"tenant_code", "cfdemo"},
                                         {"device_id", "owner-desk"},
                                         {"device_key", signedIn.data()["device_key"]}});
  ASSERT_EQ(desk.code(), 1);
  EXPECT_EQ(desk.data()["user_info"]["often_device"], 0);
}

// Strangers send sign-ins and code requests from fresh addresses, past the rate of all addresses
// together (twenty a minute here): an address that sent one is stopped meanwhile, but the owner's
// known device asks, mistypes, asks again and signs in, and the phone's own bounds, which the
// strangers used up, do not stop it either.
class StrangersFlood : public AccountSecurity {
 protected:
  StrangersFlood() : AccountSecurity(2) {}
};

TEST_F(StrangersFlood, TheOwnersKnownDeviceIsServedThroughout) {
  const std::string phone = LocalAppServer::colleaguePhone(6);
  const std::string home = freshAddress();
  const std::string key = ownerDevice(home, phone, "owner-phone");
  const std::string newDevice = freshAddress();  // the owner again, on a device without a key
  ASSERT_EQ(askCode(newDevice, phone).code(), 1);
  ASSERT_EQ(signInByCode(newDevice, phone, "0000").data()["message"], kWrongCode);
  for (int i = 0; i < 25; ++i) {
    const std::string stranger = freshAddress();
    askCode(stranger, phone);
    signInByCode(stranger, phone, "9999");
  }
  EXPECT_EQ(signInByCode(newDevice, phone, "1234").data()["message"], "尝试次数过多，请稍后再试")
      << "the rule of all addresses stops one that mistyped, but for a known device";
  ASSERT_EQ(askCode(home, phone, "owner-phone", key).code(), 1);
  EXPECT_EQ(signInByCode(home, phone, "0000", "owner-phone", key).data()["message"], kWrongCode);
  ASSERT_EQ(askCode(home, phone, "owner-phone", key).code(), 1) << "a second code";
  const auto signedIn = signInByCode(home, phone, "1234", "owner-phone", key);
  EXPECT_EQ(signedIn.code(), 1) << signedIn.envelope.dump();
}

}  // namespace
