// The IM password the local app server keeps for each user on a real Prosody: random, replaced when
// the account password changes and when a device is removed (the old one then stops working and its
// sessions end), never handed to a sign-in still at a step of its own, and never lost when the IM
// server cannot be reached at the moment of the change.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "server/Database.h"
#include "server/Sessions.h"
#include "server/Wire.h"
#include "server/XmppLink.h"
#include "tests/server/ServerClient.h"
#include "tests/support/localserver/LocalAppServer.h"
#include "tests/support/prosody/ProsodyServer.h"

using cfserver::Json;
using namespace std::chrono_literals;

namespace {

constexpr const char* kDemo = LocalAppServer::kDemoUserId;
constexpr const char* kDemoImUser = "im10000";

std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The IM password of a user record; "" when it holds none.
std::string imPasswordOf(const ServerClient& client, const Json& userInfo) {
  const std::string cipher = userInfo["im"].value("im_user_password", "");
  if (cipher.empty()) return {};
  return cfserver::decipher(cipher, client.secrets().appKeyText).value_or("<undecipherable>");
}

// One IM session of the demo user under its own resource.
std::unique_ptr<cfserver::XmppLink> imSession(const ProsodyServer& im, const std::string& resource,
                                              const std::string& password, std::string* error = nullptr) {
  auto link = std::make_unique<cfserver::XmppLink>();
  std::string why;
  if (!link->connect({ProsodyServer::host(), im.c2sPort(), im.jid(kDemoImUser) + "/" + resource, password}, 10s, why)) {
    if (error) *error = why;
    return nullptr;
  }
  return link;
}

bool imAccepts(const ProsodyServer& im, const std::string& password) {
  return imSession(im, "probe", password) != nullptr;
}

// The IM server ended the session (it does so for every session of an account whose password changed).
bool endedByTheServer(cfserver::XmppLink& link) {
  link.runUntil([&] { return !link.connected(); }, 30s);
  return !link.connected();
}

class ImPasswordTest : public ::testing::Test {
 protected:
  void startServer(ProsodyServer& imServer) {
    LocalAppServer::Config config;
    config.extraArguments = imServer.appServerArguments();
    appServer = std::make_unique<LocalAppServer>(config);
  }
  ServerClient::Answer signInDemo(ServerClient& client, const std::string& device) {
    const auto answer = client.signInDemo(appServer->demoPassword(), device);
    EXPECT_EQ(answer.code(), 1) << answer.envelope.dump();
    return answer;
  }
  ServerClient::Answer userInfo(ServerClient& client, const std::string& device) {
    return client.post("get-user-info", {{"bmr_user_id", kDemo}, {"device_id", device}, {"tenant_code", ""}});
  }
  std::string imPasswordNow(ServerClient& client, const std::string& device) {
    const auto answer = userInfo(client, device);
    EXPECT_EQ(answer.code(), 1) << answer.envelope.dump();
    return answer.code() == 1 ? imPasswordOf(client, answer.data()["user_info"]) : std::string();
  }

