// Requests meant to stop or starve the server: each is refused or outlived, and the server answers
// the next ordinary request.
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <string>
#include <vector>

#include "server/Database.h"
#include "server/Passwords.h"
#include "tests/server/RawConnection.h"
#include "tests/server/ServerClient.h"
#include "tests/support/localserver/LocalAppServer.h"

namespace {

using cfserver::Json;

class AbuseTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(client.signInDemo(server.demoPassword()).code(), 1); }
  bool stillServing() {
    return client.post("check-phone", {{"type", "0"}, {"phone", LocalAppServer::kDemoPhone}}).code() == 1;
  }

  LocalAppServer server;
  ServerClient client{server.port()};
};

TEST_F(AbuseTest, APageNumberPastTheEndIsAnEmptyPageNotAnOverflow) {
  const std::string root = client.post("get-root-address", {{"bmr_user_id", "u10000"}}).data()["address"][0]["org_id"];
  for (const Json& page : {Json(922337203685477581LL), Json("922337203685477581"), Json(9223372036854775807LL)}) {
    const auto answer = client.post("get-sub-address", {{"bmr_user_id", "u10000"}, {"pid", root}, {"page_index", page}});
    ASSERT_EQ(answer.code(), 1) << answer.envelope.dump();
    EXPECT_TRUE(answer.data()["org"].empty());
    EXPECT_GT(answer.data()["total_count"].get<int>(), 0);
  }
  EXPECT_TRUE(stillServing());
}

TEST_F(AbuseTest, ABodyNestedDeeperThanTheClientReadsIsRefusedWhole) {
  for (const char* action : {"pv", "upload-events"}) {
    // Ten times the client's limit, within the 16 KiB these actions take.
    const std::string deep = std::string(5000, '[') + std::string(5000, ']');
    const std::string body = R"({"bmr_user_id":"u10000","events":)" + deep + "}";
    const auto answer = client.raw(action, cfserver::encipher(body, client.secrets().appKeyText), client.token());
    EXPECT_EQ(answer.status, 400) << action;
  }
  // Within the client's own limit the same shape is stored.
  const std::string fine = std::string(500, '[') + std::string(500, ']');
  const auto stored = client.raw("pv", client.cipherText(Json::parse(R"({"events":)" + fine + "}")), client.token());
  EXPECT_EQ(stored.code(), 1) << stored.envelope.dump();
  EXPECT_TRUE(stillServing());
}

TEST_F(AbuseTest, ABodyTooLargeByItsLengthIsRefusedBeforeItArrives) {
  RawConnection connection(server.port());
  ASSERT_TRUE(connection.connected());
  // The 60 MiB are announced and never sent: the answer cannot wait for them.
  ASSERT_TRUE(connection.send("POST /api/bmr/pv?access_token=" + client.token() +
                              " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 62914560\r\n\r\n"));
  const std::string answer = connection.readHead();
  EXPECT_EQ(answer.rfind("HTTP/1.1 413", 0), 0u) << answer;
  EXPECT_TRUE(stillServing());
}

TEST_F(AbuseTest, NumbersOfTheWrongTypeOrPastSixtyFourBitsAreRefused) {
  // 2^64 - 1 wrapped to -1, or any number but 0 and 1 read as "on", would switch protection on.
  for (const Json& value : {Json(18446744073709551615ULL), Json("99999999999999999999"), Json(2), Json(-1)}) {
    const auto answer = client.post("set-account-protect-status", {{"bmr_user_id", "u10000"}, {"protected", value}});
    EXPECT_FALSE(answer.success()) << value.dump() << " " << answer.envelope.dump();
  }
  // Numbers that only read as 0 or 1 once parsed: 1e-400 underflows to 0, 0.1e1 is 1.0.
  for (const char* text : {"0.1e1", "1e-400", "1.0", "0e0"}) {
    const std::string body = std::string(R"({"bmr_user_id":"u10000","protected":)") + text + "}";
    const auto answer = client.raw("set-account-protect-status", cfserver::encipher(body, client.secrets().appKeyText),
                                   client.token());
    EXPECT_EQ(answer.envelope["data"], "参数格式错误：protected") << text;
  }
  EXPECT_EQ(client.post("get-user-info", {{"bmr_user_id", "u10000"}, {"device_id", "device-1"}, {"tenant_code", ""}})
                .data()["user_info"]["protected"],
            0);
}

