#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/chatkit/EaseConvertToCommonEmoticonsHelper.h"
#include "app/chatkit/EaseEmoji.h"
#include "app/chatkit/EaseEmojiEmoticons.h"

namespace {

TEST(EaseEmojiTest, ThePanelListsTheTableInOrderWithTwoSwapped) {
  const std::vector<std::string> expected = {
      "😊", "😃", "😉", "😮", "😋", "😎", "😡", "😖", "😳", "😞", "😭", "😐", "😇", "😬", "😆", "😱", "🎅", "😴",
      "😕", "😷", "😯", "😏", "😑", "💖", "💔", "🌙", "🌟", "🌞", "🌈", "😍", "😚", "💋", "🌹", "🍂", "👍",
  };
  const std::vector<std::string> all = EaseEmoji::allEmoji();
  EXPECT_EQ(all, expected);
  EXPECT_EQ(EaseEmojiEmoticons::allEmoticons(), expected);
  // Swapped on the panel only; each still maps to its own code.
  EXPECT_EQ(EaseConvertToCommonEmoticonsHelper::convertToCommonEmoticons(all[29]), "[({)]");
  EXPECT_EQ(EaseConvertToCommonEmoticonsHelper::convertToCommonEmoticons(all[30]), "[(})]");
}

TEST(EaseEmojiTest, EachCallHandsOutANewList) {
  std::vector<std::string> first = EaseEmoji::allEmoji();
  first.clear();
  EXPECT_EQ(EaseEmoji::allEmoji().size(), 35u);
}

TEST(EaseEmojiTest, EmojiWithCodeMakesOneCharacterOfThePlanesItCovers) {
  struct Case {
    std::uint32_t code;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {0x1F60A, "😊"}, {0x1F308, "🌈"}, {0x10000, "\xF0\x90\x80\x80"}, {0x3FFFF, "\xF0\xBF\xBF\xBF"},
      {0x5F60A, "😊"},  // the lead byte drops the plane bits
      {0x41, ""},      // would be an overlong form
      {0x4F60A, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(EaseEmoji::emojiWithCode(c.code), c.expected) << std::hex << c.code;
}

TEST(EaseEmojiTest, ContainsEmojiByThePanelsRanges) {
  struct Case {
    std::string text;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"👍", true},
      {"👍 好的", true},
      {"好👍的", true},
      {"好的👍", true},
      {"👍🏻", true},  // with a skin tone, one sequence
      {"©", true},
      {"®", true},
      {"→", true},   // U+2192, among the letter-like symbols and arrows
      {"⬅", true},   // U+2B05
      {"⤴", true},   // U+2934
      {"㊗", true},  // U+3297
      {"〽", true},
      {"⭐", true},
      {"1\u20E3", true},  // keycap
      {"a😊", true},
      {"", false},
      {"hello, world", false},
      {"你好，世界", false},
      {"🤔", false},           // U+1F914, past U+1F77F
      {"1\uFE0F\u20E3", false},  // the keycap is the third unit here
      {"é", false},
      {"\xFF", false},  // a bad byte reads as U+FFFD
  };
  for (const auto& c : cases) EXPECT_EQ(EaseEmoji::stringContainsEmoji(c.text), c.expected) << c.text;
}

TEST(EaseEmojiTest, LongTextsAreReadInOnePass) {
  // 8,000 emoji and 8,000 characters without one: each character once (the text was converted again
  // per character, 24 s for this).
  std::string emoji, plain;
  for (int i = 0; i < 8000; ++i) {
    emoji += "🤔";
    plain += "好";
  }
  EXPECT_FALSE(EaseEmoji::stringContainsEmoji(emoji));
  EXPECT_TRUE(EaseEmoji::stringContainsEmoji(emoji + "👍"));
  EXPECT_FALSE(EaseEmoji::stringContainsEmoji(plain));
  EXPECT_TRUE(EaseEmoji::stringContainsEmoji(plain + "1\u20E3"));
}

}  // namespace
