// What the discussion screens write to the app server and the crash reporter, and the decisions they
// make without a server: records, the create description, rename tips, sentinel tiles, name length.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/core/AppDeployment.h"
#include "app/core/NSData_Vantrel.h"
#include "app/im/ImManager.h"
#include "app/im/groups/DiscussionGroups.h"
#include "app/im/groups/MemDetailController.h"
#include "app/im/groups/MemberController.h"
#include "app/im/groups/ModifyGroupNameVC.h"
#include "platform/foundation/NSTimeZone.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/services/CrashReporter.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UITextField.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/ui/UIDriver.h"

namespace {

// What a page sends, in its own key style and with awkward spots: a null icon address, a person
// with an extra "selected" key, an entry that is no person, and a person without a group name.
const Value kParams = {
    {"name", "采购评审"},
    {"topic", {{"title", "合同A"}, {"description", "第二轮"}, {"openUrl", "https://a.test/x"}, {"iconUrl", nullptr}}},
    {"optionalMember",
     {{{"imUserId", "im1"}, {"groupName", "财务"}, {"selected", true}}, "not a person", {{"imUserId", "im2"}}}},
    {"businessId", "b-7"},
    {"memberFrom", "any"}};

IMGroup groupOf(std::string id, std::string owner, std::vector<std::string> members) {
  IMGroup group;
  group.groupId = std::move(id);
  group.owner = std::move(owner);
  group.members = std::move(members);
  return group;
}

// Takes the base by value, so the caller's original stays intact and each variant differs from it
// in one key.
Value with(Value base, const char* key, const Value& value) {
  base[key] = value;
  return base;
}

// All three callbacks append to one array, so the order of taps can be checked along with their
// content.
class Taps final : public MemberVCDelegate {
 public:
  void addBtnClick(const Value& members) override { calls.push_back({{"add", members}}); }
  void delBtnClick(const Value& members) override { calls.push_back({{"del", members}}); }
  void avatarClick(const Value& tile) override { calls.push_back({{"member", tile.value("imUserId", "")}}); }
  Value calls = Value::array();
};

}  // namespace

// Mode 0 writes the page's keys plus the group's, mode 1 only the group's id and members, and mode
// 2 only the id and the new name.
TEST(DiscussionRecordTest, EachModeWritesItsKeys) {
  const IMGroup group = groupOf("dg1", "im0", {"im0", "im1", "im2"});
  const Value mode0 = DiscussionGroups::discussionRecord(kParams, group, "", "", 0);
  // Keys are renamed to the server's style and gaps are filled: the null icon address and the
  // missing group name become "", while "selected" and the text entry among the people are
  // dropped.
  EXPECT_EQ(mode0, (Value{{"name", "采购评审"},
                          {"creator", "im0"},
                          {"topic", {{"title", "合同A"}, {"description", "第二轮"}, {"open_url", "https://a.test/x"}, {"icon_url", ""}}},
                          {"optional_member", {{{"im_user_id", "im1"}, {"group_name", "财务"}}, {{"im_user_id", "im2"}, {"group_name", ""}}}},
                          {"business_id", "b-7"},
                          {"member_from", "any"},
                          {"discussion_group_id", "dg1"},
                          {"joined_member", {{{"im_user_id", "im0"}}, {{"im_user_id", "im1"}}, {{"im_user_id", "im2"}}}}}));

  // Without the group (IM not usable) only the page's keys; without a topic object no topic.
  Value noTopic = kParams;
  noTopic["topic"] = "text";
  const Value bare = DiscussionGroups::discussionRecord(noTopic, std::nullopt, "", "", 0);
  EXPECT_FALSE(bare.contains("creator"));
  EXPECT_FALSE(bare.contains("discussion_group_id"));
  EXPECT_FALSE(bare.contains("joined_member"));
  EXPECT_FALSE(bare.contains("topic"));

  EXPECT_EQ(DiscussionGroups::discussionRecord(Value(), group, "", "", 1),
            (Value{{"discussion_group_id", "dg1"},
                   {"joined_member", {{{"im_user_id", "im0"}}, {{"im_user_id", "im1"}}, {{"im_user_id", "im2"}}}}}));
  // With nothing to write the result is an empty object, not null.
  EXPECT_EQ(DiscussionGroups::discussionRecord(Value(), std::nullopt, "", "", 1), Value::object());
  // There is no group here, so the id and the name have to come from the separate arguments.
  EXPECT_EQ(DiscussionGroups::discussionRecord(Value(), std::nullopt, "新名", "dg1", 2),
            (Value{{"discussion_group_id", "dg1"}, {"name", "新名"}}));
}

