/*
 * Writes property-list values into a binary archive and reads them back, then gives the reader
 * input it has to refuse. A read answers with an optional, so a refusal shows as an empty
 * optional, apart from an archived null, which is a present value. The same encoding is then used
 * through files, and for C++ types that are first registered under a name and afterwards travel as
 * tagged objects inside ordinary values.
 */
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <random>
#include <string>

#include "platform/foundation/FastCoder.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/Value.h"
#include "tests/support/foundation/AppSandbox.h"

namespace {

// One tree mixes negative, fractional and boolean values, null, non-ASCII text, raw bytes and an
// empty object. The largest uint64 is there because it does not fit a signed 64-bit integer.
Value sampleTree() {
  return Value{{"success", 1},
               {"data",
                {{"group", Value::array({Value{{"app_code", "10000"}, {"app_type", 0}, {"badge", -3}},
                                         Value{{"app_name", "审批"}, {"ratio", 0.75}, {"native", false}}})},
                 {"tip", nullptr},
                 {"big", std::numeric_limits<std::uint64_t>::max()},
                 {"icon", Values::dataValue({0x89, 'P', 'N', 'G', 0x00})},
                 {"empty", Value::object()}}}};
}

struct Contact {
  std::string name;
  std::string phone;
};

}  // namespace

TEST(FastCoderTest, PropertyListValuesRoundTripExactly) {
  // Value() puts a null at the root: it must come back as a present optional holding null, which
  // is why has_value() is asserted before the comparison.
  const Value cases[] = {sampleTree(), Value::array(), Value("just text"), Value(-1), Value(1.0 / 3.0),
                         Value(true), Value()};
  for (const auto& value : cases) {
    SCOPED_TRACE(value.dump());
    const auto decoded = FastCoder::objectWithData(FastCoder::dataWithRootObject(value));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, value);
  }
  // Types survive too: a whole double stays a double, bytes stay bytes.
  const auto decoded = FastCoder::objectWithData(FastCoder::dataWithRootObject(Value{{"d", 2.0}}));
  // The stored type is asked for directly, because a comparison by number alone could take an
  // integer 2 for 2.0.
  EXPECT_TRUE((*decoded)["d"].is_number_float());
  const auto tree = FastCoder::objectWithData(FastCoder::dataWithRootObject(sampleTree()));
  EXPECT_EQ(Values::dataOf((*tree)["data"]["icon"]), (Data{0x89, 'P', 'N', 'G', 0x00}));
}

// The list cache writes an array from its elements' kept encodings: the bytes must be the array's own
// archive at every width of the count.
TEST(FastCoderTest, AnArrayPutTogetherFromItsElementsIsTheArraysArchive) {
  // The counts come as neighbours (23 and 24, 255 and 256, 65535 and 65536), so a header that
  // changes size one count too early or too late shows as a byte difference. Zero checks the
  // header with nothing after it.
  for (const std::size_t count : {0u, 1u, 23u, 24u, 255u, 256u, 65535u, 65536u}) {
    SCOPED_TRACE(count);
    Value array = Value::array();
    Data joined = FastCoder::arrayHeader(count);
    for (std::size_t i = 0; i < count; ++i) {
      // Even indices give bare numbers and odd ones objects, so the joined pieces differ in kind
      // and length: 2 stays 2, while 3 becomes {"app_code": "3", "n": 3}.
      const Value element = i % 2 ? Value{{"app_code", std::to_string(i)}, {"n", i}} : Value(i);
      ASSERT_TRUE(FastCoder::appendElement(element, joined));
      array.push_back(element);
    }
    EXPECT_EQ(joined, FastCoder::dataWithRootObject(array));
  }
  // An element the archive cannot hold adds nothing.
  Value deep = Value::array();
  // Each pass wraps the previous value once more, so the initial empty array ends up inside
  // kMaxNesting others.
  for (int i = 0; i < Values::kMaxNesting; ++i) deep = Value::array({deep});
  Data out = FastCoder::arrayHeader(1);
  // Copied before the call: a failure part-way could leave some bytes of the element behind, which
  // the returned false alone would not reveal.
  const Data header = out;
  EXPECT_FALSE(FastCoder::appendElement(deep, out));
  EXPECT_EQ(out, header);
}

TEST(FastCoderTest, EveryTruncationOfAnArchiveReadsAsNothing) {
  const Data whole = FastCoder::dataWithRootObject(sampleTree());
  // The loop stops one short of the full size, so it covers each proper prefix, the empty one
  // included; the whole archive would decode.
  for (std::size_t length = 0; length < whole.size(); ++length) {
    const Data cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
    EXPECT_FALSE(FastCoder::objectWithData(cut).has_value()) << "length " << length;
  }
  // The reader must also use up its input exactly: a valid archive with one byte after it is
  // refused.
  Data longer = whole;
  longer.push_back(0x00);
  EXPECT_FALSE(FastCoder::objectWithData(longer).has_value());
}

