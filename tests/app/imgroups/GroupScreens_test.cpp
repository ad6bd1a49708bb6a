// The chat information screen with its member grid, the remove-members and rename screens, on the
// local app server and a real Prosody.
#include <algorithm>

#include "app/contacts/ContactDetailViewController.h"
#include "app/im/groups/DelMemberController.h"
#include "app/im/groups/MemDetailController.h"
#include "app/im/groups/ModifyGroupNameVC.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/services/im/IMMessage.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UICollectionView.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UIWindow.h"
#include "tests/app/imgroups/GroupsFixture.h"

namespace {

// The tiles' ids: the owner's first, the members' in the IM server's order (sorted here), then the
// add and delete tiles.
std::vector<std::string> tileIds(const MemberController& grid) {
  // Ids are read tile by tile, and a tile without an imUserId gives an empty string, so a
  // malformed tile shows up in a comparison instead of throwing.
  std::vector<std::string> ids;
  for (const Value& tile : grid.arrCollection()) ids.push_back(tile.value("imUserId", ""));
  // Despite its name, this iterator marks the end of the members: it points at the add tile, or at
  // end() when there is none.
  const auto members = std::find_if(ids.begin(), ids.end(), [](const std::string& id) { return id == "add"; });
  // Only the range between the first tile and the add tile is sorted, so {a, c, b, add, del}
  // becomes {a, b, c, add, del}. The size check keeps begin() + 1 valid for an empty grid.
  // Expected lists must therefore name the members in ascending string order of their IM ids.
  if (ids.size() > 1 && members != ids.end()) std::sort(ids.begin() + 1, members);
  return ids;
}

// Keeps each message an IM client delivers, in order of arrival, so a test can poll the list from
// its run loop and search it afterwards.
class Received final : public IMChatManagerDelegate {
 public:
  void messagesDidReceive(const std::vector<IMMessagePtr>& messages) override {
    // The parameter hides the field of the same name, hence this-> on the target. Batches are
    // appended, so earlier ones stay.
    for (const auto& m : messages) this->messages.push_back(m);
  }
  std::vector<IMMessagePtr> messages;
};

}  // namespace

class GroupScreensTest : public GroupsTest {
 protected:
  // The chat information screen of the group, pushed on a stack in the key window and read.
  std::shared_ptr<MemDetailController> openInfo(const std::string& groupId) {
    // The storyboards have to be registered before initFromNibNamed can build a screen from its
    // name.
    registerDiscussionStoryboards();
    // One screen at a time: an earlier one's window goes.
    if (stack && stack->view()->window()) stack->view()->window()->setHidden(true);
    // A plain controller lies at the bottom, so the information screen is pushed as it is in the
    // application and has something below it.
    auto root = VTViewController::create();
    stack = UINavigationController::create(root);
    stack->navigationBar().setTranslucent(false);
    driver.showInWindow(stack);
    auto info = std::static_pointer_cast<MemDetailController>(VTViewController::initFromNibNamed(MemDetailController::kStoryboard));
    // The id is given before the push, so the screen knows its group by the time it is shown.
    info->setDiscussionId(groupId);
    stack->pushViewController(info, false);
    // EXPECT, not ASSERT: a gtest ASSERT returns without a value and can't be used in a function
    // that returns one. After a timeout the caller still gets the screen, with no group in it.
    EXPECT_TRUE(sandbox.runUntil([&] { return info->group().has_value(); })) << "the group was not read";
    // The group being set is not the end of the work: what it starts, such as filling the grid, is
    // drained here before a test looks at tiles or frames.
    sandbox.runUntilIdle();
    return info;
  }

  // The stack of the latest openInfo call. Tests read its top controller to learn which screen a
  // tap opened or closed.
  std::shared_ptr<UINavigationController> stack;
};

