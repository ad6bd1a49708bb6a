// The directory screens against the local app server's demo organisation: walking it, the person
// card and its actions, and the picks that serve a discussion and an IM share.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/contacts/ContactCell.h"
#include "app/contacts/ContactDetailViewController.h"
#include "app/contacts/ContactMainViewController.h"
#include "app/contacts/ContactObjectManager.h"
#include "app/contacts/LocalContactsController.h"
#include "app/contacts/MyCollectionViewController.h"
#include "app/contacts/MyInfoViewController.h"
#include "app/contacts/VTContactManager.h"
#include "app/contacts/VTDepartmentTableViewController.h"
#include "app/contacts/RecentContactsList.h"
#include "app/core/BmrHost.h"
#include "app/core/LocalFavoriteStore.h"
#include "app/core/Utility.h"
#include "app/core/VTKeys.h"
#include "app/core/WebService.h"
#include "app/im/ImManager.h"
#include "app/im/SRAlertView.h"
#include "app/search/VTContactSearchViewController.h"
#include "app/signin/QNNavController.h"
#include "platform/device/ABAddressBook.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Reachability.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/PlaceholderTextView.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UIWindow.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/localserver/LocalAppServer.h"
#include "tests/support/ui/UIDriver.h"

namespace {

// One server for the binary: the tests change only the demo user's friends and recents.
LocalAppServer& demoServer() {
  // The static is built on the first call and then shared, so what one test writes to the server
  // is still there for the next. A test that adds a friend has to remove it again, because the
  // friend checks count from an empty list.
  static LocalAppServer server;  // stopped at exit, which removes its data folder
  return server;
}

// Fixture for the screens: SetUp aims the app at the demo server and signs the demo user in, the
// helpers walk the interface and wait for data, and TearDown clears the singletons that outlive a
// test.
class DirectoryScreens : public AppSandboxTest {
 protected:
  void SetUp() override {
    Reachability::setOverride(Reachability::Status::ReachableViaWiFi);
    demoServer().pointDeploymentHere();
    NSBundle::mainBundle().overrideDeployment({{"server", {{"https_default", false}}}});
    // favourites() builds its address from Bmr_Host(), so the host set here decides which server
    // the tests read back from.
    setBmr_Host(demoServer().baseURL());
    NSUserDefaults::standardUserDefaults().setObject(Value(LocalAppServer::kDemoUserId), kUserDefaultsBmrUserId);
    // The id signed in on the server is the one just stored in the defaults, so both sides mean
    // the same user.
    demoServer().signInDevice(LocalAppServer::kDemoUserId);
    NSUserDefaults::standardUserDefaults().setBool(true, ImManager::kImEnableKey);
  }
  void TearDown() override {
    // These managers are process-wide. The discussion pick, for one, ends with a limit of 2 and
    // two chosen people, and without this clearing the next test would start in the middle of that
    // pick.
    VTContactManager& contacts = VTContactManager::sharedInstance();
    contacts.removeSelectedView();
    contacts.setSelectIm(false);
    contacts.setMaxLimit(0);
    contacts.setArrContacts(Value::array());
    ImManager::sharedInstance().setDic_share(Value());
    ImManager::sharedInstance().setDic_contact(Value());
    // One test switches between phone sizes; the default is put back here so that a failed
    // assertion on the way cannot leave the next test on another phone.
    UIScreen::mainScreen().setModel(UIScreenModel::Phone375x667);
    UIApplication::sharedApplication().reset();
    Reachability::setOverride(std::nullopt);
  }

