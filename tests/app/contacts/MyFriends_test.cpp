/*
 * Drives the friends screen as a user would: friends arrive, are listed, opened, shared with,
 * chosen for a group and swiped away. The list joins two sources, directory colleagues kept on the
 * server and phone-book persons kept on the device, and most tests check a change by opening a
 * second screen that has to load it afresh. A picked person reaches the screen as a posted
 * notification; server changes take time, so those tests wait on the row count, while device
 * changes are checked at once. The contact session, the collection store and the share dictionary
 * are shared by the whole process, so what a test sets there has to be put back.
 */
#include "app/contacts/MyCollectionViewController.h"

#include "app/contacts/ContactDetailViewController.h"
#include "app/contacts/ContactMainViewController.h"
#include "app/im/ImManager.h"

#include "app/contacts/RecentContactsList.h"
#include "app/contacts/VTContactManager.h"
#include "app/core/BmrHost.h"
#include "app/core/ContactCollectionStore.h"
#include "app/core/WebService.h"
#include "app/signin/QNNavController.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UISwipeGestureRecognizer.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UIScreen.h"
#include "tests/app/contacts/ProfileFixture.h"

namespace {

// A colleague of the demo enterprise as the directory hands it over.
Value colleague(int number) {
  // The two ids run apart by design: colleague(3) has id "4" and bmr_user_id "u10003". Compare
  // like with like when checking a record.
  return {{"id", std::to_string(number + 1)},
          {"bmr_user_id", "u" + std::to_string(10000 + number)},
          {"name", "同事" + std::to_string(number)},
          {"org_id", "t-demo"},
          {"avatar", ""}};
}

// Each test may open several screens in turn; they pile up on the navigation stack, and the
// helpers read the one opened last.
class MyFriends : public SignedInScreenTest {
 protected:
  // The store and the picking flag outlive the fixture, so both are settled before the base
  // teardown. A selectIm left true would open the next test's screen in picking mode, without its
  // "添加" item.
  void TearDown() override {
    ContactCollectionStore::sharedInstance().flush();
    ContactCollectionStore::sharedInstance().close();
    VTContactManager::sharedInstance().setSelectIm(false);
    SignedInScreenTest::TearDown();
  }
  // Waits for the server's answer and not for rows: an empty collection is an answer too, so
  // has_value() is the test. The ASSERT leaves only this helper, so a calling test goes on after a
  // failure here.
  void open() {
    screen = MyCollectionViewController::create();
    push(screen);
    ASSERT_TRUE(until([&] { return screen->arr_collection_server().has_value(); }));
  }
  NSInteger rows() { return screen->tblCollection()->numberOfRowsInSection(0); }
  std::shared_ptr<ContactCell> row(NSInteger index) { return personRow(*screen->tblCollection(), 0, index); }
  std::string name(NSInteger index) { return shownName(*row(index)); }
  // Stands in for the directory handing over a chosen person. The std::any holds a Value for a
  // colleague and a shared person object for a phone-book entry, so pass exactly one of those
  // types.
  void pick(const std::any& person) {
    NSNotificationCenter::defaultCenter().postNotificationName(kNotifyContactCollection, person);
  }
  // True means only that the swipe and the tap on the revealed button both landed. Whether the row
  // went is for the caller to check, since a server friend stays when offline.
  bool deleteRow(NSInteger index) {
    return driver.swipe(row(index), UISwipeGestureRecognizerDirectionLeft) && driver.tapText("删除");
  }

