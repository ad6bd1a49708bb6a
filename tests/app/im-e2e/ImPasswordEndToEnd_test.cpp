// The demo user's application on a real app server and a real IM server while the IM password is
// replaced: by the user's own password change, and by removing the user's other device (a tablet,
// here bare requests and a bare IM session). The tablet's chat ends with the old password; the
// application's chat comes back by itself with the new one, asking the app server once per
// refused password.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/core/VTSessionManager.h"
#include "app/im/ImManager.h"
#include "platform/foundation/NSHTTPCookieStorage.h"
#include "platform/foundation/RunLoop.h"
#include "platform/services/im/IMClient.h"
#include "server/Sessions.h"
#include "server/Wire.h"
#include "server/XmppLink.h"
#include "tests/app/im-e2e/EndToEndFixture.h"
#include "tests/server/ServerClient.h"
#include "tests/support/localserver/LocalAppServer.h"
#include "tests/support/prosody/ProsodyServer.h"

namespace {

constexpr const char* kDemoImName = "im10000";
constexpr const char* kNewAccountPassword = "n3w-secret";

class ImPasswordEndToEnd : public endtoend::EndToEndTest {
 protected:
  void startSignedIn() {
    LocalAppServer::Config config;
    config.extraArguments = im.appServerArguments();
    server = std::make_unique<LocalAppServer>(config);
    ASSERT_NO_FATAL_FAILURE(startApplication(server->host(), im.c2sPort(), im.domain()));
    ASSERT_NO_FATAL_FAILURE(signInAsTheDemoUser(*server));
    tablet = std::make_unique<ServerClient>(server->port());
  }

  // The application's own session, as its cookie store keeps it.
  std::string applicationSession() const {
    for (const auto& cookie : NSHTTPCookieStorage::sharedHTTPCookieStorage().cookies()) {
      if (cookie.name == cfserver::kSessionCookie) return cookie.value;
    }
    return {};
  }
  ServerClient::Answer asTheApplication(const std::string& action, const cfserver::Json& body) {
    return tablet->postWithSession(applicationSession(), action, body);
  }

  // The tablet signs in and holds an IM session with the password it was given.
  std::unique_ptr<cfserver::XmppLink> tabletChat(const std::string& accountPassword) {
    tablet->forgetSessions();
    const auto signedIn = tablet->signInDemo(accountPassword, "tablet");
    EXPECT_EQ(signedIn.code(), 1) << signedIn.envelope.dump();
    if (signedIn.code() != 1) return nullptr;
    const std::string cipher = signedIn.data()["user_info"]["im"].value("im_user_password", "");
    return imSession(cfserver::decipher(cipher, tablet->secrets().appKeyText).value_or(""));
  }
  std::unique_ptr<cfserver::XmppLink> imSession(const std::string& password) {
    auto link = std::make_unique<cfserver::XmppLink>();
    std::string error;
    if (!link->connect({ProsodyServer::host(), im.c2sPort(), im.jid(kDemoImName) + "/tablet", password},
                       std::chrono::seconds(10), error)) {
      return nullptr;
    }
    return link;
  }
  static bool endedByTheServer(cfserver::XmppLink& link) {
    link.runUntil([&] { return !link.connected(); }, std::chrono::seconds(30));
    return !link.connected();
  }

