// The discussion screens' answers when their screen has gone before them, on the local app server
// and a real Prosody: the picker's creation still opens the chat (which writes the group's record),
// its addition still refreshes the chat information screen and a refusal is still reported; a chat
// closed at once drops the record it asked for, as that answer is meant to go with the chat.
#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>

#include "app/chat/ChatViewController.h"
#include "app/im/groups/ModifyGroupNameVC.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/foundation/NSURLSession.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIPendingTransitions.h"
#include "tests/app/imgroups/GroupsFixture.h"

namespace {

// What the sites use is public: they are written as a table outside the class.
class GroupScreenGoneTest : public PageGroupsTest {
 public:
  using GroupsTest::colleague;
  using GroupsTest::deviceOf;
  using GroupsTest::makeGroup;
  using GroupsTest::record;
  using GroupsTest::reportedLabels;
  using GroupsTest::sandbox;
  using PageGroupsTest::container;
  using PageGroupsTest::params;
  using PageGroupsTest::presentPicker;

 protected:
  void SetUp() override {
    PageGroupsTest::SetUp();
    ChatViewController::registerChatScreen();
  }

 public:
  // The groups of the business object as the app server lists them for `who`.
  Json discussions(const Colleague& who, const std::string& business) {
    ServerClient client{appServer->port()};
    const auto answer = client.postWithSession(
        who.session, "get-all-discussions",
        {{"bmr_user_id", who.bmrUserId}, {"business_id", business}, {"im_user_id", who.imUser}});
    return answer.code() == 1 ? answer.data()["discussion_group_info"] : Json::array();
  }