  std::shared_ptr<MyCollectionViewController> screen;
};

// The same empty list has two faces: normally an arrow and an "添加" item invite to add, while
// picking for a talk offers neither and shows a plain tip.
TEST_F(MyFriends, AnEmptyListInvitesToAddUnlessPicking) {
  open();
  EXPECT_EQ(rows(), 0);
  EXPECT_FALSE(screen->viewNull()->isHidden());
  EXPECT_FALSE(screen->imgvArrow()->isHidden());
  EXPECT_TRUE(driver.findByText("点击添加我的好友"));
  EXPECT_TRUE(driver.findByText("添加"));
  EXPECT_TRUE(driver.saveScreenPNG("contacts/my-friends-empty.png"));

  // The flag is set before the second open() so that the new screen is built in picking mode.
  VTContactManager::sharedInstance().setSelectIm(true);
  open();
  EXPECT_TRUE(screen->imgvArrow()->isHidden());
  EXPECT_EQ(screen->lblTip()->text(), "未添加任何联系人");
  EXPECT_FALSE(driver.findByText("添加"));
}

// "添加" opens the directory to pick one friend: its own title and "取消", the recent people add
// instead of opening cards, and the friend's arrival closes it.
TEST_F(MyFriends, TheAddItemPicksOneFriendFromTheDirectoryAndClosesWhenItArrives) {
  // Makes colleague 3 a recent person on the server first, so that the directory has a row to tap.
  // Both callbacks set the flag, so a failed request ends the wait as well; it would show up later
  // as an empty recent list.
  bool recorded = false;
  WebService::request_server(Bmr_Host() + "/api/bmr/add-favorite-people",
                             {{"bmr_user_id", LocalAppServer::kDemoUserId},
                              {"favorite_user_id", colleague(3)["id"]},
                              {"type", "1"},
                              {"org_id", "t-demo"}},
                             "text", [&](const WebService::Operation&, const Data&) { recorded = true; },
                             [&](const WebService::Operation&, const NSError&) { recorded = true; });
  ASSERT_TRUE(until([&] { return recorded; }));
  open();
  ASSERT_TRUE(driver.tapText("添加"));
  driver.settle();
  // The directory comes up in a navigation stack of its own, presented over the friends screen;
  // its front controller is the directory itself.
  auto stack = std::dynamic_pointer_cast<QNNavController>(screen->presentedViewController());
  ASSERT_TRUE(stack);
  auto root = std::dynamic_pointer_cast<ContactMainViewController>(stack->viewControllers().front());
  ASSERT_TRUE(root);
  EXPECT_TRUE(root->isCollectionMode());
  EXPECT_TRUE(VTContactManager::sharedInstance().isAddCollection());
  EXPECT_TRUE(driver.findByText("选择联系人"));
  EXPECT_FALSE(driver.findByText("通讯录"));
  // The recent people arrive after the screen does, and before that there is no person row to tap.
  ASSERT_TRUE(until([&] { return !root->recentList()->entries().empty(); }));
  driver.settle();
  EXPECT_TRUE(driver.saveScreenPNG("contacts/my-friends-add.png"));

  // Row 1 of the recent section is the first person, which the id compared below confirms.
  auto recent = root->tableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(1, root->recentSection()));
  ASSERT_TRUE(recent);
  ASSERT_TRUE(driver.tap(recent));
  ASSERT_TRUE(until([&] { return rows() == 1; }));
  // Gives the dismissal time to finish; the friend's row can appear while the directory is still
  // presented.
  sandbox.advance(0.2);
  driver.settle();
  EXPECT_FALSE(screen->presentedViewController());
  EXPECT_EQ(screen->arr_collection()[0].record["id"], colleague(3)["id"]);
  EXPECT_EQ(nav->topViewController(), screen);

  // Cancelled: closed, nothing added.
  ASSERT_TRUE(driver.tapText("添加"));
  driver.settle();
  ASSERT_TRUE(screen->presentedViewController());
  ASSERT_TRUE(driver.tapText("取消"));
  sandbox.advance(0.2);
  driver.settle();
  EXPECT_FALSE(screen->presentedViewController());
  EXPECT_EQ(rows(), 1);
}

// Choosing people for a group: a friend already in it shows the grey tick and does not toggle.
TEST_F(MyFriends, WhileChoosingAGroupsMemberShowsTheGreyTick) {
  // Two friends are needed: one becomes the group's member, the other stays free to choose and
  // serves as the contrast.
  open();
  pick(colleague(1));
  pick(colleague(2));
  ASSERT_TRUE(until([&] { return rows() == 2; }));

  auto& session = VTContactManager::sharedInstance();
  // Starts from no chosen people, so the sizes 0 and 1 checked below come from the taps alone.
  session.setArrContacts(Value::array());
  screen = MyCollectionViewController::create();
  // Set before the push, so that the screen loads in choosing mode with its check boxes.
  screen->setIsActionCollectionChooseContact(true);
  push(screen);
  ASSERT_TRUE(until([&] { return screen->arr_collection_server().has_value() && rows() == 2; }));
  // The first row's person is already in the group being edited.
  const Value im = screen->arr_collection()[0].record.value("im", Value::object());
  // Members of the group are recognised by their IM id, which the server's record carries under
  // "im". Without one the row could not be matched, and the test would prove nothing.
  const std::string memberIm = im.value("im_user_id", "");
  ASSERT_FALSE(memberIm.empty());
  session.initExistedContact(Value::array({{{"imUserId", memberIm}}}));
  // The rows are already on screen when the group's members are set, so this notification is what
  // makes them draw their ticks again.
  NSNotificationCenter::defaultCenter().postNotificationName(kNotifyChooseContactChanged);
  driver.settle();
  const auto gray = UIImage::imageNamed("main_custom_check_gray");
  EXPECT_FALSE(row(0)->btnCheck()->isHidden());
  EXPECT_EQ(row(0)->btnCheck()->imageForState(UIControlStateNormal), gray);
  EXPECT_NE(row(1)->btnCheck()->imageForState(UIControlStateNormal), gray);
  EXPECT_FALSE(row(1)->btnCheck()->isSelected());
  // The box stands at the right edge of the screen.
  EXPECT_EQ(row(1)->btnCheck()->frame().origin.x, UIScreen::mainScreen().bounds().size.width - 50);
  EXPECT_TRUE(driver.saveScreenPNG("contacts/my-friends-choosing.png"));
  ASSERT_TRUE(driver.tap(row(0)));
  // The tap on the member is taken but chooses nobody; the same tap on the other row below brings
  // the count to 1.
  EXPECT_EQ(session.arrContacts().size(), 0u);
  EXPECT_EQ(row(0)->btnCheck()->imageForState(UIControlStateNormal), gray);
  ASSERT_TRUE(driver.tap(row(1)));
  EXPECT_EQ(session.arrContacts().size(), 1u);
  EXPECT_TRUE(row(1)->btnCheck()->isSelected());
  // The fixture's teardown resets only the picking flag, so the group's members and the chosen
  // people are cleared here.
  session.initExistedContact(Value::array());
  session.setArrContacts(Value::array());
}

