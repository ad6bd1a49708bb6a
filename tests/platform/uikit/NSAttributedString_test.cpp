/*
 * Checks how attributed text keeps its attribute runs matched to its characters while both are
 * edited. Positions and lengths are in UTF-16 units, so an emoji outside the basic plane counts as
 * two. The tests edit a string step by step and then read back its text, length and runs, so each
 * step relies on the result of the one before.
 */
#include <gtest/gtest.h>

#include "platform/uikit/NSAttributedString.h"

namespace {
NSAttributeDictionary colour(const UIColor& c) {
  NSAttributeDictionary a;
  a.foregroundColor = c;
  return a;
}
}  // namespace

TEST(NSAttributedStringTest, RangesCountUtf16UnitsAndNeverSplitAnEmoji) {
  NSMutableAttributedString text("a😀b");  // a, two units of the emoji, b
  EXPECT_EQ(text.length(), 4u);
  // A range ending inside the emoji's pair takes the whole emoji.
  text.addAttributes(colour(UIColor::redColor()), NSMakeRange(0, 2));
  NSRange effective;
  // Index 2 is the second half of the emoji. The requested range 0 to 2 was widened to 0 to 3, so
  // this unit is red too, and b at index 3 is not.
  EXPECT_EQ(text.attributesAtIndex(2, &effective).foregroundColor, UIColor::redColor());
  EXPECT_EQ(effective, NSMakeRange(0, 3));
  EXPECT_FALSE(text.attributesAtIndex(3).foregroundColor.has_value());
  // A range that starts inside the pair widens the other way: units 2 to 4 become 1 to 4.
  EXPECT_EQ(text.attributedSubstringFromRange(NSMakeRange(2, 2)).string(), "😀b");
}

TEST(NSAttributedStringTest, EditsKeepRunsInStep) {
  NSMutableAttributedString text("Hello world", colour(UIColor::blackColor()));
  text.addAttributes(colour(UIColor::blueColor()), NSMakeRange(6, 5));
  // New text takes the attributes of the first replaced character.
  text.replaceCharactersInRange(NSMakeRange(6, 5), "世界🌏");
  EXPECT_EQ(text.string(), "Hello 世界🌏");
  // Six units for "Hello ", two for the Chinese characters and two for the emoji.
  EXPECT_EQ(text.length(), 10u);
  EXPECT_EQ(text.attributesAtIndex(9).foregroundColor, UIColor::blueColor());
  ASSERT_EQ(text.runs().size(), 2u);
  EXPECT_EQ(text.runs()[1].range, NSMakeRange(6, 4));

  NSAttributeDictionary bold;
  bold.font = UIFont::boldSystemFontOfSize(12);
  // The inserted text brings its own attributes, and the old first character doesn't pick up the
  // bold font.
  text.insertAttributedString(NSAttributedString("¡", bold), 0);
  EXPECT_EQ(text.string(), "¡Hello 世界🌏");
  EXPECT_TRUE(text.attributesAtIndex(0).font.has_value());
  EXPECT_FALSE(text.attributesAtIndex(1).font.has_value());

  // Seven units are the inserted mark plus "Hello ". The blue run that began at 7 now begins at 0.
  text.deleteCharactersInRange(NSMakeRange(0, 7));
  EXPECT_EQ(text.string(), "世界🌏");
  ASSERT_EQ(text.runs().size(), 1u);
  EXPECT_EQ(text.runs()[0].range, NSMakeRange(0, 4));

  text.removeAttribute(NSAttributeKey::ForegroundColor, NSMakeRange(0, 100));  // cut to the end
  EXPECT_TRUE(text.attributesAtIndex(0).empty());
  text.appendAttributedString(NSAttributedString("!", colour(UIColor::redColor())));
  // The four plain units and the red mark differ, so they stay two runs.
  EXPECT_EQ(text.runs().size(), 2u);
}

TEST(NSAttributedStringTest, EqualNeighboursMergeAndEqualityComparesRuns) {
  NSMutableAttributedString a("abcdef");
  a.addAttributes(colour(UIColor::redColor()), NSMakeRange(0, 2));
  a.addAttributes(colour(UIColor::redColor()), NSMakeRange(2, 2));
  // The two red ranges touch and are equal, so they merge into 0 to 4; the plain "ef" is the
  // second run.
  ASSERT_EQ(a.runs().size(), 2u);
  EXPECT_EQ(a.runs()[0].range, NSMakeRange(0, 4));
  NSMutableAttributedString b("abcdef");
  b.setAttributes(colour(UIColor::redColor()), NSMakeRange(0, 4));
  EXPECT_EQ(a, b);
  // Clearing unit 3 shortens the red run in b to three units, so the texts still match but the
  // runs don't.
  b.setAttributes({}, NSMakeRange(3, 1));
  EXPECT_FALSE(a == b);
}
