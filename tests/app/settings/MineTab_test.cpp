// The mine tab: its rows, the settings red dot, the navigation bar and the help entry's stream.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>

#include "app/contacts/MyInfoViewController.h"
#include "app/core/Utility.h"
#include "app/messages/MessageThreadList.h"
#include "app/messages/MessageViewController.h"
#include "app/messages/MsgDetailViewController.h"
#include "app/settings/RecommendViewController.h"
#include "app/settings/SettingViewController.h"
#include "app/settings/VTSettingViewController.h"
#include "app/workbench/WorkbenchHelper.h"
#include "platform/foundation/FastCoder.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITableView.h"
#include "tests/app/settings/AccountSecurityFixture.h"

namespace {

// Shows the mine tab as the root of its own stack. Opened help streams are recorded by a stub, so
// most tests can check what would be opened without the message centre.
class MineTab : public AccountSecurityTest {
 protected:
  void SetUp() override {
    AccountSecurityTest::SetUp();
    VTSessionManager::sharedInstance().setLoginUserInfo(
        {{"name", "张三"}, {"sex", 0}, {"tenant_id", "t-7"}, {"tenant_name", "岚拓地产"}, {"avatar", ""}});
    // The stub keeps the stream it was asked for and returns an empty screen, which gives the tab
    // something real to push.
    WorkbenchHelper::setMessageStreamFactory([this](const WorkbenchHelper::MessageStream& stream) {
      streams.push_back(stream);
      return VTViewController::create();
    });
    NSNotificationCenter::defaultCenter().addObserver(this, VTSettingViewController::kClearHelpBadge,
                                                      [this](const NSNotification&) { ++badgeClears; });
  }
  void TearDown() override {
    // The factory is shared and its lambda points to this fixture, so it must be gone before the
    // fixture is.
    WorkbenchHelper::setMessageStreamFactory(nullptr);
    AccountSecurityTest::TearDown();
  }
  // Builds a new tab, stack and window on each call, so a test can open the tab again after
  // changing the phone.
  void openTab() {
    tab = VTSettingViewController::create();
    nav = UINavigationController::create(tab);
    VTCustomUI::customStyleForNavigationBar(nav->navigationBar());
    showMainWindow(nav);
    driver.settle();
  }
  // The four entries are section 1; section 0 holds the card and its spacers. The result is null
  // when the table has no cell for that row, so the row must be on screen.
  std::shared_ptr<MineCell> entry(NSInteger row) {
    return std::static_pointer_cast<MineCell>(tab->tblMine()->cellForRowAtIndexPath(NSIndexPath(1, row)));
  }
  // Row 3 is the settings entry, the one that may carry the dot.
  bool settingsDotShows() { return !entry(3)->imageViewDot()->isHidden(); }