// Follows a colleague through the whole round: added, refused a second time, read back from the
// server by a new screen, removed, and read back again.
TEST_F(MyFriends, ADirectoryFriendIsAddedOnceKeptOnTheServerAndRemovedBySwiping) {
  open();
  // Counts the notification that closes the directory. It has to be registered before the pick,
  // and one added friend posts it once.
  auto closes = counter(kNotifyBackback);
  pick(colleague(1));
  ASSERT_TRUE(until([&] { return rows() == 1; }));
  EXPECT_EQ(*closes, 1);
  EXPECT_EQ(name(0), "同事1");
  pick(colleague(1));  // already a friend: nothing is sent
  pick(colleague(2));
  ASSERT_TRUE(until([&] { return rows() == 2; }));
  // The newest friend stands on top, so colleague 2 pushes colleague 1 down to row 1.
  EXPECT_EQ(name(0), "同事2");
  EXPECT_TRUE(driver.saveScreenPNG("contacts/my-friends.png"));

  // A new screen finds both on the server (added within one second: either order).
  open();
  ASSERT_EQ(rows(), 2);
  EXPECT_DOUBLE_EQ(row(0)->frame().size.height, 54);
  // With equal times the server may give either order, so the row of u10002 is looked up: 0 if it
  // is on top, otherwise 1.
  const NSInteger second = screen->arr_collection()[0].record["bmr_user_id"] == "u10002" ? 0 : 1;
  EXPECT_EQ(screen->arr_collection()[static_cast<std::size_t>(second)].record["bmr_user_id"], "u10002");

  ASSERT_TRUE(deleteRow(second));
  ASSERT_TRUE(until([&] { return rows() == 1; }));
  EXPECT_EQ(screen->arr_collection()[0].record["bmr_user_id"], "u10001");
  // A fresh screen shows that the removal reached the server and not just the table of the old
  // one.
  open();
  EXPECT_EQ(rows(), 1);
}

// The collection is the device's, as the phone book is: a colleague who signs in next sees it too.
TEST_F(MyFriends, APhoneBookFriendIsKeptOnThisDeviceForWhoeverSignsIn) {
  // The name follows the vCard order of family name, then given name, so ";Ann" is a person with a
  // given name only.
  addPerson("ann.vcf", ";Ann");
  open();
  const auto ann = bookPerson("Ann");
  ASSERT_TRUE(ann);
  pick(ann);
  pick(ann);  // already a friend: nothing more
  // No waiting here: a phone-book friend is stored on the device, so the row is there as soon as
  // the notification returns.
  ASSERT_EQ(rows(), 1);
  EXPECT_EQ(name(0), "Ann");
  EXPECT_TRUE(driver.findByText("手机通讯录")) << "the caption of a phone-book person";
  EXPECT_TRUE(screen->viewNull()->isHidden());

  open();
  ASSERT_EQ(rows(), 1);
  EXPECT_EQ(name(0), "Ann");

  defaults().setString("u10003", kUserDefaultsBmrUserId);  // a colleague signs in on this device
  // Both sides change user: the id stored on the device and the account under which the server
  // knows the device.
  server.signInDevice("u10003");
  open();
  ASSERT_EQ(rows(), 1);
  EXPECT_EQ(name(0), "Ann");
}