TEST(DiscussionRecordTest, TheCreateDescriptionFallsBackToTheNameAndKeepsBlanksForPeopleWithoutIm) {
  AppSandbox sandbox;
  struct Case {
    Value topic;
    std::string desc;
  } cases[] = {
      {{{"description", "细节"}}, "细节"},
      {{{"description", ""}}, "采购评审"},
      {Value{{"title", "t"}}, "采购评审"},
      {Value(), "采购评审"},
  };
  for (const Case& c : cases) {
    Value params = kParams;
    params["topic"] = c.topic;
    // The blank in the middle stands for a person without an IM id. It has to stay in place, so
    // the list that comes out has three entries and not two.
    const Value group = DiscussionGroups::createGroupDescription(params, {"im1", "", "im2"});
    EXPECT_EQ(group["desc"], c.desc) << c.topic.dump();
    EXPECT_EQ(group["members"], (Value{"im1", "", "im2"}));
    // IM is not signed in here: the owner goes empty and the app server takes the caller.
    EXPECT_EQ(group["owner"], "");
    EXPECT_EQ(group["max_users"], 300);
    EXPECT_EQ(group["public"], true);
    EXPECT_EQ(group["approval"], false);
  }
}

// A tip is accepted only if every condition holds: it is marked as a tip of type 0, names this
// group, arrives in this group's conversation, comes from the person it names as author, and that
// person is in the group. The result is the new name, or nothing.
TEST(DiscussionRecordTest, ARenameTipCountsOnlyFromOneOfTheGroupsOwnPeopleAboutThatGroup) {
  const IMGroup group = groupOf("dg1", "im0", {"im0", "im1"});
  const Value tip = {{"VANTREL_TIP_MSG", true}, {"TIP_TYPE", 0}, {"MODIFY_PERSON_ID", "im1"}, {"GROUP_ID", "dg1"}, {"GROUP_NAME", "新名"}};
  // The untouched tip must pass first, otherwise the refusals below could have some other cause.
  EXPECT_EQ(DiscussionGroups::acceptedRenameTip(tip, "im1", "dg1", group), "新名");
  struct Case {
    const char* why;
    Value ext;
    // Sender and conversation are given apart from the tip's own content, because the two are
    // compared. The outsider im9 is both sender and named author, so only the missing membership
    // refuses that tip.
    std::string sender;
    std::string conversation;
  } refused[] = {
      {"an outsider", with(tip, "MODIFY_PERSON_ID", "im9"), "im9", "dg1"},
      {"about another group", with(tip, "GROUP_ID", "dg2"), "im1", "dg1"},
      {"into another chat", tip, "im1", "dg2"},
      {"naming someone else as its author", tip, "im0", "dg1"},
      {"not a tip", with(tip, "VANTREL_TIP_MSG", false), "im1", "dg1"},
      {"another kind of tip", with(tip, "TIP_TYPE", 1), "im1", "dg1"},
      {"without a name", with(tip, "GROUP_NAME", 5), "im1", "dg1"},
  };
  for (const Case& c : refused) {
    EXPECT_EQ(DiscussionGroups::acceptedRenameTip(c.ext, c.sender, c.conversation, group), std::nullopt) << c.why;
  }
}

