// The directory actions of the demo tenant over real HTTP.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "server/Actions.h"
#include "tests/server/ServerClient.h"
#include "tests/support/localserver/LocalAppServer.h"

namespace {

using cfserver::Json;

// Sends directory, contact and voice search requests over HTTP to a local server, signed in as the
// demo user, and checks the JSON that comes back. GoogleTest builds a new fixture for each test,
// so friends added in one are not carried into the next through these members. Requests go through
// post, which adds the signed-in user's id, or straight through client.post when the body has to
// travel as written. The expected names, counts and titles rest on the demo tenant's seeded data.
// The period test stands apart: it calls inPeriod directly with a fixed clock and needs no server.
class DirectoryActions : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so a failed sign-in is reported once
  // instead of as a trail of refused actions.
  void SetUp() override { ASSERT_EQ(client.signInDemo(server.demoPassword()).code(), 1); }
  // The body is taken by value, so adding the user id leaves the caller's JSON as it was and one
  // body can be sent several times. An id the caller put under the same key is overwritten.
  ServerClient::Answer post(const std::string& action, Json body = Json::object()) {
    body["bmr_user_id"] = LocalAppServer::kDemoUserId;
    return client.post(action, body);
  }
  // Every record of a department, page by page as the client asks.
  Json allOf(const std::string& pid, int* pages = nullptr) {
    Json records = Json::array();
    // The bound ends the loop even if the server kept sending records without ever reaching its
    // own total.
    for (int page = 0; page < 20; ++page) {
      const auto answer = post("get-sub-address", {{"pid", pid}, {"tenant_id", "t-demo"}, {"page_index", page}});
      EXPECT_EQ(answer.code(), 1);
      for (const Json& record : answer.data()["org"]) records.push_back(record);
      if (pages) *pages = page + 1;
      // Ends at the announced total or at an empty page, whichever comes first. With a total of 12
      // and pages of 5, the sizes run 5, 10, 12: the loop ends at page_index 2 and pages holds 3.
      if (records.size() >= answer.data()["total_count"].get<std::size_t>() || answer.data()["org"].empty()) break;
    }
    return records;
  }

  // Declared before the client, whose initializer asks it for the port; the client is also
  // destroyed first, while the server still exists.
  LocalAppServer server;
  ServerClient client{server.port()};
};

TEST_F(DirectoryActions, TheOrganisationIsWalkedFromTheRootDownEveryPersonOnce) {
  const auto root = post("get-root-address");
  ASSERT_EQ(root.code(), 1);
  const Json& tenant = root.data()["address"][0];
  EXPECT_EQ(tenant["tenant_id"], "t-demo");
  const Json& org = tenant["org"];
  ASSERT_EQ(org.size(), 2u) << "the root and the demo user's department";
  EXPECT_EQ(org[0]["pid"], "");
  EXPECT_EQ(org[1]["pid"], org[0]["id"]);
  EXPECT_EQ(tenant["org_id"], org[0]["id"]);

  // A breadth-first walk meets every colleague exactly once; the root's answer comes in pages.
  std::set<std::string> people;
  // Departments still to be opened, taken from the back, so the one found last is opened next. The
  // checks below do not depend on the order.
  std::vector<std::string> queue = {org[0]["id"]};
  int rootPages = 0;
  bool sawTeam = false;
  while (!queue.empty()) {
    const std::string pid = queue.back();
    queue.pop_back();
    for (const Json& record : allOf(pid, pid == org[0]["id"] ? &rootPages : nullptr)) {
      // Departments and people come mixed in one list; a department is queued and skips the checks
      // meant for people.
      if (record["is_person"] == false) {
        EXPECT_GT(record["count"].get<int>(), 0) << record.dump();
        // A team is a department whose parent is not the root, so one such record anywhere proves
        // a third level.
        sawTeam = sawTeam || record["pid"] != org[0]["id"];
        queue.push_back(record["id"]);
        continue;
      }
      // The insert reports false for an id already met, so a person listed under two departments,
      // or repeated on two pages, fails here.
      EXPECT_TRUE(people.insert(record["bmr_user_id"]).second) << record.dump();
      EXPECT_TRUE(record["im"]["im_user_id"].is_string());
      // A plain number such as "+8613" holds nothing but digits and a plus, which gives npos and
      // fails; one other character is enough to pass.
      EXPECT_NE(record["phone"].get<std::string>().find_first_not_of("0123456789+"), std::string::npos)
          << "phones travel enciphered";
    }
  }
  // Distinct people over all departments; a change to the seeded staff has to change this number
  // too.
  EXPECT_EQ(people.size(), 37u);
  EXPECT_TRUE(sawTeam) << "teams below the departments";

  // Past the end there is nothing; a department that is no number is refused.
  const auto beyond = post("get-sub-address", {{"pid", org[0]["id"]}, {"page_index", 50}});
  EXPECT_TRUE(beyond.data()["org"].empty());
  // The text begins with a digit on purpose: a reader of numbers that stops at the first other
  // character would take it for department 1.
  EXPECT_FALSE(post("get-sub-address", {{"pid", "1 OR 1=1"}}).success());
  // A well-formed number that belongs to no department is answered with code 0.
  EXPECT_EQ(post("get-sub-address", {{"pid", "99999"}}).code(), 0);
}