  std::shared_ptr<UINavigationController> showRoot(const std::shared_ptr<ContactMainViewController>& root) {
    auto stack = UINavigationController::create(root);
    stack->navigationBar().setTranslucent(false);
    driver.showInWindow(stack);
    // The tab counts as ready once its enterprises have arrived; tapping earlier would look for
    // rows that are not there yet. The helper returns a value, so it uses EXPECT, which records a
    // timeout and lets the caller go on.
    EXPECT_TRUE(sandbox.runUntil([&] { return !root->enterprises().empty(); }));
    driver.settle();
    return stack;
  }
  template <class T>
  std::shared_ptr<T> top() const {
    // The cast gives null while a screen of another type is on top, which lets the waiting helpers
    // poll through a push until the expected screen appears.
    return std::dynamic_pointer_cast<T>(driver.topViewController());
  }
  // The department on top once its first page is in.
  std::shared_ptr<VTDepartmentTableViewController> department() {
    std::shared_ptr<VTDepartmentTableViewController> screen;
    // The screen is looked up again on each poll because the push may still be under way. After a
    // timeout the result is null if another type is on top, or a department without records; the
    // EXPECT has then already marked the test as failed. Only the type is checked, so the new
    // department must have been pushed before this is called.
    EXPECT_TRUE(sandbox.runUntil([&] {
      screen = top<VTDepartmentTableViewController>();
      return screen && (!screen->people().empty() || !screen->subDepartments().empty());
    }));
    driver.settle();
    return screen;
  }
  // The card on top once the person's detail is in.
  std::shared_ptr<ContactDetailViewController> loadedCard() {
    std::shared_ptr<ContactDetailViewController> card;
    // A card is on top before its detail has arrived, so the tenants being filled is the sign that
    // its rows can be read. A null result means that no card came to the top.
    EXPECT_TRUE(sandbox.runUntil([&] {
      card = top<ContactDetailViewController>();
      return card && !card->arrTenants().empty();
    }));
    driver.settle();
    return card;
  }
  // The whole organisation, then its sales centre.
  std::shared_ptr<VTDepartmentTableViewController> salesDepartment() {
    // The chain stops at the first step that fails. The department() in the middle is a wait as
    // much as a check: the sales centre's row exists only once the organisation's first page is
    // in.
    if (!tapRowWithText("组织架构") || !department() || !tapRowWithText("营销中心")) return nullptr;
    return department();
  }
  bool tapRowWithText(const std::string& text) {
    // The tap goes to the label itself, and a text that is not found gives false instead of a tap
    // on null.
    auto label = driver.findByText(text);
    return label && driver.tap(label);
  }
  // The row showing that person now (rows are reused as the table reloads).
  std::shared_ptr<ContactCell> rowOf(const Value& person) {
    // Rows are matched by the displayed name, so of two people with the same name the first row
    // found wins. Callers ask again before each tap, because a row kept from earlier may by then
    // show someone else.
    for (const auto& row : driver.findAllByClass<ContactCell>()) {
      if (row->lblNameCommon()->text() == person.value("name", "")) return row;
    }
    return nullptr;
  }

  // The demo user's people of one kind, straight from the server.
  Value favourites(const char* type) {
    bool done = false;
    std::string answer;
    // The request is made to look synchronous: the callbacks write to the locals and runUntil
    // turns the loop until one of them has run. Failure sets the flag too, so a refused request
    // ends the wait at once. The tests use type "1" for recent contacts and "2" for friends.
    WebService::request_server(
        Bmr_Host() + "/api/bmr/get-favorite-people", Value{{"bmr_user_id", LocalAppServer::kDemoUserId}, {"type", type}},
        "text",
        [&](const WebService::Operation&, const Data& bytes) {
          answer.assign(bytes.begin(), bytes.end());
          done = true;
        },
        [&](const WebService::Operation&, const NSError&) { done = true; });
    EXPECT_TRUE(sandbox.runUntil([&] { return done; }));
    return Utility::parseHttpResponse(answer)["data"].value("contacts", Value::array());
  }

