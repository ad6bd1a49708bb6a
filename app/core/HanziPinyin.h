#pragma once

#include <string>

// Pinyin of Chinese characters: each character's first reading from ICU's Han-Latin transliterator,
// kept in a per-character table. Safe from any thread.
class HanziPinyin final {
 public:
  // Lower case, without tone marks, "v" for ü; "" when the code point is not a Han character.
  static std::string pinyinOfCharacter(char32_t character);
  // Han characters as their pinyin, joined without separator; everything else copied.
  static std::string pinyinOfText(const std::string& text);

  HanziPinyin() = delete;
};
