#pragma once

#include <optional>
#include <string>

#include "platform/foundation/ValueFwd.h"

// The nil-safe address constructor of the category NSURL(extentsion).
namespace NSURL_extentsion {

// The address of a non-empty text, nullopt when that text is not a valid address; the empty
// address for null, an empty text or anything that is not a text.
std::optional<std::string> cfn_URLWithString(const Value& value);
// Whether the text holds only the characters an address may carry, with well-formed escapes.
bool isValidURLString(const std::string& text);

}  // namespace NSURL_extentsion
