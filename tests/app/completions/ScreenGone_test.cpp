// A screen that goes away before its answer: the answer still does what it must beyond the screen
// (stores, notifications, hand-overs, follow-up requests, tips on the key window). Each site opens
// its screen against the real local app server and sends its request; the screen is then taken off
// its stack and released, checked gone, and only then is the answer delivered.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/contacts/ContactDetailViewController.h"
#include "app/contacts/ContactMainViewController.h"
#include "app/contacts/MyInfoViewController.h"
#include "app/contacts/RecentContactsList.h"
#include "app/core/BmrHost.h"
#include "app/core/LocalFavoriteStore.h"
#include "app/core/NSString_VTCategory.h"
#include "app/core/Utility.h"
#include "app/core/UtilityKeys.h"
#include "app/core/VTKeys.h"
#include "app/core/VTSessionManager.h"
#include "app/core/WebService.h"
#include "app/im/ImManager.h"
#include "app/messages/MessageThreadList.h"
#include "app/messages/MessageViewController.h"
#include "app/messages/MsgBackView.h"
#include "app/messages/MsgDetailViewController.h"
#include "app/settings/ProtectViewController.h"
#include "app/signin/LoginVerifyCodeViewController.h"
#include "app/signin/SetPwdViewController.h"
#include "app/signin/SignInKeys.h"
#include "app/workbench/MicroAppViewController.h"
#include "app/workbench/UsualSelectViewController.h"
#include "app/workbench/UsualViewController.h"
#include "app/workbench/WorkbenchHelper.h"
#include "platform/foundation/FastCoder.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Reachability.h"
#include "platform/foundation/Sandbox.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIPendingTransitions.h"
#include "platform/uikit/UIStoryboard.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITextField.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/localserver/LocalAppServer.h"
#include "tests/support/ui/UIDriver.h"

namespace {

// One server for the binary; each test is a colleague of the demo tenant of its own.
LocalAppServer& sharedServer() {
  // Built on first use and kept until the process ends. What one test changes on the server is
  // still there for the next, which is why tests do not share a user.
  static LocalAppServer server;
  return server;
}

// Numbers are handed out in running order, so the same test gets another colleague when tests are
// filtered or added. Nothing may rely on a particular number.
int nextColleague() {
  static int next = 1;
  return next++;
}

// The messages tab as a stream's delegate sees it.
class CountingTab final : public MessageViewControllerDelgate {
 public:
  // Counts calls instead of setting a flag, so a site can also tell a second, unwanted refresh
  // from the first.
  void needRefreshMsgList() override { ++told; }
  int told = 0;
};

// What the sites use is public: they are written as a table outside the class.
class ScreenGoneTest : public AppSandboxTest {
 public:
  using AppSandboxTest::sandbox;