// Slow clients hold a worker each only until their deadline; an ordinary request is answered while
// more of them than there are workers keep trickling.
TEST(SlowClients, MoreSlowClientsThanWorkersStarveNobody) {
  LocalAppServer server({.extraArguments = {"--read-deadline-ms", "200"}});
  std::vector<std::unique_ptr<RawConnection>> slow;
  for (int i = 0; i < 100; ++i) {  // more than the 64 workers
    slow.push_back(std::make_unique<RawConnection>(server.port()));
    ASSERT_TRUE(slow.back()->connected());
    ASSERT_TRUE(slow.back()->send("P"));  // one byte of a request line, and nothing more
  }
  // The bound: shorter than a socket's idle read time-out, so only the deadline can free the workers.
  httplib::Client http("127.0.0.1", server.port());
  http.set_read_timeout(4, 0);
  const ServerClient client(server.port());
  const auto answer = http.Post(("/api/bmr/check-phone?access_token=" + client.token()).c_str(),
                                client.cipherText({{"type", "0"}, {"phone", LocalAppServer::kDemoPhone}}),
                                "application/text");
  ASSERT_TRUE(answer) << httplib::to_string(answer.error());
  EXPECT_EQ(answer->status, 200);
  for (auto& connection : slow) {
    connection->readToEnd();
    EXPECT_TRUE(connection->closedByPeer()) << "the server closes a connection past its deadline";
  }
}

// A request's line is written once its answer is sent; a client gone before its answer still gets
// one. With one worker, the next request is served only after the one before it is done with.
TEST(AccessLog, ARequestWhoseClientLeftBeforeItsAnswerIsLoggedAllTheSame) {
  LocalAppServer server({.extraArguments = {"--workers", "1"}});
  ServerClient client(server.port());
  RawConnection gone(server.port());
  ASSERT_TRUE(gone.connected());
  ASSERT_TRUE(gone.send("POST /api/bmr/left-before-its-answer?access_token=" + client.token() +
                        " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n"));
  gone.reset();
  EXPECT_EQ(client.post("check-phone", {{"type", "0"}, {"phone", LocalAppServer::kDemoPhone}}).code(), 1);
  EXPECT_NE(server.log().find("POST /api/bmr/left-before-its-answer 404"), std::string::npos) << server.log();
}

}  // namespace

