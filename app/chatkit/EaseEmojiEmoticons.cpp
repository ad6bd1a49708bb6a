/*
 * Turns a fixed table of code points into UTF-8 strings through EaseEmoji::emojiWithCode, keeping
 * the table's order.
 */
#include "app/chatkit/EaseEmojiEmoticons.h"

#include <array>
#include <cstdint>

#include "app/chatkit/EaseEmoji.h"

namespace {

// The code table's order, except that U+1F60D comes before U+1F61A on the panel.
constexpr std::array<std::uint32_t, 35> kPanelOrder = {
    0x1F60A, 0x1F603, 0x1F609, 0x1F62E, 0x1F60B, 0x1F60E, 0x1F621, 0x1F616, 0x1F633,
    0x1F61E, 0x1F62D, 0x1F610, 0x1F607, 0x1F62C, 0x1F606, 0x1F631, 0x1F385, 0x1F634,
    0x1F615, 0x1F637, 0x1F62F, 0x1F60F, 0x1F611, 0x1F496, 0x1F494, 0x1F319, 0x1F31F,
    0x1F31E, 0x1F308, 0x1F60D, 0x1F61A, 0x1F48B, 0x1F339, 0x1F342, 0x1F44D,
};

}  // namespace

std::vector<std::string> EaseEmojiEmoticons::allEmoticons() {
  std::vector<std::string> emoticons;
  emoticons.reserve(kPanelOrder.size());
  // Each code in the table lies between U+1F300 and U+1F6FF, inside the range emojiWithCode can
  // encode, so no entry comes out empty.
  for (const std::uint32_t code : kPanelOrder) emoticons.push_back(EaseEmoji::emojiWithCode(code));
  return emoticons;
}
