/*
 * Checks the text helpers of Utility: escaping for search, full-width signs, file types, digests,
 * the biometry prompt and the keywords a name can be found by. They take a value and return a new
 * one, so the tests do not depend on each other, apart from the biometry test, which changes the
 * device type kept in LAContext.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/core/Utility.h"
#include "platform/device/LAContext.h"
#include "platform/foundation/NSStringUtf16.h"

namespace {

// An & written by one replacement must not be escaped again by another, and neither may a bracket
// put round a wildcard: "[%]" becomes "[[][%]]".
TEST(SearchEscaping, EscapesInOrderAndComesBackExactly) {
  EXPECT_EQ(Utility::escapeStringForProcessSearch("a&b'c\"d<e>f"), "a&amp;b&apos;c&quot;d&lt;e&gt;f");
  EXPECT_EQ(Utility::escapeString("50%_[x]&"), "50[%][_][[]x]&amp;");
  const char* texts[] = {"",          "plain",          "&lt;",         "&amp;amp;", "[%]",         "[[]",
                         "[_]%_[",    "<a href='x'>",   "100% & more",  "张三_[副本]", "&apos;&quot;"};
  for (const char* text : texts) {
    EXPECT_EQ(Utility::descapeString(Utility::escapeString(text)), text) << text;
  }
  // A stored escaped text is undone once, never twice.
  EXPECT_EQ(Utility::descapeString("&amp;lt;"), "&lt;");
}

// Both quote signs become the opening form wherever they stand, and the trim also takes the
// ideographic space U+3000.
TEST(SuggestionText, GetsFullWidthSignsAndIsTrimmed) {
  EXPECT_EQ(Utility::normalizaSuggestionCharacters(" \n<a>,@&{b}\"c'\u3000\t"), "《a》，＠＆｛b｝“c‘");
  EXPECT_EQ(Utility::normalizaSuggestionCharacters("  "), "");
}

TEST(FileTypes, AreKnownCaseInsensitively) {
  for (const char* type : {"doc", "XLSX", "Pdf", "jpeg", "rar"}) EXPECT_TRUE(Utility::supported(type)) << type;
  for (const char* type : {"", "exe", "docm", ".doc"}) EXPECT_FALSE(Utility::supported(type)) << type;
  EXPECT_EQ(Utility::getDocStateCHNString("normal"), "正常");
  EXPECT_EQ(Utility::getDocStateCHNString("checkout"), "签出");
  // Unlike the file types, the state codes are matched by exact case.
  EXPECT_FALSE(Utility::getDocStateCHNString("Normal"));
}

TEST(Digest, NothingCountsAsTheEmptyText) {
  EXPECT_EQ(Utility::MD5(std::nullopt), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(Utility::MD5(std::string("中文")), "a7bac2239fcdcb3a067903d8077c4a07");
}

TEST(Biometry, NamesFaceUnlockOnlyOnADeviceThatHasIt) {
  EXPECT_EQ(Utility::biometryType(), 0);
  EXPECT_EQ(Utility::localizedReason(), "请验证已有指纹");
  LAContext::setDeviceBiometryType(LABiometryTypeTouchID);
  EXPECT_EQ(Utility::localizedReason(), "请验证已有指纹");
  LAContext::setDeviceBiometryType(LABiometryTypeFaceID);
  EXPECT_EQ(Utility::biometryType(), 1);
  EXPECT_EQ(Utility::localizedReason(), "使用面容ID解锁");
  // The type is set statically, so it is put back for whatever test runs next.
  LAContext::setDeviceBiometryType(LABiometryTypeNone);
}

TEST(SearchKeywords, ChineseNamesGiveEveryTailWithItsPinyinAndInitials) {
  // Each tail gives three keys in a fixed order: text, pinyin, initials. Tail n therefore starts
  // at index 3n, which the long test below relies on.
  EXPECT_EQ(Utility::getSearchKeyword("张小三"),
            Value::array({"张小三", "zhangxiaosan", "zxs", "小三", "xiaosan", "xs", "三", "san", "s"}));
  // A run of letters between Chinese characters is one token.
  EXPECT_EQ(Utility::getSearchKeyword("Tom张三"),
            Value::array({"Tom张三", "Tomzhangsan", "Tzs", "张三", "zhangsan", "zs", "三", "san", "s"}));
}

TEST(SearchKeywords, OtherNamesGiveTheirTailsOfWords) {
  EXPECT_EQ(Utility::getSearchKeyword("Anna"), Value::array({"Anna"}));
  EXPECT_EQ(Utility::getSearchKeyword("Anna Maria Lee"), Value::array({"Anna Maria Lee", "Maria Lee", "Lee"}));
  EXPECT_EQ(Utility::getSearchKeyword(42), Value::array());
  EXPECT_EQ(Utility::getSearchKeyword(nullptr), Value::array());
  // Splitting at each blank gives five pieces, "", Anna, "", Lee and "", hence five keys. The
  // first keeps the text as typed; the tails are trimmed, so "Lee" comes twice and the last is
  // empty.
  EXPECT_EQ(Utility::getSearchKeyword(" Anna  Lee "),
            Value::array({" Anna  Lee ", "Anna  Lee", "Lee", "Lee", ""}));
}

// The keys' total size grows with the text, not with its square: a tail key keeps only its first 64
// units, enough for anything typed.
std::size_t totalSize(const Value& keys) {
  std::size_t total = 0;
  for (const auto& key : keys) total += key.get_ref<const std::string&>().size();
  return total;
}

TEST(SearchKeywords, LongTextsGiveKeysOfLinearSize) {
  std::string words;
  // Each word with its blank takes 6 bytes, so the second tail starts at 6. The text has 48003
  // bytes: capped keys stay below a million in total, uncapped ones would near 200 million, far
  // over the bound of 4.8 million.
  for (int i = 0; i < 8000; ++i) words += "word" + std::to_string(i % 10) + " ";
  words += "end";
  const Value keys = Utility::getSearchKeyword(words);
  ASSERT_EQ(keys.size(), 8001u);
  EXPECT_EQ(keys[0], words);
  EXPECT_EQ(keys[1].get<std::string>(), words.substr(6, 64));
  EXPECT_EQ(keys[7999], "word9 end");
  EXPECT_EQ(keys[8000], "end");
  EXPECT_LT(totalSize(keys), 100 * words.size());

  std::string han;
  for (int i = 0; i < 8000; ++i) han += "张三";
  const Value hanKeys = Utility::getSearchKeyword(han);
  ASSERT_EQ(hanKeys.size(), 3u * 16000);
  EXPECT_EQ(hanKeys[0], han);
  EXPECT_EQ(hanKeys[2].get<std::string>().size(), 16000u);  // the whole text's initials
  // Counted in UTF-16 units, because size() would give 192 bytes for 64 of these characters.
  EXPECT_EQ(NSStringUtf16::length(hanKeys[3].get<std::string>()), 64u);
  EXPECT_EQ(hanKeys[3 * 15999], "三");
  EXPECT_EQ(hanKeys[3 * 15999 + 1], "san");
  EXPECT_LT(totalSize(hanKeys), 400 * han.size());
}

}  // namespace
