/*
 * Turns emoji into bracketed text codes and back, first pair by pair, then with the whole table in
 * one text, then among other characters. The pairs come from a table held here, so both directions
 * are checked against the same rows. Encoding takes a plain string but decoding takes a Value, and
 * a small wrapper boxes text for the decoding calls. The last test passes other kinds of Value
 * straight in and expects an empty string back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/chatkit/EaseConvertToCommonEmoticonsHelper.h"
#include "platform/foundation/Value.h"

namespace {

using Helper = EaseConvertToCommonEmoticonsHelper;

struct CodePair {
  const char* emoji;
  const char* code;
};

// The wire table, written out independently of the code so a typo on either side shows.
const std::vector<CodePair> kWireTable = {
    {"😊", "[):]"},  {"😃", "[:D]"},  {"😉", "[;)]"},  {"😮", "[:-o]"}, {"😋", "[:p]"},  {"😎", "[(H)]"},
    {"😡", "[:@]"},  {"😖", "[:s]"},  {"😳", "[:$]"},  {"😞", "[:(]"},  {"😭", "[:'(]"}, {"😐", "[:|]"},
    {"😇", "[(a)]"}, {"😬", "[8o|]"}, {"😆", "[8-|]"}, {"😱", "[+o(]"}, {"🎅", "[<o)]"}, {"😴", "[|-)]"},
    {"😕", "[*-)]"}, {"😷", "[:-#]"}, {"😯", "[:-*]"}, {"😏", "[^o)]"}, {"😑", "[8-)]"}, {"💖", "[(|)]"},
    {"💔", "[(u)]"}, {"🌙", "[(S)]"}, {"🌟", "[(*)]"}, {"🌞", "[(#)]"}, {"🌈", "[(R)]"}, {"😚", "[(})]"},
    {"😍", "[({)]"}, {"💋", "[(k)]"}, {"🌹", "[(F)]"}, {"🍂", "[(W)]"}, {"👍", "[(D)]"},
};

std::string decode(const std::string& text) { return Helper::convertToSystemEmoticons(Value(text)); }

TEST(EaseConvertToCommonEmoticonsHelperTest, EveryEmojiAndItsCodeConvertBothWays) {
  // A pair lost from the table would only shorten the loop below and still pass, so the size is
  // pinned first.
  ASSERT_EQ(kWireTable.size(), 35u);
  for (const auto& pair : kWireTable) {
    const std::string emoji = pair.emoji;
    const std::string code = pair.code;
    EXPECT_EQ(Helper::convertToCommonEmoticons(emoji), code) << code;
    EXPECT_EQ(decode(code), emoji) << code;
    // No spaces around the emoji: it must be found between a three-byte character and a letter,
    // with both neighbours left intact.
    EXPECT_EQ(Helper::convertToCommonEmoticons("说" + emoji + "a"), "说" + code + "a") << code;
    EXPECT_EQ(decode("说" + code + "a"), "说" + emoji + "a") << code;
  }
}

TEST(EaseConvertToCommonEmoticonsHelperTest, AllEmojiInOneTextRoundTrip) {
  std::string emoji;
  std::string codes;
  for (const auto& pair : kWireTable) {
    // Both operands would be character pointers, which cannot be added, hence the std::string
    // around the space.
    emoji += pair.emoji + std::string(" ");
    codes += pair.code + std::string(" ");
  }
  EXPECT_EQ(Helper::convertToCommonEmoticons(emoji), codes);
  EXPECT_EQ(decode(codes), emoji);
  EXPECT_EQ(decode(Helper::convertToCommonEmoticons(emoji)), emoji);
}

// One text at three stages. `shown` may differ from `sent`, since a code typed by hand passes
// encoding unchanged and still decodes: "看[):]" comes out as "看😊".
struct TextCase {
  const char* name;
  std::string sent;    // what the user wrote
  std::string onWire;  // after conversion to codes
  std::string shown;   // the wire text converted back to emoji
};

TEST(EaseConvertToCommonEmoticonsHelperTest, CodesAmongOtherText) {
  const std::vector<TextCase> cases = {
      {"emoji at the end", "好的😊", "好的[):]", "好的😊"},
      {"adjacent codes", "😃😃", "[:D][:D]", "😃😃"},
      {"code inside brackets", "[😃]", "[[:D]]", "[😃]"},
      {"typed code", "看[):]", "看[):]", "看😊"},
      {"other case", "[:d][:P]", "[:d][:P]", "[:d][:P]"},
      {"space inside", "[:D ]", "[:D ]", "[:D ]"},
      {"unknown brackets", "[ok][]][:-D]", "[ok][]][:-D]", "[ok][]][:-D]"},
      {"emoji outside the table", "😀🤔", "😀🤔", "😀🤔"},
      {"skin tone stays", "👍🏻", "[(D)]🏻", "👍🏻"},
      {"mixed", "[(F)]🌹 and 💔[(u)", "[(F)][(F)] and [(u)][(u)", "🌹🌹 and 💔[(u)"},
  };
  for (const auto& c : cases) {
    const std::string wire = Helper::convertToCommonEmoticons(c.sent);
    EXPECT_EQ(wire, c.onWire) << c.name;
    EXPECT_EQ(decode(wire), c.shown) << c.name;
    // A second pass changes nothing.
    EXPECT_EQ(Helper::convertToCommonEmoticons(wire), wire) << c.name;
    EXPECT_EQ(decode(decode(wire)), decode(wire)) << c.name;
  }
}

TEST(EaseConvertToCommonEmoticonsHelperTest, AnythingButANonEmptyTextDecodesToEmpty) {
  // The array holds a valid code and still gives "", so elements inside a container are not
  // converted.
  for (const Value& value :
       {Value(), Value(12), Value(""), Value::object(), Value::array({"[):]"}), Value(true)}) {
    EXPECT_EQ(Helper::convertToSystemEmoticons(value), "") << value.dump();
  }
  EXPECT_EQ(Helper::convertToCommonEmoticons(""), "");
}

}  // namespace
