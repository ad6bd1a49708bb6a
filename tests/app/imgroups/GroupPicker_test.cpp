// Choosing the people of a discussion group: the member picker creating a group for a web page and
// adding people from the chat information screen, and the add-members screen; on the local app
// server and a real Prosody.
#include <algorithm>

#include "app/contacts/ContactCell.h"
#include "app/contacts/ContactMainViewController.h"
#include "app/contacts/VTContactManager.h"
#include "app/im/groups/AddMemberController.h"
#include "app/im/groups/MemDetailController.h"
#include "app/signin/QNNavController.h"
#include "app/im/groups/SelectMemberController.h"
#include "app/search/VTContactListCell.h"
#include "app/search/VTContactSearchViewController.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UISearchBar.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UIWindow.h"
#include "tests/app/imgroups/GroupsFixture.h"

namespace {

// Takes a copy, so the caller's list keeps its order. Comparing two sorted lists ignores the order
// of joining but still fails on a person listed twice.
std::vector<std::string> sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

// Runs the picker and the add-members screen against real groups. Chats are not opened but
// recorded, so a test reads from `opened` which group was entered and how, and an empty list means
// that no chat was asked for.
class GroupPickerTest : public PageGroupsTest {
 protected:
  void SetUp() override {
    PageGroupsTest::SetUp();
    // Installed after the base class's SetUp, so this factory is the one in force during the test.
    ImManager::setChatScreenFactory([this](const ImManager::ChatRequest& request) {
      opened.push_back(request);
      return VTViewController::create();
    });
  }

  // The confirm button belongs to the shared contact session, not to a picker, so this acts on
  // whichever picker is using the session. The result is that of the tap and says nothing about
  // the request it starts.
  bool confirm() { return driver.tap(VTContactManager::sharedInstance().btnConfirm()); }

