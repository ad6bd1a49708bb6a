/*
 * Checks text helpers: URL escaping and parsing, dictionaries as query or XML, tag removal,
 * pinyin, dates, and the masking of console output. Most tests call static functions with literal
 * input and compare the whole result, so the expected strings show the exact rules. The encoders
 * differ on purpose in how they treat a plus, a space and a percent sign, and each has its own
 * expectations. For the console, maskSecrets() hides values by their key, while lineFor() also
 * hides personal data and limits the length.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/core/ConsoleLog.h"
#include "app/core/NSDictionary_URLEncoding.h"
#include "app/core/NSString_URLEncoding.h"
#include "app/core/NSString_VTCategory.h"
#include "app/core/NSString_Vantrel.h"
#include "app/core/NSURL_extentsion.h"
#include "platform/foundation/NSDateFormatter.h"
#include "tests/support/foundation/AppSandbox.h"

namespace {

TEST(UrlEncoding, EscapesAllButUnreservedCharactersAsUtf8) {
  // The Chinese character is three bytes in UTF-8, and each byte gets its own escape.
  EXPECT_EQ(NSString_URLEncoding::URLEncodedString("a b&中-._~"), "a%20b%26%E4%B8%AD-._~");
  EXPECT_EQ(NSString_URLEncoding::URLEncodedString("!*'();:@&=+$,/?%#[]"),
            "%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D");
  EXPECT_EQ(NSString_Vantrel::stringByEscapingForURLArgument("a b"), "a%20b");

  // Here a plus stays a plus; only the query variant below reads it as a space.
  EXPECT_EQ(NSString_URLEncoding::URLDecodedString("a%20b+c%E4%B8%AD"), "a b+c中");
  EXPECT_FALSE(NSString_URLEncoding::URLDecodedString("%E4%B8"));  // not UTF-8
  EXPECT_FALSE(NSString_URLEncoding::URLDecodedString("%zz"));
  // The plus must become a space before the escapes are decoded. In the other order the plus that
  // comes out of %2B would turn into a space as well.
  EXPECT_EQ(NSString_URLEncoding::stringByUnescapingFromURLQuery("a+b%2B"), "a b+");
  EXPECT_EQ(NSString_Vantrel::stringByUnescapingFromURLArgument("%2F"), "/");
}

TEST(UrlEncoding, FormReplacementTableKeepsPercentAndNonAscii) {
  // A literal plus becomes %2B and a space becomes a plus, so the two remain distinct.
  EXPECT_EQ(NSString_URLEncoding::urlEncode("a+b c"), "a%2Bb+c");
  EXPECT_EQ(NSString_URLEncoding::urlEncode(";/?:@&=$,[]#!'()*"),
            "%3B%2F%3F%3A%40%26%3D%24%2C%5B%5D%23%21%27%28%29%2A");
  EXPECT_EQ(NSString_URLEncoding::urlEncode("50% 中"), "50%+中");
}

TEST(UrlEncoding, QueryDictionaryKeepsTheLastOfEachKey) {
  // Both & and ; separate the pairs. The second a replaces the first. The empty piece, c without
  // an equals sign, d with two of them, and f, whose byte is not complete UTF-8, are all left out.
  EXPECT_EQ(NSString_URLEncoding::queryDictionaryUsingEncoding("a=1&b=2;a=3&&c&d=1=2&e=x+y%21&f=%E4"),
            (Value{{"a", "3"}, {"b", "2"}, {"e", "x y!"}}));
  EXPECT_EQ(NSString_URLEncoding::queryDictionaryUsingEncoding(""), Value::object());
}

TEST(UrlEncoding, AddressesAreNilSafe) {
  // There are two kinds of empty answer: a null, a number or an empty text gives an empty address,
  // while a text that is not a valid address, further down, gives no value at all.
  EXPECT_EQ(NSURL_extentsion::cfn_URLWithString(Value()), "");
  EXPECT_EQ(NSURL_extentsion::cfn_URLWithString(42), "");
  EXPECT_EQ(NSURL_extentsion::cfn_URLWithString(""), "");
  EXPECT_EQ(NSURL_extentsion::cfn_URLWithString("http://h/p?a=1#f"), "http://h/p?a=1#f");
  EXPECT_FALSE(NSURL_extentsion::cfn_URLWithString("http://h/a b"));
  EXPECT_FALSE(NSURL_extentsion::cfn_URLWithString("http://h/中"));
  EXPECT_FALSE(NSURL_extentsion::cfn_URLWithString("http://h/%zz"));
}

TEST(Dictionaries, QueryXmlAndNullRemoval) {
  // Nested objects put the inner key in brackets, and lists repeat the key with empty brackets.
  // Values are escaped, but the brackets are not.
  EXPECT_EQ(NSDictionary_URLEncoding::URLEncodedString(
                {{"a", "x y"}, {"b", {{"k", 1}}}, {"c", {1, "&"}}, {"d", 2.5}}),
            "a=x%20y&b[k]=1&c[]=1&c[]=%26&d=2.5");
  // Tag names are escaped like the text. A list puts its objects inside one l element, and a plain
  // text in the list is left out.
  EXPECT_EQ(NSDictionary_URLEncoding::XMLString({{"a<", "1&2"}, {"b", {{"c", "'"}}}, {"l", {{{"x", 1}}, "dropped"}}}),
            "<a&lt;>1&amp;2</a&lt;><b><c>&apos;</c></b><l><x>1</x></l>");
  EXPECT_EQ(NSString_Vantrel::XMLEntityEncode("&\"'<>"), "&amp;&quot;&apos;&lt;&gt;");

  const Value dirty = {{"gone", nullptr}, {"inner", {{"n", nullptr}, {"t", "x"}}}, {"list", {nullptr, "y"}}};
  // Nulls go at every depth shown here: at the top, in the nested object and in the list, which
  // closes up to one element.
  EXPECT_EQ(NSDictionary_URLEncoding::removeNullProperty(dirty),
            (Value{{"inner", {{"t", "x"}}}, {"list", {"y"}}}));
  // A value that is neither object nor list comes back unchanged.
  EXPECT_EQ(NSDictionary_URLEncoding::removeNullProperty("text"), "text");
  EXPECT_EQ(NSDictionary_URLEncoding::objectFromKeyNotNull(dirty, "gone"), Value());
  EXPECT_EQ(NSDictionary_URLEncoding::objectFromKeyNotNull(dirty, "inner")["t"], "x");
}

TEST(Texts, TagsContainmentUuidsAndNulls) {
  EXPECT_EQ(NSString_VTCategory::clearHtml("  <b>word</b> and more \n"), "word and more");
  // Tags are replaced by nothing, not by a space, so b and c end up joined; the space after a was
  // already in the text.
  EXPECT_EQ(NSString_VTCategory::clearHtml("a <br/>b<br/>c"), "a bc");
  EXPECT_EQ(NSString_VTCategory::clearHtml(" plain "), "plain");
  // A "<" that no ">" follows is not a tag and stays.
  EXPECT_EQ(NSString_VTCategory::clearHtml("x < y"), "x < y");
  // Previews trim every blank the platform's set knows: no-break and ideographic spaces too.
  EXPECT_EQ(NSString_VTCategory::clearHtml("\u3000\u00a0<p>通知</p>\u00a0\u3000\u2028"), "通知");
  EXPECT_EQ(NSString_VTCategory::clearHtml("\u3000 \u00a0"), "");
  EXPECT_EQ(NSString_VTCategory::clearHtml("a\u3000b"), "a\u3000b") << "only the ends";

  EXPECT_TRUE(NSString_VTCategory::myContainsString("审批消息", "消息"));
  EXPECT_FALSE(NSString_VTCategory::myContainsString("Abc", "abc"));
  // An empty text counts as not contained, unlike std::string::find, which would find it at
  // position 0.
  EXPECT_FALSE(NSString_VTCategory::myContainsString("abc", ""));

  const std::string lower = NSString_Vantrel::UUIDWithLowercase();
  const std::string upper = NSString_Vantrel::UUIDWithUppercase();
  // 32 digits and four hyphens.
  EXPECT_EQ(lower.size(), 36u);
  EXPECT_EQ(lower.find_first_not_of("0123456789abcdef-"), std::string::npos);
  EXPECT_EQ(upper.find_first_not_of("0123456789ABCDEF-"), std::string::npos);
  // A second call must give a new identifier.
  EXPECT_NE(NSString_Vantrel::UUIDWithLowercase(), lower);

  EXPECT_EQ(NSString_Vantrel::convertNull(Value()), "");
  EXPECT_EQ(NSString_Vantrel::convertNull(7), "7");
  EXPECT_EQ(NSString_Vantrel::convertNull("t"), "t");
}

TEST(Texts, PinyinOfEachCharacterWithoutTones) {
  // The syllables are joined in lower case with nothing between them.
  EXPECT_EQ(NSString_VTCategory::convertToPinYin("张三"), "zhangsan");
  EXPECT_EQ(NSString_VTCategory::convertToPinYin("Tom张"), "Tomzhang");
  // The vowel ü is written as v.
  EXPECT_EQ(NSString_VTCategory::convertToPinYin("绿"), "lv");
  EXPECT_EQ(NSString_VTCategory::convertToPinYin("女"), "nv");
  EXPECT_EQ(NSString_VTCategory::convertToPinYin("a1-,"), "a1-,");
  EXPECT_EQ(NSString_VTCategory::convertToPinYin(""), "");
}

TEST(Texts, PinyinLettersOfHanzFollowTheirRules) {
  // Each text is run through both functions: initials is expected from firstPinyinLettersOfHanz()
  // and full from fullPinyinOfHanz().
  struct Case {
    const char* text;
    const char* initials;
    const char* full;
  };
  // A character's initial can depend on its neighbours: 藏 gives Z within 西藏自治区 but C in 藏书, while
  // the full form reads it CANG in both.
  const Case cases[] = {
      {"张三", "ZS", "ZHANGSAN"},
      {"重庆", "CQ", "ZHONGQING"},  // the place name's initial; only the initials know it
      {"重庆市", "CQS", "ZHONGQINGSHI"},
      {"西藏", "XZ", "XICANG"},
      {"西藏自治区", "XZZZQ", "XICANGZIZHIQU"},
      {"重要", "ZY", "ZHONGYAO"},  // not a name: the usual reading
      {"藏书", "CS", "CANGSHU"},
      {"ab Cd*e", "ABCDE", "ABCDE"},            // letters upper-cased, spaces and "*" dropped
      {"Ａｂ１＊（）　张", "AB1()Z", "AB1()ZHANG"},  // full-width signs become ASCII
      {"a-1,", "A-1,", "A-1,"},
      {"绿", "L", "LV"},
      {"😀张", " Z", " ZHANG"},  // no reading: a space
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NSString_Vantrel::firstPinyinLettersOfHanz(c.text), c.initials) << c.text;
    EXPECT_EQ(NSString_Vantrel::fullPinyinOfHanz(c.text), c.full) << c.text;
  }
}

class DateTexts : public AppSandboxTest {};

TEST_F(DateTexts, ReadWithTheGivenFormat) {
  const auto date = NSString_Vantrel::convertStringToDateWithFormat("2026-03-01 08:30:00", "yyyy-MM-dd HH:mm:ss");
  ASSERT_TRUE(date);
  // The date is written back with the pattern it was read with, so the check does not depend on
  // the time zone as long as both directions use the same one.
  EXPECT_EQ(NSDateFormatter("yyyy-MM-dd HH:mm:ss").stringFromDate(*date), "2026-03-01 08:30:00");
  // A text that does not fit the pattern gives no date.
  EXPECT_FALSE(NSString_Vantrel::convertStringToDateWithFormat("yesterday", "yyyy-MM-dd"));
}

TEST(Console, SecretsAreMaskedInAnswersAndAddresses) {
  const std::string answer =
      R"({"data":{"code":1,"im":{"im_user_password":"p@ss","im_user_id":"u1"},"password":"x","sms_code":"123456",)"
      R"("gesture_code":"0124","tenant_code":"acme","access_token":"t0k",)"
      R"("device_key":"9f0c5e7a3b2d4c6e8f1a0b3c5d7e9f2a4b6c8d0e1f3a5b7c9d2e4f6a8b0c1d3e"}})";
  const std::string masked = ConsoleLog::maskSecrets(answer);
  // The x is searched with its quotes, so that a stray letter elsewhere cannot match, and the long
  // key by its first digits, which is enough to notice it.
  for (const char* secret : {"p@ss", "\"x\"", "123456", "0124", "t0k", "9f0c5e7a"}) {
    EXPECT_EQ(masked.find(secret), std::string::npos) << secret;
  }
  // In the JSON answer the numeric code and tenant_code stay readable, although sms_code and
  // gesture_code are masked.
  for (const char* kept : {"\"code\":1", "u1", "acme"}) {
    EXPECT_NE(masked.find(kept), std::string::npos) << kept;
  }
  // In an address a parameter named code is masked too. The masked value ends at the next & or #,
  // so the fragment survives, and this function leaves the phone parameter alone.
  EXPECT_EQ(ConsoleLog::maskSecrets("https://h/p?phone=1&token=abc&code=xyz&access_token=q#f"),
            "https://h/p?phone=1&token=***&code=***&access_token=***#f");
}

// What reaches the terminal: secrets, and colleagues' phones, e-mails and device ids, whether in a JSON
// answer, an address or plain text; and never a line without end.
TEST(Console, LinesHidePeoplesDataAndStayShort) {
  // Values found under a known key become three stars as a whole, in JSON and in addresses alike.
  // In running text a phone number keeps its last four digits and an e-mail address its domain.
  const struct {
    std::string text, line;
  } cases[] = {
      {R"({"data":{"code":1,"user_info":{"phone":"+8613910002877","name":"徐伟","password":"x"}}})",
       R"({"data":{"code":1,"user_info":{"phone":"***","name":"徐伟","password":"***"}}})"},
      {R"({"list":[{"device_id":"d-5f3a","device_name":"工作机","email":"xu.wei@cfdemo.test"}]})",
       R"({"list":[{"device_id":"***","device_name":"工作机","email":"***"}]})"},
      {"https://h/api?bmr_user_id=u1&phone=13910002877&udid=ab12", "https://h/api?bmr_user_id=u1&phone=***&udid=***"},
      {"拨打 +86 139 1000 2877，邮件 xu.wei@cfdemo.test", "拨打 ***2877，邮件 ***@cfdemo.test"},
      {"呼叫 13910002877 失败", "呼叫 ***2877 失败"},
      // A number still being typed, or cut short, is as much a phone.
      {"搜索 1391000287", "搜索 ***0287"},
      {"Finished load of: https://kf.cfdemo.test/?app_code=cfn&tenant_id=t1&phone=%2B8613910002877&token=ab",
       "Finished load of: https://kf.cfdemo.test/?app_code=cfn&tenant_id=t1&phone=***&token=***"},
      // Times, counts and ids are not phones.
      {"时间间隔：1768464000001 page 200100 v1.2.3", "时间间隔：1768464000001 page 200100 v1.2.3"},
  };
  for (const auto& c : cases) EXPECT_EQ(ConsoleLog::lineFor(c.text), c.line) << c.text;

  // The JSON around the 5000 letters adds 11 bytes, so the input is 5011 bytes long.
  const std::string longLine = R"({"data":")" + std::string(5000, 'x') + R"("})";
  const std::string shown = ConsoleLog::lineFor(longLine);
  // The 40 bytes above the limit leave room for the note that says how many bytes were cut.
  EXPECT_LE(shown.size(), ConsoleLog::kMaxLineBytes + 40);
  EXPECT_NE(shown.find("bytes more"), std::string::npos);
  // Cut on a character's start: what remains is whole characters.
  EXPECT_EQ(ConsoleLog::lineFor(std::string(599, 'a') + "联系人"), std::string(599, 'a') + "…(9 bytes more)");
}

TEST(Console, MaskingLongAndCraftedAnswersIsOnePass) {
  // One text of 30,000 characters in an answer (a regular expression recursed per character here).
  const std::string longText(30000, 'x');
  // The number after the masked password, with its sign, fraction and exponent, must be copied
  // through unchanged.
  EXPECT_EQ(ConsoleLog::maskSecrets(R"({"data":")" + longText + R"(","password":"p","n":-1.5e3})"),
            R"({"data":")" + longText + R"(","password":"***","n":-1.5e3})");
  // Only the value under pwd shrinks to three stars; the equally long x is kept in full.
  EXPECT_EQ(ConsoleLog::maskSecrets("https://h/p?x=" + longText + "&pwd=" + longText),
            "https://h/p?x=" + longText + "&pwd=***");
  // Escaped quotes, backslashes before line breaks and texts that never close, over and over; a
  // backslash escapes anything but a line break, as before.
  std::string crafted;
  for (int i = 0; i < 20000; ++i)
    crafted += R"("k":""token":"s\)"
               "\\\n";
  const std::string masked = ConsoleLog::maskSecrets(crafted);
  // An equal length means nothing was replaced by a mask of another size, although the word token
  // occurs 20,000 times.
  EXPECT_EQ(masked.size(), crafted.size());
  // The two quotes after "a": form an empty text, so token has no opening quote of its own and is
  // not taken as a key.
  const std::string once = ConsoleLog::maskSecrets(R"({"a":""token": "t0k"})");
  EXPECT_EQ(once, R"({"a":""token": "t0k"})");
  // Spaces around the colon are allowed, and the escaped quote does not end the value, so all of
  // it is masked.
  EXPECT_EQ(ConsoleLog::maskSecrets(R"(x "token" : "t\"0k" y)"), R"(x "token" : "***" y)");
  // A backslash before a line break does not count as an escape, so this value is not a
  // well-formed text and stays as it is.
  EXPECT_EQ(ConsoleLog::maskSecrets("\"token\":\"a\\\nb\""), "\"token\":\"a\\\nb\"");
}

}  // namespace
