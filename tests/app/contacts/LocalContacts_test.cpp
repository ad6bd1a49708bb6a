/*
 * Drives the phone-book list on a navigation stack, from the address book's records to the rows,
 * cards and notifications that come out of them. A test fills the book and sets the access status
 * or the add-to-friends flag, then open() pushes a new screen that picks these up. Later changes
 * reach the open screen through the book itself or through the application becoming active. The
 * flag, the application and the screen model are shared by the whole process, so the fixture puts
 * them back after each test.
 */
#include "app/contacts/LocalContactsController.h"

#include "app/contacts/ContactDetailViewController.h"
#include "app/contacts/MyCollectionViewController.h"
#include "app/contacts/VTContactManager.h"
#include "app/search/VTContactSearchViewController.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UIWindow.h"
#include "tests/app/contacts/ProfileFixture.h"

namespace {

class PhoneBookScreen : public SignedInScreenTest {
 protected:
  // The flag and the screen model would otherwise carry over into the next test. The base class
  // tears down last, after the screens' shared state has been reset.
  void TearDown() override {
    VTContactManager::sharedInstance().setIsAddCollection(false);
    UIApplication::sharedApplication().reset();
    UIScreen::mainScreen().setModel(UIScreenModel::Phone375x667);
    SignedInScreenTest::TearDown();
  }
  // Each call makes a new controller and replaces `screen`, so a test that opens twice looks at
  // the later one.
  void open() {
    screen = LocalContactsController::create();
    push(screen);
  }
  // `group` counts the letter groups alone, while the section in row() also counts the search
  // entry in front: "Z" below is group 3 but section 4. A group out of range throws.
  std::vector<std::string> names(std::size_t group) {
    std::vector<std::string> out;
    for (const auto& person : screen->indexArrayPeople().at(group)) out.push_back(person->name);
    return out;
  }
  std::shared_ptr<ContactCell> row(NSInteger section, NSInteger index) {
    return personRow(*screen->tableView(), section, index);
  }