TEST(DiscussionRecordTest, TheNameIsCutToSixteenUnitsWithoutSplittingACharacter) {
  struct Case {
    std::string typed;
    std::string kept;
  } cases[] = {
      {"一二三四五六七八九十一二三四五六", "一二三四五六七八九十一二三四五六"},
      {"一二三四五六七八九十一二三四五六七", "一二三四五六七八九十一二三四五六"},
      {"abcdefghijklmnopq", "abcdefghijklmnop"},
      // An emoji of two units at units 15 and 16 would be split: it goes whole.
      {"一二三四五六七八九十一二三四五😀", "一二三四五六七八九十一二三四五"},
  };
  // The limit counts UTF-16 units, not bytes: sixteen Chinese characters are 48 bytes in UTF-8 and
  // stay whole. Fifteen characters and an emoji make 17 units; a cut at 16 would leave half the
  // emoji, so 15 are kept.
  for (const Case& c : cases) EXPECT_EQ(ModifyGroupNameVC::cutToLength(c.typed, 16), c.kept) << c.typed;
}

TEST(DiscussionRecordTest, ReportsCarryTheCalendarYearAndTwentyFourHourTimeAndRequestBodiesGoEnciphered) {
  AppSandbox sandbox;
  // Clears earlier reports, since the test expects exactly two and reads them by position.
  CrashReporter::sharedInstance().reset();
  CrashReporter::sharedInstance().startWithAppId("groups-test", "test", false);
  // 2025-12-30 15:04:05.678 in Shanghai: its week-year is already 2026, and 15 o'clock is not 03.
  NSTimeZone::setDefaultTimeZone(NSTimeZone::timeZoneWithName("Asia/Shanghai").value());
  // The large number is 15:04:05 read as UTC, so taking off eight hours gives the moment when
  // Shanghai's clock shows that time. The extra half millisecond keeps the value off the edge
  // between 677 and 678, which a double cannot hold exactly.
  sandbox.clock().set(Clock::fromSecondsSince1970(1767107045.6785 - 8 * 3600));
  const Value extra = {{"discussion_group_id", "dg1"}, {"from", "a"}, {"to", "b"}};
  DiscussionGroups::reportImErrorLog(401, std::string("denied"), DiscussionGroups::kRenameLabel, &extra, "");
  const Value body = {{"bmr_user_id", "u1"}, {"group", {{"members", {"im1"}}}}};
  DiscussionGroups::reportImErrorLog(500, std::nullopt, DiscussionGroups::kCreateLabel, &body, "");

  const Value reports = CrashReporter::recordedReports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0]["name"], "IMException");
  // The reason is JSON kept as text inside the report, so it needs parsing of its own.
  const Value plain = Value::parse(reports[0]["reason"].get<std::string>());
  EXPECT_EQ(plain["code"], 401);
  EXPECT_EQ(plain["message"], "denied");
  EXPECT_EQ(plain["function"], DiscussionGroups::kRenameLabel);
  EXPECT_EQ(plain["extra"], extra);
  // The caller's "from" and "to" must stay nested under "extra" and not spill into the record's
  // own keys.
  EXPECT_FALSE(plain.contains("to"));
  const std::string stamp = plain["timestamp"];
  EXPECT_EQ(stamp, "2025年12月30日 15:04:05 678");
  // The default zone belongs to the whole process, so it is put back before other tests run.
  NSTimeZone::resetDefaultTimeZone();

  const std::string reason = reports[1]["reason"];
  EXPECT_FALSE(Value::accept(reason)) << "the body is not readable: " << reason;
  const std::string key = AppDeployment::appKeyText();
  // Undoes the steps in reverse: base64 first, then AES with the bytes of the app key's text. The
  // clear text is a record of the same shape as the readable one.
  const auto clear = NSData_Vantrel::AESDecryptData(NSData_Vantrel::dataWithBase64EncodedString(reason),
                                                    Data(key.begin(), key.end()));
  ASSERT_TRUE(clear);
  const Value record = Value::parse(std::string(clear->begin(), clear->end()));
  EXPECT_EQ(record["extra"], body);
  // A missing message leaves the key out instead of writing null.
  EXPECT_FALSE(record.contains("message"));
}

