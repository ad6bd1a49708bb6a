/*
 * Runs account flows end to end against a local server: password and SMS sign-in, lock-out,
 * confirming a device, binding and unbinding a phone, signing out, and the memory left after many
 * password checks. Each test sends JSON through a client tied to the fixture's server and compares
 * the answer's code and fields, where 1 is success and the negative codes tell kinds of refusal
 * apart. Steps within a test build on each other, because sign-ins, wrong tries and issued codes
 * stay on the server. Two tests also write to the server's database directly, to age a time window
 * or to set an enterprise's flag.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "server/Database.h"
#include "tests/server/ServerClient.h"
#include "tests/support/localserver/LocalAppServer.h"

namespace {

using cfserver::Json;

// Each test gets a fresh server: sign-in writes attempt counts, devices and codes.
class SignInTest : public ::testing::Test {
 protected:
  // One endpoint serves each way in: type 0 is phone and password, 1 is phone and SMS code, 2 is
  // enterprise account, password and enterprise code. The SMS code travels in the password field
  // too. The default device is the one userInfo() and askCode() use, so a plain login() followed
  // by userInfo() concerns the same device.
  ServerClient::Answer login(int type, const std::string& account, const std::string& secret,
                             const std::string& tenantCode = "", const std::string& device = "device-1") {
    return client.post("login", {{"login_type", std::to_string(type)},
                                 {"user_code", account},
                                 {"password", secret},
                                 {"tenant_code", tenantCode},
                                 {"device_id", device},
                                 {"platform", "1"},
                                 {"device_name", "test"},
                                 {"os_version", "1"},
                                 {"device_token", ""}});
  }
  // Asks for the demo user whoever signed in last, so it succeeds only after that user's sign-in
  // on the same device.
  ServerClient::Answer userInfo(const std::string& device = "device-1") {
    return client.post("get-user-info",
                       {{"device_id", device}, {"bmr_user_id", LocalAppServer::kDemoUserId}, {"tenant_code", ""}});
  }
  // A failed ASSERT here leaves only this helper, not the calling test, which goes on without a
  // fresh code.
  void askCode(const std::string& phone) {
    ASSERT_EQ(client.post("get-captcha", {{"phone", phone}, {"device_id", "device-1"}}).code(), 1);
  }

  // Must stay above the client, whose initializer reads the server's port: members are built in
  // order of declaration.
  LocalAppServer server;
  ServerClient client{server.port()};
};

TEST_F(SignInTest, TheDemoUserSignsInByPhoneAndByEnterpriseAccountWithTheWholeUserRecord) {
  const auto byPhone = login(0, LocalAppServer::kDemoPhone, server.demoPassword());
  ASSERT_EQ(byPhone.code(), 1) << byPhone.envelope.dump();
  const Json& info = byPhone.data()["user_info"];
  EXPECT_EQ(info["bmr_user_id"], LocalAppServer::kDemoUserId);
  EXPECT_EQ(info["tenant_code"], LocalAppServer::kDemoEnterprise);
  EXPECT_EQ(info["phone"], LocalAppServer::kDemoPhone);
  EXPECT_EQ(info["erp_user_code"], "demo");
  EXPECT_EQ(info["often_device"], 1);  // the first device of the user
  EXPECT_EQ(info["cloud"]["host"], server.baseURL());
  // Only the presence of these keys is checked; their values are left open.
  for (const char* key : {"name", "avatar", "sex", "protected", "id", "tenant_id", "tab_index", "page_code",
                          "tenant_name", "forced_gesture", "forced_protected", "gesture_enable",
                          "gesture_time_interval", "gesture_password", "im", "address_enable", "tenant_logo_url"}) {
    EXPECT_TRUE(info.contains(key)) << key;
  }

  EXPECT_EQ(login(2, "demo", server.demoPassword(), "CFDEMO").code(), 1);  // the code in any case
  EXPECT_EQ(login(2, "demo", server.demoPassword()).code(), -5);           // the enterprise code is asked for
  EXPECT_EQ(login(2, "demo", server.demoPassword(), "nosuch").code(), -5);
}

// Tries are counted per user, not per way in: four by phone and one by enterprise account make
// five, and the fifth itself already answers -4.
TEST_F(SignInTest, WrongPasswordsAreCountedAndTheFifthLocksEvenTheRightOne) {
  // This try must not count against the demo user, or the fourth try of the loop would be the
  // fifth and answer -4.
  EXPECT_EQ(login(0, "+8613899999999", "whatever").code(), -2);  // an unknown phone reads like a wrong password
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(login(0, LocalAppServer::kDemoPhone, "wrong-" + std::to_string(i)).code(), -2);
  EXPECT_EQ(login(2, "demo", "wrong-5", "cfdemo").code(), -4);
  const auto locked = login(0, LocalAppServer::kDemoPhone, server.demoPassword());
  EXPECT_EQ(locked.code(), -4);
  EXPECT_NE(locked.data()["message"].get<std::string>().find("分钟"), std::string::npos);
}

// Without the reset, the first wrong try after the success would be the fifth and answer -4
// instead of -2.
TEST_F(SignInTest, ARightPasswordClearsTheCountOfWrongOnes) {
  for (int i = 0; i < 4; ++i) EXPECT_EQ(login(0, LocalAppServer::kDemoPhone, "wrong").code(), -2);
  EXPECT_EQ(login(0, LocalAppServer::kDemoPhone, server.demoPassword()).code(), 1);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(login(0, LocalAppServer::kDemoPhone, "wrong").code(), -2);
}

TEST_F(SignInTest, SmsCodesSignInOnceAndStopAfterFiveWrongTries) {
  const std::string colleague = "+8613910000137";  // seeded, no password
  EXPECT_EQ(client.post("check-phone", {{"type", "0"}, {"phone", colleague}}).code(), 1);
  EXPECT_EQ(client.post("check-phone", {{"type", "0"}, {"phone", "+8613899999999"}}).code(), -1);
  EXPECT_EQ(login(1, colleague, "1234").code(), -6);  // no code asked for yet

  askCode(colleague);
  EXPECT_EQ(server.log().find("1234") != std::string::npos, true);  // the code line of the log
  const auto signedIn = login(1, colleague, "1234");
  ASSERT_EQ(signedIn.code(), 1) << signedIn.envelope.dump();
  EXPECT_EQ(signedIn.data()["user_info"]["often_device"], 1);
  EXPECT_EQ(login(1, colleague, "1234").code(), -6);  // used up

  askCode(colleague);
  // Wrong, used-up and exhausted codes all answer -6, so only the right code tried next shows that
  // the limit was reached.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(login(1, colleague, "9999").code(), -6);
  EXPECT_EQ(login(1, colleague, "1234").code(), -6);  // the right code no longer helps
  // A newly asked code starts with its tries unspent, even though its digits are the same.
  askCode(colleague);
  EXPECT_EQ(login(1, colleague, "1234").code(), 1);
}

// A few codes for a phone from one address, then a short wait: never a wall for the rest of the day.
TEST_F(SignInTest, CodesForAPhoneFromOneAddressWaitAfterAFew) {
  const std::string phone = "+8613700000000";
  // Ten requests in one window pass; the eleventh is refused.
  for (int i = 0; i < 10; ++i) askCode(phone);
  const auto refused = client.post("get-captcha", {{"phone", phone}, {"device_id", "device-1"}});
  EXPECT_EQ(refused.code(), -1);
  EXPECT_EQ(refused.data()["message"], "验证码获取过于频繁，请10分钟后再试");
  {
    cfserver::Database db(server.dataDir() + "/chengfan.db");
    // Moves the window back 600 s, the ten minutes the message names, instead of waiting for them.
    // The inner scope closes the database before the next request.
    db.execute("UPDATE sms_codes SET window_start = window_start - 600");
  }
  askCode(phone);
  EXPECT_EQ(client.post("get-captcha", {{"phone", "bad phone"}, {"device_id", "d"}}).success(), false);
}

TEST_F(SignInTest, AProtectedAccountOnANewDeviceIsUnusualUntilTheCodeConfirmsIt) {
  // Makes device-1 the user's first device; otherwise device-2 would be the first and count as a
  // usual one.
  ASSERT_EQ(login(0, LocalAppServer::kDemoPhone, server.demoPassword()).code(), 1);
  ASSERT_EQ(client.post("set-account-protect-status", {{"protected", 1}, {"bmr_user_id", LocalAppServer::kDemoUserId}})
                .code(),
            1);
  // The sign-in itself succeeds; only often_device at 0 marks the device as unusual.
  const auto second = login(2, "demo", server.demoPassword(), "cfdemo", "device-2");
  ASSERT_EQ(second.code(), 1);
  EXPECT_EQ(second.data()["user_info"]["protected"], 1);
  EXPECT_EQ(second.data()["user_info"]["often_device"], 0);

  askCode(LocalAppServer::kDemoPhone);
  // The device confirmed is the one named here, although device-1 asked for the code.
  const Json verify = {{"phone", LocalAppServer::kDemoPhone}, {"captcha", "1234"}, {"bmr_user_id", "u10000"},
                       {"action", 1}, {"device_id", "device-2"}, {"os_version", "1"}, {"device_name", "t"}};
  EXPECT_EQ(client.post("verify-captcha", verify).code(), 1);
  EXPECT_EQ(userInfo("device-2").data()["user_info"]["often_device"], 1);
}

TEST_F(SignInTest, BindingUnbindingAndSettingThePasswordChangeHowTheUserSignsIn) {
  ASSERT_EQ(login(2, "demo", server.demoPassword(), "cfdemo").code(), 1);
  const std::string user = LocalAppServer::kDemoUserId;
  const std::string newPhone = "+8613611112222";
  // Someone else's phone cannot be bound.
  EXPECT_EQ(client.post("check-phone", {{"bmr_user_id", user}, {"type", "1"}, {"phone", "+8613910000137"}}).code(), -2);
  // Type 1 asks whether a phone is free to bind, while type 0 asks whether it has an account.
  EXPECT_EQ(client.post("check-phone", {{"bmr_user_id", user}, {"type", "1"}, {"phone", newPhone}}).code(), 1);
  askCode(newPhone);
  // A single wrong code does not use up the right one: the next request binds with it.
  EXPECT_EQ(client.post("bind-phone", {{"bmr_user_id", user}, {"phone", newPhone}, {"password", "0000"}}).code(), -6);
  EXPECT_EQ(client.post("bind-phone", {{"bmr_user_id", user}, {"phone", newPhone}, {"password", "1234"}}).code(), 1);
  EXPECT_EQ(login(0, newPhone, server.demoPassword()).code(), 1);
  // The old phone now answers like an unknown one.
  EXPECT_EQ(login(0, LocalAppServer::kDemoPhone, server.demoPassword()).code(), -2);

  EXPECT_EQ(client.post("set-password", {{"bmr_user_id", user}, {"password", "short"}}).code(), -1);
  EXPECT_EQ(client.post("set-password", {{"bmr_user_id", user}, {"password", "n3w-secret"}}).code(), 1);
  // The login type goes as a number here and as a string in login(); both are accepted.
  EXPECT_EQ(client.post("verify-password", {{"login_type", 0}, {"user_code", newPhone}, {"password", "n3w-secret"},
                                            {"tenant_code", "cfdemo"}, {"bmr_user_id", user}})
                .code(),
            1);
  EXPECT_EQ(login(2, "demo", "n3w-secret", "cfdemo").code(), 1);
  EXPECT_EQ(login(2, "demo", server.demoPassword(), "cfdemo").code(), -2);

  EXPECT_EQ(client.post("unbind-phone", {{"bmr_user_id", user}}).code(), 1);
  EXPECT_EQ(userInfo().data()["user_info"]["phone"], "");
  EXPECT_EQ(userInfo().data()["user_info"]["protected"], 0);
  // A user whose only way in is the phone keeps it (every sixth seeded colleague).
  ASSERT_EQ(client.signInBySms("+8613910000822").code(), 1);
  EXPECT_EQ(client.post("unbind-phone", {{"bmr_user_id", "u10006"}}).code(), -1);
}

TEST_F(SignInTest, AnEnterpriseThatForcesProtectionKeepsThePhoneBound) {
  {
    cfserver::Database db(server.dataDir() + "/chengfan.db");
    // The enterprise's flag alone blocks unbinding: the user's own protection is never turned on
    // in this test.
    db.execute("UPDATE tenants SET forced_protected = 1 WHERE code = 'cfdemo'");
  }
  ASSERT_EQ(login(2, "demo", server.demoPassword(), "cfdemo").code(), 1);
  const auto refused = client.post("unbind-phone", {{"bmr_user_id", LocalAppServer::kDemoUserId}});
  EXPECT_EQ(refused.code(), -1);
  EXPECT_EQ(refused.data()["message"], "当前企业要求必须开启帐号保护");
  // The refusal must leave the phone in place, both as a way in and in the record.
  ASSERT_EQ(login(0, LocalAppServer::kDemoPhone, server.demoPassword()).code(), 1);
  EXPECT_EQ(userInfo().data()["user_info"]["phone"], LocalAppServer::kDemoPhone);
}

TEST_F(SignInTest, TheUserRecordIsServedOnlyToASignedInDevice) {
  EXPECT_EQ(userInfo().code(), -1);  // never signed in here: the client's sign-out answer
  EXPECT_EQ(userInfo().data()["message"], "当前账号登录状态已失效，请重新登录！");
  ASSERT_EQ(login(0, LocalAppServer::kDemoPhone, server.demoPassword()).code(), 1);
  EXPECT_EQ(userInfo().code(), 1);
  EXPECT_EQ(client.post("get-user-info", {{"device_id", "device-1"}, {"bmr_user_id", "nobody"}}).code(), -1);
  // An enterprise code that does not match is refused with -4, while the empty one sent by
  // userInfo() passes.
  EXPECT_EQ(client.post("get-user-info", {{"device_id", "device-1"}, {"bmr_user_id", "u10000"}, {"tenant_code", "x"}})
                .code(),
            -4);
  const auto loggedOff = client.post("logoff", {{"device_id", "device-1"}, {"bmr_user_id", "u10000"}});
  EXPECT_EQ(loggedOff.code(), 1);
  EXPECT_NE(loggedOff.setCookie.find("Max-Age=0"), std::string::npos) << "the client drops the cookie";
  EXPECT_EQ(userInfo().code(), -1) << "the session ended with the log-off";
}

TEST_F(SignInTest, ConcurrentSignInsGiveBackThePasswordHashingMemory) {
  // Each password check takes a 16 MiB scrypt block on the worker serving it; the allocator would
  // keep one such block per worker thread once a first one was freed.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The sanitizers' allocators hold freed blocks back: the C library's, measured here, is not in use.
  GTEST_SKIP() << "the C library's allocator is replaced by the sanitizer's";
#endif
  // One sign-in before measuring keeps what the server sets up on first use out of the growth.
  ASSERT_EQ(login(2, "demo", server.demoPassword(), "cfdemo").code(), 1);
  // The growth allowed below is 48 MiB, or 49152 KiB, the size of three 16 MiB blocks, so three
  // kept whole would already fail.
  const long before = server.memoryKiB();
  ASSERT_GT(before, 0);
  constexpr int kDevices = 12;
  for (int round = 0; round < 3; ++round) {
    std::vector<std::thread> devices;
    // Sized before the threads start and never resized, so each thread can write its own slot
    // without a lock. A slot left at 0 fails the check for 1.
    std::vector<int> codes(kDevices, 0);
    for (int d = 0; d < kDevices; ++d) {
      // The index is copied because the loop changes it; the rest is captured by reference and
      // outlives the threads, which are joined within the round.
      devices.emplace_back([&, d] {
        ServerClient device(server.port());  // a connection, so a worker, of its own
        codes[static_cast<std::size_t>(d)] =
            device.signInDemo(server.demoPassword(), "device-" + std::to_string(round) + "-" + std::to_string(d)).code();
      });
    }
    // Joining comes before the codes are read, and before the vector goes: destroying a thread not
    // yet joined ends the program.
    for (auto& device : devices) device.join();
    for (const int code : codes) EXPECT_EQ(code, 1);
  }
  // Twelve kept blocks alone would be 192 MiB.
  EXPECT_LT(server.memoryKiB() - before, 48 * 1024) << "before: " << before << " KiB";
}

}  // namespace