  std::unique_ptr<LocalAppServer> appServer;
};

TEST_F(ImPasswordTest, AnOldImPasswordIsRefusedOnceTheAccountPasswordChangesAndOnceADeviceIsRemoved) {
  ProsodyServer& im = ProsodyServer::shared();
  startServer(im);
  ServerClient phone(appServer->port()), tablet(appServer->port());
  const std::string first = imPasswordOf(phone, signInDemo(phone, "phone").data()["user_info"]);
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(imPasswordOf(tablet, signInDemo(tablet, "tablet").data()["user_info"]), first)
      << "the same at a second sign-in, as long as nothing changed";
  auto tabletChat = imSession(im, "tablet", first);
  ASSERT_TRUE(tabletChat);

  // The password changes on the phone: the tablet's chat ends with it, and its old password is refused.
  ASSERT_EQ(phone.post("set-password", {{"bmr_user_id", kDemo}, {"password", "n3w-secret"}}).code(), 1);
  ASSERT_TRUE(endedByTheServer(*tabletChat));
  EXPECT_FALSE(imAccepts(im, first));
  const std::string second = imPasswordNow(phone, "phone");
  ASSERT_FALSE(second.empty());
  EXPECT_NE(second, first);
  EXPECT_TRUE(imAccepts(im, second));
  // The tablet was signed out with the old password: it gets nothing new.
  EXPECT_EQ(userInfo(tablet, "tablet").code(), -1);

  // Signed in again, the tablet chats with the new one until the phone removes it.
  tablet.forgetSessions();
  ASSERT_EQ(tablet.signInDemo("n3w-secret", "tablet").code(), 1);
  EXPECT_EQ(imPasswordNow(tablet, "tablet"), second);
  tabletChat = imSession(im, "tablet", second);
  ASSERT_TRUE(tabletChat);
  ASSERT_EQ(phone.post("del-device", {{"bmr_user_id", kDemo}, {"device_id", "tablet"}}).code(), 1);
  ASSERT_TRUE(endedByTheServer(*tabletChat));
  EXPECT_FALSE(imAccepts(im, second));
  const std::string third = imPasswordNow(phone, "phone");
  EXPECT_NE(third, second);
  EXPECT_NE(third, first);
  EXPECT_TRUE(imAccepts(im, third));
  EXPECT_NE(userInfo(tablet, "tablet").code(), 1);

  // Kept sealed: none of them is in the database, its journal included.
  for (const char* file : {"/chengfan.db", "/chengfan.db-wal"}) {
    const std::string bytes = fileBytes(appServer->dataDir() + file);
    for (const std::string& password : {first, second, third}) {
      EXPECT_EQ(bytes.find(password), std::string::npos) << file;
    }
  }
}

// A change made while the IM server is down is kept and given to it later (here at the next start
// of the app server): the old password does not come back to life.
TEST_F(ImPasswordTest, AChangeMadeWhileTheImServerIsDownIsGivenToItLater) {
  ProsodyServer im;
  startServer(im);
  ServerClient phone(appServer->port());
  const std::string first = imPasswordOf(phone, signInDemo(phone, "phone").data()["user_info"]);
  ASSERT_TRUE(imAccepts(im, first));

  im.stop();
  ASSERT_EQ(phone.post("set-password", {{"bmr_user_id", kDemo}, {"password", "n3w-secret"}}).code(), 1);
  const std::string second = imPasswordNow(phone, "phone");
  ASSERT_NE(second, first);
  appServer->kill();
  im.start();
  EXPECT_TRUE(imAccepts(im, first)) << "the IM server was not told yet";
  appServer->restart(im.appServerArguments());
  EXPECT_FALSE(imAccepts(im, first));
  EXPECT_TRUE(imAccepts(im, second));
  EXPECT_EQ(imPasswordNow(phone, "phone"), second) << "a restart keeps the password";
}

// A data folder from before kept no IM password (it was derived): the first start gives each user a
// random one, and the IM server takes only that.
TEST_F(ImPasswordTest, AnOlderDataFolderGetsRandomPasswordsAtItsNextStart) {
  ProsodyServer& im = ProsodyServer::shared();
  startServer(im);
  ServerClient phone(appServer->port());
  const std::string kept = imPasswordOf(phone, signInDemo(phone, "phone").data()["user_info"]);
  appServer->kill();
  {
    cfserver::Database db(appServer->dataDir() + "/chengfan.db");
    db.execute("DELETE FROM im_passwords");
  }
  appServer->restart(im.appServerArguments());
  const std::string fresh = imPasswordNow(phone, "phone");
  ASSERT_FALSE(fresh.empty());
  EXPECT_NE(fresh, kept);
  EXPECT_TRUE(imAccepts(im, fresh));
  EXPECT_FALSE(imAccepts(im, kept));
}

// A sign-in still at its step (a new device of a protected account to confirm, or a phone the
// enterprise wants bound) gets no IM password, neither in the sign-in's answer nor from
// get-user-info while it waits; once the step is done it gets the one that works.
class PendingSignInTest : public ImPasswordTest, public ::testing::WithParamInterface<cfserver::SignInStep> {};

TEST_P(PendingSignInTest, GetsNoImPasswordUntilItsStepIsDone) {
  ProsodyServer& im = ProsodyServer::shared();
  startServer(im);
  // The owner's own device, signed in before protection was wanted.
  ServerClient owner(appServer->port()), pending(appServer->port());
  const std::string working = imPasswordOf(owner, signInDemo(owner, "owner").data()["user_info"]);
  ASSERT_FALSE(working.empty());
  {
    cfserver::Database db(appServer->dataDir() + "/chengfan.db");
    if (GetParam() == cfserver::SignInStep::ConfirmDevice) {
      db.execute("UPDATE users SET protected = 1 WHERE bmr_user_id = ?", {std::string(kDemo)});
    } else {
      db.execute("UPDATE users SET phone = NULL, protected = 0 WHERE bmr_user_id = ?", {std::string(kDemo)});
      db.execute("UPDATE tenants SET forced_protected = 1");
    }
  }

  const auto signedIn = signInDemo(pending, "new-device");
  ASSERT_EQ(signedIn.code(), 1);
  EXPECT_EQ(signedIn.data()["user_info"]["im"]["im_user_password"], "");
  if (GetParam() == cfserver::SignInStep::ConfirmDevice) {
    ASSERT_EQ(pending.post("get-captcha", {{"phone", LocalAppServer::kDemoPhone}}).code(), 1);
    const auto done = pending.post("verify-captcha", {{"phone", LocalAppServer::kDemoPhone},
                                                      {"captcha", "1234"},
                                                      {"bmr_user_id", kDemo},
                                                      {"action", 1},
                                                      {"device_id", "new-device"},
                                                      {"os_version", "1"},
                                                      {"device_name", "t"}});
    ASSERT_EQ(done.code(), 1) << done.envelope.dump();
    EXPECT_EQ(imPasswordOf(pending, done.data()["user_info"]), working);
  } else {
    const auto waiting = userInfo(pending, "new-device");
    ASSERT_EQ(waiting.code(), 1) << waiting.envelope.dump();
    EXPECT_EQ(waiting.data()["user_info"]["im"]["im_user_password"], "");
    const std::string phone = "+8613900009999";
    ASSERT_EQ(pending.post("get-captcha", {{"phone", phone}, {"device_id", "new-device"}}).code(), 1);
    const auto bound = pending.post("bind-phone", {{"bmr_user_id", kDemo}, {"phone", phone}, {"password", "1234"}});
    ASSERT_EQ(bound.code(), 1) << bound.envelope.dump();
    EXPECT_EQ(imPasswordNow(pending, "new-device"), working);
  }
  EXPECT_TRUE(imAccepts(im, working));
}

INSTANTIATE_TEST_SUITE_P(Steps, PendingSignInTest,
                         ::testing::Values(cfserver::SignInStep::ConfirmDevice, cfserver::SignInStep::BindPhone),
                         [](const auto& info) {
                           return info.param == cfserver::SignInStep::ConfirmDevice ? std::string("ConfirmDevice")
                                                                                    : std::string("BindPhone");
                         });

}  // namespace