TEST_F(DirectoryActions, ACardCarriesThePersonsEnterpriseAndFriendshipRoundTrips) {
  const auto found = post("search-contact", {{"keyword", "王"}});
  ASSERT_EQ(found.code(), 1);
  const Json group = found.data()["group"][0];
  // Without a group_id the search gives a preview of at most five per group, while total_count
  // still tells how many matched.
  EXPECT_LE(group["contacts"].size(), 5u);
  EXPECT_GE(group["total_count"].get<std::size_t>(), group["contacts"].size());
  const Json person = group["contacts"][0];
  // Naming the group lifts the preview limit, so the list must now be as long as the total
  // announced before.
  const auto all = post("search-contact", {{"keyword", "王"}, {"group_id", group["group_id"]}});
  EXPECT_EQ(all.data()["group"][0]["contacts"].size(), group["total_count"].get<std::size_t>());

  // The viewer goes in user_bmr_user_id here, so the body is sent with client.post and gets no
  // bmr_user_id added.
  const Json cardBody = {{"contact_user_id", person["id"]}, {"user_bmr_user_id", LocalAppServer::kDemoUserId},
                         {"org_id", person["org_id"]}, {"contact_org_user_id", ""}};
  auto card = client.post("get-contact-detail", cardBody);
  ASSERT_EQ(card.code(), 1) << card.envelope.dump();
  Json detail = card.data()["details"][0];
  EXPECT_EQ(detail["name"], person["name"]);
  EXPECT_EQ(detail["is_favorite"], 0);
  // The phone is deciphered with the key text this client holds from its session. A failed
  // decipher becomes an empty string, which fails the comparison instead of throwing.
  EXPECT_EQ(cfserver::decipher(detail["phone"].get<std::string>(), client.secrets().appKeyText).value_or("").substr(0, 3),
            "+86");
  EXPECT_NE(detail["email"], "");
  EXPECT_EQ(detail["org"][0]["pid"], "") << "the way down from the root";

  // Type "2" is the friends list and "1" the recents; the same body serves to add and to remove.
  const Json friendBody = {{"favorite_user_id", person["id"]}, {"type", "2"}, {"org_id", person["org_id"]}};
  ASSERT_EQ(post("add-favorite-people", friendBody).code(), 1);
  ASSERT_EQ(post("add-favorite-people", friendBody).code(), 1) << "twice is still one friend";
  // The repeated add was answered with success, so only this count shows that it left no second
  // entry.
  EXPECT_EQ(post("get-favorite-people", {{"type", "2"}}).data()["contacts"].size(), 1u);
  EXPECT_TRUE(post("get-favorite-people", {{"type", "1"}}).data()["contacts"].empty()) << "friends are not recents";
  card = client.post("get-contact-detail", cardBody);
  EXPECT_EQ(card.data()["details"][0]["is_favorite"], 1);
  ASSERT_EQ(post("remove-favorite-people", friendBody).code(), 1);
  EXPECT_TRUE(post("get-favorite-people", {{"type", "2"}}).data()["contacts"].empty());

  // Oneself is no friend; a stranger's id is nobody.
  const auto self = post("get-contact-detail", {{"contact_user_id", "1"}, {"user_bmr_user_id", "u10000"}});
  // Rests on the demo user's numeric id being 1; with another id this would be an ordinary add and
  // the message would differ.
  const Json own = {{"favorite_user_id", "1"}, {"type", "2"}};
  EXPECT_EQ(post("add-favorite-people", own).data()["message"], "不能添加自己到我的好友") << self.envelope.dump();
  EXPECT_EQ(post("add-favorite-people", {{"favorite_user_id", "424242"}, {"type", "1"}}).code(), 0);
  EXPECT_EQ(client.post("get-contact-detail", {{"contact_user_id", "424242"}, {"user_bmr_user_id", "u10000"}}).code(), 0);
}