  UIDriver driver;
};

// "关闭" drops the table and pops to the root, animated: the closing screen is laid out on the way.
TEST_F(DirectoryScreens, ClosingADepartmentReturnsToTheRootThroughTheAnimation) {
  auto root = ContactMainViewController::create();
  auto stack = showRoot(root);
  auto sales = salesDepartment();
  ASSERT_TRUE(sales);
  ASSERT_TRUE(driver.tapText("关闭"));
  // The closed screen is still laid out while the pop runs.
  sales->view()->setNeedsLayout();
  // layoutIfNeeded runs the layout pass now, before settle() lets the pop finish. The local
  // pointer keeps the screen alive for this even when the stack has let go of it.
  sales->view()->layoutIfNeeded();
  driver.settle();
  EXPECT_EQ(stack->viewControllers().size(), 1u);
  EXPECT_EQ(stack->topViewController(), root);
}

// One long walk in which each stage needs the one before: the root's rows, two departments, the
// person's card, its calls, the friend mark and the chat. The person read from the department is
// the reference for what the card, the server and the chat request show later.
TEST_F(DirectoryScreens, TheOrganisationIsWalkedDownToAPersonWhoseCardCallsTextsAndBefriends) {
  auto root = ContactMainViewController::create();
  root->setIsShowVoiceButton(true);
  auto stack = showRoot(root);
  EXPECT_TRUE(driver.findByText("澄帆置业"));
  EXPECT_TRUE(driver.findByText("组织架构"));
  EXPECT_TRUE(driver.findByText("我的部门"));
  EXPECT_TRUE(driver.findByText("总经办")) << "the user's own department";
  EXPECT_TRUE(driver.findByText("手机通讯录"));
  EXPECT_TRUE(driver.findByText("我的好友"));
  // A tab made on each phone: the microphone ends the search bar at that phone's width.
  stack->view()->window()->setHidden(true);
  // The button is 60 wide and ends at the right edge, so its left edge has to follow the phone:
  // 320 gives 260 and 414 gives 354. A new controller is made for each size after the model is
  // set, so its layout starts from that width.
  for (const auto model : {UIScreenModel::Phone320x568, UIScreenModel::Phone414x736}) {
    UIScreen::mainScreen().setModel(model);
    const CGFloat width = UIScreen::mainScreen().bounds().size.width;
    SCOPED_TRACE(width);
    auto sized = ContactMainViewController::create();
    sized->setIsShowVoiceButton(true);
    showRoot(sized);
    std::shared_ptr<UIButton> voice;
    for (const auto& view : sized->searchBar()->subviews()) {
      if (auto button = std::dynamic_pointer_cast<UIButton>(view)) voice = button;
    }
    ASSERT_TRUE(voice);
    EXPECT_EQ(voice->frame(), CGRectMake(width - 60, 0, 60, 44));
    EXPECT_EQ(sized->searchBar()->frame().size.width, width);
    EXPECT_TRUE(driver.saveScreenPNG("contacts/root-" + std::to_string(int(width)) + ".png"));
    sized->view()->window()->setHidden(true);
  }
  // The usual phone and the first stack come back before the walk goes on, since the taps below
  // are meant for that stack and not for the sized tabs, whose windows are hidden.
  UIScreen::mainScreen().setModel(UIScreenModel::Phone375x667);
  driver.showInWindow(stack);
  driver.settle();

  ASSERT_TRUE(tapRowWithText("组织架构"));
  auto whole = department();
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->subDepartments().size(), 6u);
  ASSERT_TRUE(tapRowWithText("营销中心"));
  auto sales = department();
  ASSERT_TRUE(sales);
  EXPECT_EQ(sales->subDepartments().size(), 3u) << "its teams";
  EXPECT_FALSE(sales->people().empty());
  EXPECT_TRUE(UIDriver::isVisible(*driver.findByText("联系人")));
  EXPECT_TRUE(driver.saveScreenPNG("contacts/department.png"));

  // The breadcrumb's root leads back one level: a new screen of the company.
  auto crumb = driver.findAllByText("澄帆置业");
  ASSERT_FALSE(crumb.empty());
  const std::size_t depth = driver.navigationStack().size();
  ASSERT_TRUE(driver.tap(crumb.back()));
  // The breadcrumb pushes another screen instead of popping, so the stack grows by one. The pop
  // that follows brings the sales centre back on top, where the person's row is tapped next.
  EXPECT_EQ(driver.navigationStack().size(), depth + 1);
  driver.visibleNavigationController()->popViewControllerAnimated(false);
  driver.settle();

