/*
 * Checks how the app derives its server addresses, environment names and customer service link
 * from user defaults, deployment strings and the signed-in user. The fixture reads the expected
 * host names from the same bundle strings the deployment supplies, so no real host is written into
 * the expectations. Each test first puts its inputs into shared state (defaults, the public host,
 * the login info) and then calls the static getters, which take nearly all their input from there.
 * Scheme and host are separate inputs, so the tables vary both.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/core/BmrHost.h"
#include "app/core/NSString_VTCategory.h"
#include "app/core/NSString_Vantrel.h"
#include "app/core/VTKeys.h"
#include "app/core/VTSessionManager.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSUserDefaults.h"
#include "tests/support/foundation/AppSandbox.h"

namespace {

class Hosts : public AppSandboxTest {
 protected:
  NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
  std::string production = NSBundle::mainBundle().deploymentString("server/hosts/production");
  std::string prerelease = NSBundle::mainBundle().deploymentString("server/hosts/prerelease");
  std::string test = NSBundle::mainBundle().deploymentString("server/hosts/test");
  std::string domain = NSBundle::mainBundle().deploymentString("server/cloud_domain");
};

TEST_F(Hosts, PublicCloudHostFollowsRuntimeEnvAndTheHttpsSwitch) {
  const struct {
    // Only 1 and 2 select a host of their own. Test is the fallback as well as the answer for 3:
    // 7, 0, -1 and a null value must all land there, so a missing or odd setting never reaches
    // production.
    Value runtimeEnv;
    std::string host;
  } cases[] = {{1, production}, {2, prerelease}, {3, test}, {7, test}, {0, test}, {-1, test}, {Value(), test}};
  for (const bool https : {true, false}) {
    defaults.setBool(https, kUserDefaultsEnableHttps);
    for (const auto& c : cases) {
      defaults.setObject(c.runtimeEnv, kRuntimeEnv);
      EXPECT_EQ(NSString_VTCategory::getPublicCloudHost(), (https ? "https://" : "http://") + c.host)
          << c.runtimeEnv.dump();
    }
  }
}

TEST_F(Hosts, TenantHostOnTheCloudDomainTakesTheCurrentScheme) {
  defaults.setBool(true, kUserDefaultsEnableHttps);
  defaults.setInteger(2, kRuntimeEnv);
  // No cloud host has been stored by this point, so the address falls back to the public one.
  EXPECT_EQ(NSString_VTCategory::getHostAddress(), NSString_VTCategory::getPublicCloudHost());

  // A stored host under the cloud domain loses whatever scheme it was saved with and takes the one
  // the switch asks for, and a bare name gains one. A host elsewhere is returned untouched, port
  // included, even when its scheme contradicts the switch.
  const std::string tenant = "acme." + domain;
  const struct {
    std::string stored;
    bool https;
    std::string expected;
  } cases[] = {
      {"http://" + tenant, true, "https://" + tenant},
      {"https://" + tenant, false, "http://" + tenant},
      {tenant, true, "https://" + tenant},
      {"http://erp.example.org:8080", true, "http://erp.example.org:8080"},
      {"https://erp.example.org", false, "https://erp.example.org"},
  };
  for (const auto& c : cases) {
    defaults.setString(c.stored, kUserDefaultsCloudHost);
    defaults.setBool(c.https, kUserDefaultsEnableHttps);
    EXPECT_EQ(NSString_VTCategory::getHostAddress(), c.expected) << c.stored;
  }
}

TEST_F(Hosts, EnvironmentNamesFollowThePublicHostInForce) {
  defaults.setBool(true, kUserDefaultsEnableHttps);
  const std::string crashProduction = NSBundle::mainBundle().deploymentString("crash_report/production_id");
  const std::string crashTest = NSBundle::mainBundle().deploymentString("crash_report/test_id");
  const struct {
    std::string publicHost;
    std::string quiet;
    std::string named;
    std::string channel;
    std::string crashId;
  } cases[] = {
      {"https://" + production, "", "正式环境", "正式环境", crashProduction},
      {"https://" + prerelease, "预发布环境", "预发布环境", "测试环境", crashTest},
      {"https://" + test, "测试环境", "测试环境", "测试环境", crashTest},
      {"http://" + production, "", "", "测试环境", crashTest},  // the scheme in force decides
      {"https://elsewhere.example", "", "", "测试环境", crashTest},
  };
  for (const auto& c : cases) {
    // The names are found by comparing this whole string, scheme included, with the known hosts.
    // The flag passed to getRuntimeChinese only matters for production, which stays unnamed unless
    // the caller asks for it.
    setBmr_public_host(c.publicHost);
    EXPECT_EQ(NSString_VTCategory::getRuntimeChinese(false), c.quiet) << c.publicHost;
    EXPECT_EQ(NSString_VTCategory::getRuntimeChinese(true), c.named) << c.publicHost;
    EXPECT_EQ(NSString_VTCategory::getAppChannel(), c.channel) << c.publicHost;
    EXPECT_EQ(NSString_VTCategory::getBuglyId(), c.crashId) << c.publicHost;
  }
}

TEST_F(Hosts, CustomerServiceAddressCarriesEncodedNamesAndTheirToken) {
  VTSessionManager::sharedInstance().setLoginUserInfo(
      {{"name", "张 三"}, {"phone", "+86 138"}, {"tenant_id", "t/1"}, {"bmr_user_id", "u 9"}});
  const std::string page = NSBundle::mainBundle().deploymentString("customer_service/page");
  const std::string salt = NSBundle::mainBundle().deploymentString("customer_service/salt");
  // Percent-encoded UTF-8 of the name above: three bytes for each Chinese character and %20 for
  // the space. In the phone the plus sign becomes %2B.
  const std::string name = "%E5%BC%A0%20%E4%B8%89";
  const std::string phone = "%2B86%20138";
  // The hash runs over app code, tenant, name, phone and salt in exactly this order, with name and
  // phone already encoded. Tenant and user id enter the link as they are, slash and space
  // included.
  const std::string token = NSString_Vantrel::SHA1("cfnt/1" + name + phone + salt);

  testing::internal::CaptureStderr();
  EXPECT_EQ(NSString_VTCategory::getCustomerServiceURL(),
            page + "?app_code=cfn&tenant_id=t/1&phone=" + phone + "&user_name=" + name + "&user_guid=u 9&token=" + token);
  const std::string console = testing::internal::GetCapturedStderr();
  EXPECT_NE(console.find("url = "), std::string::npos);
  // The link is logged, but its token must not show up in that output.
  EXPECT_EQ(console.find(token), std::string::npos);

  VTSessionManager::sharedInstance().setLoginUserInfo(Value::object());
  // Without user fields the parameters stay in the link with empty values, and the hash covers
  // just the app code and the salt.
  EXPECT_EQ(NSString_VTCategory::getCustomerServiceURL(),
            page + "?app_code=cfn&tenant_id=&phone=&user_name=&user_guid=&token=" + NSString_Vantrel::SHA1("cfn" + salt));
}

}  // namespace
