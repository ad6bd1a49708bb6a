// The search over the message streams' index files in the user's folder.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <string>

#include "app/core/Utility.h"
#include "app/search/LocalMessageSearch.h"
#include "platform/foundation/FastCoder.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSUserDefaults.h"
#include "tests/support/foundation/AppSandbox.h"

namespace {

// Sets up searches over real index files: a test composes messages, writeIndex() stores them under
// a stream's file name, and search() reads them back through the code under test.
class LocalMessageSearchTest : public AppSandboxTest {
 protected:
  // The search cache is static and outlives a test, so it is cleared at both ends; otherwise
  // results from another test's files could be found.
  LocalMessageSearchTest() {
    NSUserDefaults::standardUserDefaults().setObject(Value("42"), "UserDefaultsBmrUserId");
    LocalMessageSearch::clearCache();
  }
  ~LocalMessageSearchTest() override { LocalMessageSearch::clearCache(); }

  // A message without a title, so a record made from it takes its name from the stream.
  static Value text(const std::string& content, const std::string& time) {
    return {{"msg_type", "text"}, {"msg_time", time}, {"msg_content", {{"content", content}}}};
  }
  // `extra` holds the fields of the stream itself, such as openurl, and the messages are added to
  // it. The file name matters too: MessageSearchList_3021_管理简讯 gives the app code 3021 and the
  // name 管理简讯.
  void writeIndex(const std::string& name, const Value& messages, Value extra = Value::object()) {
    extra["msglist"] = messages;
    // A test may supply its own logo; the default fills in only when there is none.
    if (!extra.contains("appLogo")) extra["appLogo"] = "http://127.0.0.1/logo.png";
    ASSERT_TRUE(FastCoder::archiveRootObject(extra, Utility::documentsDirectory() + "/" + name));
  }
  // Without a group this asks for the short mixed list, and with "消息" for the full one. The result
  // is empty when nothing matches.
  static std::optional<Value> search(const std::string& keyword, std::optional<std::string> group = std::nullopt) {
    return LocalMessageSearch::search({keyword, std::move(group), 0, nullptr});
  }
};

TEST_F(LocalMessageSearchTest, MixedListHoldsFiveAndCountsTheSixthThenStops) {
  Value messages = Value::array();
  for (int i = 0; i < 7; ++i) messages.push_back(text("周报 " + std::to_string(i), "2026-03-0" + std::to_string(i + 1) + " 09:00:00"));
  writeIndex("MessageSearchList_3021_管理简讯.fastSearch", messages);
  // The keyword is the pinyin of 周报, which the messages hold only in characters.
  const std::optional<Value> group = search("zhoubao");
  ASSERT_TRUE(group);
  EXPECT_EQ((*group)["type"], "message");
  // This id is what a caller passes back as the group to get the full list.
  EXPECT_EQ((*group)["group_id"], "消息");
  // The first five messages are held, the sixth is only counted and the seventh is not reached,
  // which makes 6 and not 7. The limit works in file order before sorting, so the newest record
  // held is from March 5 although the file goes up to March 7.
  EXPECT_EQ((*group)["total_count"], 6);
  ASSERT_EQ((*group)["contacts"].size(), 5u);
  // Newest first; a title-less text message is named by its app.
  EXPECT_EQ((*group)["contacts"][0]["msg_time"], "2026-03-05 09:00:00");
  EXPECT_EQ((*group)["contacts"][0]["name"], "管理简讯");
  EXPECT_EQ((*group)["contacts"][0]["appCode"], "3021");
  EXPECT_EQ((*group)["contacts"][0]["avatar"], "http://127.0.0.1/logo.png");
  // The full list: every match.
  const std::optional<Value> all = search("zhoubao", "消息");
  ASSERT_TRUE(all);
  EXPECT_EQ((*all)["contacts"].size(), 7u);
  EXPECT_EQ((*all)["total_count"], 7);
  // Another group's id finds nothing here, even though the keyword matches messages.
  EXPECT_FALSE(search("zhoubao", "手机通讯录"));
  EXPECT_FALSE(search("nothing"));
}

TEST_F(LocalMessageSearchTest, ExactlyFiveInTheFirstFileEndsTheSearchWithoutAMoreHint) {
  Value five = Value::array();
  for (int i = 0; i < 5; ++i) five.push_back(text("合同 " + std::to_string(i), "2026-01-01 00:00:0" + std::to_string(i)));
  writeIndex("MessageSearchList_1_a.fastSearch", five);
  writeIndex("MessageSearchList_2_b.fastSearch", Value::array({text("合同 b", "2026-01-02 00:00:00")}));
  // If file a is read first, its five matches fill the list and the total stays 5. If b is first,
  // its one match and four from a fill the list, and a's fifth raises the total to 6.
  const std::optional<Value> group = search("合同");
  ASSERT_TRUE(group);
  EXPECT_EQ((*group)["contacts"].size(), 5u);
  // Which file the listing gives first is the platform's; either way five are held and at most the
  // other file's one match is counted.
  EXPECT_LE((*group)["total_count"].get<int>(), 6);
  // The full list has no limit and takes both files: five and one.
  EXPECT_EQ((*search("合同", "消息"))["contacts"].size(), 6u);
}

TEST_F(LocalMessageSearchTest, NewsArticlesAreCandidatesOfTheirOwnAndDescriptionsBecomeOneLine) {
  // Three articles in one message, of which the middle one does not match; the other two become
  // records of their own.
  const Value news = {{"msg_type", "news"},
                      {"msg_time", "2026-02-01 08:00:00"},
                      {"msg_id", "n1"},
                      {"msg_content",
                       {{"articles",
                         {{{"title", "销售日报"}, {"description", "<p>第一\r\n行</p>"}, {"url", "http://x/1"}, {"picurl", "http://x/1.png"}},
                          {{"title", "财务"}, {"description", "无关"}, {"url", "http://x/2"}},
                          {{"title", "销售周报"}, {"description", ""}, {"url", "http://x/3"}, {"picurl", ""}}}}}}};
  // The title does not match here, only the content, so both texts must be searched.
  const Value oa = {{"msg_type", "oa"},
                    {"msg_time", "2026-02-02 08:00:00"},
                    {"msg_content", {{"message_url", "http://x/oa"}, {"body", {{"title", "请假审批"}, {"content", "销售部"}}}}}};
  // The content is a plain string where an object is expected, so this message yields no record
  // although the string holds the keyword's characters.
  const Value broken = {{"msg_type", "text"}, {"msg_time", "x"}, {"msg_content", "销售"}};
  // Elements that are not messages are skipped; the file and its other messages stay.
  writeIndex("MessageSearchList_3022_移动审批.fastSearch", Value::array({news, nullptr, oa, 5, broken}),
             {{"isapp", false}, {"openurl", "http://open"}, {"app_type", "1"}, {"native", {{"scheme", "partner"}}}});
  const std::optional<Value> group = search("xiaoshou");
  ASSERT_TRUE(group);
  const Value& records = (*group)["contacts"];
  // The oa message is a day newer and comes first; the two articles share one time and follow in
  // the order they have in the message.
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0]["url"], "http://x/oa");
  EXPECT_EQ(records[0]["name"], "请假审批");
  EXPECT_EQ(records[1]["name"], "销售日报");
  // The tags are removed and the carriage return and the line feed each become a space, hence two
  // spaces. The description field keeps the raw text.
  EXPECT_EQ(records[1]["dept"], "第一  行");
  EXPECT_EQ(records[1]["description"], "<p>第一\r\n行</p>");
  EXPECT_EQ(records[1]["picurl"], "http://x/1.png");
  // The whole message travels with the article, so its id can still be reached from the record.
  EXPECT_EQ(records[1]["msg"]["msg_id"], "n1");
  EXPECT_EQ(records[2]["url"], "http://x/3");
  EXPECT_EQ(records[1]["isapp"], false);
  // Stream fields are copied to the record, and the app type "1", stored as a string, comes out as
  // a number.
  EXPECT_EQ(records[1]["app_type"], 1);
  EXPECT_EQ(records[1]["native"]["scheme"], "partner");
  EXPECT_EQ(records[1]["openurl"], "http://open");
  EXPECT_TRUE(NSFileManager::defaultManager().fileExistsAtPath(Utility::documentsDirectory() +
                                                               "/MessageSearchList_3022_移动审批.fastSearch"));

  // The group page: rows with what a row shows, and from its page the same whole records.
  const std::optional<LocalMessageSearch::Paged> paged = LocalMessageSearch::searchPage({"xiaoshou", "消息", 0, nullptr});
  // Both the result and the page inside it may be missing, so both are checked before they are
  // used.
  ASSERT_TRUE(paged && paged->page);
  const std::optional<Value> all = search("xiaoshou", "消息");
  ASSERT_TRUE(all);
  const Value& rows = paged->group["contacts"];
  ASSERT_EQ(paged->page->size(), (*all)["contacts"].size());
  ASSERT_EQ(rows.size(), paged->page->size());
  EXPECT_EQ(paged->group["total_count"], (*all)["total_count"]);
  EXPECT_EQ(paged->group["type"], "message");
  // Row i and record i belong together: a row carries what is displayed, and the page gives the
  // whole record for the same index.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Value& whole = (*all)["contacts"][i];
    EXPECT_EQ(paged->page->record(i), whole);
    for (const char* shown : {"name", "dept", "avatar"}) EXPECT_EQ(rows[i][shown], whole[shown]) << shown;
  }
}