namespace {

Json demoLogin(const std::string& password, const std::string& deviceKey = "") {
  return {{"login_type", "2"}, {"user_code", "demo"}, {"password", password}, {"tenant_code", "cfdemo"},
          {"device_id", "d"}, {"device_key", deviceKey}};
}

class SignInLimits : public ::testing::Test {
 protected:
  explicit SignInLimits(int limit = 6) : server({.extraArguments = {"--sign-in-limit", std::to_string(limit)}}) {}
  ServerClient::Answer from(const std::string& source, const Json& body, const std::string& action = "login") {
    return postFrom(source, server.port(), client, action, body);
  }
  LocalAppServer server;
  ServerClient client{server.port()};
};

// Two a window per address and twenty a minute for all: a flood is soon made.
class SignInFlood : public SignInLimits {
 protected:
  SignInFlood() : SignInLimits(2) {}
};

TEST_F(SignInLimits, WrongPasswordsFromOneAddressLockOnlyThatAddressOut) {
  for (int i = 0; i < 4; ++i) ASSERT_EQ(from("127.0.0.2", demoLogin("wrong")).code(), -2);
  EXPECT_EQ(from("127.0.0.2", demoLogin("wrong")).code(), -4);
  EXPECT_EQ(from("127.0.0.2", demoLogin(server.demoPassword())).code(), -4) << "locked for that address";
  EXPECT_EQ(from("127.0.0.3", demoLogin(server.demoPassword())).code(), 1) << "the owner elsewhere is not locked out";
}

TEST_F(SignInLimits, OneAddressSprayingManyAccountsOrAskingForManyCodesIsStopped) {
  // Six wrong guesses over six accounts: none is locked, but the address has used its window.
  for (int i = 1; i <= 6; ++i) {
    ASSERT_EQ(from("127.0.0.4", {{"login_type", "0"}, {"user_code", LocalAppServer::colleaguePhone(i)},
                                 {"password", "guess"}, {"device_id", "d"}})
                  .code(),
              -2);
  }
  const auto stopped = from("127.0.0.4", demoLogin(server.demoPassword()));
  EXPECT_EQ(stopped.code(), -4);
  EXPECT_EQ(stopped.data()["message"], "尝试次数过多，请稍后再试");
  EXPECT_EQ(from("127.0.0.5", demoLogin(server.demoPassword())).code(), 1);
  // Codes asked for count the same way.
  for (int i = 0; i < 6; ++i) ASSERT_EQ(from("127.0.0.6", {{"phone", LocalAppServer::colleaguePhone(7 + i)}}, "get-captcha").code(), 1);
  EXPECT_EQ(from("127.0.0.6", {{"phone", LocalAppServer::colleaguePhone(20)}}, "get-captcha").code(), -1);
}

// A flood from many addresses, each with a fresh budget, past the twenty a minute of all together: the
// owner signing in from an address that guessed nothing is still let in, every time (once the
// account's own bar is up, on the device that holds its key); an address that guessed wrongly is
// stopped, so the flood goes on at one guess per address.
TEST_F(SignInFlood, TheRightPasswordFromAnAddressWithoutFailuresIsNeverRefused) {
  int owner = 0;
  std::string key;
  const std::string floodRule = "尝试次数过多，请稍后再试";
  for (int address = 1; address <= 24; ++address) {
    // Past the account's twenty, guesses meet its own bar: answered, and counted all the same.
    EXPECT_EQ(from("127.0.1." + std::to_string(address), demoLogin("guess-" + std::to_string(address))).code(),
              address <= 20 ? -2 : -4);
    if (address % 4 == 0) {
      const auto signedIn = from("127.0.2." + std::to_string(++owner), demoLogin(server.demoPassword(), key));
      EXPECT_EQ(signedIn.code(), 1) << "the owner's sign-in " << owner << " during the flood";
      if (signedIn.code() == 1) key = signedIn.data()["device_key"];
    }
  }
  EXPECT_EQ(from("127.0.1.3", demoLogin(server.demoPassword())).data()["message"], floodRule)
      << "an address that guessed wrongly";
  EXPECT_NE(from("127.0.3.1", demoLogin("one more guess")).data()["message"], floodRule) << "a new address: one guess";
  EXPECT_EQ(from("127.0.3.1", demoLogin("and another")).data()["message"], floodRule);
  EXPECT_EQ(from("127.0.3.2", demoLogin(server.demoPassword(), key)).code(), 1);
}

// Strangers at other addresses ask for the owner's phone's codes until they must wait, and guess
// them: the owner still gets a code, and that code still signs in; once the strangers have used up
// what the phone may be sent, the owner's known device is still sent codes.
TEST(CodeAbuse, StrangersNeitherUseUpNorReplaceNorSpoilTheOwnersCode) {
  LocalAppServer server;
  const ServerClient client(server.port());
  const std::string phone = LocalAppServer::colleaguePhone(3);
  const auto from = [&](const std::string& source, const std::string& action, const Json& body) {
    return postFrom(source, server.port(), client, action, body);
  };
  const Json ask = {{"phone", phone}, {"device_id", "d"}};
  const auto byCode = [&](const std::string& code) {
    return Json{{"login_type", "1"}, {"user_code", phone}, {"password", code}, {"device_id", "d"}};
  };
  const std::string owner = "127.0.0.9";
  ASSERT_EQ(from(owner, "get-captcha", ask).code(), 1);
  for (const std::string stranger : {"127.0.0.2", "127.0.0.3"}) {
    int sent = 0;
    while (from(stranger, "get-captcha", ask).code() == 1) ++sent;
    EXPECT_GT(sent, 0) << stranger;
    EXPECT_LE(sent, 10) << stranger << " waits";
    for (int i = 0; i < 5; ++i) EXPECT_EQ(from(stranger, "login", byCode("9999")).code(), -6) << stranger;
    EXPECT_EQ(from(stranger, "login", byCode("1234")).code(), -6) << stranger << "'s own code is spoiled";
  }
  const auto signedIn = from(owner, "login", byCode("1234"));
  ASSERT_EQ(signedIn.code(), 1) << "neither replaced nor spoiled";
  Json known = ask;
  known["device_key"] = signedIn.data()["device_key"];
  EXPECT_EQ(from(owner, "get-captcha", ask).code(), -1) << "the phone has had its codes";
  ASSERT_EQ(from(owner, "get-captcha", known).code(), 1) << "but the owner's known device may ask again";
  EXPECT_EQ(from("127.0.0.10", "login", byCode("1234")).code(), -6) << "a code is good only where it was asked";
  Json knownByCode = byCode("1234");
  knownByCode["device_key"] = known["device_key"];
  EXPECT_EQ(from(owner, "login", knownByCode).code(), 1);
}

// One account guessed from ever new addresses, one guess each: past the account's own bound the
// guesses are refused unchecked, while the owner's known devices and the SMS sign-in go on. A known
// device proves itself by its key: its name alone, or a device that never finished a sign-in, is
// refused like any other.
TEST(AccountGuesses, ManyAddressesAreStoppedWithoutLockingTheOwnerOut) {
  LocalAppServer server;
  ServerClient client(server.port());
  const auto owners = client.signInDemo(server.demoPassword(), "owner-device");
  ASSERT_EQ(owners.code(), 1);
  const std::string key = owners.data()["device_key"];
  {
    // A device whose sign-in waits for its step: once the account is protected, a new device.
    cfserver::Database db(server.dataDir() + "/chengfan.db");
    db.execute("UPDATE users SET protected = 1 WHERE bmr_user_id = 'u10000'");
  }
  const auto login = [&](const std::string& source, const std::string& password, const std::string& device,
                         const std::string& deviceKey = "") {
    return postFrom(source, server.port(), client, "login",
                    {{"login_type", "2"}, {"user_code", "demo"}, {"password", password}, {"tenant_code", "cfdemo"},
                     {"device_id", device}, {"device_key", deviceKey}});
  };
  const auto unconfirmed = login("127.0.4.1", server.demoPassword(), "unconfirmed");
  ASSERT_EQ(unconfirmed.code(), 1);
  ASSERT_EQ(unconfirmed.data()["user_info"]["often_device"], 0);
  for (int i = 1; i <= 20; ++i) {
    ASSERT_EQ(login("127.0.5." + std::to_string(i), "guess-" + std::to_string(i), "guesser").code(), -2) << i;
  }
  const auto stopped = login("127.0.6.1", "guess-21", "guesser");
  EXPECT_EQ(stopped.code(), -4);
  EXPECT_EQ(login("127.0.6.2", server.demoPassword(), "new-device").code(), -4) << "unchecked: even the right password";
  EXPECT_EQ(login("127.0.6.3", server.demoPassword(), "owner-device").code(), -4) << "the owner's device id alone";
  EXPECT_EQ(login("127.0.6.3", server.demoPassword(), "owner-device", std::string(64, '0')).code(), -4)
      << "with a made-up key";
  EXPECT_EQ(login("127.0.6.3", server.demoPassword(), "unconfirmed").code(), -4) << "a device never confirmed";
  EXPECT_EQ(login("127.0.6.3", server.demoPassword(), "owner-device", key).code(), 1) << "the owner's own device";
  EXPECT_EQ(client.signInBySms(LocalAppServer::kDemoPhone, "new-device").code(), 1) << "the owner's phone";
  {
    cfserver::Database db(server.dataDir() + "/chengfan.db");
    db.execute("UPDATE account_guesses SET window_start = window_start - 900");
  }
  EXPECT_EQ(login("127.0.6.4", server.demoPassword(), "another-device").code(), 1) << "the window is over";
}

TEST(Codes, DigitsAreEvenlyDrawnAndStoredUnderTheServersKey) {
  // With the modulo of a byte, 0 to 5 come 26 times in 256 and 6 to 9 only 25: 4 % more often.
  int counts[10] = {};
  const std::string digits = cfserver::randomDigits(200000);
  for (const char digit : digits) ++counts[digit - '0'];
  const double expected = 20000;
  double chiSquare = 0;
  for (const int count : counts) chiSquare += (count - expected) * (count - expected) / expected;
  EXPECT_LT(chiSquare, 27.9) << "nine degrees of freedom, p = 0.001";

  LocalAppServer server;
  ServerClient client(server.port());
  ASSERT_EQ(client.post("get-captcha", {{"phone", LocalAppServer::colleaguePhone(3)}}).code(), 1);
  cfserver::Database db(server.dataDir() + "/chengfan.db");
  const std::string stored =
      db.queryOne("SELECT code_hash FROM sms_codes WHERE phone = ?", {LocalAppServer::colleaguePhone(3)})->text(0);
  unsigned char digest[32];
  const std::string plain = LocalAppServer::colleaguePhone(3) + "#1234";
  SHA256(reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), digest);
  EXPECT_NE(stored, cfserver::hexOf({reinterpret_cast<const char*>(digest), 32})) << "a bare digest of four digits";
  EXPECT_EQ(stored.size(), 64u);
}

}  // namespace