TEST_F(GroupScreensTest, TheOwnerSeesEveryMemberThenAddAndDeleteTilesAndTheNameRow) {
  Colleague& a = colleague(0);
  Colleague& b = colleague(1);
  Colleague& c = colleague(2);
  // deviceOf builds the IM directory from the colleagues signed in so far, so it comes after every
  // colleague() call whose name the screens must show.
  deviceOf(a);
  const std::string id = makeGroup(a, {&b, &c}, "销售周会");
  auto info = openInfo(id);

  const auto& grid = *info->memberVC();
  // The owner's id is not passed to makeGroup as a member, yet it has the first tile. Three people
  // and two action tiles make the five counted below.
  EXPECT_EQ(tileIds(grid), (std::vector<std::string>{a.imUser, b.imUser, c.imUser, "add", "del"}));
  EXPECT_EQ(info->tblMemDetail()->numberOfSections(), 1);
  ASSERT_TRUE(driver.findByText(MemDetailController::kNameRow));
  EXPECT_TRUE(driver.findByText("销售周会"));
  EXPECT_TRUE(driver.findByText(b.name)) << "a member's name shows under the tile";

  // 5 tiles in rows of 4 (375 points): 2 rows of 115 and 20.
  EXPECT_EQ(info->memberVC()->view()->frame().size.height, 2 * 115 + 20);
  // The checks by index below rely on the cells coming back in tile order: 0 to 3 are the first
  // row, 4 is the delete tile alone on the second.
  const auto cells = driver.findAllByClass<MemberCell>();
  ASSERT_EQ(cells.size(), 5u);
  for (const auto& cell : cells) {
    EXPECT_EQ(cell->frame().size.width, 60);
    EXPECT_EQ(cell->frame().size.height, 110);
  }
  EXPECT_EQ(cells[0]->frame().origin.x, 20);
  EXPECT_EQ(cells[0]->frame().origin.y, 20);
  // The fourth cell starts at 295 and ends at 355. Insets of 20 and four cells of 60 leave 95
  // points for the three gaps.
  EXPECT_EQ(cells[3]->frame().origin.x + 60, 375 - 20) << "a full row reaches the right inset";
  EXPECT_EQ(cells[4]->frame().origin.y, 20 + 115) << "the second row starts 115 points lower";
  EXPECT_TRUE(driver.saveScreenPNG("imgroups/info-owner-375.png"));

  // The model is changed before openInfo, so that the new window and screen are laid out at the
  // new width. TearDown puts the 375-point model back for the next test.
  UIScreen::mainScreen().setModel(UIScreenModel::Phone414x736);
  auto wide = openInfo(id);
  EXPECT_EQ(wide->memberVC()->view()->frame().size.height, 1 * 115 + 20) << "5 tiles fill one row of 5";
  EXPECT_TRUE(driver.saveScreenPNG("imgroups/info-owner-414.png"));
  UIScreen::mainScreen().setModel(UIScreenModel::Phone320x568);
  // Only the picture matters here, so the returned pointer is dropped; the stack keeps the screen
  // alive.
  openInfo(id);
  EXPECT_TRUE(driver.saveScreenPNG("imgroups/info-owner-320.png"));
}

// A member's tile opens that colleague's card through the IM service, with the chat's open way.
TEST_F(GroupScreensTest, AMemberTileOpensThatColleaguesCardAndBackReturnsToTheInformation) {
  Colleague& a = colleague(0);
  Colleague& b = colleague(1);
  deviceOf(a);
  // colleague() leaves userId empty when the sign-in answer has no usable id, and the card is
  // opened by that id. Stopping here names the cause better than a card that never fills.
  ASSERT_FALSE(b.userId.empty());
  const std::string id = makeGroup(a, {&b});
  auto info = openInfo(id);
  info->setOpenDetailWay(301);  // as the chat of a discussion opened in the application sets it
  ASSERT_TRUE(sandbox.runUntil([&] { return driver.findByText(b.name) != nullptr; }));
  ASSERT_TRUE(driver.tapText(b.name));
  std::shared_ptr<ContactDetailViewController> card;
  // Being on top is not enough: the card's tenants arrive later, and dicCurrentTenant is read
  // below, so the wait covers both.
  ASSERT_TRUE(sandbox.runUntil([&] {
    card = std::dynamic_pointer_cast<ContactDetailViewController>(stack->topViewController());
    return card && !card->arrTenants().empty();
  }));
  driver.settle();
  EXPECT_EQ(card->openDetailWay(), 301);
  EXPECT_EQ(card->dicCurrentTenant().value("name", ""), b.name);
  EXPECT_EQ(card->dicCurrentTenant().value("bmr_user_id", ""), b.bmrUserId);
  stack->popViewControllerAnimated(false);
  driver.settle();
  // The very same screen object is expected, not a new one for the same group.
  EXPECT_EQ(stack->topViewController(), info);
}