  const Value person = sales->people()[1];
  ASSERT_TRUE(driver.tap(rowOf(person)));
  auto card = loadedCard();
  ASSERT_TRUE(card);
  EXPECT_EQ(card->dicCurrentTenant()["name"], person["name"]);
  std::vector<std::string> keys;
  std::string number;
  for (const Value& row : card->arrTbl()) {
    // A row of the card is an object whose first key names its kind, so the collected keys give
    // the order of the rows on screen.
    keys.push_back(row.begin().key());
    if (row.contains("phone")) number = row["phone"];
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "phone", "email", "post", "org"}));
  // Searching backwards from position 0 can match only at the very start, so a result of 0 means
  // that the number begins with this prefix.
  EXPECT_EQ(number.rfind("+86139", 0), 0u) << "the number deciphered: " << number;
  EXPECT_TRUE(driver.findByText("营销中心")) << "the department row shows the last department";
  EXPECT_TRUE(driver.findByText("企业信息（澄帆置业（演示））"));
  EXPECT_FALSE(card->btn_sendMsg()->isHidden());
  EXPECT_TRUE(driver.saveScreenPNG("contacts/card.png"));

  auto phoneRow = driver.findByClass<PhoneCell>();
  ASSERT_TRUE(phoneRow);
  ASSERT_TRUE(driver.tap(phoneRow->btnCall()));
  ASSERT_TRUE(driver.tap(phoneRow->btnMsg()));
  const auto& opened = UIApplication::sharedApplication().openedURLs();
  ASSERT_GE(opened.size(), 2u);
  // Addresses are recorded in the order they were opened: the call is the last but one and the
  // message is the last. Comparing from the end leaves out whatever was opened before.
  EXPECT_EQ(opened[opened.size() - 2], "telprompt:" + number);
  EXPECT_EQ(opened.back(), "sms:" + number);
  // The calls made the person a recent contact on the server.
  ASSERT_TRUE(sandbox.runUntilIdle());
  const Value recent = favourites("1");
  ASSERT_FALSE(recent.empty());
  EXPECT_EQ(recent[0]["id"], person["id"]);

  // Friends: the more sheet adds, the star follows, and removes again.
  ASSERT_TRUE(driver.tapText("更多"));
  ASSERT_TRUE(driver.pressAlertButton("添加到我的好友"));
  // The mark changes only after the server has answered, so the flag is waited for first; the
  // settle then lets the star and the tip be drawn before they are looked at.
  ASSERT_TRUE(sandbox.runUntil([&] { return card->isCollection(); }));
  driver.settle();
  EXPECT_TRUE(UIDriver::isVisible(*driver.findByClass<BasicInfoCell>()->imageViewStar()));
  EXPECT_EQ(favourites("2").size(), 1u);
  EXPECT_TRUE(driver.findByText("设置成功"));
  sandbox.advance(2.1);  // the tip goes
  ASSERT_TRUE(driver.tapText("更多"));
  ASSERT_TRUE(driver.pressAlertButton("取消我的好友"));
  ASSERT_TRUE(sandbox.runUntil([&] { return !card->isCollection(); }));
  // Adding and removing leave the shared server as it was found, with no friends, which the count
  // of one above relies on.
  EXPECT_TRUE(favourites("2").empty());
  sandbox.advance(2.1);

  // Send message opens the chat with the person's IM id, or says it cannot.
  std::vector<ImManager::ChatRequest> chats;
  // The factory stands in for the chat screen and records what it was asked for. It holds a
  // reference to the local vector, so it is taken out again right after the tap.
  ImManager::setChatScreenFactory([&](const ImManager::ChatRequest& request) {
    chats.push_back(request);
    return UIViewController::create();
  });
  NSUserDefaults::standardUserDefaults().setObject(Value("im10000"), ImManager::kImUserIdKey);
  ASSERT_TRUE(driver.tap(card->btn_sendMsg()));
  ImManager::setChatScreenFactory(nullptr);
  ASSERT_EQ(chats.size(), 1u);
  EXPECT_EQ(chats[0].targetId, person["im"]["im_user_id"]);
  EXPECT_EQ(chats[0].title, person["name"]);
}

