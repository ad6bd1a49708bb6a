/*
 * Swaps emoji and their bracketed codes in a text by running one replacement for each table entry,
 * over the whole text. Both directions widen UTF-8 to UTF-16, share the same table and replacement
 * loop, and turn the result back into UTF-8 at the end.
 */
#include "app/chatkit/EaseConvertToCommonEmoticonsHelper.h"

#include <array>

#include "platform/foundation/NSStringUtf16.h"
#include "platform/foundation/Value.h"

namespace {

// The emoji must lie above 0xFFFF and the code must be plain ASCII, since the two unitsOf
// functions rely on that.
struct EmoticonCode {
  char32_t emoji;
  const char* code;
};

// The wire table every client of the IM application shares; the conversions apply it in this order.
constexpr std::array<EmoticonCode, 35> kCodeTable = {{
    {0x1F60A, "[):]"},  {0x1F603, "[:D]"},  {0x1F609, "[;)]"},  {0x1F62E, "[:-o]"}, {0x1F60B, "[:p]"},
    {0x1F60E, "[(H)]"}, {0x1F621, "[:@]"},  {0x1F616, "[:s]"},  {0x1F633, "[:$]"},  {0x1F61E, "[:(]"},
    {0x1F62D, "[:'(]"}, {0x1F610, "[:|]"},  {0x1F607, "[(a)]"}, {0x1F62C, "[8o|]"}, {0x1F606, "[8-|]"},
    {0x1F631, "[+o(]"}, {0x1F385, "[<o)]"}, {0x1F634, "[|-)]"}, {0x1F615, "[*-)]"}, {0x1F637, "[:-#]"},
    {0x1F62F, "[:-*]"}, {0x1F60F, "[^o)]"}, {0x1F611, "[8-)]"}, {0x1F496, "[(|)]"}, {0x1F494, "[(u)]"},
    {0x1F319, "[(S)]"}, {0x1F31F, "[(*)]"}, {0x1F31E, "[(#)]"}, {0x1F308, "[(R)]"}, {0x1F61A, "[(})]"},
    {0x1F60D, "[({)]"}, {0x1F48B, "[(k)]"}, {0x1F339, "[(F)]"}, {0x1F342, "[(W)]"}, {0x1F44D, "[(D)]"},
}};

// Splits a code point into its surrogate pair: 0x1F60A leaves 0xF60A, whose upper bits 0x3D give
// 0xD83D and lower bits 0x20A give 0xDE0A.
std::u16string unitsOf(char32_t code) {
  const char32_t offset = code - 0x10000;
  return {static_cast<char16_t>(0xD800 + (offset >> 10)), static_cast<char16_t>(0xDC00 + (offset & 0x3FF))};
}

std::u16string unitsOf(const char* ascii) {
  return std::u16string(ascii, ascii + std::char_traits<char>::length(ascii));
}

// Literal, left to right, without overlaps, as the platform's replace-occurrences does.
void replaceOccurrences(std::u16string& text, const std::u16string& target,
                        const std::u16string& replacement) {
  // The target must not be empty, or the search would never move on.
  std::size_t found = text.find(target);
  if (found == std::u16string::npos) return;
  std::u16string result;
  result.reserve(text.size());
  std::size_t start = 0;
  for (; found != std::u16string::npos; found = text.find(target, start)) {
    result.append(text, start, found - start);
    result += replacement;
    // The search goes on in the source text after the match, so inserted text is not searched
    // again in this pass.
    start = found + target.size();
  }
  result.append(text, start, std::u16string::npos);
  text.swap(result);
}

}  // namespace

std::string EaseConvertToCommonEmoticonsHelper::convertToCommonEmoticons(std::string_view text) {
  std::u16string units = NSStringUtf16::toUtf16(text);
  for (const auto& pair : kCodeTable) replaceOccurrences(units, unitsOf(pair.emoji), unitsOf(pair.code));
  return NSStringUtf16::fromUtf16(units);
}

std::string EaseConvertToCommonEmoticonsHelper::convertToSystemEmoticons(const Value& value) {
  if (!value.is_string()) return {};
  const auto& text = value.get_ref<const std::string&>();
  if (text.empty()) return {};
  std::u16string units = NSStringUtf16::toUtf16(text);
  // Each code has "[" only at its start and "]" only at its end, so two codes cannot overlap and
  // the order does not change the result.
  for (const auto& pair : kCodeTable) replaceOccurrences(units, unitsOf(pair.code), unitsOf(pair.emoji));
  return NSStringUtf16::fromUtf16(units);
}