// A file's texts are searched in one run: a keyword never joins the end of one text to the start
// of the next, within a message (title, its pinyin, the description) or across messages.
TEST_F(LocalMessageSearchTest, AKeywordMatchesWithinOneTextNeverAcrossTwo) {
  const Value oa = {{"msg_type", "oa"},
                    {"msg_time", "2026-02-02 08:00:00"},
                    {"msg_content", {{"message_url", "http://x/oa"}, {"body", {{"title", "合同"}, {"content", "付款"}}}}}};
  writeIndex("MessageSearchList_3022_移动审批.fastSearch",
             Value::array({oa, text("Alpha", "2026-02-03 08:00:00"), text("beta", "2026-02-04 08:00:00")}));
  struct Case {
    const char* keyword;
    int found;
  };
  // "同he" would join the title to the start of its own pinyin, "tongfu" the title's pinyin to the
  // description's, and "alphabeta" two messages. "ALPHA" shows that letter case does not count.
  const std::vector<Case> cases = {
      {"合同", 1}, {"hetong", 1}, {"付款", 1}, {"kuan", 1}, {"alpha", 1}, {"ALPHA", 1},
      {"同付", 0}, {"同he", 0},   {"tongfu", 0}, {"tong付", 0}, {"alphabeta", 0}, {"phabe", 0},
  };
  for (const Case& c : cases) {
    const std::optional<Value> group = search(c.keyword);
    // No group at all counts as zero matches.
    EXPECT_EQ(group ? (*group)["total_count"].get<int>() : 0, c.found) << c.keyword;
  }
  // A keyword holding a NUL is looked for text by text.
  const std::optional<Value> withNul = search(std::string("a\0b", 3));
  // The explicit length 3 keeps the NUL and the b in the keyword. A plain literal would end at the
  // NUL and search for "a", which both Alpha and beta contain.
  EXPECT_FALSE(withNul);
}

