#pragma once

#include <string>

// Operations of the category NSString(VTCategory): the app-wide cipher on texts, the server hosts of
// the environment, and small text tests.
namespace NSString_VTCategory {

// Base64 of the app cipher text of the UTF-8 bytes under the app-wide key.
std::string aesEncry(const std::string& plain);
// The plain text; "" when the input does not decrypt to UTF-8 text.
std::string aesDecry(const std::string& base64);

// The tenant server: the stored cloud host (scheme fixed on the public cloud's domain), else the
// public cloud host.
std::string getHostAddress();
// The public cloud host of "runtime_env" (1 production, 2 pre-release, anything else test).
std::string getPublicCloudHost();
// The name of the environment whose host is bmr_public_host; production only when asked.
std::string getRuntimeChinese(bool includeProduction);
std::string getAppChannel();
std::string getBuglyId();
// The customer-service page of the signed-in user with its SHA-1 token.
std::string getCustomerServiceURL();

// Case-sensitive; false for an empty argument.
bool myContainsString(const std::string& text, const std::string& part);
// The text without tags, trimmed.
std::string clearHtml(const std::string& text);

}  // namespace NSString_VTCategory
