#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The emoji of the emotion panel and the test the input bar's backspace relies on.
class EaseEmoji final {
 public:
  // The 35 emoji in the panel's order, a new list the caller owns.
  static std::vector<std::string> allEmoji();
  // The one-character text of a code point of U+10000..U+3FFFF; "" where its four-byte form
  // would not be valid UTF-8.
  static std::string emojiWithCode(std::uint32_t code);
  // Whether any composed character of the text counts as an emoji by the panel's own ranges.
  static bool stringContainsEmoji(std::string_view text);

  EaseEmoji() = delete;
};