 protected:
  // Brings up a signed-in user, observers and a navigation stack. The order matters: the
  // deployment is pointed at the local server before the hosts are computed from it, and the user
  // is signed in before the defaults and the session take their values from the answer.
  void SetUp() override {
    Reachability::setOverride(Reachability::Status::ReachableViaWiFi);
    LocalAppServer& server = sharedServer();
    server.pointDeploymentHere();
    NSBundle::mainBundle().overrideDeployment({{"server", {{"https_default", false}}}});
    setBmr_Host(NSString_VTCategory::getHostAddress());
    setBmr_public_host(NSString_VTCategory::getPublicCloudHost());
    // The other person is colleague 36 minus this number: 1 meets 35 and 17 meets 19, while 18
    // would meet itself. A full run of the sixteen sites and the single test below takes 1 to 17,
    // the last number the assertion allows, so one more test needs more room here.
    colleague = nextColleague();
    // The demo tenant has 36 colleagues: the person cards show those from the other end.
    ASSERT_LT(colleague, 18);
    userId = "u" + std::to_string(10000 + colleague);
    user = server.signInDevice(userId);
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    defaults.setString(userId, kUserDefaultsBmrUserId);
    defaults.setString("device-test", kCacheDeviceId);
    // Reads the IM id out of the sign-in answer, so it has to come after that answer is stored.
    defaults.setString(imUserId(), ImManager::kImUserIdKey);
    VTSessionManager::sharedInstance().setLoginUserInfo(Value(user));
    VTSessionManager::sharedInstance().setLogined(true);
    // Sites create these two screens by storyboard name, which needs the registration first.
    MyInfoViewController::registerStoryboard();
    MsgDetailViewController::registerStoryboard();
    // Counts each of these notifications under its name. A site waits for an exact count, so an
    // answer handled twice fails just as one that is not handled.
    for (const char* name : {kLoginUserInfoChangedNotifcation, MicroAppViewController::kOftenUsedChangedNotification,
                             WorkbenchHelper::kGetMyOftenUsedNotification, "collection_handle",
                             kNotificationDotInSetting, kChengfanLoginSuccess}) {
      NSNotificationCenter::defaultCenter().addObserver(this, name, [this, name](const NSNotification&) { ++posted[name]; });
    }
    // An empty screen stays at the bottom of the stack, so a site's screen can be popped and
    // released. It also gives the path of the user's folder once that screen is gone.
    root = VTViewController::create();
    nav = UINavigationController::create(root);
    driver.showInWindow(nav);
  }
  void TearDown() override {
    // The observers capture the fixture, so they go first. The loop then runs out while the
    // session and network settings are still in place, and just after that are those put back.
    NSNotificationCenter::defaultCenter().removeObserver(this);
    sandbox.runUntilIdle();
    VTSessionManager::sharedInstance().setLogined(false);
    NSBundle::mainBundle().clearDeploymentOverrides();
    Reachability::setOverride(std::nullopt);
    UIApplication::sharedApplication().reset();
  }

 public:
  // Inside a const method the lookup of "im" cannot add a missing key, so this may be called only
  // once the sign-in answer is stored.
  std::string imUserId() const { return user["im"].value("im_user_id", std::string()); }
  std::string name() const { return user.value("name", std::string()); }
  Value info() const { return VTSessionManager::sharedInstance().loginUserInfo(); }
  // The user's own folder of Documents.
  std::string documents() const { return root->documentsDirectory(); }

  void open(const std::shared_ptr<UIViewController>& screen) {
    // Settling runs the loop, so answers may arrive here. A site whose request is the one sent on
    // opening has to use the loading variant below instead.
    nav->pushViewController(screen, false);
    driver.settle();
  }
  // Pushed and loaded, which sends what a screen sends on opening, and nothing delivered yet.
  void load(const std::shared_ptr<UIViewController>& screen) {
    nav->pushViewController(screen, false);
    // The view is loaded by hand because no loop runs here to bring the screen up.
    screen->loadViewIfNeeded();
  }

  // The answer of one app-server action sent the client's own way, for arranging a test.
  Value call(const std::string& action, const Value& body) {
    // Set by success and failure alike, so a refused request ends the wait with an empty text.
    // Waiting runs the loop and delivers other outstanding answers too, so a site has to make its
    // calls before it sends the request under test.
    bool done = false;
    std::string text;
    WebService::request_server(
        Bmr_Host() + "/api/bmr/" + action, body, "text",
        [&](const WebService::Operation&, const Data& answer) {
          text.assign(answer.begin(), answer.end());
          done = true;
        },
        [&](const WebService::Operation&, const NSError&) { done = true; });
    EXPECT_TRUE(sandbox.runUntil([&] { return done; }));
    return Utility::parseHttpResponse(text);
  }