// The list drops friends whose book entry is gone, but a refused book looks just as empty. The two
// cases must be kept apart, or one refusal would wipe the stored friends.
TEST_F(MyFriends, AFriendGoneFromTheBookLeavesTheListButARefusedBookPrunesNothing) {
  addPerson("ann.vcf", ";Ann");
  addPerson("bob.vcf", ";Bob");
  open();
  pick(bookPerson("Ann"));
  pick(bookPerson("Bob"));
  ASSERT_EQ(rows(), 2);

  // The book is closed to the application: its friends stay stored.
  ABAddressBook::setAuthorizationStatus(kABAuthorizationStatusDenied);
  // Coming back to the foreground is when a changed access status is noticed, so the notification
  // follows each change of it.
  NSNotificationCenter::defaultCenter().postNotificationName(UIApplicationDidBecomeActiveNotification);
  removePerson("ann.vcf");
  // Ann's entry is already gone, yet a refresh without access must leave both stored friends
  // alone.
  screen->refresh_table();
  EXPECT_EQ(ContactCollectionStore::sharedInstance().getLocalCollection().size(), 2u);

  ABAddressBook::setAuthorizationStatus(kABAuthorizationStatusAuthorized);
  NSNotificationCenter::defaultCenter().postNotificationName(UIApplicationDidBecomeActiveNotification);
  removePerson("bob.vcf");
  // With access back, Ann, removed during the refusal, and Bob, removed just now, are both
  // dropped, which takes the list from 2 rows to 0.
  ASSERT_TRUE(until([&] { return rows() == 0; }));
  EXPECT_TRUE(ContactCollectionStore::sharedInstance().getLocalCollection().empty());
  EXPECT_FALSE(screen->viewNull()->isHidden());
}

TEST_F(MyFriends, SwipingAwayAPhoneBookFriendWorksOfflineAServerFriendNeedsTheNetwork) {
  addPerson("ann.vcf", ";Ann");
  open();
  pick(colleague(4));
  ASSERT_TRUE(until([&] { return rows() == 1; }));
  pick(bookPerson("Ann"));
  ASSERT_EQ(rows(), 2);
  setOffline(true);
  ASSERT_TRUE(deleteRow(0));  // Ann, added last
  EXPECT_EQ(rows(), 1);
  EXPECT_FALSE(ContactCollectionStore::sharedInstance().isExist_collection(bookPerson("Ann")->person_id));
  // The remaining row is the server's colleague. The gesture itself works, but without a network
  // the row stays and a message says why.
  ASSERT_TRUE(deleteRow(0));
  EXPECT_EQ(rows(), 1);
  EXPECT_TRUE(driver.findByText("无网络信号，请检查您的网络设置"));
}

TEST_F(MyFriends, ATapOpensTheCardOrHandsThePersonToAnImTalk) {
  open();
  pick(colleague(5));
  ASSERT_TRUE(until([&] { return rows() == 1; }));
  ASSERT_TRUE(driver.tap(row(0)));
  auto card = std::dynamic_pointer_cast<ContactDetailViewController>(nav->topViewController());
  ASSERT_TRUE(card);
  // Popped so that the check after the second tap cannot meet this card still on top.
  nav->popViewControllerAnimated(false);
  driver.settle();

  VTContactManager::sharedInstance().setSelectIm(true);
  // In "talk" mode a tap does not open the card: the person is left in dic_contact and the chooser
  // is told to close.
  ImManager::sharedInstance().setDic_share({{"mode", "talk"}});
  const auto dismissals = counter(kNotifyImDismissChooseContact);
  open();
  ASSERT_EQ(rows(), 1);
  ASSERT_TRUE(driver.tap(row(0)));
  EXPECT_EQ(*dismissals, 1);
  EXPECT_EQ(ImManager::sharedInstance().dic_contact()["bmr_user_id"], "u10005");
  EXPECT_FALSE(std::dynamic_pointer_cast<ContactDetailViewController>(nav->topViewController()));
  // The share dictionary belongs to the shared manager, and a mode left in it would change what a
  // tap does in later tests.
  ImManager::sharedInstance().setDic_share(Value::object());
}

// A share to a friend: the screen pops as it sends, and the failure (IM is not signed in here) is
// said where the user looks, over the screen below.
TEST_F(MyFriends, AShareThatCouldNotGoIsSaidAfterTheScreenPopped) {
  open();
  pick(colleague(5));
  ASSERT_TRUE(until([&] { return rows() == 1; }));
  VTContactManager::sharedInstance().setSelectIm(true);
  // In "share" mode the tap first asks, which is why "发送" has to be pressed before anything goes
  // out.
  ImManager::sharedInstance().setDic_share({{"mode", "share"}, {"topic", {{"title", "周报"}, {"openUrl", "http://a.test/r"}}}});
  open();
  ASSERT_TRUE(driver.tap(row(0)));
  ASSERT_TRUE(driver.tapText("发送"));
  // A short step lets the screen pop while the failure message is still showing.
  sandbox.advance(0.1);
  driver.settle();
  EXPECT_NE(nav->topViewController(), screen);
  EXPECT_TRUE(driver.showsMessage("发送失败"));
  ImManager::sharedInstance().setDic_share(Value::object());
}

}  // namespace