  std::vector<ImManager::ChatRequest> opened;
};

// Follows one group through both ways in: made by the first picker, tied to the business object,
// then found and entered from a second picker opened with the same parameters.
TEST_F(GroupPickerTest, AGroupMadeFromThePickerOpensItsChatAndIsListedForItsBusinessObject) {
  Colleague& a = colleague(0);
  Colleague& b = colleague(1);
  Colleague& c = colleague(2);
  Colleague& d = colleague(3);
  deviceOf(a);
  // Discussions are listed by business id. Building it from the user's own id keeps groups of
  // other users' objects out of the list, which the check for no discussion yet relies on.
  const std::string business = "contract-" + a.bmrUserId + "-1";
  // The user's own entry is not offered; B is chosen in advance.
  const Value dicData = params({&b, &a, &c, &d}, 1, business);
  auto picker = presentPicker(dicData);

  EXPECT_TRUE(driver.findByText("选择人员"));
  EXPECT_FALSE(driver.findByText("选择讨论组")) << "no discussion of this business object yet";
  EXPECT_FALSE(driver.findByText(SelectMemberController::kOrganisationRow)) << "only the offered people";
  ASSERT_EQ(picker->groupList().size(), 2u);
  EXPECT_EQ(picker->groupList()[0]["groupName"], "工程部");
  EXPECT_EQ(picker->groupList()[0]["memberList"].size(), 2u) << "B and C; the user's own entry is left out";
  // The session starts with the person chosen in advance, so the count is 1 before any tap and 2
  // once C is ticked.
  EXPECT_EQ(VTContactManager::sharedInstance().arrContacts().size(), 1u);
  ASSERT_TRUE(driver.tapText(c.name));
  EXPECT_EQ(VTContactManager::sharedInstance().arrContacts().size(), 2u);
  EXPECT_TRUE(driver.saveScreenPNG("imgroups/picker-create.png"));

  ASSERT_TRUE(confirm());
  ASSERT_TRUE(sandbox.runUntil([&] { return !opened.empty(); }));
  EXPECT_EQ(opened[0].title, "合同评审");
  EXPECT_EQ(opened[0].chatType, 1);
  EXPECT_EQ(opened[0].groupEntryType, 1);
  EXPECT_FALSE(container->presentedViewController()) << "the picker closed";
  // The shared session may keep its bar after the picker has gone; what counts is that the bar is
  // no longer attached to a view.
  EXPECT_FALSE(VTContactManager::sharedInstance().viewChoosedContact() &&
               VTContactManager::sharedInstance().viewChoosedContact()->superview())
      << "the chosen bar went with it";
  const std::string id = opened[0].targetId;
  // A is a member although never offered, because the creator joins too. D was offered but not
  // ticked and must be absent.
  EXPECT_EQ(sorted(joined(record(a, id))), sorted({a.imUser, b.imUser, c.imUser}));

  // The chat writes the record of the page's parameters; the next picker lists the group.
  DiscussionGroups::requestSetDiscussionGroupInfo(dicData, DiscussionGroups::getGroupServerById(id), "", "", 0);
  // The blank controller from the factory writes no record, so the test made that call itself. It
  // completes later, and a picker opened before the business id is stored would not list the
  // group.
  ASSERT_TRUE(sandbox.runUntil([&] { return record(a, id).value("business_id", "") == business; }));
  auto again = presentPicker(dicData);
  ASSERT_TRUE(sandbox.runUntil([&] { return again->arrDiscussion().size() == 1; }));
  EXPECT_TRUE(driver.findByText("选择讨论组"));
  EXPECT_TRUE(driver.findByText("(3人)"));
  // The search is limited to the second picker's view, so the same title elsewhere in the window
  // cannot take the tap.
  ASSERT_TRUE(driver.tapText("合同评审", {again->view().get()}));
  ASSERT_TRUE(sandbox.runUntil([&] { return opened.size() == 2; }));
  EXPECT_EQ(opened[1].targetId, id);
  EXPECT_EQ(opened[1].groupEntryType, 0) << "an existing discussion is entered, not made";
}

// Confirms three times with the same choice: refused by the server, stopped for lack of network,
// then refused again. The number of reports tells the attempts that reached the server from the
// one that did not.
TEST_F(GroupPickerTest, ARefusedCreationIsShownReportedAndThePickerStays) {
  Colleague& a = colleague(0);
  Colleague& b = colleague(1);
  deviceOf(a);
  // Built by hand instead of through colleague(), so the server has no such account and turns the
  // creation down, naming the id.
  Colleague stranger;
  stranger.imUser = "im99999";
  stranger.bmrUserId = "u-stranger";
  stranger.name = "外人";
  auto picker = presentPicker(params({&b, &stranger}, 2, "contract-refused"));
  ASSERT_TRUE(confirm());
  ASSERT_TRUE(sandbox.runUntil([&] { return driver.findByText("成员不存在：im99999") != nullptr; }));
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(container->presentedViewController(), picker->navigationController());
  EXPECT_EQ(reportedLabels(), (std::vector<std::string>{"(enciphered)"})) << "the body names the people";

  Reachability::setOverride(Reachability::Status::NotReachable);
  sandbox.advance(4);  // the first toast has gone
  ASSERT_TRUE(confirm());
  EXPECT_TRUE(driver.findByText(kNoNetworkToast));
  EXPECT_EQ(reportedLabels().size(), 1u) << "nothing was sent";

  // Back on the network, the same confirm goes again.
  Reachability::setOverride(Reachability::Status::ReachableViaWiFi);
  // Both earlier toasts have run out by now, so the refusal text found below can only come from
  // the third attempt.
  sandbox.advance(4);
  ASSERT_TRUE(confirm());
  // A second report shows that the request really went out again and that the picker was still
  // usable after the failure.
  ASSERT_TRUE(sandbox.runUntil([&] { return reportedLabels().size() == 2; }));
  EXPECT_TRUE(driver.findByText("成员不存在：im99999"));
}

// Here the picker is opened by the information screen, which must grey the present members, and on
// success close the picker and refresh its own member list.
TEST_F(GroupPickerTest, ThePickerAddsPeopleFromTheChatInformationScreenWithTheMembersGreyed) {
  Colleague& a = colleague(0);
  Colleague& b = colleague(1);
  Colleague& c = colleague(2);
  deviceOf(a);
  const std::string id = makeGroup(a, {&b});
  auto info = std::static_pointer_cast<MemDetailController>(VTViewController::initFromNibNamed(MemDetailController::kStoryboard));
  info->setDiscussionId(id);
  info->setDicPlugin(params({&a, &b, &c}, 0, "contract-add"));
  container->navigationController()->pushViewController(info, false);
  ASSERT_TRUE(sandbox.runUntil([&] { return info->group().has_value(); }));
  sandbox.runUntilIdle();

  // The add tile: the last but one for the owner.
  const auto tiles = driver.findAllByClass<MemberCell>();
  // Two members, the add tile and one more after it make four, which puts the add tile at index 2.
  // Another member in the group would shift that index.
  ASSERT_EQ(tiles.size(), 4u);
  ASSERT_TRUE(driver.tap(tiles[2]));
  auto picker = std::dynamic_pointer_cast<SelectMemberController>(driver.topViewController());
  ASSERT_TRUE(picker);
  // The information screen sets the type itself: 3 marks adding to an existing group, where
  // confirming must not create a new one.
  EXPECT_EQ(picker->chooseContactType(), 3);
  EXPECT_TRUE(std::dynamic_pointer_cast<QNNavController>(info->presentedViewController()))
      << "the application's own navigation controller";
  // A and B are members: their taps change nothing.
  ASSERT_TRUE(driver.tapText(b.name, {picker->view().get()}));
  EXPECT_TRUE(VTContactManager::sharedInstance().arrContacts().empty());
  // Present members do not count as choices, so with only their rows tapped there is nothing to
  // confirm.
  EXPECT_FALSE(VTContactManager::sharedInstance().btnConfirm()->isEnabled());
  ASSERT_TRUE(driver.tapText(c.name, {picker->view().get()}));
  EXPECT_TRUE(driver.saveScreenPNG("imgroups/picker-add.png"));
  // Without network nothing is sent and the picker stays; the next confirm goes.
  Reachability::setOverride(Reachability::Status::NotReachable);
  ASSERT_TRUE(confirm());
  EXPECT_TRUE(driver.findByText(kNoNetworkToast));
  EXPECT_EQ(info->presentedViewController(), picker->navigationController());
  Reachability::setOverride(Reachability::Status::ReachableViaWiFi);
  sandbox.advance(4);
  // C is not ticked again: the choice has to survive the attempt made without network.
  ASSERT_TRUE(confirm());
  // Three separate effects are awaited: the picker closing, the screen's own list reloading and
  // the server's record changing. One being done does not show that the next is.
  ASSERT_TRUE(sandbox.runUntil([&] { return !info->presentedViewController(); }));
  ASSERT_TRUE(sandbox.runUntil([&] { return info->memberVC()->arr_current_member().size() == 3; }));
  ASSERT_TRUE(sandbox.runUntil([&] { return joined(record(a, id)).size() == 3; }));
  EXPECT_EQ(sorted(joined(record(a, id))), sorted({a.imUser, b.imUser, c.imUser}));
}

// Sends a known and an unknown person together, sees the whole screen stay on the refusal, then
// unticks the unknown one and sends again.
TEST_F(GroupPickerTest, TheAddMembersScreenAddsTheTickedPeopleAndShowsARefusal) {
  Colleague& a = colleague(0);
  Colleague& b = colleague(1);
  Colleague& c = colleague(2);
  deviceOf(a);
  const std::string id = makeGroup(a, {&b});
  auto info = std::static_pointer_cast<MemDetailController>(VTViewController::initFromNibNamed(MemDetailController::kStoryboard));
  info->setDiscussionId(id);
  container->navigationController()->pushViewController(info, false);
  ASSERT_TRUE(sandbox.runUntil([&] { return info->group().has_value(); }));

  auto add = std::static_pointer_cast<AddMemberController>(VTViewController::initFromNibNamed(AddMemberController::kStoryboard));
  // The order fixes the rows: B is row 0, C row 1 and the unknown person row 2, which the taps by
  // index path below depend on. Only IM ids are given, so tapping by name also needs the screen to
  // have looked the names up.
  add->setArrAll(Value{{{"imUserId", b.imUser}}, {{"imUserId", c.imUser}}, {{"imUserId", "im99999"}}});
  add->setArr_exist(Value{{{"imUserId", a.imUser}}, {{"imUserId", b.imUser}}});
  add->setDiscussionId(id);
  // The screen to return to; its member list is expected to show the new person after a successful
  // add.
  add->setMemDetailVC(info);
  container->navigationController()->pushViewController(add, false);
  sandbox.runUntilIdle();
  EXPECT_TRUE(driver.findByText("添加人员"));
  EXPECT_FALSE(add->btn_add()->isEnabled());
  ASSERT_TRUE(driver.tapText(b.name));
  EXPECT_TRUE(add->arr_selected().empty()) << "a member is not ticked";
  ASSERT_TRUE(driver.tapText(c.name));
  EXPECT_TRUE(add->btn_add()->isEnabled());
  // The unknown person's row shows the default picture and no name; tick it by its row.
  ASSERT_TRUE(driver.tap(add->tbl_add()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(2, 0))));
  EXPECT_TRUE(driver.saveScreenPNG("imgroups/add-members.png"));
  ASSERT_TRUE(driver.tap(add->btn_add()));
  ASSERT_TRUE(sandbox.runUntil([&] { return driver.findByText("成员不存在：im99999") != nullptr; }));
  EXPECT_EQ(container->navigationController()->topViewController(), add) << "the screen stays";