// The card opens the real screens of its rows and of its edit item; back returns to the card.
TEST_F(DirectoryScreens, TheCardsDepartmentRowOpensThatDepartmentAndTheOwnCardsEditOpensTheProfile) {
  auto root = ContactMainViewController::create();
  auto stack = showRoot(root);
  auto sales = salesDepartment();
  ASSERT_TRUE(sales && sales->people().size() > 1);
  ASSERT_TRUE(driver.tap(rowOf(sales->people()[1])));
  auto card = loadedCard();
  ASSERT_TRUE(card);
  EXPECT_TRUE(driver.findByText("更多"));
  std::size_t orgRow = 0;
  for (std::size_t i = 0; i < card->arrTbl().size(); ++i) {
    // Row 0 of section 1 does not come from arrTbl, so entry i is shown at row i + 1: with name,
    // phone, email, post and org, the org entry at index 4 is row 5. Zero is therefore free to
    // mean that no such entry was found.
    if (card->arrTbl()[i].contains("org")) orgRow = i + 1;
  }
  ASSERT_GT(orgRow, 0u);
  const std::size_t depth = stack->viewControllers().size();
  auto row = card->tblDetail()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(static_cast<NSInteger>(orgRow), 1));
  ASSERT_TRUE(driver.tap(row));
  auto opened = department();
  ASSERT_TRUE(opened);
  // department() accepts whichever loaded department is on top, so this comparison and the depth
  // prove that a second screen was pushed and not the earlier one uncovered.
  EXPECT_NE(opened, sales) << "a new department screen";
  EXPECT_EQ(stack->viewControllers().size(), depth + 1);
  EXPECT_EQ(opened->orgArray(), card->dicCurrentTenant()["org"][0]);
  EXPECT_FALSE(stack->isNavigationBarHidden());
  stack->popViewControllerAnimated(false);
  driver.settle();
  EXPECT_EQ(stack->topViewController(), card);

  // The user's own card, reached through the own department: "编辑" opens the own profile.
  stack->popToRootViewControllerAnimated(false);
  driver.settle();
  ASSERT_TRUE(tapRowWithText("我的部门"));
  auto own = department();
  ASSERT_TRUE(own);
  Value me;
  // The user's own record is found by id. If it is missing, the value stays null and the is_object
  // check ends the test before a row is looked up.
  for (const Value& person : own->people()) {
    if (person.value("bmr_user_id", "") == LocalAppServer::kDemoUserId) me = person;
  }
  ASSERT_TRUE(me.is_object());
  ASSERT_TRUE(driver.tap(rowOf(me)));
  card = loadedCard();
  ASSERT_TRUE(card);
  EXPECT_TRUE(card->btn_sendMsg()->isHidden()) << "no message to oneself";
  MyInfoViewController::registerStoryboard();  // as the shell does when the main interface starts
  ASSERT_TRUE(driver.tapText("编辑"));
  ASSERT_TRUE(sandbox.runUntil([&] { return top<MyInfoViewController>() != nullptr; }));
  stack->popViewControllerAnimated(false);
  driver.settle();
  EXPECT_EQ(stack->topViewController(), card);
}

// The phone book is an empty folder with access granted, so the screen opens without a permission
// question. The shared manager is dropped before and after, so that contacts held for another
// source are not carried over in either direction.
TEST_F(DirectoryScreens, ThePhoneBookRowPushesThePhoneBookScreenWithoutTheTabBar) {
  const std::string folder = sandbox.path("phonebook");
  std::filesystem::create_directories(folder);
  ABAddressBook::setSource(std::make_shared<ABVCardFolderSource>(folder));
  ABAddressBook::setAuthorizationStatus(kABAuthorizationStatusAuthorized);
  ContactObjectManager::resetSharedInstance();
  LocalContactsController::registerStoryboard();  // as the shell does when the main interface starts
  auto root = ContactMainViewController::create();
  auto stack = showRoot(root);
  ASSERT_TRUE(tapRowWithText("手机通讯录"));
  driver.settle();
  auto book = top<LocalContactsController>();
  ASSERT_TRUE(book) << "the phone-book screen itself";
  EXPECT_TRUE(book->hidesBottomBarWhenPushed());
  EXPECT_FALSE(book->tableView()->isHidden());
  ASSERT_TRUE(driver.tapText("联系人"));  // its back button
  driver.settle();
  EXPECT_EQ(stack->topViewController(), root);
  ContactObjectManager::resetSharedInstance();
  ABAddressBook::resetDevice();
}