  std::shared_ptr<MemDetailController> info;
  std::string business;
  std::string groupId;
  std::string ownImUser;
  // Answers held back until the screen has gone, for a screen that its own work keeps for a while.
  std::unique_ptr<NSURLSession::HoldReplies> held;
};

struct GroupSite {
  const char* name;
  // Opens the screen and sends its request or starts its work, without running the loop after it.
  std::function<std::shared_ptr<UIViewController>(GroupScreenGoneTest&)> send;
  // True once the work beyond the screen is done.
  std::function<bool(GroupScreenGoneTest&)> done;
};

void PrintTo(const GroupSite& site, std::ostream* out) { *out << site.name; }

const GroupSite kGroupSites[] = {
    {"PickerCreatesAGroup",
     [](GroupScreenGoneTest& t) -> std::shared_ptr<UIViewController> {
       Colleague& a = t.colleague(0);
       Colleague& b = t.colleague(1);
       t.deviceOf(a);
       t.business = "contract-gone-" + a.bmrUserId;
       auto picker = t.presentPicker(t.params({&b}, 1, t.business));
       picker->requestCreateDiscussionGroup();
       return picker;
     },
     // The chat opens over the page all the same and writes the group's record for its business object.
     [](GroupScreenGoneTest& t) {
       const bool opened =
           std::dynamic_pointer_cast<ChatViewController>(t.container->navigationController()->topViewController()) != nullptr;
       return opened && t.discussions(t.colleague(0), t.business).size() == 1;
     }},
    {"PickerAddsPeople",
     [](GroupScreenGoneTest& t) -> std::shared_ptr<UIViewController> {
       Colleague& a = t.colleague(0);
       Colleague& b = t.colleague(1);
       Colleague& c = t.colleague(2);
       t.deviceOf(a);
       t.groupId = t.makeGroup(a, {&b});
       t.ownImUser = c.imUser;
       t.info = std::static_pointer_cast<MemDetailController>(
           VTViewController::initFromNibNamed(MemDetailController::kStoryboard));
       t.info->setDiscussionId(t.groupId);
       t.container->navigationController()->pushViewController(t.info, false);
       EXPECT_TRUE(t.sandbox.runUntil([&] { return t.info->group().has_value(); }));
       Value existing = Value::array();
       existing.push_back({{"imUserId", a.imUser}});
       existing.push_back({{"imUserId", b.imUser}});
       auto picker = std::dynamic_pointer_cast<SelectMemberController>(
           ImManager::makeMemberPicker(t.params({&c}, 0, "contract-add"), 3, t.container));
       picker->setDiscussionId(t.groupId);
       picker->setMemDetailVC(t.info);
       picker->setArrExisted(existing);
       t.info->presentViewController(UINavigationController::create(picker), false);
       t.sandbox.runUntilIdle();
       VTContactManager::sharedInstance().actionSelectContact(picker->groupList()[0]["memberList"][0]);
       picker->requestAddMembersToGroup();
       return picker;
     },
     // The chat information screen below reads the group again.
     [](GroupScreenGoneTest& t) {
       const auto& group = t.info->group();
       return group && std::find(group->members.begin(), group->members.end(), t.ownImUser) != group->members.end();
     }},
    {"PickerCreationRefused",
     [](GroupScreenGoneTest& t) -> std::shared_ptr<UIViewController> {
       Colleague& a = t.colleague(0);
       t.deviceOf(a);
       Colleague stranger;
       stranger.imUser = "im99999";
       stranger.bmrUserId = "u-stranger";
       stranger.name = "外人";
       auto picker = t.presentPicker(t.params({&stranger}, 1, "contract-refused"));
       picker->requestCreateDiscussionGroup();
       return picker;
     },
     [](GroupScreenGoneTest&) { return GroupScreenGoneTest::reportedLabels().size() == 1; }},
};

class GroupScreenGone : public GroupScreenGoneTest, public ::testing::WithParamInterface<GroupSite> {};

TEST_P(GroupScreenGone, TheWorkBeyondTheScreenIsDoneAllTheSame) {
  const GroupSite& site = GetParam();
  auto screen = site.send(*this);
  ASSERT_TRUE(screen);
  ASSERT_NE(screen, container);
  std::weak_ptr<UIViewController> gone = screen;
  if (auto presenter = screen->presentingViewController()) {
    presenter->dismissViewControllerAnimated(false);
  } else {
    container->navigationController()->popToViewController(container, false);
  }
  UIPendingTransitions::flush();
  screen.reset();
  ASSERT_TRUE(gone.expired()) << "the screen is released before its answer comes";
  held.reset();
  EXPECT_TRUE(sandbox.runUntil([&] { return site.done(*this); }));
}

INSTANTIATE_TEST_SUITE_P(Sites, GroupScreenGone, ::testing::ValuesIn(kGroupSites),
                         [](const ::testing::TestParamInfo<GroupSite>& info) { return std::string(info.param.name); });

// The one answer meant to go with its screen: a chat closed before its discussion record comes drops
// it, neither caching the record nor asking for the people it names.
TEST_F(GroupScreenGoneTest, AChatClosedBeforeItsRecordComesDropsIt) {
  Colleague& a = colleague(0);
  Colleague& b = colleague(1);
  deviceOf(a);
  business = "contract-fetch-" + a.bmrUserId;
  groupId = makeGroup(a, {&b}, "合同评审");
  DiscussionGroups::requestSetDiscussionGroupInfo(params({&b}, 1, business), DiscussionGroups::getGroupServerById(groupId),
                                                 "", "", 0);
  ASSERT_TRUE(sandbox.runUntil([&] { return record(a, groupId).value("business_id", "") == business; }));
  std::mutex mutex;
  bool fetched = false;
  int peopleAskedAfter = 0;
  NSURLSession::setExchangeObserver([&](const NSURLSession::Exchange& exchange) {
    std::lock_guard lock(mutex);
    if (exchange.request.url.find("/get-discussion-group-info") != std::string::npos) fetched = true;
    if (fetched && exchange.request.url.find("/get-im-user-info") != std::string::npos) ++peopleAskedAfter;
  });
  // The chat's own loading settles first; the record's answer waits until the chat has gone.
  held = std::make_unique<NSURLSession::HoldReplies>();
  ImManager::sharedInstance().openChat(container, "合同评审", groupId, 1, 0, Value());
  sandbox.runUntilIdle();
  std::weak_ptr<UIViewController> gone = container->navigationController()->topViewController();
  ASSERT_NE(gone.lock(), container);
  container->navigationController()->popToViewController(container, false);
  UIPendingTransitions::flush();
  ASSERT_TRUE(gone.expired()) << "the chat is released before its answer comes";
  held.reset();
  EXPECT_TRUE(sandbox.runUntil([&] {
    std::lock_guard lock(mutex);
    return fetched;
  }));
  sandbox.runUntilIdle();
  NSURLSession::setExchangeObserver(nullptr);
  EXPECT_TRUE(NSUserDefaults::standardUserDefaults().objectForKey(groupId).is_null()) << "not cached";
  EXPECT_EQ(peopleAskedAfter, 0);
}

// A rename screen left right after "完成", before the IM server has answered: the group is renamed
// all the same, and its chat takes the name and writes the group's record on the app server. The
// announced name says no group: another group's chat open below keeps its title and record.
TEST_F(GroupScreenGoneTest, ARenameScreenLeftAtOnceStillRetitlesTheChatAndWritesTheRecord) {
  Colleague& a = colleague(0);
  Colleague& b = colleague(1);
  deviceOf(a);
  const std::string otherId = makeGroup(a, {&b}, "别的群");
  groupId = makeGroup(a, {&b}, "旧名字");
  ImManager::sharedInstance().openChat(container, "别的群", otherId, 1, 0, Value());
  sandbox.runUntilIdle();
  const auto stack = container->navigationController();
  auto other = std::dynamic_pointer_cast<ChatViewController>(stack->topViewController());
  ASSERT_TRUE(other);
  ImManager::sharedInstance().openChat(container, "旧名字", groupId, 1, 0, Value());
  sandbox.runUntilIdle();
  auto chat = std::dynamic_pointer_cast<ChatViewController>(stack->topViewController());
  ASSERT_TRUE(chat);
  ASSERT_TRUE(driver.tap(chat->navigationItem().rightBarButtonItem()->customView()));
  auto info = std::dynamic_pointer_cast<MemDetailController>(stack->topViewController());
  ASSERT_TRUE(info);
  ASSERT_TRUE(sandbox.runUntil([&] { return info->group().has_value(); }));
  sandbox.runUntilIdle();
  ASSERT_TRUE(driver.tapText(MemDetailController::kNameRow));
  auto rename = std::dynamic_pointer_cast<ModifyGroupNameVC>(stack->topViewController());
  ASSERT_TRUE(rename);
  ASSERT_TRUE(driver.clear(rename->txtf_name()));
  ASSERT_TRUE(driver.type(rename->txtf_name(), "新名字"));
  // The button's action, and back before anything else runs.
  rename->modifyGroupName();
  stack->popViewControllerAnimated(false);
  UIPendingTransitions::flush();
  ASSERT_EQ(stack->topViewController(), info);
  rename.reset();

  EXPECT_TRUE(sandbox.runUntil([&] { return record(a, groupId).value("name", "") == "新名字"; }));
  EXPECT_EQ(chat->navigationItem().title(), "新名字");
  EXPECT_EQ(stack->topViewController(), info) << "the screen below stays";
  EXPECT_EQ(chat->contactOpenWay(), 301);
  EXPECT_EQ(other->navigationItem().title(), "别的群");
  EXPECT_NE(record(a, otherId).value("name", ""), "新名字");
}

}  // namespace