  // A second tap on the row takes the tick away. C stays ticked from before the refusal, so the
  // next request names C alone.
  ASSERT_TRUE(driver.tap(add->tbl_add()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(2, 0))));
  ASSERT_TRUE(driver.tap(add->btn_add()));
  ASSERT_TRUE(sandbox.runUntil([&] { return container->navigationController()->topViewController() == info; }));
  ASSERT_TRUE(sandbox.runUntil([&] { return info->memberVC()->arr_current_member().size() == 3; }));
  EXPECT_EQ(sorted(joined(record(a, id))), sorted({a.imUser, b.imUser, c.imUser}));
}

// Covers what a picker does short of creating: ticking by heading, visiting the organisation and
// leaving with a choice made, none of which may open a chat or leave a report.
TEST_F(GroupPickerTest, GroupHeadingsTickAWholeGroupTheWholeOrganisationIsOfferedForAnyAndLeavingSendsNothing) {
  Colleague& a = colleague(0);
  Colleague& b = colleague(1);
  Colleague& c = colleague(2);
  Colleague& d = colleague(3);
  deviceOf(a);
  // Nobody is chosen in advance, so the counts after the heading taps are those of the heading
  // alone: 2, then 0.
  Value dicData = params({&b, &c, &d}, 0, "contract-heading");
  dicData["memberFrom"] = "any";
  auto picker = presentPicker(dicData);
  auto& session = VTContactManager::sharedInstance();

  ASSERT_TRUE(driver.findByText(SelectMemberController::kOrganisationRow));
  // The heading of 工程部 (B and D) takes the whole group, then gives it back.
  auto heading = std::dynamic_pointer_cast<UIButton>(driver.findByTag(2, {picker->view().get()}));
  ASSERT_TRUE(heading);
  ASSERT_TRUE(driver.tap(heading));
  EXPECT_EQ(session.arrContacts().size(), 2u);
  // Looked up again, because the tap can make the table rebuild its headings and the earlier
  // pointer could then be a button no longer shown.
  heading = std::dynamic_pointer_cast<UIButton>(driver.findByTag(2, {picker->view().get()}));
  EXPECT_TRUE(heading->isSelected());
  ASSERT_TRUE(driver.tap(heading));
  EXPECT_TRUE(session.arrContacts().empty());
  EXPECT_TRUE(driver.saveScreenPNG("imgroups/picker-any.png"));

  ASSERT_TRUE(driver.tapText(SelectMemberController::kOrganisationRow));
  EXPECT_TRUE(std::dynamic_pointer_cast<ContactMainViewController>(picker->navigationController()->topViewController()));
  picker->navigationController()->popViewControllerAnimated(false);
  sandbox.runUntilIdle();

  // Leaves one person chosen, so that going back has a choice to discard and a bar to remove.
  ASSERT_TRUE(driver.tapText(c.name));
  picker->backVC();
  sandbox.runUntilIdle();
  EXPECT_FALSE(container->presentedViewController());
  EXPECT_FALSE(session.viewChoosedContact() && session.viewChoosedContact()->superview());
  EXPECT_TRUE(opened.empty());
  EXPECT_TRUE(reportedLabels().empty());
}

