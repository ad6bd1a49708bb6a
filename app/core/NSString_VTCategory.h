#pragma once

#include <optional>
#include <string>

#include "platform/foundation/ValueFwd.h"
#include "platform/uikit/CGGeometry.h"

struct NSAttributeDictionary;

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
// The same for a cloud host given here instead of the stored one.
std::string hostAddressFor(std::string cloudHost);
// The public cloud host of "runtime_env" (1 production, 2 pre-release, anything else test).
std::string getPublicCloudHost();
// The environment whose public host, in today's scheme, is bmr_public_host: 1 production,
// 2 pre-release, 3 test; nothing for another host.
std::optional<int> publicHostEnvironment();
// The public host of environment 1, 2 or 3 in today's scheme ("" for another number).
std::string publicHostOfEnvironment(int environment);
// The name of the environment whose host is bmr_public_host; production only when asked.
std::string getRuntimeChinese(bool includeProduction);
std::string getAppChannel();
std::string getBuglyId();
// The customer-service page of the signed-in user with its SHA-1 token.
std::string getCustomerServiceURL();

// Case-sensitive; false for an empty argument.
bool myContainsString(const std::string& text, const std::string& part);
// The text without the white space and line breaks (Unicode's, the no-break and ideographic spaces
// among them) at both ends.
std::string trimmingWhitespaceAndNewlines(const std::string& text);
// The text without tags, trimmed as above.
std::string clearHtml(const std::string& text);
// Chinese characters as their first pinyin reading (lower case, no tones, "v" for ü), joined
// without separator; other characters copied.
std::string convertToPinYin(const std::string& text);

// The bounding rectangle in the system font of that size: one with unlimited width and the given
// height, the other with the given width and unlimited height. The zero rectangle unless a text.
CGRect getWidthByStr(const Value& text, CGFloat limitHeight, CGFloat fontsize);
CGRect getHeightByStr(const Value& text, CGFloat limitWidth, CGFloat fontsize);
// Draws the text centred on the point, turned by the angle (radians), into the current context,
// which is left as it was.
void drawWithBasePoint(const std::string& text, const CGPoint& point, CGFloat angle,
                       const NSAttributeDictionary& attributes);

}  // namespace NSString_VTCategory
