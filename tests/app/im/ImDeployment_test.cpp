// The IM service as a deployment meets it: an IM server on this machine's network address, reached
// over verified TLS (a test CA the deployment names), and the push token that the platform hands
// the shell, which binds it on the IM account and sends it to the app server.
#include <gtest/gtest.h>

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <arpa/inet.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "app/core/BmrHost.h"
#include "app/core/NSString_VTCategory.h"
#include "app/core/UtilityKeys.h"
#include "app/core/VTKeys.h"
#include "app/core/VTSessionManager.h"
#include "app/im/ImManager.h"
#include "app/shell/AppDelegate.h"
#include "platform/foundation/KeychainStore.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Reachability.h"
#include "platform/services/CrashReporter.h"
#include "platform/services/im/IMClient.h"
#include "platform/uikit/UIApplication.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/prosody/ProsodyServer.h"
#include "tests/support/server/FakeAppServer.h"

namespace {
namespace im_deployment_test {

constexpr const char* kAppKey = "1100000000000000#chengfan";
constexpr const char* kDomain = "chengfan.test";

// The first IPv4 address of an interface that is up and not loopback; nothing when there is none.
std::optional<std::string> networkAddress() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return std::nullopt;
  std::optional<std::string> found;
  for (ifaddrs* entry = list; entry && !found; entry = entry->ifa_next) {
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
    if (!(entry->ifa_flags & IFF_UP) || (entry->ifa_flags & IFF_LOOPBACK)) continue;
    char text[INET_ADDRSTRLEN] = {};
    const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
    if (::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text)) found = text;
  }
  ::freeifaddrs(list);
  return found;
}

// A certificate authority and a server certificate it signed for the IM domain, made with the
// openssl tool into `folder`; false when that failed.
bool makeCertificates(const std::string& folder) {
  std::filesystem::create_directories(folder);
  std::ofstream(folder + "/server.ext") << "subjectAltName=DNS:" << kDomain
                                        << "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n";
  const std::string quiet = " >/dev/null 2>&1";
  const std::string in = "cd '" + folder + "' && ";
  return std::system((in + "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj '/CN=Chengfan test CA'"
                           " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign"
                           " -keyout ca.key -out ca.pem" + quiet).c_str()) == 0 &&
         std::system((in + "openssl req -newkey rsa:2048 -nodes -subj /CN=" + kDomain +
                      " -keyout server.key -out server.csr" + quiet).c_str()) == 0 &&
         std::system((in + "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 1"
                           " -extfile server.ext -out server.pem" + quiet).c_str()) == 0;
}

class ImDeploymentTest : public AppSandboxTest {
 protected:
  void SetUp() override {
    CrashReporter::sharedInstance().reset();
    CrashReporter::sharedInstance().startWithAppId("900000002", "test", false);
    NSUserDefaults::standardUserDefaults().setBool(false, "UserDefaultsEnableHttps");
    VTSessionManager::sharedInstance().setLoginUserInfo(Value{{"name", "王五"}, {"tenant_id", "t1"}, {"id", "7"}});
    VTSessionManager::sharedInstance().setLogined(true);
    ImManager::sharedInstance().setClientForTesting(client.get());
  }
  void TearDown() override {
    endSession();
    ImManager::sharedInstance().setClientForTesting(nullptr);
    VTSessionManager::sharedInstance().setLogined(false);
    CrashReporter::sharedInstance().reset();
    NSBundle::mainBundle().clearDeploymentOverrides();
    UIApplication::sharedApplication().reset();
  }