TEST_F(DirectoryScreens, TheWatermarkIsLaidOnceWhateverTheNumberOfRebuilds) {
  auto root = ContactMainViewController::create();
  showRoot(root);
  ASSERT_TRUE(tapRowWithText("组织架构"));
  ASSERT_TRUE(department());
  ASSERT_TRUE(tapRowWithText("工程管理部"));
  ASSERT_TRUE(department());
  auto engineering = top<VTDepartmentTableViewController>();
  ASSERT_TRUE(engineering && !engineering->people().empty());
  ASSERT_TRUE(driver.tap(rowOf(engineering->people()[0])));
  auto card = loadedCard();
  ASSERT_TRUE(card);
  // The count is taken once the card has loaded and its watermark is laid. The next check makes
  // sure there are such layers at all, since an equal count would prove nothing for a card without
  // them.
  const std::size_t layers = card->tblDetail()->layer().sublayers().size();
  ASSERT_FALSE(card->watermarkLayers().empty());
  for (int i = 0; i < 3; ++i) card->setTableInfo();
  driver.settle();
  EXPECT_EQ(card->tblDetail()->layer().sublayers().size(), layers) << "each run replaces the layers";
  // The list has to name the layers now on the table; one left over from an earlier run would have
  // lost its superlayer.
  for (const auto& layer : card->watermarkLayers()) EXPECT_EQ(layer->superlayer(), &card->tblDetail()->layer());
}

TEST_F(DirectoryScreens, ADiscussionPickSkipsMembersAndStopsAtAPageSLimit) {
  VTContactManager& contacts = VTContactManager::sharedInstance();
  // The member picker's own session: kind 3 with one member; a page's limit left behind holds too.
  auto base = UIViewController::create();
  auto stack = UINavigationController::create(base);
  stack->navigationBar().setTranslucent(false);
  driver.showInWindow(stack);
  contacts.setMaxLimit(2);
  contacts.setLimitTips("最多两人");
  // The fixture's own address is the key under which the callback is registered. It is removed
  // with the same key at the end of the test, before the fixture is destroyed.
  contacts.initChooseContactStatusView(this, [] { VTContactManager::sharedInstance().configChoosedContactControlValue(); },
                                       3, Value::array({{{"imUserId", "im10001"}, {"name", "成员"}}}));
  auto root = ContactMainViewController::create();
  root->setIsActionChooseContact(true);
  root->setContactType(3);
  stack->pushViewController(root, true);
  ASSERT_TRUE(sandbox.runUntil([&] { return !root->enterprises().empty(); }));
  driver.settle();
  EXPECT_TRUE(driver.findByText("通讯录")) << "a member pick keeps the directory's title";
  EXPECT_FALSE(driver.findByText("取消"));
  // My friends inside the pick are people to choose, not cards to open.
  MyCollectionViewController::registerStoryboard();
  ASSERT_TRUE(tapRowWithText("我的好友"));
  auto friends = top<MyCollectionViewController>();
  ASSERT_TRUE(friends);
  EXPECT_TRUE(friends->isActionCollectionChooseContact());
  stack->popViewControllerAnimated(false);
  driver.settle();
  auto sales = salesDepartment();
  ASSERT_TRUE(sales);
  EXPECT_TRUE(sales->isActionDepChooseContact());

  ASSERT_GE(sales->people().size(), 4u);
  // im10001 (the first colleague) sits in this department: its tick is grey and stays.
  ASSERT_EQ(sales->people()[0]["im"]["im_user_id"], "im10001");
  const Value people = sales->people();
  ASSERT_TRUE(driver.tap(rowOf(people[0])));
  EXPECT_TRUE(contacts.arrContacts().empty()) << "a member is not chosen again";
  // With a limit of 2, the taps on people 1 and 2 are accepted and the one on person 3 is refused
  // with the tip. The member tapped before takes up none of the limit, because it was never added
  // to the chosen list.
  for (std::size_t i = 1; i < 4; ++i) ASSERT_TRUE(driver.tap(rowOf(people[i])));
  EXPECT_EQ(contacts.arrContacts().size(), 2u) << "the third is refused";
  EXPECT_TRUE(driver.findByText("最多两人"));
  EXPECT_TRUE(driver.saveScreenPNG("contacts/discussion-pick.png"));
  // A null target converts to window coordinates, as in UIKit, so the table's lower edge can be
  // compared with the top of the bar.
  const CGRect table = sales->tableView()->convertRectToView(sales->tableView()->bounds(), nullptr);
  const CGRect bar = contacts.viewChoosedContact()->frame();
  EXPECT_LE(table.origin.y + table.size.height, bar.origin.y) << "the list stays clear of the chosen bar";
  contacts.removeContactsObserver(this);
}