// The picker's search bar opens the unified search in picker mode over it; a person ticked there
// joins the picker's own session.
TEST_F(GroupPickerTest, TheSearchBarOpensThePickingSearchWhoseChoicesJoinThePicker) {
  Colleague& a = colleague(0);
  Colleague& b = colleague(1);
  Colleague& c = colleague(2);
  deviceOf(a);
  // Only B is offered, so C, who is picked below, can come from the search alone.
  auto picker = presentPicker(params({&b}, 0, "contract-search"));
  driver.settle();
  auto& session = VTContactManager::sharedInstance();
  ASSERT_TRUE(picker->searchBar());
  EXPECT_EQ(picker->tbl_select_member()->tableHeaderView().get(), picker->searchBar().get());

  ASSERT_TRUE(driver.tap(picker->searchBar()->searchTextField()));
  EXPECT_FALSE(picker->searchBar()->searchTextField()->isFirstResponder()) << "the picker's own bar never edits";
  // The search is a child controller laid over the picker, not a pushed screen, so both work on
  // the same contact session.
  ASSERT_EQ(picker->childViewControllers().size(), 1u);
  auto search = std::dynamic_pointer_cast<VTContactSearchViewController>(picker->childViewControllers().back());
  ASSERT_TRUE(search);
  EXPECT_EQ(search->view()->superview().get(), picker->view().get());
  EXPECT_FALSE(search->showCategory());
  EXPECT_FALSE(search->isShowVoiceButton());
  EXPECT_FALSE(search->btnVoice());
  EXPECT_TRUE(search->isActionSearchChooseContact());
  EXPECT_TRUE(search->isToolBar());

  driver.type(search->searchBar()->searchTextField(), c.name);
  // Both conditions are needed: before the search begins it is not in progress either, and results
  // could be present while it is still running.
  ASSERT_TRUE(sandbox.runUntil([&] { return !search->progressStarting() && !search->searchResult().empty(); }));
  driver.settle();
  std::shared_ptr<VTContactListCell> row;
  // A row may carry its name as attributed or as plain text, so both are compared. Only the whole
  // name counts, which passes over rows that merely contain it.
  for (const auto& cell : driver.findAllByClass<VTContactListCell>()) {
    if (cell->textLabel()->attributedText().string() == c.name || cell->textLabel()->text() == c.name) row = cell;
  }
  ASSERT_TRUE(row);
  ASSERT_TRUE(driver.tap(row));
  ASSERT_EQ(session.arrContacts().size(), 1u);
  // The entry may hold the person's id under either of two keys; the inner lookup serves when the
  // first is missing.
  EXPECT_EQ(session.arrContacts()[0].value("bmr_user_id", session.arrContacts()[0].value("bmrUserId", "")), c.bmrUserId);
  // The picker's own bar lies under the search, which hides the navigation bar and covers the screen.
  LayoutCheckOptions options;
  options.ignore = {picker->searchBar().get()};
  EXPECT_TRUE(driver.saveScreenPNG("imgroups/picker-search.png", options));
}

