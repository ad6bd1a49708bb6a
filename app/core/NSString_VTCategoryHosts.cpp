/*
 * Builds service addresses and environment-dependent labels from the user defaults and the
 * deployment's settings. The scheme is read again on each call, so a changed HTTPS setting shows
 * in the next address built. In the other direction, the environment in force is found by
 * comparing bmr_public_host() with each candidate address, and the label, channel and crash-report
 * id follow from that match.
 */
#include <nlohmann/json.hpp>

#include "app/core/AppDeployment.h"
#include "app/core/BmrHost.h"
#include "app/core/ConsoleLog.h"
#include "app/core/NSString_URLEncoding.h"
#include "app/core/NSString_VTCategory.h"
#include "app/core/NSString_Vantrel.h"
#include "app/core/Utility.h"
#include "app/core/VTKeys.h"
#include "app/core/VTSessionManager.h"
#include "platform/foundation/NSUserDefaults.h"

namespace {

using Environment = AppDeployment::Environment;

std::string scheme() {
  return NSUserDefaults::standardUserDefaults().boolForKey(kUserDefaultsEnableHttps) ? "https://" : "http://";
}

// Searching backwards from position 0 can only match at the start, so a miss does not scan the
// rest of the text.
bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The environment whose public host, with today's scheme, is the one in force.
std::optional<Environment> currentEnvironment() {
  const std::string host = bmr_public_host();
  for (const Environment environment : {Environment::Production, Environment::PreRelease, Environment::Test}) {
    const std::string candidate = AppDeployment::publicHost(environment);
    // An empty candidate is skipped, since otherwise a host made of the scheme alone would match
    // it. The scheme takes part in the comparison, so the same host under the other scheme gives
    // no match.
    if (!candidate.empty() && host == scheme() + candidate) return environment;
  }
  return std::nullopt;
}

}  // namespace

namespace NSString_VTCategory {

std::string getHostAddress() {
  return hostAddressFor(Utility::noneNullString(NSUserDefaults::standardUserDefaults().objectForKey(kUserDefaultsCloudHost)));
}

std::string hostAddressFor(std::string host) {
  if (host.empty()) return getPublicCloudHost();
  const std::string domain = AppDeployment::cloudDomain();
  if (domain.empty() || host.find(domain) == std::string::npos) return host;
  if (startsWith(host, "http://")) {
    host.erase(0, 7);
  } else if (startsWith(host, "https://")) {
    host.erase(0, 8);
  }
  return scheme() + host;
}

std::optional<int> publicHostEnvironment() {
  // No match becomes -1, which none of the cases takes, so control reaches the nullopt below.
  switch (currentEnvironment().value_or(static_cast<Environment>(-1))) {
    case Environment::Production:
      return 1;
    case Environment::PreRelease:
      return 2;
    case Environment::Test:
      return 3;
  }
  return std::nullopt;
}

std::string publicHostOfEnvironment(int environment) {
  // Takes the numbers publicHostEnvironment gives out. Without this check the conditional below
  // would turn an unknown number into Test.
  if (environment < 1 || environment > 3) return {};
  const Environment chosen =
      environment == 1 ? Environment::Production : environment == 2 ? Environment::PreRelease : Environment::Test;
  return scheme() + AppDeployment::publicHost(chosen);
}

std::string getPublicCloudHost() {
  long long environment = NSUserDefaults::standardUserDefaults().integerForKey(kRuntimeEnv);
  // Zero and negative values count as 3. A value above 3 ends in Test as well, because the
  // conditional tests only for 1 and 2.
  if (environment <= 0) environment = 3;
  const Environment chosen =
      environment == 1 ? Environment::Production : environment == 2 ? Environment::PreRelease : Environment::Test;
  return scheme() + AppDeployment::publicHost(chosen);
}

std::string getRuntimeChinese(bool includeProduction) {
  switch (currentEnvironment().value_or(static_cast<Environment>(-1))) {
    case Environment::Production:
      return includeProduction ? "正式环境" : "";
    case Environment::PreRelease:
      return "预发布环境";
    case Environment::Test:
      return "测试环境";
  }
  return {};
}

std::string getAppChannel() {
  return currentEnvironment() == Environment::Production ? "正式环境" : "测试环境";
}

std::string getBuglyId() {
  // An empty optional equals no environment, so a host that matches nothing gets the test id, as
  // pre-release does.
  return currentEnvironment() == Environment::Production ? AppDeployment::crashReportProductionId()
                                                         : AppDeployment::crashReportTestId();
}

std::string getCustomerServiceURL() {
  const Value info = VTSessionManager::sharedInstance().loginUserInfo();
  auto field = [&info](const char* key) { return Utility::noneNullString(info.value(key, Value())); };
  const std::string name = NSString_URLEncoding::URLEncodedString(field("name"));
  const std::string phone = NSString_URLEncoding::URLEncodedString(field("phone"));
  const std::string tenantId = field("tenant_id");
  // The digest covers the name and phone in their percent-encoded form, the same form the query
  // carries. Encoding them after this step, or changing the order of the parts, would give a
  // different token.
  const std::string token =
      NSString_Vantrel::SHA1("cfn" + tenantId + name + phone + AppDeployment::customerServiceSalt());
  const std::string url = AppDeployment::customerServicePage() + "?app_code=cfn&tenant_id=" + tenantId +
                          "&phone=" + phone + "&user_name=" + name + "&user_guid=" + field("bmr_user_id") +
                          "&token=" + token;
  ConsoleLog::write("url = " + ConsoleLog::maskSecrets(url));
  return url;
}

}  // namespace NSString_VTCategory