// Tiles are told apart from members by what they are, not by the name they carry.
TEST(MemberGridTest, MembersCalledAddOrDelAreMembersAndOnlyTheOwnerGetsTheDeleteTile) {
  AppSandbox sandbox;
  UIDriver driver;
  auto grid = MemberController::create();
  auto taps = std::make_shared<Taps>();
  grid->setMembervc_delegate(taps);
  auto stack = UINavigationController::create(grid);
  stack->navigationBar().setTranslucent(false);
  driver.showInWindow(stack);
  // IM is not signed in: nobody is the current user, so no delete tile.
  grid->setGroupMemberInfo(groupOf("dg1", "del", {"add", "x"}));
  sandbox.runUntilIdle();
  // The owner "del" comes first although the member list does not name that person, then "add" and
  // "x", then the add tile: 1 + 2 + 1 = 4.
  ASSERT_EQ(grid->arrCollection().size(), 4u);
  EXPECT_FALSE(MemberController::isAddTile(grid->arrCollection()[1])) << "the member called add";
  EXPECT_TRUE(MemberController::isAddTile(grid->arrCollection()[3]));
  const auto cells = driver.findAllByClass<MemberCell>();
  ASSERT_EQ(cells.size(), 4u);
  // Tapped in grid order, which is also the order expected in the log.
  for (const auto& cell : cells) ASSERT_TRUE(driver.tap(cell));
  // People report their own id, whatever it spells. The add tile hands over the people shown so
  // far, owner included and itself left out.
  EXPECT_EQ(taps->calls, (Value{{{"member", "del"}},
                                {{"member", "add"}},
                                {{"member", "x"}},
                                {{"add", {{{"imUserId", "del"}}, {{"imUserId", "add"}}, {{"imUserId", "x"}}}}}}));
  grid->setGroupMemberInfo(std::nullopt);
  EXPECT_EQ(grid->arrCollection().size(), 4u) << "a failed read changes nothing";
}

TEST(RenameScreenTest, TypingStopsAtSixteenUnitsButNotWhileAnInputMethodComposes) {
  AppSandbox sandbox;
  UIDriver driver;
  // Registered before the screen is created from its storyboard name on the next line.
  registerDiscussionStoryboards();
  auto rename = std::static_pointer_cast<ModifyGroupNameVC>(VTViewController::initFromNibNamed(ModifyGroupNameVC::kStoryboard));
  // Fifteen characters, one short of the limit, so of the two typed next only the first fits.
  rename->setName("一二三四五六七八九十一二三四五");
  auto stack = UINavigationController::create(rename);
  stack->navigationBar().setTranslucent(false);
  driver.showInWindow(stack);
  EXPECT_TRUE(driver.findByText("群聊名称"));
  ASSERT_TRUE(driver.type(rename->txtf_name(), "六七"));
  EXPECT_EQ(rename->txtf_name()->text(), "一二三四五六七八九十一二三四五六");

  ASSERT_TRUE(driver.clear(rename->txtf_name()));
  ASSERT_TRUE(driver.type(rename->txtf_name(), "一二三四五六七八九十一二三四五"));
  // Marked text is what an input method shows while composing, here with the caret after its three
  // letters. 15 + 3 = 18 units exceed the limit but stay, since cutting now would break the
  // syllable being typed.
  rename->txtf_name()->setMarkedText("liu", {3, 0});
  EXPECT_EQ(rename->txtf_name()->text(), "一二三四五六七八九十一二三四五liu") << "composing: not cut yet";
  rename->txtf_name()->unmarkText();
  // Once composing has ended the change handler applies the limit: 18 units go down to 16, which
  // leaves the fifteen characters and the "l".
  rename->textFieldDidChange();
  EXPECT_EQ(rename->txtf_name()->text(), "一二三四五六七八九十一二三四五l");
  EXPECT_TRUE(driver.saveScreenPNG("imgroups/rename-limit.png"));
}