// Uses one cell for three sets of data, as a table does when it reuses rows, so each setData must
// replace what the one before left. The numbers assume a screen 375 wide.
TEST(DiscussionCellTest, ALongNameIsCutAtTheScreenLessOneHundredThirtyAndTheCountFollowsWithoutGap) {
  AppSandbox sandbox;
  auto cell = DiscussionCell::create();
  cell->setData(Value{{"name", "短名"}, {"joined_member", {{{"im_user_id", "a"}}, {{"im_user_id", "b"}}}}});
  const CGRect name = cell->lblDiscussionName()->frame();
  EXPECT_EQ(name.origin.x, 54);
  EXPECT_LT(name.size.width, 375 - 130);
  EXPECT_EQ(cell->lblMemberCount()->text(), "(2人)");
  // A short name is followed by a gap of 5: the count starts at 54, plus the name's width, plus 5.
  EXPECT_EQ(cell->lblMemberCount()->frame().origin.x, 54 + name.size.width + 5);

  cell->setData(Value{{"name", std::string(60, 'W')}, {"joined_member", Value::array()}});
  // Sixty wide letters exceed the limit, so the name is cut to 375 - 130 = 245. The count then
  // starts at 54 + 245 = 299, without the gap of 5.
  EXPECT_EQ(cell->lblDiscussionName()->frame().size.width, 375 - 130);
  EXPECT_EQ(cell->lblMemberCount()->frame().origin.x, 54 + 375 - 130);
  EXPECT_EQ(cell->lblMemberCount()->text(), "(0人)");

  // A missing member list differs from an empty one: the empty list gave a count of 0, while here
  // the label must be blank and the earlier text gone.
  cell->setData(Value{{"name", "无成员表"}});
  EXPECT_EQ(cell->lblMemberCount()->text(), "");
}