TEST_F(DirectoryScreens, AnImShareIsOfferedToThePersonPickedInADepartment) {
  auto opener = UIViewController::create();
  driver.showInWindow(UINavigationController::create(opener));
  // The content to share is stored before the picker opens; picking a person then fills in the
  // other half, dic_contact, and the dialog's button sends the two together.
  ImManager::sharedInstance().setDic_share(Value{{"mode", "share"}, {"topic", {{"title", "周报"}, {"openUrl", "http://a.test/r"}}}});
  ImManager::sharedInstance().selectContact(opener);
  driver.settle();
  // The picker's stack is the application's own, with its back-swipe and status-bar rules.
  auto stack = std::dynamic_pointer_cast<QNNavController>(opener->presentedViewController());
  ASSERT_TRUE(stack);
  EXPECT_FALSE(stack->navigationBar().isTranslucent());
  auto root = top<ContactMainViewController>();
  ASSERT_TRUE(root);
  ASSERT_TRUE(sandbox.runUntil([&] { return !root->enterprises().empty(); }));
  driver.settle();
  EXPECT_TRUE(driver.findByText("选择联系人"));
  EXPECT_FALSE(driver.findByText("手机通讯录")) << "no phone book while picking an IM partner";
  ASSERT_TRUE(tapRowWithText("我的部门"));
  auto own = department();
  ASSERT_TRUE(own);
  ASSERT_GE(own->people().size(), 2u);
  const Value person = own->people()[1];  // a colleague, not the user
  std::shared_ptr<ContactCell> row;
  for (const auto& candidate : driver.findAllByClass<ContactCell>()) {
    if (candidate->lblNameCommon()->text() == person["name"]) row = candidate;
  }
  ASSERT_TRUE(row);
  ASSERT_TRUE(driver.tap(row));
  auto dialog = driver.findByClass<SRAlertView>();
  ASSERT_TRUE(dialog);
  // The department screen answers the dialog itself. The cast takes the address of its delegate
  // part, which is what the dialog holds and may differ from the address of the whole object.
  EXPECT_EQ(dialog->delegate().get(), static_cast<SRAlertViewDelegate*>(own.get()));
  EXPECT_EQ(ImManager::sharedInstance().dic_contact()["im"]["im_user_id"], person["im"]["im_user_id"]);
  // IM is not signed in here: the dialog's send says that nothing went (sending itself is the IM
  // service's, tested against a real IM server there).
  ASSERT_TRUE(driver.tapText("发送"));
  sandbox.advance(0.1);
  driver.settle();
  EXPECT_TRUE(driver.findByText("发送失败"));
  EXPECT_FALSE(driver.findByText("已发送"));
  EXPECT_FALSE(opener->presentedViewController()) << "the picker closed";
  // The flow itself has to leave the picking mode when it closes; this is checked here because
  // TearDown clears the same flag afterwards and would hide a leftover.
  EXPECT_FALSE(VTContactManager::sharedInstance().selectIm());
}

TEST_F(DirectoryScreens, TheQuickActionOpensTheSearchATenthOfASecondLaterAndOnlyOnce) {
  auto root = ContactMainViewController::create();
  showRoot(root);
  root->shortcut_search();
  EXPECT_TRUE(root->childViewControllers().empty()) << "not at once";
  sandbox.advance(0.1);
  sandbox.runUntilIdle();
  ASSERT_EQ(root->childViewControllers().size(), 1u);
  EXPECT_TRUE(std::dynamic_pointer_cast<VTContactSearchViewController>(root->childViewControllers()[0]));
  EXPECT_TRUE(VTContactManager::sharedInstance().isSearchPeopleByContact());
  // While it is open the quick action opens no second one.
  root->shortcut_search();
  // The second call gets the same tenth of a second as the first; without it the count would still
  // be one merely because the delay had not run out.
  sandbox.advance(0.1);
  sandbox.runUntilIdle();
  EXPECT_EQ(root->childViewControllers().size(), 1u);
  // TearDown does not touch this flag, so the test that raised it lowers it.
  VTContactManager::sharedInstance().setIsSearchPeopleByContact(false);
}