  // The kit's reconnections and the manager's retries wait on the clock: each time nothing else is
  // under way, it moves on to the next of them, until `done`.
  bool comesTo(const std::function<bool()>& done, int moves = 60) {
    IMClient& kit = ImManager::sharedInstance().client();
    for (int move = 0; move < moves; ++move) {
      if (!sandbox.runUntil([&] { return done() || kit.reconnectDelayForTesting() || !kit.isLoggedIn(); }, 60)) {
        return false;
      }
      if (done()) return true;
      if (const auto delay = kit.reconnectDelayForTesting()) {
        sandbox.advance(*delay);
        continue;
      }
      sandbox.runUntilIdle();
      if (done()) return true;
      Clock::time_point due;
      if (!kit.isLoggedIn() && RunLoop::nextDue(&due)) {
        sandbox.advance(std::max(0.0, std::chrono::duration<double>(due - sandbox.now()).count()));
      }
    }
    return done();
  }
  // The application's chat is up again, signed in with a password other than `old`.
  bool chatBackWithout(const std::string& old) {
    return comesTo([&] {
      return ImManager::sharedInstance().enableHuanXinAPI() && ImManager::storedImPassword() != old;
    });
  }
  std::size_t userInfoRequests() const {
    const std::string log = server->log();
    std::size_t count = 0;
    for (std::size_t at = log.find("/api/bmr/get-user-info "); at != std::string::npos;
         at = log.find("/api/bmr/get-user-info ", at + 1)) {
      ++count;
    }
    return count;
  }

  ProsodyServer& im = ProsodyServer::shared();
  std::unique_ptr<LocalAppServer> server;
  std::unique_ptr<ServerClient> tablet;
};

TEST_F(ImPasswordEndToEnd, ChatComesBackByItselfAfterAPasswordChangeAndAfterTheOtherDevicesRemoval) {
  ASSERT_NO_FATAL_FAILURE(startSignedIn());
  const std::string first = ImManager::storedImPassword();
  ASSERT_FALSE(first.empty());
  auto other = tabletChat(server->demoPassword());
  ASSERT_TRUE(other);

  // The user sets a new password in the application: the tablet's chat ends, this one comes back.
  ASSERT_EQ(asTheApplication("set-password", {{"bmr_user_id", LocalAppServer::kDemoUserId},
                                              {"password", kNewAccountPassword}})
                .code(),
            1);
  ASSERT_TRUE(endedByTheServer(*other));
  ASSERT_TRUE(chatBackWithout(first));
  const std::string second = ImManager::storedImPassword();
  EXPECT_FALSE(imSession(first)) << "the old IM password is refused";
  EXPECT_TRUE(VTSessionManager::sharedInstance().isLogined());

  // The tablet signs in again, then the user removes it from the device list.
  other = tabletChat(kNewAccountPassword);
  ASSERT_TRUE(other);
  ASSERT_EQ(asTheApplication("del-device", {{"bmr_user_id", LocalAppServer::kDemoUserId}, {"device_id", "tablet"}})
                .code(),
            1);
  ASSERT_TRUE(endedByTheServer(*other));
  ASSERT_TRUE(chatBackWithout(second));
  EXPECT_FALSE(imSession(second)) << "the removed device's IM password is refused";
  EXPECT_FALSE(imSession(first));
  EXPECT_NE(tablet->post("get-user-info", {{"bmr_user_id", LocalAppServer::kDemoUserId},
                                           {"device_id", "tablet"},
                                           {"tenant_code", ""}})
                .code(),
            1);
  EXPECT_TRUE(VTSessionManager::sharedInstance().isLogined());
}

// A password the IM server refuses though the app server still hands it out (changed on the IM
// server behind the app server's back) is asked about once, not again and again.
TEST_F(ImPasswordEndToEnd, AStillRefusedPasswordIsAskedAboutOnce) {
  ASSERT_NO_FATAL_FAILURE(startSignedIn());
  const std::size_t before = userInfoRequests();
  ASSERT_TRUE(im.createAccount(kDemoImName, "set-elsewhere")) << im.lastError();
  ASSERT_TRUE(comesTo([&] { return userInfoRequests() > before; }));
  // The sign-in with the answer's password is refused too, and its retries go on without asking.
  comesTo([] { return false; }, 12);
  EXPECT_EQ(userInfoRequests(), before + 1);
  EXPECT_FALSE(ImManager::sharedInstance().enableHuanXinAPI());
  EXPECT_TRUE(VTSessionManager::sharedInstance().isLogined());
}

}  // namespace