TEST_F(GroupScreensTest, AMemberWhoIsNotTheOwnerHasNoDeleteTileAndNoRows) {
  Colleague& a = colleague(0);
  Colleague& b = colleague(1);
  Colleague& c = colleague(2);
  const std::string id = makeGroup(a, {&b, &c});
  // The group can be made before the device has a user, because makeGroup sends the owner's own
  // session rather than the device's.
  deviceOf(b);
  auto info = openInfo(id);
  // The device is B's, yet A's tile is still first: the first place belongs to the group's owner,
  // not to whoever is looking.
  EXPECT_EQ(tileIds(*info->memberVC()), (std::vector<std::string>{a.imUser, b.imUser, c.imUser, "add"}));
  EXPECT_EQ(info->tblMemDetail()->numberOfSections(), 0);
  EXPECT_FALSE(driver.findByText(MemDetailController::kNameRow));
  EXPECT_TRUE(driver.saveScreenPNG("imgroups/info-member.png"));
}

TEST_F(GroupScreensTest, WithImSwitchedOffTheScreenStaysEmpty) {
  Colleague& a = colleague(0);
  Colleague& b = colleague(1);
  const std::string id = makeGroup(a, {&b});
  deviceOf(a);
  // This must follow deviceOf, which stores true under the same key.
  NSUserDefaults::standardUserDefaults().setObject(false, ImManager::kImEnableKey);
  registerDiscussionStoryboards();
  // The screen is built by hand because openInfo waits for a group, and here none is ever read.
  auto info = std::static_pointer_cast<MemDetailController>(VTViewController::initFromNibNamed(MemDetailController::kStoryboard));
  info->setDiscussionId(id);
  auto own = UINavigationController::create(info);
  own->navigationBar().setTranslucent(false);
  driver.showInWindow(own);
  // There is no event to wait for when nothing should happen, so the loop is run until idle before
  // the absence is checked.
  sandbox.runUntilIdle();
  EXPECT_FALSE(info->group());
  EXPECT_EQ(info->tblMemDetail()->numberOfSections(), 0);
  EXPECT_EQ(info->memberVC()->view()->frame().size.height, 0);
}

TEST_F(GroupScreensTest, TheOwnerRemovesTickedMembersOffTheMainThreadAndTheRecordFollows) {
  Colleague& a = colleague(0);
  Colleague& b = colleague(1);
  Colleague& c = colleague(2);
  Colleague& d = colleague(3);
  deviceOf(a);
  const std::string id = makeGroup(a, {&b, &c, &d});
  auto info = openInfo(id);

  // The delete tile is the last one in an owner's grid, so back() finds it whatever the number of
  // members.
  ASSERT_TRUE(driver.tap(driver.findAllByClass<MemberCell>().back()));  // the delete tile
  auto remove = std::dynamic_pointer_cast<DelMemberController>(stack->topViewController());
  ASSERT_TRUE(remove);
  EXPECT_TRUE(driver.findByText("删除人员"));
  EXPECT_EQ(remove->tbl_del()->numberOfRowsInSection(0), 3) << "everyone but the owner";
  EXPECT_FALSE(remove->btn_del()->isEnabled());

  // Ticked D, then B: the order of ticking is the order sent.
  ASSERT_TRUE(driver.tapText(d.name));
  EXPECT_TRUE(remove->btn_del()->isEnabled());
  ASSERT_TRUE(driver.tapText(b.name));
  ASSERT_TRUE(driver.tapText(c.name));
  ASSERT_TRUE(driver.tapText(c.name));  // and C taken back
  // An entry holds the imUserId alone, and the comparison includes the order. Ticking C twice
  // leaves no trace of it.
  EXPECT_EQ(remove->arr_selected(), (Value{{{"imUserId", d.imUser}}, {{"imUserId", b.imUser}}}));
  EXPECT_TRUE(driver.saveScreenPNG("imgroups/remove-ticked.png"));

  ASSERT_TRUE(driver.tap(remove->btn_del()));
  ASSERT_TRUE(sandbox.runUntil([&] { return stack->topViewController() == info; }));
  // Four people and two action tiles were six; with B and D gone four remain. The grid is polled
  // because it is refreshed after the screen has closed.
  ASSERT_TRUE(sandbox.runUntil([&] { return tileIds(*info->memberVC()).size() == 4; }))
      << ::testing::PrintToString(tileIds(*info->memberVC())) << ::testing::PrintToString(joined(record(a, id)));
  EXPECT_EQ(tileIds(*info->memberVC()), (std::vector<std::string>{a.imUser, c.imUser, "add", "del"}));
  // The app server's record is polled on its own, since it may follow later than the grid.
  ASSERT_TRUE(sandbox.runUntil([&] { return joined(record(a, id)).size() == 2; }));
  EXPECT_EQ(joined(record(a, id)), (std::vector<std::string>{a.imUser, c.imUser}));
}