// The server's recent contact removed from the tab is gone from the stored list too: the next start
// without network, which lists what is stored, does not bring it back.
TEST_F(DirectoryScreens, ARemovedRecentContactDoesNotComeBackAtAStartWithoutNetwork) {
  // Signing in as the colleague is the way to get their record and with it the id the server knows
  // them by. The demo user is signed in again straight away, since the rest of the test acts for
  // that user.
  const auto colleague = demoServer().signInDevice("u10003");
  demoServer().signInDevice(LocalAppServer::kDemoUserId);
  const std::string id = Utility::noneNullString(Value(colleague["id"]));
  ASSERT_FALSE(id.empty());
  bool added = false;
  WebService::request_server(
      Bmr_Host() + "/api/bmr/add-favorite-people",
      Value{{"bmr_user_id", LocalAppServer::kDemoUserId}, {"favorite_user_id", id}, {"type", "1"}}, "text",
      [&](const WebService::Operation&, const Data&) { added = true; }, [&](const WebService::Operation&, const NSError&) {});
  ASSERT_TRUE(sandbox.runUntil([&] { return added; }));
  // The colleague's place in a list; the list's size when they are not in it.
  const auto place = [&id](const ContactMainViewController& screen) {
    const auto& entries = screen.recentList()->entries();
    std::size_t index = 0;
    // Entries marked local are passed over even if their id would match, because the test follows
    // the server's record. With no match the index ends at the size of the list, which is what
    // listed() compares against.
    while (index < entries.size() &&
           (entries[index].local || Utility::noneNullString(entries[index].record.value("id", Value())) != id)) {
      ++index;
    }
    return index;
  };
  const auto listed = [&](const ContactMainViewController& screen) {
    return place(screen) < screen.recentList()->entries().size();
  };

  auto root = ContactMainViewController::create();
  showRoot(root);
  ASSERT_TRUE(sandbox.runUntil([&] { return listed(*root); }));
  // The delete is given to the controller directly, as the table would after a swipe. The
  // section's first row is not an entry, so the entry at place 0 is row 1.
  root->commitEditingStyle(*root->tableView(), UITableViewCellEditingStyleDelete,
                           NSIndexPath::indexPathForRow(static_cast<long>(place(*root)) + 1, root->recentSection()));
  ASSERT_TRUE(sandbox.runUntil([&] { return !listed(*root); }));
  for (const Value& person : favourites("1")) EXPECT_NE(Utility::noneNullString(person.value("id", Value())), id);
  // The stored list is written apart from the removal on screen. The second start reads that list,
  // so it must not begin before the write is done.
  LocalFavoriteStore::waitUntilWritten();

  // Without network the new tab can list only what was stored, so a colleague still in the store
  // would show up here.
  Reachability::setOverride(Reachability::Status::NotReachable);
  UIApplication::sharedApplication().reset();
  // The application's window is key while the tab loads: its offline toast shows there.
  auto shown = UIWindow::create();
  shown->makeKeyAndVisible();
  auto again = ContactMainViewController::create();
  again->loadViewIfNeeded();
  sandbox.runUntilIdle();
  EXPECT_FALSE(listed(*again));
  shown->setHidden(true);
}

TEST_F(DirectoryScreens, DialAndMessageAddressesCarryOnlyTheMainNumbersDigitsAndPlus) {
  // Spaces, brackets and hyphens fall away and a leading plus stays. The number ends where an
  // extension or other addition starts: at a semicolon, a comma, 转 or EXT. So "0755-8888 6666 转
  // 8012" becomes 075588886666 without the 8012, and a text with no digits gives an empty string.
  const std::pair<const char*, const char*> cases[] = {
      {"138 0000 0000", "13800000000"},
      {"+86 (139) 0000-1111", "+8613900001111"},
      {"10086;ext=//evil?x", "10086"},
      {"0755-8888 6666 转 8012", "075588886666"},
      {"10086,1", "10086"},
      {"021 5555 0000 EXT 12", "02155550000"},
      {"无号码", ""},
  };
  for (const auto& [number, dial] : cases) EXPECT_EQ(ContactDetailViewController::dialableNumber(number), dial);
}

}  // namespace