TEST(FastCoderTest, ForeignOrRandomBytesReadAsNothingAndNeverCrash) {
  EXPECT_FALSE(FastCoder::objectWithData({}).has_value());
  EXPECT_FALSE(FastCoder::objectWithData(Values::dataFromString("{\"success\": 1}")).has_value());
  // A future version of the format is not guessed at.
  Data newer = FastCoder::dataWithRootObject(Value(1));
  // Offset 4 is the byte after the four letters, where the headers built by hand below hold 1.
  // Nothing else changes, so the refusal can only come from this byte.
  newer[4] = 2;
  EXPECT_FALSE(FastCoder::objectWithData(newer).has_value());
  // Deep nesting is refused rather than followed down the stack.
  Data deep = {'C', 'F', 'A', 'R', 1};
  deep.insert(deep.end(), 100000, 0x81);
  deep.push_back(0x01);
  EXPECT_FALSE(FastCoder::objectWithData(deep).has_value());

  // The fixed seed gives the same 2000 inputs on each run, so a crash can be repeated.
  std::mt19937 random(20260115);
  for (int round = 0; round < 2000; ++round) {
    // Starting with an acceptable header takes the random bytes, 0 to 63 of them, past the header
    // check and into the decoding of values.
    Data bytes = {'C', 'F', 'A', 'R', 1};
    const int length = static_cast<int>(random() % 64);
    for (int i = 0; i < length; ++i) bytes.push_back(static_cast<std::uint8_t>(random()));
    (void)FastCoder::objectWithData(bytes);  // any answer will do, as long as it returns
  }
}

TEST(FastCoderTest, FilesAreWrittenWholeAndDamagedFilesReadAsNothing) {
  AppSandbox sandbox;
  const std::string path = sandbox.path("Documents/AppListV2.fast");
  ASSERT_TRUE(FastCoder::archiveRootObject(sampleTree(), path));
  ASSERT_EQ(FastCoder::unarchiveObjectWithFile(path), sampleTree());
  // The folder holds the archive alone, so a write must not leave a temporary file beside it.
  EXPECT_EQ(NSFileManager::defaultManager().contentsOfDirectoryAtPath(sandbox.path("Documents")),
            (std::vector<std::string>{"AppListV2.fast"}));

  auto& files = NSFileManager::defaultManager();
  // Read before the loop overwrites the file, so that "half" is the first half of a real archive.
  const Data whole = *files.contentsAtPath(path);
  const std::pair<const char*, Data> damaged[] = {
      {"empty", {}},
      {"json text", Values::dataFromString("[1, 2, 3]\n")},
      {"half", Data(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2))},
  };
  for (const auto& [what, bytes] : damaged) {
    ASSERT_TRUE(files.createFileAtPath(path, bytes));
    EXPECT_FALSE(FastCoder::unarchiveObjectWithFile(path).has_value()) << what;
  }
  EXPECT_FALSE(FastCoder::unarchiveObjectWithFile(sandbox.path("Documents/missing.fast")).has_value());
  EXPECT_FALSE(FastCoder::archiveRootObject(Value(1), sandbox.path("no/such/folder/x.fast")));
}

TEST(FastCoderTest, RegisteredClassesTravelByNameWithTheirProperties) {
  FastCoder::registerClass<Contact>(
      "Contact", [](const Contact& c) { return Value{{"name", c.name}, {"phone", c.phone}}; },
      [](const Value& props) -> std::shared_ptr<Contact> {
        // The decoder receives whatever the archive held, so it checks the shape before reading. A
        // missing name refuses the object, while a missing phone becomes an empty string.
        if (!props.is_object() || !props.contains("name")) return nullptr;
        return std::make_shared<Contact>(Contact{props.value("name", ""), props.value("phone", "")});
      });

  // An encoded object is itself a Value, so it can sit in an array next to a plain string and be
  // archived with it.
  const Value list = Value::array({FastCoder::encodeObject(Contact{"张三", "13800000000"}), "plain"});
  const auto decoded = FastCoder::objectWithData(FastCoder::dataWithRootObject(list));
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(FastCoder::classNameOf((*decoded)[0]), "Contact");
  const auto contact = FastCoder::decodeObject<Contact>((*decoded)[0]);
  ASSERT_NE(contact, nullptr);
  EXPECT_EQ(contact->name, "张三");
  EXPECT_EQ(contact->phone, "13800000000");

  // Not a tagged object, a wrong class, unfit properties: nothing.
  EXPECT_EQ(FastCoder::decodeObject<Contact>((*decoded)[1]), nullptr);
  EXPECT_EQ(FastCoder::decodeObject<std::string>((*decoded)[0]), nullptr);
  // Built by hand to reach the registered decoder with a number for properties; its is_object()
  // check turns that into null.
  EXPECT_EQ(FastCoder::decodeObject<Contact>(Value{{"$class", "Contact"}, {"$props", 5}}), nullptr);
  EXPECT_EQ(FastCoder::classNameOf(Value{{"name", "x"}}), "");
  EXPECT_TRUE(FastCoder::encodeObject(3.5f).is_null());  // an unregistered type
}