TEST_F(GroupScreensTest, ARefusedRemovalLeavesTheScreenAsItWasWithoutAMessage) {
  Colleague& a = colleague(0);
  Colleague& b = colleague(1);
  Colleague& c = colleague(2);
  const std::string id = makeGroup(a, {&b, &c});
  // The screens are opened while the device is still the owner's, as only the owner gets the
  // delete tile; the account is switched after ticking.
  deviceOf(a);
  auto info = openInfo(id);
  ASSERT_TRUE(driver.tap(driver.findAllByClass<MemberCell>().back()));
  auto remove = std::dynamic_pointer_cast<DelMemberController>(stack->topViewController());
  ASSERT_TRUE(remove);
  ASSERT_TRUE(driver.tapText(b.name));
  // B may not remove anyone: the device's IM account is B's now.
  deviceOf(b);
  ASSERT_TRUE(driver.tap(remove->btn_del()));
  // A refused removal does not close the screen, so the end of the work is seen from isRemoving
  // instead of from the stack.
  ASSERT_TRUE(sandbox.runUntil([&] { return !remove->isRemoving(); }));
  EXPECT_EQ(stack->topViewController(), remove);
  EXPECT_FALSE(driver.findByText("删除失败，请稍后再试")) << "the refusal is only reported";
  EXPECT_EQ(remove->arr_selected().size(), 1u);
  EXPECT_TRUE(remove->btn_del()->isEnabled()) << "the user may try again";
  // SetUp resets the crash reporter, so the whole list can be compared: exactly one report, from
  // the removal.
  EXPECT_EQ(reportedLabels(), (std::vector<std::string>{DiscussionGroups::kRemoveLabel}));
  EXPECT_EQ(joined(record(a, id)).size(), 3u);
}

// The IM server refuses one of the ticked people part way. The owner's own entry stands for such a
// person here: the server keeps a group's last owner. Those removed before the refusal are gone from
// the screen, the grid and the app server's record; the others stay ticked, without a message.
TEST_F(GroupScreensTest, ARemovalRefusedPartWayShowsWhoWasRemoved) {
  Colleague& a = colleague(0);
  Colleague& b = colleague(1);
  Colleague& c = colleague(2);
  const std::string id = makeGroup(a, {&b, &c});
  deviceOf(a);
  auto info = openInfo(id);
  // The remove screen is put together by hand because the one opened from the grid leaves the
  // owner out, and this case needs the owner in the list.
  auto remove = std::static_pointer_cast<DelMemberController>(VTViewController::initFromNibNamed(DelMemberController::kStoryboard));
  remove->setArrData(Value{{{"imUserId", b.imUser}}, {{"imUserId", a.imUser}}, {{"imUserId", c.imUser}}});
  // This link lets the removal refresh the information screen below, which is checked at the end.
  remove->setMemDetailVC(info);
  remove->setDiscussionId(id);
  stack->pushViewController(remove, false);
  driver.settle();
  // The search is limited to this screen's view, since the same names also stand under the tiles
  // of the information screen. The order B, A, C puts the refused entry in the middle.
  for (const Colleague* person : {&b, &a, &c}) ASSERT_TRUE(driver.tapText(person->name, {remove->view().get()}));

  ASSERT_TRUE(driver.tap(remove->btn_del()));
  ASSERT_TRUE(sandbox.runUntil([&] { return !remove->isRemoving(); }));
  EXPECT_EQ(stack->topViewController(), remove);
  // B was removed and left the selection, A was refused, and C behind it stays ticked. The table
  // likewise goes from three rows to two.
  EXPECT_EQ(remove->arr_selected(), (Value{{{"imUserId", a.imUser}}, {{"imUserId", c.imUser}}}))
      << "C was not tried after the refusal";
  EXPECT_EQ(remove->tbl_del()->numberOfRowsInSection(0), 2);
  EXPECT_TRUE(remove->btn_del()->isEnabled());
  EXPECT_EQ(reportedLabels(), (std::vector<std::string>{DiscussionGroups::kRemoveLabel}));
  ASSERT_TRUE(sandbox.runUntil([&] { return tileIds(*info->memberVC()).size() == 4; }))
      << ::testing::PrintToString(tileIds(*info->memberVC()));
  EXPECT_EQ(tileIds(*info->memberVC()), (std::vector<std::string>{a.imUser, c.imUser, "add", "del"}));
  ASSERT_TRUE(sandbox.runUntil([&] { return joined(record(a, id)).size() == 2; }));
  EXPECT_EQ(joined(record(a, id)), (std::vector<std::string>{a.imUser, c.imUser}));
}

