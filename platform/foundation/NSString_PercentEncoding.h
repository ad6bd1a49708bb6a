#pragma once

#include <optional>
#include <string>
#include <string_view>

// Percent-encoding of URL parts, byte by byte over UTF-8.
namespace NSString_PercentEncoding {

// Escapes every byte but letters, digits and "-._~" as "%XX" (upper-case hex).
std::string stringByAddingPercentEncoding(std::string_view text);
// The address form of a text as typed or scanned: escapes what an address cannot carry (bytes
// outside ASCII, controls, space, "%" and "\"<>\\^`{|}") and keeps its delimiters.
std::string stringByAddingPercentEscapes(std::string_view text);
// Undoes "%XX" escapes (and "+" as a space when asked); nullopt for a malformed escape.
std::optional<std::string> stringByRemovingPercentEncoding(std::string_view text, bool plusIsSpace = false);

}  // namespace NSString_PercentEncoding
