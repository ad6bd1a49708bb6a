/*
 * Builds attributed strings from sample texts and checks that the characters come through
 * unchanged. With a font, one run must cover a non-empty text and carry just that font. Without
 * one, no run may carry attributes, and the function that takes no font is held to the same rule.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/chatkit/EaseEmotionEscape.h"
#include "platform/foundation/NSStringUtf16.h"
#include "platform/uikit/NSAttributedString.h"

namespace {

const std::vector<std::string> kTexts = {
    "", "hello", "你好，明天见", "好的😊[):]", "👍🏻👨‍👩‍👧 ok", "a\nb"};

TEST(EaseEmotionEscapeTest, OneInstanceForTheProcess) {
  EXPECT_EQ(&EaseEmotionEscape::sharedInstance(), &EaseEmotionEscape::sharedInstance());
}

TEST(EaseEmotionEscapeTest, OneFontOverTheWholeTextWithItsCharactersUnchanged) {
  const UIFont font = UIFont::systemFontOfSize(15);
  const auto& escape = EaseEmotionEscape::sharedInstance();
  for (const auto& text : kTexts) {
    for (const auto& made : {escape.attStringFromTextForChatting(text, font),
                             escape.attStringFromTextForInputView(text, font)}) {
      EXPECT_EQ(made.string(), text);
      // Lengths are in UTF-16 units, neither bytes nor visible characters: 😊 is four bytes in
      // UTF-8 but counts as 2.
      EXPECT_EQ(made.length(), NSStringUtf16::length(text)) << text;
      // An empty text may give no run or one of zero length, so the exact run checks below are
      // skipped for it.
      if (text.empty()) {
        EXPECT_TRUE(made.runs().empty() || made.runs().front().range.length == 0);
        continue;
      }
      ASSERT_EQ(made.runs().size(), 1u) << text;
      EXPECT_EQ(made.runs().front().range, NSMakeRange(0, NSStringUtf16::length(text))) << text;
      NSAttributeDictionary expected;
      expected.font = font;
      EXPECT_EQ(made.runs().front().attributes, expected) << text;
    }
  }
}

TEST(EaseEmotionEscapeTest, WithoutAFontTheTextCarriesNoAttributes) {
  const auto& escape = EaseEmotionEscape::sharedInstance();
  for (const auto& text : kTexts) {
    for (const auto& made :
         {escape.attStringFromTextForChatting(text, std::nullopt),
          escape.attStringFromTextForInputView(text, std::nullopt), escape.attributtedStringFromText(text)}) {
      EXPECT_EQ(made.string(), text);
      for (const auto& run : made.runs()) EXPECT_TRUE(run.attributes.empty()) << text;
    }
  }
}

}  // namespace
