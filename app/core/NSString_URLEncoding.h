#pragma once

#include <optional>
#include <string>

#include "platform/foundation/ValueFwd.h"

// Address texts: the category NSString(URLEncoding).
namespace NSString_URLEncoding {

// UTF-8 percent-encoding; only letters, digits and "-._~" stay as they are.
std::string URLEncodedString(const std::string& text);
// Percent escapes decoded ("+" stays); nullopt when an escape is malformed or not UTF-8.
std::optional<std::string> URLDecodedString(const std::string& text);
// "+" read as a space, then URLDecodedString.
std::optional<std::string> stringByUnescapingFromURLQuery(const std::string& text);
// The fixed replacement table of form values: reserved signs escaped, a space becomes "+".
std::string urlEncode(const std::string& text);
// Query pairs split at "&" and ";"; the encoding argument of the design is always UTF-8.
Value queryDictionaryUsingEncoding(const std::string& query);

}  // namespace NSString_URLEncoding