TEST_F(GroupScreensTest, TheOwnerRenamesTheGroupAndTheOthersGetTheTip) {
  Colleague& a = colleague(0);
  Colleague& b = colleague(1);
  const std::string id = makeGroup(a, {&b}, "旧名字");
  deviceOf(a);
  auto heard = std::make_shared<Received>();
  // The delegate is added before B joins the room, so no message that follows the join is missed.
  b.im->chatManager().addDelegate(heard);
  // The call gives back an error, so a false value means that B is in the room and can receive the
  // tip.
  ASSERT_FALSE(b.im->groupManager().joinGroup(id));
  std::vector<std::string> announced;
  // The address of the local list serves as the observer's identity for removeObserver, and the
  // block writes into that list, so it has to be removed before the list goes out of scope.
  NSNotificationCenter::defaultCenter().addObserver(&announced, kNotifyImChangeGroupName, [&](const NSNotification& n) {
    announced.push_back(std::any_cast<std::string>(n.object()));
  });
  auto info = openInfo(id);

  ASSERT_TRUE(driver.tapText(MemDetailController::kNameRow));
  auto rename = std::dynamic_pointer_cast<ModifyGroupNameVC>(stack->topViewController());
  ASSERT_TRUE(rename);
  EXPECT_EQ(rename->txtf_name()->text(), "旧名字");
  ASSERT_TRUE(driver.clear(rename->txtf_name()));
  // A name of spaces alone counts as empty: the screen stays open with its message, and the two
  // spaces stay in the field.
  ASSERT_TRUE(driver.type(rename->txtf_name(), "  "));
  ASSERT_TRUE(driver.tapText("完成"));
  EXPECT_TRUE(driver.findByText(ModifyGroupNameVC::kEmptyNameText));
  EXPECT_EQ(stack->topViewController(), rename);

  // The text is added to the two spaces left from the refused attempt, so the name sent is "  新名字
  // ", with two spaces before and one after.
  ASSERT_TRUE(driver.type(rename->txtf_name(), "新名字 "));
  EXPECT_TRUE(driver.saveScreenPNG("imgroups/rename.png"));
  ASSERT_TRUE(driver.tapText("完成"));
  ASSERT_TRUE(sandbox.runUntil([&] { return stack->topViewController() == info; }));
  // Spaces are part of the name as typed.
  EXPECT_EQ(announced, (std::vector<std::string>{"  新名字 "}));
  ASSERT_TRUE(sandbox.runUntil([&] { return info->group() && info->group()->subject == "  新名字 "; }));
  // B is in the rooms of earlier tests' groups too, whose history may replay: this group's tip.
  const auto isTip = [&](const IMMessagePtr& m) { return m->ext().has_value() && m->conversationId() == id; };
  // The tip reaches B through the IM server, independently of A's screens, so it needs its own
  // wait.
  ASSERT_TRUE(sandbox.runUntil([&] { return std::any_of(heard->messages.begin(), heard->messages.end(), isTip); }));
  const auto tip = *std::find_if(heard->messages.begin(), heard->messages.end(), isTip);
  EXPECT_EQ(tip->body().text, "“" + a.name + "”修改群名为“  新名字 ”");
  const Value ext = *tip->ext();
  EXPECT_EQ(ext.value("GROUP_ID", ""), id);
  EXPECT_EQ(ext.value("MODIFY_PERSON_ID", ""), a.imUser);
  // Without a chat screen the rename screen writes the record itself.
  ASSERT_TRUE(sandbox.runUntil([&] { return record(a, id).value("name", "") == "  新名字 "; }));
  IMGroup group = *info->group();
  // The received tip is put through the check a receiver uses, with its real sender, to show that
  // what the rename sends is also accepted as a rename.
  EXPECT_EQ(DiscussionGroups::acceptedRenameTip(ext, tip->from(), id, group), "  新名字 ");
  NSNotificationCenter::defaultCenter().removeObserver(&announced);
}

