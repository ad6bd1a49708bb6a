#pragma once

#include <string>
#include <vector>

// The code points of the panel's 35 emoji, in the order the panel shows them.
class EaseEmojiEmoticons final {
 public:
  static std::vector<std::string> allEmoticons();

  EaseEmojiEmoticons() = delete;
};
