/*
 * Looks up deployment values in the main bundle by slash-separated path; each call reads afresh,
 * so no value is kept here. Text values pass through one helper. The two switches walk the JSON
 * themselves, because a missing or wrongly typed flag needs its own default: https counts as on,
 * sending the user id as off.
 */
#include "app/core/AppDeployment.h"

#include <nlohmann/json.hpp>

#include "platform/foundation/NSBundle.h"
#include "platform/foundation/Value.h"

namespace {
std::string setting(const char* path) { return NSBundle::mainBundle().deploymentString(path); }
}  // namespace

std::string AppDeployment::appKeyText() { return setting("server/app_key_text"); }
std::string AppDeployment::hmacKey() { return setting("server/hmac_key"); }
std::string AppDeployment::clientId() { return setting("server/client_id"); }
std::string AppDeployment::stamp() { return setting("server/stamp"); }
std::string AppDeployment::tripleDESVector() { return setting("server/des_iv"); }
std::string AppDeployment::cloudDomain() { return setting("server/cloud_domain"); }

std::string AppDeployment::publicHost(Environment environment) {
  switch (environment) {
    case Environment::Production:
      return setting("server/hosts/production");
    case Environment::PreRelease:
      return setting("server/hosts/prerelease");
    // Leaves the switch so that the last return also covers a value outside the enumeration.
    case Environment::Test:
      break;
  }
  return setting("server/hosts/test");
}

bool AppDeployment::httpsByDefault() {
  const Value& deployment = NSBundle::mainBundle().deployment();
  // The type is checked at each level because value() throws on anything but an object; a missing
  // level becomes null and falls through to the default.
  const Value server = deployment.is_object() ? deployment.value("server", Value()) : Value();
  const Value https = server.is_object() ? server.value("https_default", Value()) : Value();
  // Only a JSON false turns https off; a missing entry or the text "false" gives true.
  return !https.is_boolean() || https.get<bool>();
}

std::string AppDeployment::certificateAuthorityFile() {
  const std::string path = setting("server/ca_file");
  // The empty test comes first, as front() on an empty string is undefined.
  if (path.empty() || path.front() == '/') return path;
  // A relative path names a file shipped in the bundle.
  return NSBundle::mainBundle().bundlePath() + "/" + path;
}

std::string AppDeployment::crashReportProductionId() { return setting("crash_report/production_id"); }
std::string AppDeployment::crashReportTestId() { return setting("crash_report/test_id"); }
std::string AppDeployment::crashReportUploadAddress() { return setting("crash_report/upload_address"); }
bool AppDeployment::crashReportSendsUserId() {
  const Value& deployment = NSBundle::mainBundle().deployment();
  const Value report = deployment.is_object() ? deployment.value("crash_report", Value()) : Value();
  // The const operator[] is undefined for a missing key; is_boolean() first proves the key is
  // there, since the default is null.
  return report.is_object() && report.value("send_user_id", Value()).is_boolean() && report["send_user_id"].get<bool>();
}
std::string AppDeployment::speechAppId() { return setting("services/speech_app_id"); }
std::string AppDeployment::analyticsAccountId() { return setting("services/analytics_account_id"); }
std::string AppDeployment::weChatAppId() { return setting("services/wechat_app_id"); }
std::string AppDeployment::qqAppId() { return setting("services/qq_app_id"); }
std::string AppDeployment::customerServicePage() { return setting("customer_service/page"); }
std::string AppDeployment::customerServiceSalt() { return setting("customer_service/salt"); }