TEST_F(DirectoryActions, SearchFindsColleaguesByTheSpellingOfTheirNamesAndASentenceNamesThem) {
  struct Case {
    const char* keyword;
    bool demoFound;
  };
  // The name reads yan-shi-yong-hu. Whole syllables match from the middle ("shiyong") and the full
  // initials match ("ysyh"), but initials that start at the second character ("syh") do not, nor
  // does a spelling that goes wrong in its last letter ("yanshx"). Case makes no difference.
  for (const Case& c : {Case{"yanshi", true}, Case{"YANSHI", true}, Case{"ysyh", true}, Case{"演示", true},
                        Case{"shiyong", true}, Case{"syh", false}, Case{"yanshx", false}}) {
    const auto found = post("search-contact", {{"keyword", c.keyword}});
    ASSERT_EQ(found.code(), 1) << c.keyword;
    bool demo = false;
    for (const Json& group : found.data()["group"]) {
      // Other colleagues may match a keyword too; the case asks only whether the demo user is
      // among them, in whichever group.
      for (const Json& person : group["contacts"]) demo = demo || person["bmr_user_id"] == LocalAppServer::kDemoUserId;
    }
    EXPECT_EQ(demo, c.demoFound) << c.keyword;
  }

  const auto spoken = post("voice-search", {{"keyword", "呼叫演示用户今天的消息"}});
  ASSERT_EQ(spoken.code(), 1);
  const Json items = spoken.data()["fenci"]["items"];
  // Only the name and the time word are returned as items, in the order of the sentence; the words
  // for calling and for messages are left out.
  ASSERT_EQ(items.size(), 2u);
  // The extra parentheses keep the commas inside the braces from being read as further macro
  // arguments.
  EXPECT_EQ(items[0], (Json{{"item", "演示用户"}, {"ne", "PER"}}));
  EXPECT_EQ(items[1], (Json{{"item", "今天"}, {"ne", "TIME"}}));
  ASSERT_EQ(spoken.data()["contacts"].size(), 1u);
  EXPECT_EQ(spoken.data()["contacts"][0]["records"][0]["bmr_user_id"], LocalAppServer::kDemoUserId);
  EXPECT_TRUE(spoken.data()["apps"].empty());
  EXPECT_TRUE(post("voice-search", {{"keyword", "没有人"}}).data()["contacts"].empty());
}

