/*
 * Checks the XML property list reader and writer against each other, against hand-written
 * documents and against files. Both directions report failure as an empty optional, so the tests
 * compare either a whole value or the absence of one. The two helpers turn a fragment of XML into
 * a full document and parse it; the last test goes through files inside a sandbox instead.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "platform/foundation/NSPropertyListSerialization.h"
#include "platform/foundation/Value.h"
#include "tests/support/foundation/AppSandbox.h"

namespace {

// Parses text as raw bytes; the result is empty when the document is refused.
std::optional<Value> read(const std::string& xml) {
  return NSPropertyListSerialization::propertyListWithData(Values::dataFromString(xml));
}

std::string plist(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + body + "\n</plist>\n";
}

}  // namespace

TEST(NSPropertyListSerializationTest, EveryKindRoundTripsThroughTheXmlForm) {
  // One entry for each kind that could be lost on the way. The largest unsigned 64-bit number does
  // not fit a signed integer, 3.0 could come back as 3, and XML 1.0 has no plain form for the bell
  // character, yet all must return equal.
  const Value countries = Value::array({Value{
      {"title", "热门"},
      {"list", Value::array({Value{{"name", "中国香港"}, {"code", "+852"}}, Value{{"name", "", }, {"code", " x "}}})},
      {"count", -12},
      {"big", std::numeric_limits<std::uint64_t>::max()},
      {"ratio", 0.1},
      {"whole", 3.0},
      {"flags", Value::array({true, false})},
      {"escaped", "a < b & \"c\" > d\ttab\nline"},
      {"control", std::string("bell\x07")},
      {"bytes", Values::dataValue({0, 1, 2, 0xfe, 0xff})},
      {"empty", Value::object()},
      {"none", Value::array()},
  }});
  const auto data = NSPropertyListSerialization::dataWithPropertyList(countries);
  ASSERT_TRUE(data.has_value());
  const std::string xml = Values::stringFromData(*data);
  EXPECT_NE(xml.find("<plist version=\"1.0\">"), std::string::npos);
  // The five bytes 00 01 02 fe ff make two base64 groups: AAEC for the first three and /v8= for
  // the last two.
  EXPECT_NE(xml.find("<data>AAEC/v8=</data>"), std::string::npos);
  EXPECT_NE(xml.find("\n"), std::string::npos);

  const auto back = NSPropertyListSerialization::propertyListWithData(*data);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, countries);
  // The comparison above counts 3 and 3.0 as equal, so the number kinds are checked separately.
  EXPECT_TRUE((*back)[0]["whole"].is_number_float());
  EXPECT_TRUE((*back)[0]["count"].is_number_integer());
}

TEST(NSPropertyListSerializationTest, ReadsWhatOtherWritersProduce) {
  // Whitespace matters by element: it is kept in a string, ignored around an integer and skipped
  // within base64 data. A date is read as its text, and 0x1F is read as hexadecimal, 31.
  const auto value = read(plist(R"(<dict>
    <key>History</key>
    <array>
      <string>  spaced  </string>
      <string/>
      <string><![CDATA[<raw>]]></string>
    </array>
    <key>hex</key><integer>0x1F</integer>
    <key>negative</key><integer> -5 </integer>
    <key>exp</key><real>1e3</real>
    <key>when</key><date>2026-01-15T08:00:00Z</date>
    <key>wrapped</key><data>
      AAEC
      /v8=
    </data>
  </dict>)"));
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ((*value)["History"], Value::array({"  spaced  ", "", "<raw>"}));
  EXPECT_EQ((*value)["hex"], 31);
  EXPECT_EQ((*value)["negative"], -5);
  EXPECT_EQ((*value)["exp"], 1000.0);
  EXPECT_EQ((*value)["when"], "2026-01-15T08:00:00Z");
  EXPECT_EQ(Values::dataOf((*value)["wrapped"]), (Data{0, 1, 2, 0xfe, 0xff}));
  // A bare value without the plist element is accepted too.
  EXPECT_EQ(read("<array><integer>1</integer></array>"), Value::array({1}));
}

TEST(NSPropertyListSerializationTest, MalformedDocumentsReadAsNothing) {
  const char* bad[] = {
      "",
      "not xml",
      "{\"json\": true}",
      "<plist><dict><key>a</key></dict></plist>",                          // key without value
      "<plist><dict><string>a</string></dict></plist>",                    // value without key
      "<plist><integer>12abc</integer></plist>",
      "<plist><integer>99999999999999999999999</integer></plist>",
      "<plist><real>fast</real></plist>",
      "<plist><data>@@@@</data></plist>",
      "<plist><unknown/></plist>",
      "<plist><true/><false/></plist>",                                    // two roots
      "<plist></plist>",
      "<plist><array><string>unclosed</array></plist>",
  };
  // The document is streamed on failure to tell which of the entries was wrongly accepted.
  for (const char* xml : bad) {
    EXPECT_FALSE(read(xml).has_value()) << xml;
  }
  // Every array here is closed and a bare root is accepted, so the 2000 levels of nesting are what
  // must make this read as nothing, rather than exhaust the stack.
  std::string deep;
  for (int i = 0; i < 2000; ++i) deep += "<array>";
  for (int i = 0; i < 2000; ++i) deep += "</array>";
  EXPECT_FALSE(read(deep).has_value());
}

TEST(NSPropertyListSerializationTest, NullHasNoFormAndFilesAreWrittenWhole) {
  EXPECT_FALSE(NSPropertyListSerialization::dataWithPropertyList(Value()).has_value());
  // A null is refused at any depth: one inside an array inside a dictionary spoils the whole
  // document, and it is not skipped.
  EXPECT_FALSE(NSPropertyListSerialization::dataWithPropertyList(Value{{"a", Value::array({1, nullptr})}}));

  AppSandbox sandbox;
  const std::string path = sandbox.path("Documents/History.plist");
  const Value history = Value::array({"物业", "合同"});
  ASSERT_TRUE(NSPropertyListSerialization::writePropertyList(history, path));
  EXPECT_EQ(NSPropertyListSerialization::propertyListWithContentsOfFile(path), history);
  // A refused value must also leave no readable list at the path, which the next read confirms.
  EXPECT_FALSE(NSPropertyListSerialization::writePropertyList(Value(), sandbox.path("Documents/null.plist")));
  EXPECT_FALSE(NSPropertyListSerialization::propertyListWithContentsOfFile(sandbox.path("Documents/null.plist")));
}
