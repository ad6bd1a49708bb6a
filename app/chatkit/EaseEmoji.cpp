#include "app/chatkit/EaseEmoji.h"

#include "app/chatkit/EaseEmojiEmoticons.h"
#include "platform/foundation/NSStringUtf16.h"

namespace {

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

bool countsAsEmoji(const std::u16string& units, std::size_t location, std::size_t length) {
  const char16_t first = units[location];
  if (length >= 2) {
    const char16_t second = units[location + 1];
    if (isHighSurrogate(first)) {
      const char32_t code = (static_cast<char32_t>(first) - 0xD800) * 0x400 +
                            (static_cast<char32_t>(second) - 0xDC00) + 0x10000;
      return code >= 0x1D000 && code <= 0x1F77F;
    }
    return second == 0x20E3;
  }
  if (isHighSurrogate(first)) return false;
  if ((first >= 0x2100 && first <= 0x27FF) || (first >= 0x2B05 && first <= 0x2B07) ||
      (first >= 0x2934 && first <= 0x2935) || (first >= 0x3297 && first <= 0x3299)) {
    return true;
  }
  switch (first) {
    case 0x00A9:
    case 0x00AE:
    case 0x303D:
    case 0x3030:
    case 0x2B55:
    case 0x2B1C:
    case 0x2B1B:
    case 0x2B50:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::vector<std::string> EaseEmoji::allEmoji() { return EaseEmojiEmoticons::allEmoticons(); }

std::string EaseEmoji::emojiWithCode(std::uint32_t code) {
  // The lead byte carries no plane bits, so only U+10000..U+3FFFF come out as themselves; the rest
  // fold into that range, and what would be an overlong form is no character at all.
  const std::uint32_t folded = code & 0x3FFFF;
  if (folded < 0x10000) return {};
  return {static_cast<char>(0xF0), static_cast<char>(0x80 | ((code >> 12) & 0x3F)),
          static_cast<char>(0x80 | ((code >> 6) & 0x3F)), static_cast<char>(0x80 | (code & 0x3F))};
}

bool EaseEmoji::stringContainsEmoji(std::string_view text) {
  // One pass of the character breaks over the whole text: asking for the character at each index in
  // turn converted the whole text again per character.
  const std::u16string units = NSStringUtf16::toUtf16(text);
  for (const NSRange& sequence : NSStringUtf16::composedCharacterSequences(units)) {
    if (countsAsEmoji(units, sequence.location, sequence.length)) return true;
  }
  return false;
}