// The apps a sentence names answer with the user's messages: the groups the voice search lists and
// opens (the demo user's threads are seeded three days back: the first article a day later, the
// second two days later, the approvals two days and an hour or two later, the assistant's tips every
// ten minutes from the start).
TEST_F(DirectoryActions, ASentenceNamingAnAppFindsItsMessages) {
  // An empty group_id stands for a search over all groups, which gives previews.
  const auto apps = [&](const std::string& sentence, const std::string& group = "") {
    const auto answer = post("voice-search", {{"keyword", sentence}, {"group_id", group}});
    EXPECT_EQ(answer.code(), 1) << sentence;
    return answer.data();
  };
  const Json approvals = apps("看看审批");
  EXPECT_TRUE(approvals["contacts"].empty());
  ASSERT_EQ(approvals["apps"].size(), 1u);
  const Json& group = approvals["apps"][0];
  EXPECT_EQ(group["group_id"], "approval");
  EXPECT_EQ(group["group_name"], "审批");
  EXPECT_EQ(group["app_code"], "approval");
  EXPECT_EQ(group["app_name"], "审批");
  EXPECT_EQ(group["app_type"], 0);
  EXPECT_EQ(group["share_type"], 1);
  EXPECT_EQ(group["total_count"], 2);
  ASSERT_EQ(group["records"].size(), 2u);
  // Records come newest first, so the item with the later number leads.
  const Json& newest = group["records"][0];
  EXPECT_EQ(newest["title"], "出差报销审批");
  EXPECT_EQ(newest["description"], "申请人：王伟请于今天内处理") << "the markup dropped";
  EXPECT_EQ(newest["open_url"], server.baseURL() + "/apps/app.html?code=approval&item=2") << "its own page";
  EXPECT_EQ(group["records"][1]["title"], "材料采购付款申请");

  struct Case {
    const char* sentence;
    std::vector<std::string> titles;  // of the one "公司公告" group
  };
  // The threads start three days back, so the first article, a day later, is two days old and the
  // second is one day old. Each time word picks out one of them, today's has none, and without a
  // time word both come, the newer first.
  for (const Case& c : {Case{"前天的公司公告", {"集团年度工作会议圆满召开"}}, Case{"昨天的公司公告", {"华东项目开盘在即"}},
                        Case{"今天的公司公告", {}}, Case{"公司公告", {"华东项目开盘在即", "集团年度工作会议圆满召开"}}}) {
    const Json found = apps(c.sentence);
    ASSERT_EQ(found["apps"].size(), 1u) << c.sentence;
    std::vector<std::string> titles;
    for (const Json& record : found["apps"][0]["records"]) titles.push_back(record["title"]);
    EXPECT_EQ(titles, c.titles) << c.sentence;
    EXPECT_EQ(found["apps"][0]["total_count"], c.titles.size()) << "a named app answers, empty or not";
  }
  const Json article = apps("前天的公司公告")["apps"][0]["records"][0];
  EXPECT_EQ(article["description"], "会议总结了全年工作。");
  EXPECT_EQ(article["open_url"], server.baseURL() + "/apps/app.html?code=notice&article=1");

  // A person named narrows the messages to those that mention them; the person is listed apart.
  const Json named = apps("演示用户的审批");
  EXPECT_EQ(named["contacts"].size(), 1u);
  ASSERT_EQ(named["apps"].size(), 1u);
  EXPECT_TRUE(named["apps"][0]["records"].empty());
  EXPECT_TRUE(apps("呼叫演示用户")["apps"].empty()) << "no app named";

  // The assistant's twelve tips: five unless its group is asked for, then every one; a tip has no
  // page of its own and opens its app's.
  const Json preview = apps("澄帆团队的消息")["apps"][0];
  EXPECT_EQ(preview["total_count"], 12);
  EXPECT_EQ(preview["records"].size(), 5u);
  EXPECT_EQ(preview["records"][0]["title"], "欢迎使用澄帆！\r\n使用帮助请看 帮助中心");
  EXPECT_EQ(preview["records"][0]["open_url"], server.baseURL() + "/apps/app.html?code=help");
  // The sentence names two apps; the group id keeps one of them and also lifts the limit of five.
  const Json whole = apps("澄帆团队的消息和审批", "20001");
  ASSERT_EQ(whole["apps"].size(), 1u) << "only the group asked for";
  EXPECT_EQ(whole["apps"][0]["records"].size(), 12u);
  // The people's group goes by the tenant's id, so asking for it drops the app that the sentence
  // names.
  const Json people = apps("演示用户的审批", "t-demo");
  EXPECT_EQ(people["contacts"].size(), 1u);
  EXPECT_TRUE(people["apps"].empty()) << "the enterprise's group asked for: people only";
}