// The app server's rooms let only their owner set the name, so the IM server refuses a member's
// rename (the information screen offers it to the owner alone; the screen is opened as it would).
TEST_F(GroupScreensTest, ARenameTheImServerRefusesIsAFailureEverywhere) {
  Colleague& a = colleague(0);
  Colleague& b = colleague(1);
  const std::string id = makeGroup(a, {&b}, "旧名字");
  // The device is the member's: the request goes out through B's client, and the IM server is what
  // refuses it.
  deviceOf(b);
  std::vector<std::string> announced;
  NSNotificationCenter::defaultCenter().addObserver(&announced, kNotifyImChangeGroupName, [&](const NSNotification& n) {
    announced.push_back(std::any_cast<std::string>(n.object()));
  });
  auto info = openInfo(id);
  auto rename = std::static_pointer_cast<ModifyGroupNameVC>(VTViewController::initFromNibNamed(ModifyGroupNameVC::kStoryboard));
  // The name and the id are handed over as the name row would do, because B's information screen
  // has no such row to tap.
  rename->setName(info->group()->subject);
  rename->setGroupId(id);
  stack->pushViewController(rename, false);
  sandbox.runUntilIdle();
  ASSERT_TRUE(driver.clear(rename->txtf_name()));
  ASSERT_TRUE(driver.type(rename->txtf_name(), "成员改的"));
  ASSERT_TRUE(driver.tapText("完成"));
  ASSERT_TRUE(sandbox.runUntil([&] { return stack->topViewController() == info; }));
  EXPECT_FALSE(rename->isSuccess());
  // The screen has already closed, so the tip is looked for over the information screen.
  EXPECT_TRUE(driver.findByText(ModifyGroupNameVC::kFailedText));
  EXPECT_TRUE(announced.empty());
  EXPECT_EQ(reportedLabels(), (std::vector<std::string>{DiscussionGroups::kRenameLabel}));
  // The subject is fetched anew through B's client, so it does not rest on what the screens hold.
  EXPECT_EQ(b.im->groupManager().fetchGroupInfo(id, false, nullptr)->subject, "旧名字");
  EXPECT_NE(record(a, id).value("name", ""), "成员改的");
  NSNotificationCenter::defaultCenter().removeObserver(&announced);
}

TEST_F(GroupScreensTest, AFailedRenameClosesTheScreenSaysSoAndKeepsTheName) {
  Colleague& a = colleague(0);
  Colleague& b = colleague(1);
  const std::string id = makeGroup(a, {&b}, "旧名字");
  deviceOf(a);
  auto info = openInfo(id);
  ASSERT_TRUE(driver.tapText(MemDetailController::kNameRow));
  auto rename = std::dynamic_pointer_cast<ModifyGroupNameVC>(stack->topViewController());
  ASSERT_TRUE(rename);
  // The field is not cleared first, so the new name is "旧名字二", which differs from the old one.
  ASSERT_TRUE(driver.type(rename->txtf_name(), "二"));
  // The logout comes only after the group has been read and the rename screen opened, as both need
  // the connection.
  a.im->logout(false);  // the IM server is out of reach
  ASSERT_TRUE(driver.tapText("完成"));
  ASSERT_TRUE(sandbox.runUntil([&] { return stack->topViewController() == info; }));
  EXPECT_FALSE(rename->isSuccess());
  // Kept beyond the text: the screen closes as after a success, so without the tip a failed rename
  // would look done.
  EXPECT_TRUE(driver.findByText(ModifyGroupNameVC::kFailedText));
  // The information screen must not take over the typed name before the IM server has accepted it.
  EXPECT_EQ(info->group()->subject, "旧名字");
  EXPECT_EQ(reportedLabels(), (std::vector<std::string>{DiscussionGroups::kRenameLabel}));
}