  std::shared_ptr<LocalContactsController> screen;
};

// The names are written as "family;given", so ";Anna" has no family name and files under A.
// Chinese names go by their Latin reading, and a name that starts with a digit goes under "#".
// Letters without people get no entry.
TEST_F(PhoneBookScreen, PeopleStandUnderTheirLettersWithTheRestUnderHash) {
  addPerson("1.vcf", "李;四");
  addPerson("2.vcf", ";Anna");
  addPerson("3.vcf", "赵;六");
  addPerson("4.vcf", ";123");
  addPerson("5.vcf", ";bob");
  addPerson("6.vcf", "张;三");
  addPerson("7.vcf", ";Bob");
  open();
  EXPECT_EQ(screen->indexArray(), (std::vector<std::string>{UITableViewIndexSearch, "A", "B", "L", "Z", "#"}));
  // Bob comes before bob although he was added later, so the order is not that of adding.
  EXPECT_EQ(names(1), (std::vector<std::string>{"Bob", "bob"}));
  // Zhang sorts before Zhao, again against the order in which the two were added.
  EXPECT_EQ(names(3), (std::vector<std::string>{"张三", "赵六"}));
  EXPECT_EQ(names(4), (std::vector<std::string>{"123"}));
  EXPECT_EQ(screen->indexArrayPeople()[4][0]->order, "#");  // on the shared record
  // Five groups of people and one section for the search entry, which keeps index titles and table
  // sections in step.
  EXPECT_EQ(screen->tableView()->numberOfSections(), 6);
  EXPECT_EQ(shownName(*row(4, 0)), "张三");
  EXPECT_TRUE(driver.findByText("手机通讯录"));
  EXPECT_TRUE(driver.findByText("搜索"));
  EXPECT_TRUE(driver.saveScreenPNG("contacts/phone-book.png"));

  // The search entry leads to no section: the answer is NSNotFound and the list stands at its top.
  // A letter's position is its section number, so "L" at 3 answers 3.
  EXPECT_EQ(screen->sectionForSectionIndexTitle(*screen->tableView(), UITableViewIndexSearch, 0),
            static_cast<NSInteger>(NSNotFound));
  EXPECT_EQ(screen->tableView()->contentOffset().y, 0);
  EXPECT_EQ(screen->sectionForSectionIndexTitle(*screen->tableView(), "L", 3), 3);
}

TEST_F(PhoneBookScreen, AChangeOfTheBookRebuildsTheList) {
  addPerson("1.vcf", ";Ann");
  open();
  ASSERT_EQ(screen->peopleArray().size(), 1u);
  addPerson("2.vcf", ";Cid");
  // The list catches up some time after the book changes, so the test waits for the second person
  // instead of checking at once.
  ASSERT_TRUE(until([&] { return screen->peopleArray().size() == 2; }));
  EXPECT_EQ(screen->indexArray(), (std::vector<std::string>{UITableViewIndexSearch, "A", "C"}));
}

// Browsing, a row opens the person's card from the book, and the search bar opens the unified
// search over the list, which leaves it again when cancelled.
TEST_F(PhoneBookScreen, ARowOpensThePhoneBookCardAndTheSearchBarOpensTheSearchOverTheList) {
  addPerson("1.vcf", ";Ann", "TEL;TYPE=CELL:+86 139 0000 0001\r\n");
  open();
  ASSERT_TRUE(driver.tap(row(1, 0)));
  driver.settle();
  auto card = std::dynamic_pointer_cast<ContactDetailViewController>(nav->topViewController());
  ASSERT_TRUE(card) << "the card itself";
  EXPECT_TRUE(card->isLocalContact());
  EXPECT_EQ(card->dicCurrentTenant().value("name", ""), "Ann");
  ASSERT_EQ(card->arrTbl().size(), 2u) << "the name and the book's one number";
  // Reads the row's first value whatever its key is, and expects the number exactly as the book
  // has it, spaces included.
  EXPECT_EQ(card->arrTbl()[1].begin().value(), "+86 139 0000 0001");
  EXPECT_TRUE(card->btn_sendMsg()->isHidden()) << "no message to a phone-book person";
  EXPECT_TRUE(card->hidesBottomBarWhenPushed());
  // Back to the list first, as the search has to open over this screen and not over the card.
  nav->popViewControllerAnimated(false);
  driver.settle();
  ASSERT_EQ(nav->topViewController(), screen);

  EXPECT_TRUE(std::dynamic_pointer_cast<VantrelSearchBar>(screen->mySearchBar())) << "the application's search bar";
  ASSERT_TRUE(driver.tap(screen->mySearchBar()));
  driver.settle();
  std::shared_ptr<VTContactSearchViewController> search;
  for (const auto& child : screen->childViewControllers()) {
    if (auto found = std::dynamic_pointer_cast<VTContactSearchViewController>(child)) search = found;
  }
  ASSERT_TRUE(search) << "the unified search, as a child screen";
  EXPECT_FALSE(search->isToolBar());
  // The last subview is drawn on top, so this proves that the search covers the list.
  EXPECT_EQ(screen->view()->subviews().back(), search->view()) << "over the list";
  search->cancelSearch();
  driver.settle();
  EXPECT_TRUE(screen->childViewControllers().empty());
  // `search` still holds the controller after it has left its parent, so its view can be asked
  // whether it was taken out too.
  EXPECT_FALSE(search->view()->superview());
}

TEST_F(PhoneBookScreen, InAddToFriendsModeATapHandsThePersonOver) {
  addPerson("1.vcf", ";Ann");
  // Set before the screen opens, so that the screen is built in add mode from the start.
  VTContactManager::sharedInstance().setIsAddCollection(true);
  std::shared_ptr<ContactObject> picked;
  // The person travels as a shared pointer inside the notification's object. The pointer form of
  // any_cast gives null for another type, so `picked` then stays empty and the check after the tap
  // fails.
  NSNotificationCenter::defaultCenter().addObserver(this, kNotifyContactCollection, [&](const NSNotification& note) {
    if (auto* person = std::any_cast<std::shared_ptr<ContactObject>>(&note.object())) picked = *person;
  });
  const auto closes = counter(kNotifyBackback);
  open();
  ASSERT_TRUE(driver.tap(row(1, 0)));
  ASSERT_TRUE(picked);
  EXPECT_EQ(picked->name, "Ann");
  // The tap only hands the person over: no card is pushed on top of the list.
  EXPECT_EQ(nav->topViewController(), screen);
  ASSERT_TRUE(driver.tapText("取消"));
  EXPECT_EQ(*closes, 1);
}

TEST_F(PhoneBookScreen, WithoutAccessAPanelAndTheWayToTheSettingsUntilAccessIsGranted) {
  // The book is not empty, so the hidden list below comes from the missing access and not from a
  // lack of people.
  addPerson("1.vcf", ";Ann");
  ABAddressBook::setAuthorizationStatus(kABAuthorizationStatusDenied);
  open();
  EXPECT_TRUE(screen->tableView()->isHidden());
  // Looks only inside the screen's own view, so that the same words elsewhere, say in the alert,
  // would not count.
  EXPECT_TRUE(driver.findByText(LocalContactsController::kNoAccessTitle, {screen->view().get()}));
  EXPECT_EQ(driver.alertTitle(), "请在iPhone的“设置－隐私－通讯录”选项中，允许岚拓澄帆访问你的通讯录。");
  EXPECT_TRUE(driver.saveScreenPNG("contacts/phone-book-no-access.png"));
  ASSERT_TRUE(driver.pressAlertButton("设置"));
  EXPECT_EQ(UIApplication::sharedApplication().openedURLs().back(), UIApplicationOpenSettingsURLString);

  // The user switches access on in the settings and comes back.
  ABAddressBook::setAuthorizationStatus(kABAuthorizationStatusAuthorized);
  // Changing the status is followed by the notification the screen listens to. The checks come
  // right after it without running the loop, so the list must be back by the time the post
  // returns.
  NSNotificationCenter::defaultCenter().postNotificationName(UIApplicationDidBecomeActiveNotification);
  EXPECT_FALSE(screen->tableView()->isHidden());
  EXPECT_FALSE(screen->noAccessPanel());
  EXPECT_EQ(screen->peopleArray().size(), 1u);

  // And off again while the list shows: what was read with access goes with it.
  const std::int32_t ann = screen->peopleArray()[0]->person_id;
  ABAddressBook::setAuthorizationStatus(kABAuthorizationStatusDenied);
  NSNotificationCenter::defaultCenter().postNotificationName(UIApplicationDidBecomeActiveNotification);
  sandbox.runUntilIdle();
  EXPECT_TRUE(screen->tableView()->isHidden());
  EXPECT_TRUE(screen->noAccessPanel());
  // The person must be gone from the shared manager as well as from the screen, so her id, taken
  // while she was still listed, finds nothing.
  EXPECT_FALSE(ContactObjectManager::sharedInstance().getContactObjectById(ann));
}

// The panel's hint wraps to as many lines as the width leaves it, down to the narrowest phone.
TEST_F(PhoneBookScreen, TheNoAccessPanelIsDrawnWholeOnEveryPhone) {
  ABAddressBook::setAuthorizationStatus(kABAuthorizationStatusDenied);
  for (const auto model : kFourPhones) {
    const std::string name = usePhone(model);
    SCOPED_TRACE(name);
    // Hides the window of the previous round, so that look-ups and pictures meet only the new
    // phone's screen. On the first round there may be no stack yet.
    if (nav) nav->view()->window()->setHidden(true);  // the phone before
    open();
    // Opening without access raises the alert on each round; it has to be closed before the panel
    // is photographed.
    ASSERT_TRUE(driver.pressAlertButton("好的"));
    driver.settle();
    ASSERT_TRUE(screen->noAccessPanel());
    EXPECT_TRUE(driver.findByText(LocalContactsController::kNoAccessTitle, {screen->view().get()}));
    EXPECT_TRUE(driver.saveScreenPNG("contacts/phone-book-no-access-" + name + ".png"));
  }
}

}  // namespace