  std::shared_ptr<MsgDetailViewController> stream() {
    // The tenant's message threads are seeded by the user's first list.
    call("get-message-list", Value::object());
    // The cast gives null if the storyboard's first screen is of another class. The title and code
    // below match the seeded thread, and they also appear in the name of its search file.
    auto screen = std::dynamic_pointer_cast<MsgDetailViewController>(
        UIStoryboard::storyboardWithName(MsgDetailViewController::kStoryboard)->instantiateInitialViewController());
    screen->title_name = "澄帆团队";
    screen->app_code = "20001";
    screen->tenant_id = "t-demo";
    // The fixture owns the counter, so it outlives the screen and can be told after the screen is
    // released.
    screen->delegate = tab;
    return screen;
  }
  Value searchIndex() const {
    // Without a readable file the result is null, with size 0 and no entries, so a site polling
    // this simply keeps waiting.
    const auto index = FastCoder::unarchiveObjectWithFile(indexPath);
    return index && index->is_object() ? (*index)["msglist"] : Value();
  }

  // The person card of another colleague, not loaded yet, with the device signed in as this
  // test's user again.
  std::shared_ptr<ContactDetailViewController> otherColleaguesCard() {
    // Signing the other colleague in is how the test learns both of their ids. The second sign-in
    // has to follow, as the requests after it are meant to come from this test's user.
    const auto other = sharedServer().signInDevice("u" + std::to_string(10000 + 36 - colleague));
    sharedServer().signInDevice(userId);
    // An id may arrive as text or as a number. Writing out a text value would add quotes, so it is
    // taken as it is, and just other types are converted.
    friendId = other.value("id", nlohmann::json()).is_string() ? other["id"].get<std::string>() : other["id"].dump();
    friendImId = other["im"].value("im_user_id", std::string());
    auto card = ContactDetailViewController::create();
    card->setContact_id(friendId);
    return card;
  }
  // That card shown with the colleague's details in.
  std::shared_ptr<ContactDetailViewController> personCard() {
    auto card = otherColleaguesCard();
    open(card);
    // Lets the answer with the details arrive now, so that it cannot be mistaken for the answer of
    // the request a site sends next.
    sandbox.runUntilIdle();
    return card;
  }
  bool isFriend() {
    // Asks the server instead of the screen. Type 2 is the list the friend sites change; the
    // recent-contact site uses type 1.
    const Value answer = call("get-favorite-people", {{"bmr_user_id", userId}, {"type", "2"}});
    const Value data = answer.value("data", Value::object());
    for (const Value& person : data.value("contacts", Value::array())) {
      if (Utility::noneNullString(person.value("id", Value())) == friendId) return true;
    }
    return false;
  }

  // The other colleague's place among the tab's recent contacts; the list's size when not there.
  std::size_t recentPlace(const ContactMainViewController& screen) const {
    // Entries marked local are passed over, and the first match counts. Callers compare the result
    // with the size to learn whether the person is listed.
    const auto& entries = screen.recentList()->entries();
    std::size_t index = 0;
    while (index < entries.size() && (entries[index].local || idOf(entries[index].record) != friendId)) ++index;
    return index;
  }
  bool storedRecent() const {
    // Reads the stored list, not the one on screen, so it still answers after the screen is gone.
    const Value stored = LocalFavoriteStore::getLocalFavorite();
    return holds(stored, "id", friendId);
  }

  static std::string idOf(const Value& record) { return Utility::noneNullString(record.value("id", Value())); }
  static bool holds(const Value& list, const std::string& key, const std::string& value) {
    // Anything but an array, such as the null of an absent file, counts as not holding the value.
    if (!list.is_array()) return false;
    return std::any_of(list.begin(), list.end(),
                       [&](const Value& m) { return Utility::noneNullString(m.value(key, Value())) == value; });
  }

