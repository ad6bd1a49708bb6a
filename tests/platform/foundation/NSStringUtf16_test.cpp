/*
 * Checks string functions that take and return UTF-8 but count positions and lengths in UTF-16
 * units, as NSString does. A character beyond U+FFFF takes four bytes and two units, so an index
 * can fall between its halves; many cases probe exactly that. The tests build on one another:
 * lengths and conversions first, then substrings and replacement, then whole composed characters.
 * No result may hold half a character, and ranges past the end are clipped, not refused.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/NSStringUtf16.h"

namespace {

const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD
// Three emoji of two units each and two joiners of one unit make 8 units, which the tests below
// rely on.
const std::string kFamily = "👨\u200D👩\u200D👧";    // three people joined by ZWJ

struct LengthCase {
  std::string text;
  std::size_t units;
};

TEST(NSStringUtf16Test, LengthCountsUtf16Units) {
  // A flag is two regional indicators of two units each, so 4. The precomposed é is one unit,
  // while e with a combining accent is two.
  const std::vector<LengthCase> cases = {
      {"", 0},   {"abc", 3},   {"中文", 2}, {"😀", 2},       {"a😀b", 4},
      {"🇨🇳", 4}, {kFamily, 8}, {"é", 1},    {"e\u0301", 2}, {"\U00020BB7", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(NSStringUtf16::length(c.text), c.units) << c.text;
}

TEST(NSStringUtf16Test, InvalidUtf8ReadsAsReplacementCharacters) {
  // Bytes that form the start of a valid sequence count as one error, other bad bytes as one each.
  // E4 B8 could begin a character, so it gives 1; ED may not be followed by A0, so ED A0 80 gives
  // 3. Some literals are split in two because a hex escape would swallow a following a or b.
  const std::vector<LengthCase> cases = {
      {"\xFF", 1},  // a byte that never starts a sequence
      {"a\xFF"
       "b",
       3},
      {"\xE4\xB8", 1},  // a cut-off CJK character is one bad sequence
      {"\xE4\xB8"
       "a",
       2},
      {"\xC0\xAF", 2},          // overlong form
      {"\xED\xA0\x80", 3},      // an encoded surrogate
      {"\xF4\x90\x80\x80", 4},  // beyond U+10FFFF
  };
  for (const auto& c : cases) EXPECT_EQ(NSStringUtf16::length(c.text), c.units) << c.text;

  EXPECT_EQ(NSStringUtf16::toUtf16("a\xFF"
                                   "b"),
            u"a\uFFFDb");
  EXPECT_EQ(NSStringUtf16::substringWithRange("a\xFF"
                                              "b",
                                              NSMakeRange(0, 3)),
            "a" + kReplacement + "b");
  // Nothing is removed here, but the bad bytes after the insertion point still come out as U+FFFD.
  EXPECT_EQ(NSStringUtf16::stringByReplacingCharactersInRange("\xE4\xB8", NSMakeRange(0, 0), "x"),
            "x" + kReplacement);
  EXPECT_EQ(NSStringUtf16::characterAtIndex("\xFF", 0), u'\uFFFD');
}

TEST(NSStringUtf16Test, ConvertsToAndFromUtf16) {
  const std::string text = "a中😀🇨🇳" + kFamily;
  EXPECT_EQ(NSStringUtf16::fromUtf16(NSStringUtf16::toUtf16(text)), text);
  // U+1F600 less 0x10000 is 0xF600. Its upper ten bits, 0x3D, give 0xD83D and its lower ten,
  // 0x200, give 0xDE00.
  EXPECT_EQ(NSStringUtf16::toUtf16("a😀"), (std::u16string{u'a', 0xD83D, 0xDE00}));
  // A lone half of a pair cannot be written as UTF-8.
  EXPECT_EQ(NSStringUtf16::fromUtf16(std::u16string{u'a', 0xD83D}), "a" + kReplacement);
  EXPECT_EQ(NSStringUtf16::fromUtf16(std::u16string{0xDE00, u'b'}), kReplacement + "b");
}

TEST(NSStringUtf16Test, CharacterAtIndexGivesEachHalfOfAPair) {
  EXPECT_EQ(NSStringUtf16::characterAtIndex("a中😀", 0), u'a');
  EXPECT_EQ(NSStringUtf16::characterAtIndex("a中😀", 1), u'中');
  EXPECT_EQ(NSStringUtf16::characterAtIndex("a中😀", 2), 0xD83D);
  EXPECT_EQ(NSStringUtf16::characterAtIndex("a中😀", 3), 0xDE00);
  // The text has 4 units, so index 4 is just past the end and gives 0.
  EXPECT_EQ(NSStringUtf16::characterAtIndex("a中😀", 4), 0);
}

TEST(NSStringUtf16Test, ConvertsBetweenUnitIndexesAndByteOffsets) {
  // Bytes: a 0, 中 1-3, 😀 4-7, b 8. Units: a 0, 中 1, 😀 2-3, b 4.
  const std::string text = "a中😀b";
  // An index inside a pair goes back to the first byte of its character: unit 3 is the second half
  // of the emoji and gives byte 4. Indexes past the end give the byte length, 9.
  const std::vector<std::pair<std::size_t, std::size_t>> toBytes = {{0, 0}, {1, 1}, {2, 4}, {3, 4},
                                                                    {4, 8}, {5, 9}, {99, 9}};
  for (const auto& [index, offset] : toBytes) {
    EXPECT_EQ(NSStringUtf16::byteOffsetForIndex(text, index), offset) << index;
  }
  // The reverse direction rounds down in the same way: byte 2 lies inside 中 and gives unit 1, and
  // byte 7 lies inside the emoji and gives unit 2.
  const std::vector<std::pair<std::size_t, std::size_t>> toUnits = {{0, 0}, {1, 1}, {2, 1}, {4, 2},
                                                                    {7, 2}, {8, 4}, {9, 5}, {100, 5}};
  for (const auto& [offset, index] : toUnits) {
    EXPECT_EQ(NSStringUtf16::indexForByteOffset(text, offset), index) << offset;
  }
}

struct RangeCase {
  NSRange range;
  std::string expected;
};

TEST(NSStringUtf16Test, SubstringDropsACharacterSplitByTheRange) {
  const std::string text = "a😀b";  // units: a 0, 😀 1-2, b 3
  // A character is kept only if the range covers both halves. {0, 2} takes a and half the emoji,
  // leaving a; {2, 2} takes the other half and b, leaving b. A length of NSNotFound runs to the
  // end, while a location of NSNotFound gives nothing.
  const std::vector<RangeCase> cases = {
      {{0, 1}, "a"},    {{0, 2}, "a"},                 // ends inside the pair
      {{0, 3}, "a😀"},   {{1, 2}, "😀"}, {{2, 2}, "b"},  // starts inside the pair
      {{1, 1}, ""},     {{2, 0}, ""},  {{1, NSNotFound}, "😀b"},
      {{0, 99}, "a😀b"}, {{4, 1}, ""},  {{NSNotFound, 5}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NSStringUtf16::substringWithRange(text, c.range), c.expected)
        << c.range.location << "," << c.range.length;
  }
}

TEST(NSStringUtf16Test, LengthLimitCutsKeepWholeCharacters) {
  // A 16-unit limit cut through the last emoji must not leave half of it.
  const std::string name = "项目讨论组😀😀😀😀😀😀";  // 5 + 12 units
  // The emoji start at unit 5, so the sixth holds units 15 and 16. A cut at 16 would take only its
  // first half, so it is dropped and 15 units remain.
  const std::string cut = NSStringUtf16::substringToIndex(name, 16);
  EXPECT_EQ(cut, "项目讨论组😀😀😀😀😀");
  EXPECT_EQ(NSStringUtf16::length(cut), 15u);
  EXPECT_EQ(NSStringUtf16::substringToIndex("中文😀", 4), "中文😀");
  // Unit 3 is the second half of the emoji, so the result starts at the next whole character.
  EXPECT_EQ(NSStringUtf16::substringFromIndex("中文😀x", 3), "x");
  EXPECT_EQ(NSStringUtf16::substringFromIndex("中文😀x", 2), "😀x");
}

TEST(NSStringUtf16Test, ReplacementRemovesACharacterSplitByTheRange) {
  struct Case {
    NSRange range;
    std::string replacement;
    std::string expected;
  };
  const std::string text = "a😀b";
  // The range is widened to whole characters before replacing: {1, 1} touches half the emoji and
  // removes units 1 and 2. A location past the end, as in {10, 3}, appends.
  const std::vector<Case> cases = {
      {{1, 2}, "", "ab"},        {{1, 1}, "", "ab"},  // the keyboard deleting one unit of the emoji
      {{2, 1}, "", "ab"},        {{1, 2}, "中", "a中b"},  {{2, 0}, "x", "axb"},  // inserting between the
                                                                                 // halves replaces the emoji
      {{3, 0}, "c", "a😀cb"},     {{0, 0}, "🇨🇳", "🇨🇳a😀b"}, {{4, 0}, "!", "a😀b!"}, {{10, 3}, "!", "a😀b!"},
      {{0, NSNotFound}, "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NSStringUtf16::stringByReplacingCharactersInRange(text, c.range, c.replacement), c.expected)
        << c.range.location << "," << c.range.length << " " << c.replacement;
  }
}

TEST(NSStringUtf16Test, ComposedCharacterSequencesSpanEmojiFlagsAndJoinedSequences) {
  struct Case {
    std::string text;
    std::size_t index;
    NSRange expected;
  };
  const std::string thumb = "a👍🏽b";  // a 0, thumb 1-2, skin tone 3-4, b 5
  // Any index inside a sequence gives the range of all of it. Regional indicators pair up from the
  // left, so in two adjacent flags unit 3 belongs to {0, 4} and unit 4 starts {4, 4}. An index
  // equal to the length finds nothing.
  const std::vector<Case> cases = {
      {thumb, 0, {0, 1}},       {thumb, 1, {1, 4}},          {thumb, 2, {1, 4}},      {thumb, 4, {1, 4}},
      {thumb, 5, {5, 1}},       {thumb, 6, {NSNotFound, 0}}, {"🇨🇳🇺🇸", 0, {0, 4}},     {"🇨🇳🇺🇸", 3, {0, 4}},
      {"🇨🇳🇺🇸", 4, {4, 4}},      {"x" + kFamily, 4, {1, 8}},  {"e\u0301x", 1, {0, 2}}, {"中文", 1, {1, 1}},
      {"", 0, {NSNotFound, 0}},
  };
  for (const auto& c : cases) {
    const NSRange range = NSStringUtf16::rangeOfComposedCharacterSequenceAtIndex(c.text, c.index);
    EXPECT_EQ(range, c.expected) << c.text << " @" << c.index << " gave " << range.location << ","
                                 << range.length;
  }
}

TEST(NSStringUtf16Test, AllComposedCharactersInOnePassMatchTheOneAtEachIndex) {
  for (const std::string& text :
       {std::string("a👍🏽b🇨🇳🇺🇸e\u0301中") + kFamily, std::string("x"), std::string()}) {
    const std::u16string units = NSStringUtf16::toUtf16(text);
    std::vector<NSRange> oneByOne;
    // Each step jumps to the end of the range just found, so the loop needs ranges of nonzero
    // length. For the empty string the body never runs, and back() is not called on an empty
    // vector.
    for (std::size_t i = 0; i < units.size(); i = oneByOne.back().location + oneByOne.back().length) {
      oneByOne.push_back(NSStringUtf16::rangeOfComposedCharacterSequenceAtIndex(text, i));
    }
    EXPECT_EQ(NSStringUtf16::composedCharacterSequences(units), oneByOne) << text;
  }
}

TEST(NSStringUtf16Test, DeletingTheLastCharacterRemovesAWholeEmoji) {
  for (const std::string& last : {std::string("😀"), std::string("🇨🇳"), kFamily, std::string("👍🏽")}) {
    const std::string text = "好" + last;
    // The last unit always lies in the last character: 好😀 has 3 units, and index 2 gives {1, 2}.
    const NSRange range =
        NSStringUtf16::rangeOfComposedCharacterSequenceAtIndex(text, NSStringUtf16::length(text) - 1);
    EXPECT_EQ(NSStringUtf16::stringByReplacingCharactersInRange(text, range, ""), "好") << last;
  }
}

TEST(NSStringUtf16Test, RangeOfStringIsInUtf16Units) {
  EXPECT_EQ(NSStringUtf16::rangeOfString("我在😀这里", "这里"), NSMakeRange(4, 2));
  EXPECT_EQ(NSStringUtf16::rangeOfString("我在😀这里", "😀"), NSMakeRange(2, 2));
  EXPECT_EQ(NSStringUtf16::rangeOfString("abcabc", "c"), NSMakeRange(2, 1));
  EXPECT_EQ(NSStringUtf16::rangeOfString("abc", "abcd").location, NSNotFound);
  // An empty search string is found nowhere, not at index 0.
  EXPECT_EQ(NSStringUtf16::rangeOfString("abc", "").location, NSNotFound);
  EXPECT_EQ(NSStringUtf16::rangeOfString("", "a").location, NSNotFound);
  // Matching is literal: a precomposed é is not e with a combining accent.
  EXPECT_EQ(NSStringUtf16::rangeOfString("cafe\u0301", "é").location, NSNotFound);
}

}  // namespace