TEST(VoiceSearchPeriods, TimeWordsCountDaysWeeksAndMonthsOfChinaStandardTime) {
  // 2026-12-17 10:00 China Standard Time, a Thursday.
  const std::int64_t now = 1797472800;
  const std::int64_t hour = 3600;
  const std::int64_t day = 24 * hour;
  struct Case {
    const char* word;
    std::int64_t at;
    bool in;
  };
  // Boundaries are tried a second apart: a period includes its first second and ends just before
  // the next begins. So now - 36000 is still today and now - 36001 is yesterday. Three days before
  // Thursday the 17th is Monday the 14th, and sixteen days before it is the 1st.
  const Case cases[] = {
      {"今天", now - 10 * hour, true},            // 00:00 the same day
      {"今天", now - 10 * hour - 1, false},       // 23:59:59 the day before
      {"昨天", now - 10 * hour - 1, true},
      {"昨天", now - day - 10 * hour - 1, false},
      {"前天", now - 2 * day, true},
      {"本周", now - 3 * day - 10 * hour, true},  // Monday 00:00
      {"本周", now - 3 * day - 10 * hour - 1, false},
      {"上周", now - 3 * day - 10 * hour - 1, true},
      {"上周", now - 10 * day - 10 * hour, true},  // the Monday before
      {"上周", now - 10 * day - 10 * hour - 1, false},
      {"本月", now - 16 * day - 10 * hour, true},  // December 1st
      {"本月", now - 16 * day - 10 * hour - 1, false},
      {"明天", now, false},
  };
  for (const Case& c : cases) EXPECT_EQ(cfserver::inPeriod(c.word, c.at, now), c.in) << c.word << " " << c.at;
}

TEST_F(DirectoryActions, TheOwnProfileIsFoundByAccountIdBeforeItsUserIdIsKnown) {
  const std::string demo = LocalAppServer::kDemoUserId;
  struct Case {
    Json body;
    int code;
  };
  // The first three bodies carry no contact_user_id, so the account id decides: a known one finds
  // the card, while an unknown or an empty one is answered with code 0.
  const Case cases[] = {
      {{{"contact_bmr_user_id", demo}, {"user_bmr_user_id", demo}}, 1},
      {{{"contact_bmr_user_id", "u424242"}, {"user_bmr_user_id", demo}}, 0},
      {{{"contact_bmr_user_id", ""}, {"user_bmr_user_id", demo}}, 0},
      // A user id that does not read as one is not passed over for the account id.
      {{{"contact_user_id", "x"}, {"contact_bmr_user_id", demo}, {"user_bmr_user_id", demo}}, 0},
  };
  for (const Case& c : cases) {
    // Sent without the fixture's post, so that the server sees just the ids the case lists.
    const auto found = client.post("get-contact-detail", c.body);
    ASSERT_EQ(found.code(), c.code) << c.body.dump() << " " << found.envelope.dump();
    // A refused case is judged by its code alone; the details are read only when a card was found.
    if (c.code == 1) {
      EXPECT_EQ(found.data()["details"][0]["bmr_user_id"], demo);
      EXPECT_EQ(found.data()["details"][0]["name"], "演示用户");
    }
  }
}

}  // namespace