  std::shared_ptr<VTSettingViewController> tab;
  std::vector<WorkbenchHelper::MessageStream> streams;
  // The screen's own back button, as a person leaves a pushed screen.
  bool back() {
    // False when the top screen has no such button or the tap does not land, so a test can assert
    // on the way back itself.
    auto top = std::dynamic_pointer_cast<VTViewController>(nav->topViewController());
    return top && driver.tap(top->backBtn());
  }
  int badgeClears = 0;
};

TEST_F(MineTab, ShowsTheCardAndTheFourEntriesWithoutANavigationBar) {
  openTab();
  EXPECT_TRUE(nav->isNavigationBarHidden());
  auto& table = *tab->tblMine();
  // The card is row 1 of the first section; the other rows only make space around it.
  ASSERT_EQ(table.numberOfRowsInSection(0), 3);
  ASSERT_EQ(table.numberOfRowsInSection(1), 4);
  const char* names[] = {"我的客服", "推荐给好友", "帮助与反馈", "设置"};
  const char* icons[] = {"icon_service", "icon_recommend", "icon_help", "icon_set"};
  for (int row = 0; row < 4; ++row) {
    EXPECT_EQ(entry(row)->lblName()->text(), names[row]);
    EXPECT_EQ(entry(row)->imageViewIcon()->image(), UIImage::imageNamed(icons[row]));
  }
  EXPECT_TRUE(driver.findByText("张三"));
  EXPECT_TRUE(driver.findByText("岚拓地产"));
  EXPECT_TRUE(driver.saveScreenPNG("mine_tab.png"));
}

// The tab has no bar above its table: the card starts below the status area on every phone, the
// taller one under the sensor housing included.
TEST_F(MineTab, TheCardStartsBelowTheStatusAreaOnEveryPhone) {
  for (const auto model :
       {UIScreenModel::Phone320x568, UIScreenModel::Phone375x812, UIScreenModel::Phone414x896}) {
    UIScreen::mainScreen().setModel(model);
    const CGSize size = UIScreen::mainScreen().bounds().size;
    const std::string name =
        std::to_string(static_cast<int>(size.width)) + "x" + std::to_string(static_cast<int>(size.height));
    SCOPED_TRACE(name);
    // Opened after the model is set, so that the layout is worked out for this phone's size and
    // status area.
    openTab();
    auto card = tab->tblMine()->cellForRowAtIndexPath(NSIndexPath(0, 1));
    ASSERT_TRUE(card);
    // Converted to window points, because the table may start under the status area and its own
    // coordinates would hide that.
    const CGRect frame = card->convertRectToView(card->bounds(), nullptr);
    // At least 7 points of air below the status area: under a 20 point bar the card may start at
    // 27, not higher.
    EXPECT_GE(frame.origin.y, UIScreen::mainScreen().statusBarHeight() + 7);
    EXPECT_TRUE(driver.saveScreenPNG("settings/mine-tab-" + name + ".png"));
  }
}

TEST_F(MineTab, TheSettingsDotShowsWhileProtectionOrANewVersionWaits) {
  // The dot shows while protection has not been looked at and is not complete, meaning on with a
  // phone bound, or while a new version has not been looked at. Row 3 has protection on but no
  // phone, so the dot stays; row 6 has a new version already looked at, so it goes. The last row
  // repeats the fifth, to leave the dot on for the check after the loop.
  const struct {
    bool seen;
    bool on;
    const char* phone;
    bool newVersion;
    bool looked;
    bool dot;
  } cases[] = {
      {false, false, "", false, false, true},
      {false, true, "13800138000", false, false, false},
      {false, true, "", false, false, true},
      {true, false, "", false, false, false},
      {true, false, "", true, false, true},
      {true, false, "", true, true, false},
      {true, false, "", true, false, true},
  };
  openTab();
  for (const auto& c : cases) {
    defaults().setBool(c.seen, kUserDefaultsIsCheckProrect);
    defaults().setBool(c.on, kUserDefaultsAccountProtectStatus);
    defaults().setString(c.phone, kBindPhone);
    appDelegate->setIsNewVersion(c.newVersion);
    appDelegate->setIsCheckNewV(c.looked);
    // The tab is opened once, so this notification is what makes it work the dot out again from
    // the values just stored.
    NSNotificationCenter::defaultCenter().postNotificationName(kNotificationDotInSetting);
    EXPECT_EQ(settingsDotShows(), c.dot) << c.seen << c.on << "'" << c.phone << "'" << c.newVersion << c.looked;
  }
  // Only the settings entry carries the dot, also once its cell has been reused for another row.
  ASSERT_TRUE(settingsDotShows());
  // Repeated reloads give the cells the chance to swap rows, and a dot left over from the settings
  // row would then show on another. The forced layout makes the cells now and not at the next
  // frame.
  for (int reload = 0; reload < 3; ++reload) {
    tab->tblMine()->reloadData();
    tab->tblMine()->layoutIfNeeded();
    for (int row = 0; row < 3; ++row) EXPECT_TRUE(entry(row)->imageViewDot()->isHidden()) << row;
  }
}

TEST_F(MineTab, ThePushedScreensHideTheTabBarAndComingBackHidesTheBarWithAnimation) {
  openTab();
  // The first appearance hides the bar without animation; once a screen has been pushed, the flag
  // is set for the way back.
  EXPECT_FALSE(tab->isNeedAnimation());
  ASSERT_TRUE(driver.tap(entry(3)));
  auto settings = std::dynamic_pointer_cast<SettingViewController>(nav->topViewController());
  ASSERT_TRUE(settings);
  EXPECT_TRUE(settings->hidesBottomBarWhenPushed());
  // The tab hides the bar for itself, so it has to be brought back for the screens pushed on top.
  EXPECT_FALSE(nav->isNavigationBarHidden());
  EXPECT_TRUE(tab->isNeedAnimation());
  ASSERT_TRUE(back());
  EXPECT_TRUE(nav->isNavigationBarHidden());

  ASSERT_TRUE(driver.tap(entry(1)));
  EXPECT_TRUE(std::dynamic_pointer_cast<RecommendViewController>(nav->topViewController()));
  ASSERT_TRUE(back());

  // The card opens the own profile.
  MyInfoViewController::registerStoryboard();
  // The profile screen is registered just before this tap, since the tap is what creates it.
  ASSERT_TRUE(driver.tap(tab->tblMine()->cellForRowAtIndexPath(NSIndexPath(0, 1))));
  EXPECT_TRUE(std::dynamic_pointer_cast<MyInfoViewController>(nav->topViewController()));
  ASSERT_TRUE(back());

  // The spacers take a tap and lead nowhere.
  ASSERT_TRUE(driver.tap(tab->tblMine()->cellForRowAtIndexPath(NSIndexPath(0, 2))));
  EXPECT_EQ(nav->topViewController(), tab);
}

TEST_F(MineTab, HelpOpensTheAssistantStreamBuiltWhenTheCacheHasNone) {
  openTab();
  ASSERT_TRUE(driver.tap(entry(2)));
  // The tap on the help entry also tells the rest of the app to clear its badge, once per tap.
  EXPECT_EQ(badgeClears, 1);
  ASSERT_EQ(streams.size(), 1u);
  // Nothing is cached here, so the values are the tab's own: a fixed title and code, with tenant
  // and host taken from the session.
  EXPECT_EQ(streams[0].title_name, "澄帆团队");
  EXPECT_EQ(streams[0].app_code, "20001");
  EXPECT_EQ(streams[0].tenant_id, "t-7");
  EXPECT_EQ(streams[0].app_logo_url, Bmr_Host() + "/images/mPubNotice_640.png");
  EXPECT_FALSE(streams[0].is_app);
  // A thread built without a cache has no mute setting, which -1 stands for; a cached one brings
  // its own value.
  EXPECT_EQ(streams[0].avoid_disturbing, -1);
  EXPECT_TRUE(nav->topViewController()->hidesBottomBarWhenPushed());
}

// The first assistant thread of the message tab's list cache, whether the tab wrote it or it is still
// the archive of an earlier build; a cache that is no list opens the built thread.
TEST_F(MineTab, HelpTakesTheFirstAssistantThreadOfTheCachedList) {
  openTab();
  // The assistant's thread is not the first row, and its code is a number where the next one is a
  // string, so both forms must match. "第二" has the same code and must lose to the earlier "第一".
  const Value list = Value::array({
      {{"app_code", "30000"}, {"app_name", "审批"}},
      {{"app_code", 20001}, {"app_name", "第一"}, {"tenant_id", "t-7"}, {"app_logo_url", "http://l/1.png"},
       {"is_avoid_disturbing", "1"}, {"openurl", "http://o/1"}},
      {{"app_code", "20001"}, {"app_name", "第二"}},
  });
  const std::string folder = tab->documentsDirectory() + "/";
  const std::string store = folder + MessageThreadList::kCacheFile;
  const std::string archive = folder + MessageThreadList::kLegacyCacheFile;
  // The function leaves one kind of cache behind, and the title tells which thread was opened:
  // "第一" from the cache, "澄帆团队" when the tab had to build it.
  struct Case {
    const char* cache;
    std::function<void()> leave;
    std::string title;
  };
  const std::vector<Case> cases = {
      {"written by the tab", [&] {
         MessageThreadList::saveInBackground(store, MessageThreadList::rowsOf(list));
       }, "第一"},
      {"an earlier build's archive", [&] { ASSERT_TRUE(FastCoder::archiveRootObject(list, archive)); }, "第一"},
      {"an archive that is no list",
       [&] { ASSERT_TRUE(FastCoder::archiveRootObject(Value{{"app_code", "20001"}}, archive)); }, "澄帆团队"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cache);
    // Finishes writes still under way first; one that ended after the removal would bring the old
    // store back.
    MessageThreadList::flushSaves();
    // The store is an SQLite file, and its log and shared-memory files must go with it, or old
    // rows could return. Without a store the tab has the earlier archive to read.
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(store + suffix);
    c.leave();
    // Emptied for each case, so that the count of one below belongs to this tap.
    streams.clear();
    ASSERT_TRUE(driver.tap(entry(2)));
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].title_name, c.title);
    if (c.title == "第一") {
      EXPECT_TRUE(streams[0].is_app) << "a thread without is_app counts as an app";
      // The cached value is the string "1" and arrives as the number 1.
      EXPECT_EQ(streams[0].avoid_disturbing, 1);
      EXPECT_EQ(streams[0].openurl, "http://o/1");
    }
    // The next case taps the help entry again, which needs the tab back on top.
    ASSERT_TRUE(back());
  }
}

}  // namespace