  // The deployment's IM section for `im`, and the public host of its test environment.
  void deploy(ProsodyServer& im, const std::string& caFile) {
    Value section = {{"host", im.address()},
                     {"port", im.c2sPort()},
                     {"domain", im.domain()},
                     {"muc_domain", im.mucDomain()},
                     {"app_keys", {{"production", kAppKey}, {"prerelease", kAppKey}, {"test", kAppKey}}}};
    if (!caFile.empty()) section["ca_file"] = caFile;
    NSBundle::mainBundle().overrideDeployment(
        {{"server", {{"hosts", {{"production", "app.test"}, {"prerelease", "pre.test"}, {"test", "test.test"}}}}},
         {"im", section}});
    setBmr_public_host("http://app.test");
  }
  // A new account on `im`, stored as the sign-in processing stores the user's IM credentials.
  void signedInUser(ProsodyServer& im) {
    static std::atomic<int> serial{0};
    const std::string user = "tls" + std::to_string(::getpid()) + "x" + std::to_string(++serial);
    ASSERT_TRUE(im.createAccount(user, "pw-tls")) << im.lastError();
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    defaults.setBool(true, ImManager::kImEnableKey);
    defaults.setString(user, ImManager::kImUserIdKey);
    KeychainStore::setPassword("pw-tls", KeychainStore::defaultService(), ImManager::kImPasswordItem);
  }
  // Signed out, with a retry of a failed sign-in, if one is pending, run out.
  void endSession() {
    ImManager& manager = ImManager::sharedInstance();
    manager.logoutIm();
    sandbox.runUntil([&] { return !client->isLoggedIn(); });
    sandbox.advance(ImManager::signInRetryDelay(12));
    sandbox.runUntilIdle();
    manager.setIsImInitSuccess(false);
  }
  static std::size_t imReports() {
    std::size_t count = 0;
    for (const Value& report : CrashReporter::recordedReports()) count += report.value("name", "") == "IMException";
    return count;
  }

  std::unique_ptr<IMClient> client = IMClient::create();
};

// A deployment's IM server elsewhere on the network speaks TLS with a certificate of the CA the
// deployment names; without that CA the certificate is not trusted and nobody signs in.
TEST_F(ImDeploymentTest, AnImServerOffThisMachineIsReachedOverVerifiedTls) {
  const auto address = networkAddress();
  if (!address) GTEST_SKIP() << "this machine has no network address besides loopback";
  const std::string certificates = sandbox.path("tls");
  ASSERT_TRUE(makeCertificates(certificates));
  ProsodyServer::Config config;
  config.domain = kDomain;
  config.host = *address;
  config.tlsCertificate = certificates + "/server.pem";
  config.tlsKey = certificates + "/server.key";
  ProsodyServer im(config);
  signedInUser(im);

  deploy(im, "");
  ImManager::sharedInstance().initAndLoginIm();
  ASSERT_TRUE(sandbox.runUntil([] { return imReports() > 0; }, 60));
  EXPECT_FALSE(client->isLoggedIn()) << "a certificate of an unknown CA is refused";
  endSession();
  // The sign-out took the stored IM password with it; the next sign-in stores it again.
  KeychainStore::setPassword("pw-tls", KeychainStore::defaultService(), ImManager::kImPasswordItem);

  deploy(im, certificates + "/ca.pem");
  ImManager::sharedInstance().initAndLoginIm();
  ASSERT_TRUE(sandbox.runUntil([] { return ImManager::sharedInstance().enableHuanXinAPI(); }, 60))
      << CrashReporter::recordedReports().dump() << im.log();
  EXPECT_TRUE(client->isLoggedIn());
}

// The platform's answer to the shell's registration reaches the shell's delegate: the token is kept,
// bound on the signed-in IM account and sent to the app server.
TEST_F(ImDeploymentTest, ThePushTokenOfTheRegistrationIsStoredBoundOnImAndSent) {
  ProsodyServer& im = ProsodyServer::shared();
  FakeAppServer appServer;
  deploy(im, "");
  appServer.pointDeploymentHere();
  Reachability::setOverride(Reachability::Status::ReachableViaWiFi);
  setBmr_public_host(NSString_VTCategory::getPublicCloudHost());
  setBmr_Host(NSString_VTCategory::getHostAddress());
  signedInUser(im);
  ImManager::sharedInstance().initAndLoginIm();
  ASSERT_TRUE(sandbox.runUntil([] { return ImManager::sharedInstance().enableHuanXinAPI(); }, 60));

  auto delegate = AppDelegate::create();
  UIApplication& application = UIApplication::sharedApplication();
  application.setDelegate(delegate);
  application.setRemoteNotificationTokenSource([] { return std::optional<Data>(Data{0xab, 0x01, 0xff}); });
  application.registerForRemoteNotifications();
  ASSERT_TRUE(sandbox.runUntil([&] {
    return client->boundDeviceToken() == "ab01ff" && !appServer.requestsFor("update-device-token").empty();
  }));
  EXPECT_EQ(NSUserDefaults::standardUserDefaults().stringForKey(kDeviceToken), "ab01ff");
  EXPECT_EQ(appServer.lastRequest("update-device-token")->body["device_token"], "ab01ff");
  Reachability::setOverride(std::nullopt);
}

}  // namespace im_deployment_test
}  // namespace
