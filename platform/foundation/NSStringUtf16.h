#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/NSRange.h"

// Text is UTF-8, but the system counts, cuts and edits it in UTF-16 units as its platform does.
// Bytes that are not UTF-8 read as U+FFFD, one per bad sequence; results are always valid UTF-8.
// A range end that falls between the two units of a surrogate pair drops that character: a
// substring leaves it out, a replacement removes it whole, so no half of a pair ever survives.
// Indexes and ranges past the end are cut to the end.
namespace NSStringUtf16 {

std::size_t length(std::string_view text);
// 0 for an index past the end.
char16_t characterAtIndex(std::string_view text, std::size_t index);

std::u16string toUtf16(std::string_view text);
// A lone surrogate becomes U+FFFD.
std::string fromUtf16(std::u16string_view text);

// The byte offset where the character holding that unit begins (the end for an index past it).
std::size_t byteOffsetForIndex(std::string_view text, std::size_t index);
// The UTF-16 units before the character holding that byte.
std::size_t indexForByteOffset(std::string_view text, std::size_t byteOffset);

std::string substringWithRange(std::string_view text, NSRange range);
std::string substringToIndex(std::string_view text, std::size_t index);
std::string substringFromIndex(std::string_view text, std::size_t index);
std::string stringByReplacingCharactersInRange(std::string_view text, NSRange range,
                                               std::string_view replacement);

// The user-perceived character at the index (an emoji with its modifiers, a flag, a ZWJ family),
// so one delete removes it whole; {NSNotFound, 0} for an index past the end.
NSRange rangeOfComposedCharacterSequenceAtIndex(std::string_view text, std::size_t index);
// Every composed character of the text in order, in one pass over the units of the UTF-16 text.
std::vector<NSRange> composedCharacterSequences(const std::u16string& units);
// The first literal occurrence; {NSNotFound, 0} when there is none or the needle is empty.
NSRange rangeOfString(std::string_view text, std::string_view needle);

}  // namespace NSStringUtf16