  UIDriver driver;
  int colleague = 0;
  std::string userId;
  nlohmann::json user;
  std::shared_ptr<VTViewController> root;
  std::shared_ptr<UINavigationController> nav;
  // Reading a name that was never posted adds it with zero, so sites compare counts without
  // looking the name up first. Some clear the map to forget what opening a screen posted.
  std::map<std::string, int> posted;
  std::shared_ptr<CountingTab> tab = std::make_shared<CountingTab>();
  // What sites note for their checks.
  std::shared_ptr<UsualViewController> usual;
  // These notes pass from sending to checking. They live in the fixture because the screen is gone
  // by then and the table's functions capture nothing of the test.
  std::string moduleId;
  std::string friendId;
  std::string friendImId;
  // Holds whichever file the site watches: the search index of a thread or the cached menu.
  std::string indexPath;
  std::string deletedId;
};

// A test calls the three functions in the order given here. The second is polled from inside the
// running loop, so it should only look at state; requests that need the loop themselves belong in
// the last, which may be left out.
struct Site {
  const char* name;
  // Opens the screen and sends the request, without running the loop after it: the answer waits.
  std::function<std::shared_ptr<UIViewController>(ScreenGoneTest&)> send;
  // True once the answer did its work beyond the screen.
  std::function<bool(ScreenGoneTest&)> done;
  // What the server holds afterwards, when the site says more.
  std::function<void(ScreenGoneTest&)> check = nullptr;
};

// Without this GoogleTest would print the parameter as raw bytes in its messages.
void PrintTo(const Site& site, std::ostream* out) { *out << site.name; }

// The table is built once, before any fixture exists, so each function receives its fixture as an
// argument.
const Site kSites[] = {
    {"OwnProfileEdit",
     [](ScreenGoneTest& t) -> std::shared_ptr<UIViewController> {
       auto screen = std::dynamic_pointer_cast<MyInfoViewController>(
           VTViewController::initFromNibNamed(MyInfoViewController::kStoryboard));
       t.open(screen);
       // The details first, or their answer could store the old name after the change.
       EXPECT_TRUE(t.sandbox.runUntil([&] { return screen->tblInfo()->numberOfRowsInSection(1) > 0; }));
       screen->setMyName("改过的名字");
       return screen;
     },
     [](ScreenGoneTest& t) {
       // The new name has to reach the session, the first entry of the avatar file and the IM user
       // directory, with one notification and a tip. An answer handled only by the screen would
       // leave these with the old name.
       const auto recent = FastCoder::unarchiveObjectWithFile(Sandbox::documents() + "/" + kCustomAvatarFile);
       const auto own = Utility::getImUserInfoById(t.imUserId());
       return t.info().value("name", "") == "改过的名字" && t.posted[kLoginUserInfoChangedNotifcation] == 1 &&
              recent && recent->is_array() && !recent->empty() && (*recent)[0].value("name", "") == "改过的名字" &&
              own && own->value("name", "") == "改过的名字" && t.driver.findByText("保存成功");
     }},
    {"OwnProfileDetail",
     [](ScreenGoneTest& t) -> std::shared_ptr<UIViewController> {
       // The session starts with a wrong name, so finding the server's name there later proves
       // that the answer was stored. The screen is loaded without settling, which keeps that
       // answer waiting.
       Value stale = t.info();
       stale["name"] = "旧的名字";
       VTSessionManager::sharedInstance().setLoginUserInfo(stale);
       auto screen = VTViewController::initFromNibNamed(MyInfoViewController::kStoryboard);
       t.load(screen);
       return screen;
     },
     [](ScreenGoneTest& t) { return t.info().value("name", "") == t.name(); }},
    {"OftenUsedSelectionSave",
     [](ScreenGoneTest& t) -> std::shared_ptr<UIViewController> {
       // The fixture keeps this screen alive below the selection screen. Just the upper one is
       // popped, and the lower one must still receive the saved list.
       t.usual = UsualViewController::create();
       t.open(t.usual);
       t.sandbox.runUntilIdle();
       auto select = UsualSelectViewController::create();
       select->setArr_selecting(t.usual->arrData());
       select->setArr_selected(t.usual->arrData());
       select->setUsualVC(t.usual);
       t.open(select);
       // The choice is taken from the full list of modules, so that list must have arrived before
       // its first entry is read.
       EXPECT_TRUE(t.sandbox.runUntil([&] { return !select->arrAllCommon().empty(); }));
       const Value module = select->arrAllCommon()[0]["modules"][0];
       t.moduleId = ScreenGoneTest::idOf(module);
       select->setArr_selecting(Value::array({module}));
       // Forgets what opening the two screens posted, so the counts of one below belong to the
       // save.
       t.posted.clear();
       select->saveAction();
       return select;
     },
     // The often-used screen below gets the list, asks the server again, and the workbench is told.
     [](ScreenGoneTest& t) {
       return t.posted[MicroAppViewController::kOftenUsedChangedNotification] == 1 &&
              t.posted[WorkbenchHelper::kGetMyOftenUsedNotification] == 1 &&
              ScreenGoneTest::holds(t.usual->arrData(), "id", t.moduleId);
     }},
    {"OftenUsedSave",
     [](ScreenGoneTest& t) -> std::shared_ptr<UIViewController> {
       const Value all = t.call("get-all-often-used", {{"bmr_user_id", t.userId}})["data"]["apps"];
       // The two modules come from different groups. They are saved in one order and sent again
       // reversed, so finding the second at the front tells the new order from the old one.
       const std::string first = ScreenGoneTest::idOf(all[0]["modules"][0]);
       const std::string second = ScreenGoneTest::idOf(all[1]["modules"][0]);
       t.call("set-my-often-used", {{"bmr_user_id", t.userId}, {"modules", {first, second}}});
       auto screen = UsualViewController::create();
       t.open(screen);
       // The screen has to list the saved pair before it is sorted, and this also gets its own
       // opening request out of the way.
       EXPECT_TRUE(t.sandbox.runUntil([&] { return screen->arrData().size() == 2; }));
       t.moduleId = second;
       t.posted.clear();
       screen->sortAppByAppids({second, first});
       return screen;
     },
     [](ScreenGoneTest& t) { return t.posted[MicroAppViewController::kOftenUsedChangedNotification] == 1; },
     [](ScreenGoneTest& t) {
       const Value modules = t.call("get-my-often-used", {{"bmr_user_id", t.userId}})["data"]["modules"];
       ASSERT_EQ(modules.size(), 2u);
       EXPECT_EQ(ScreenGoneTest::idOf(modules[0]), t.moduleId) << "the new order is the server's";
     }},
    {"PersonCardAddsAFriend",
     [](ScreenGoneTest& t) -> std::shared_ptr<UIViewController> {
       auto card = t.personCard();
       // The card's details are already in, so this request is the one whose answer is still to
       // come when the card goes.
       card->requestAddCollection();
       return card;
     },
     [](ScreenGoneTest& t) { return t.posted["collection_handle"] == 1 && t.driver.findByText("设置成功"); },
     [](ScreenGoneTest& t) { EXPECT_TRUE(t.isFriend()); }},
    {"PersonCardDetail",
     [](ScreenGoneTest& t) -> std::shared_ptr<UIViewController> {
       auto card = t.otherColleaguesCard();
       EXPECT_FALSE(t.friendImId.empty());
       // The person must be unknown beforehand, or the check below would be true before any answer
       // came. The pairing of numbers gives each test its own person for this.
       EXPECT_FALSE(Utility::getImUserInfoById(t.friendImId));
       t.load(card);
       return card;
     },
     // The IM user directory learns the person the card was showing, so chats can name them.
     [](ScreenGoneTest& t) { return Utility::getImUserInfoById(t.friendImId).has_value(); }},
    {"PersonCardRemovesAFriend",
     [](ScreenGoneTest& t) -> std::shared_ptr<UIViewController> {
       auto card = t.personCard();
       // The friendship is made straight on the server after the card has opened. It has to come
       // before the removal is sent, because waiting for this answer would deliver that one too.
       t.call("add-favorite-people", {{"bmr_user_id", t.userId}, {"favorite_user_id", t.friendId}, {"type", "2"}});
       card->requestRemoveCollection();
       return card;
     },
     [](ScreenGoneTest& t) { return t.posted["collection_handle"] == 1 && t.driver.findByText("取消成功"); },
     [](ScreenGoneTest& t) { EXPECT_FALSE(t.isFriend()); }},
    {"MessageStreamDelete",
     [](ScreenGoneTest& t) -> std::shared_ptr<UIViewController> {
       auto screen = t.stream();
       t.open(screen);
       // The first page has ten messages, and its answer writes the search index the deletion is
       // to change.
       EXPECT_TRUE(t.sandbox.runUntil([&] { return screen->arrDetail().size() == 10; }));
       // Path and message id are noted now, because the screen that knows them no longer exists
       // when the check runs.
       t.indexPath = screen->searchIndexPath();
       t.deletedId = screen->arrDetail()[4].value("msg_id", "");
       // A bare cell with just the message id set stands in for the card the user would tap.
       auto card = MsgDetailCell::create();
       card->msgid = t.deletedId;
       // The first page already told the tab once, so the count starts again for the deletion
       // alone.
       t.tab->told = 0;
       screen->deleteMessage(*card);
       return screen;
     },
     // Local search no longer finds it, and the messages tab refreshes its row.
     [](ScreenGoneTest& t) {
       const Value list = t.searchIndex();
       // Ten messages less the deleted one leave nine. The size shows that the others were kept,
       // not that the whole index was emptied.
       return list.size() == 9 && !ScreenGoneTest::holds(list, "msg_id", t.deletedId) && t.tab->told == 1;
     }},
    {"MessageStreamFirstPage",
     [](ScreenGoneTest& t) -> std::shared_ptr<UIViewController> {
       auto screen = t.stream();
       t.indexPath = screen->searchIndexPath();
       // Loading sends the request for the first page and leaves its answer waiting, so both the
       // index and the tab's notice can come only after the screen is gone.
       t.load(screen);
       return screen;
     },
     [](ScreenGoneTest& t) { return t.searchIndex().size() == 10 && t.tab->told == 1; }},
    {"MessageStreamMenu",
     [](ScreenGoneTest& t) -> std::shared_ptr<UIViewController> {
       auto screen = t.stream();
       t.indexPath = screen->menuCachePath();
       t.load(screen);
       return screen;
     },
     [](ScreenGoneTest& t) {
       // The cache may not exist yet while this is polled, so its presence is tested before it is
       // searched.
       const auto menu = FastCoder::unarchiveObjectWithFile(t.indexPath);
       return menu && ScreenGoneTest::holds(*menu, "name", "帮助中心");
     }},
    {"MessagesTabRemovesAThread",
     [](ScreenGoneTest& t) -> std::shared_ptr<UIViewController> {
       t.call("get-message-list", Value::object());  // the user's threads are seeded by the first list
       // One pin belongs to the thread to be removed and one does not, so clearing the whole pin
       // list would be noticed as well.
       NSUserDefaults::standardUserDefaults().setObject(
           Value::array({{{"app_code", "20001"}, {"timestamp", 1}}, {{"app_code", "notice"}, {"timestamp", 2}}}),
           MessageThreadList::pinStoreKey(t.userId));
       // The index file is made by hand, since no stream is opened here. Its name carries the
       // thread's code and title.
       t.indexPath = t.documents() + "/MessageSearchList_20001_澄帆团队.fastSearch";
       EXPECT_TRUE(FastCoder::archiveRootObject(Value{{"msglist", Value::array()}}, t.indexPath));
       // This screen is never put on the stack. It goes away when the test drops the last pointer
       // to it.
       auto screen = MessageViewController::create();
       screen->requesuRemoveMsg({{"bmr_user_id", t.userId}, {"tenant_id", "t-demo"}, {"app_code", "20001"}});
       return screen;
     },
     // The thread's search index and pin go with it; the other pin stays.
     [](ScreenGoneTest& t) {
       const Value pins = NSUserDefaults::standardUserDefaults().arrayForKey(MessageThreadList::pinStoreKey(t.userId));
       return !std::filesystem::exists(t.indexPath) && pins.size() == 1 && pins[0].value("app_code", "") == "notice";
     },
     [](ScreenGoneTest& t) {
       // The local traces can vanish without the server agreeing, so its own list is asked as
       // well.
       const Value threads = t.call("get-message-list", Value::object())["data"]["message_list"];
       EXPECT_FALSE(ScreenGoneTest::holds(threads, "app_code", "20001"));
     }},
    {"ContactsTabRemovesARecentContact",
     [](ScreenGoneTest& t) -> std::shared_ptr<UIViewController> {
       // Called for the ids it notes; the card itself is dropped.
       t.otherColleaguesCard();
       // Type 1 puts the colleague among the recent contacts on the server, and the screen opened
       // next lists them from there.
       t.call("add-favorite-people", {{"bmr_user_id", t.userId}, {"favorite_user_id", t.friendId}, {"type", "1"}});
       auto screen = ContactMainViewController::create();
       t.open(screen);
       EXPECT_TRUE(t.sandbox.runUntil([&] { return t.recentPlace(*screen) < screen->recentList()->entries().size(); }));
       // The list is written apart from the screen's own work, so the test waits before reading
       // it. The person must be stored first, or their absence later would prove nothing.
       LocalFavoriteStore::waitUntilWritten();
       EXPECT_TRUE(t.storedRecent());
       // Rows in this section are one ahead of the entries, so the entry at place 0 is row 1.
       screen->commitEditingStyle(*screen->tableView(), UITableViewCellEditingStyleDelete,
                                  NSIndexPath::indexPathForRow(static_cast<long>(t.recentPlace(*screen)) + 1,
                                                               screen->recentSection()));
       return screen;
     },
     // A start without network lists what is stored: the person is not there to come back.
     [](ScreenGoneTest& t) {
       // Each poll waits for writes under way, so the list read next is not an older state.
       LocalFavoriteStore::waitUntilWritten();
       return !t.storedRecent();
     }},
    {"PickingRoot",
     [](ScreenGoneTest& t) -> std::shared_ptr<UIViewController> {
       auto screen = ContactMainViewController::create();
       // The choosing mode and the contact type are set before loading, because loading sends the
       // request.
       screen->setIsActionChooseContact(true);
       screen->setContactType(2);
       t.load(screen);
       return screen;
     },
     [](ScreenGoneTest& t) {
       const auto cache =
           FastCoder::unarchiveObjectWithFile(t.documents() + "/" + ContactMainViewController::kEnterpriseCache);
       return cache && cache->is_array() && !cache->empty();
     }},
    {"AccountProtection",
     [](ScreenGoneTest& t) -> std::shared_ptr<UIViewController> {
       auto screen = ProtectViewController::create();
       t.open(screen);
       t.posted[kNotificationDotInSetting] = 0;  // opening the screen posts it as well
       // Sent after the count is set back to zero, so the single notification expected below comes
       // from this answer.
       screen->requestProtectStatus(true);
       return screen;
     },
     [](ScreenGoneTest& t) {
       return NSUserDefaults::standardUserDefaults().boolForKey(kUserDefaultsAccountProtectStatus) &&
              t.posted[kNotificationDotInSetting] == 1 && t.driver.findByText("帐号保护已开启");
     }},
    {"FirstPassword",
     [](ScreenGoneTest& t) -> std::shared_ptr<UIViewController> {
       auto screen = SetPwdViewController::create();
       screen->setType(1);
       t.open(screen);
       // Both fields get the same password, as the form asks for it twice.
       screen->txtf_pwd()->setText("abc12345");
       screen->txtf_pwd_confirm()->setText("abc12345");
       screen->modifyDone();
       return screen;
     },
     [](ScreenGoneTest& t) { return t.posted[kChengfanLoginSuccess] == 1; }},
    {"NewDeviceVerification",
     [](ScreenGoneTest& t) -> std::shared_ptr<UIViewController> {
       // The fixture starts signed in, so this has to be cleared for the final check to show that
       // the answer itself signs the user in.
       VTSessionManager::sharedInstance().setLogined(false);  // as the new-device alert leaves it
       auto screen = LoginVerifyCodeViewController::create();
       screen->setCodeType(3);
       // The phone number belongs to this test's colleague, so the verification concerns the same
       // user the fixture set up.
       screen->setStrPhoneNumber(LocalAppServer::colleaguePhone(t.colleague));
       t.open(screen);
       // The answer to the code request is taken in before the code is typed, which leaves the
       // sign-in request as the one outstanding.
       t.sandbox.runUntilIdle();  // the code the screen asked for on opening
       screen->txtf_code()->setText("1234");
       screen->btn_Login_action();
       return screen;
     },
     [](ScreenGoneTest& t) {
       return VTSessionManager::sharedInstance().isLogined() && t.posted[kChengfanLoginSuccess] == 1;
     }},
};

// Adds the table's parameter to the fixture, so the single test at the end can use the plain one
// without a site.
class ScreenGone : public ScreenGoneTest, public ::testing::WithParamInterface<Site> {};

// From the site's request to the expiry check the loop is not run, which is what keeps the answer
// back until the screen is destroyed.
TEST_P(ScreenGone, TheAnswerStillDoesWhatItMustBeyondTheScreen) {
  const Site& site = GetParam();
  auto screen = site.send(*this);
  ASSERT_TRUE(screen);
  std::weak_ptr<UIViewController> gone = screen;
  nav->popViewControllerAnimated(false);
  screen.reset();
  // A transition still pending could hold on to the popped screen, so it is finished before the
  // pointer is checked.
  UIPendingTransitions::flush();
  // Stops the test here on failure: with the screen still alive, the rest would not show what
  // happens without it.
  ASSERT_TRUE(gone.expired()) << "the screen is released before its answer comes";
  EXPECT_TRUE(sandbox.runUntil([&] { return site.done(*this); }));
  // Follow-up requests of the answer are finished before the server is asked what it holds.
  sandbox.runUntilIdle();
  if (site.check) site.check(*this);
}

// The site names become part of the test names, so they must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Sites, ScreenGone, ::testing::ValuesIn(kSites),
                         [](const ::testing::TestParamInfo<Site>& info) { return std::string(info.param.name); });