TEST_F(LocalMessageSearchTest, OtherFilesAndDamagedIndexesAreLeftOutAndChangesAreSeen) {
  // The extension is .fast, so this file is not an index even though its text would match.
  writeIndex("MessageSearchList_1_a.fast", Value::array({text("周报", "2026-01-01 00:00:00")}));
  {
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the search.
    std::ofstream(Utility::documentsDirectory() + "/MessageSearchList_2_b.fastSearch") << "damaged";
  }
  // This name has the right extension but not the usual parts: the file is searched, and its
  // records get an empty code and name.
  writeIndex("odd_name.fastSearch", Value::array({text("周报", "2026-01-01 00:00:00")}));
  std::optional<Value> group = search("周报");
  ASSERT_TRUE(group);
  // One match in all: neither the .fast file nor the damaged one adds any, and the damaged one
  // does not stop the search.
  ASSERT_EQ((*group)["contacts"].size(), 1u);
  EXPECT_EQ((*group)["contacts"][0]["appCode"], "");
  EXPECT_EQ((*group)["contacts"][0]["name"], "");
  // A stream that loads more rewrites its file: the next search reads the new content.
  writeIndex("odd_name.fastSearch", Value::array({text("周报", "2026-01-01 00:00:00"), text("周报二", "2026-01-02 00:00:00")}));
  // The cache is not cleared in between, so the search itself has to notice that the file was
  // rewritten.
  group = search("周报");
  ASSERT_TRUE(group);
  EXPECT_EQ((*group)["contacts"].size(), 2u);
}

TEST_F(LocalMessageSearchTest, SpokenSentencesUseTheVoiceRuleAndRecordsGoUnderRecords) {
  writeIndex("MessageSearchList_3021_简讯.fastSearch", Value::array({text("季度数据", "2001-01-01 00:00:00")}));
  writeIndex("MessageSearchList_3022_审批.fastSearch", Value::array({text("出差", "2001-01-01 00:00:00")}));
  // Passed by address, so it must live until the search has returned.
  const Value fenci = Value::object();
  // No message contains this sentence. What it shares with the data is 简讯, the stream name in the
  // first file's name, so that file's message is found and the other's is not.
  const std::optional<Value> group = LocalMessageSearch::search({"我的简讯", std::nullopt, 1, &fenci});
  ASSERT_TRUE(group);
  // With 1 as the third value the matches stand under "records"; the searches passing 0 put them
  // under "contacts".
  ASSERT_TRUE((*group).contains("records"));
  ASSERT_EQ((*group)["records"].size(), 1u);
  EXPECT_EQ((*group)["records"][0]["appCode"], "3021");
}

}  // namespace