namespace {

// The help entry through the message centre's own stream screen, as the application registers it.
TEST_F(MineTab, HelpOpensTheRealAssistantStreamWithItsMuteSettingAndBackReturnsToTheTab) {
  // Puts the real stream screen in the place of the stub from SetUp, so this test covers the
  // hand-over to the message centre as well.
  MessageViewController::registerStoryboard();
  openTab();
  // Here the thread says itself that it is no app, unlike the cached one above, where a missing
  // value counts as true.
  const Value list = Value::array({{{"app_code", "20001"}, {"app_name", "澄帆团队"}, {"tenant_id", "t-7"},
                                    {"is_app", false}, {"is_avoid_disturbing", 1}, {"openurl", "http://o/help"}}});
  // Written before the tap, because the tap is when the cached list is looked up.
  ASSERT_TRUE(FastCoder::archiveRootObject(list, tab->documentsDirectory() + "/messagelist.fast"));
  ASSERT_TRUE(driver.tap(entry(2)));
  auto stream = std::dynamic_pointer_cast<MsgDetailViewController>(nav->topViewController());
  ASSERT_TRUE(stream) << "the message centre's stream screen";
  EXPECT_EQ(stream->title_name, "澄帆团队");
  EXPECT_EQ(stream->app_code, "20001");
  EXPECT_FALSE(stream->is_app);
  EXPECT_EQ(stream->openurl, "http://o/help");
  EXPECT_EQ(stream->avoid_disturbing, 1);
  EXPECT_TRUE(stream->navigationItem().rightBarButtonItem()) << "a stream with a mute setting offers its settings";
  EXPECT_TRUE(stream->hidesBottomBarWhenPushed());
  // The stream needs the bar for its title and buttons; after the way back it must be hidden
  // again.
  EXPECT_FALSE(nav->isNavigationBarHidden());
  ASSERT_TRUE(back());
  EXPECT_EQ(nav->topViewController(), tab);
  EXPECT_TRUE(nav->isNavigationBarHidden());
}

}  // namespace