// Back from the first password ends the sign-in (the flag is cleared): an answer after it finishes
// nothing, where a screen that went any other way still ends the sign-in (above).
TEST_F(ScreenGoneTest, BackFromTheFirstPasswordLeavesTheSignInUnfinishedWhenTheAnswerComes) {
  auto screen = SetPwdViewController::create();
  screen->setType(1);
  open(screen);
  screen->txtf_pwd()->setText("abc12345");
  screen->txtf_pwd_confirm()->setText("abc12345");
  screen->modifyDone();
  std::weak_ptr<SetPwdViewController> gone = screen;
  // Leaves by the screen's own way back, not by a pop on the navigation controller as in the site
  // test. That difference decides whether the waiting answer may finish the sign-in.
  screen->popViewController();
  UIPendingTransitions::flush();
  screen.reset();
  ASSERT_TRUE(gone.expired());
  // Nothing is expected to happen, so there is no condition to wait for. The loop runs until idle
  // to give the answer its chance before the count is read.
  sandbox.runUntilIdle();
  EXPECT_EQ(posted[kChengfanLoginSuccess], 0);
  // The fixture set this to true, so false shows that going back cleared it and that the late
  // answer did not set it again.
  EXPECT_FALSE(VTSessionManager::sharedInstance().isLogined());
}

}  // namespace
