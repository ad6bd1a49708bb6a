// The workbench tab: caches first, then the server; the often-used card, the group cards, the
// reload timer and the scroll rules of the bar and background.
#include "app/workbench/MicroAppViewController.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/core/BmrHost.h"
#include "app/core/NSString_VTCategory.h"
#include "app/core/Utility.h"
#include "app/core/VTKeys.h"
#include "app/core/VTSessionManager.h"
#include "app/messages/MessageViewController.h"
#include "app/messages/MsgDetailViewController.h"
#include "app/workbench/AppCenterCell.h"
#include "app/workbench/AppCenterShareView.h"
#include "app/workbench/UsualViewController.h"
#include "app/workbench/WorkbenchHelper.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UIScreen.h"
#include "platform/foundation/FastCoder.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSTimer.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Reachability.h"
#include "platform/uikit/ToastView.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UIWindow.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/server/FakeAppServer.h"
#include "tests/app/workbench/WorkbenchFixture.h"
#include "tests/support/ui/UIDriver.h"

namespace {

// Runs the workbench tab against a fake server and checks what it shows from its caches, from the
// answers and after a failure. A test sets the answers first, opens the screen and waits until
// both list requests have been received and handled; only then does it read rows, tiles, toasts or
// scroll state. Section 0 is the often-used card or the invitation, and the groups follow from
// section 1. Later answers can be swapped in while the screen stays open, to see what a reload
// replaces and what it keeps.
constexpr const char* kAppList = "get-tenants-v2";
constexpr const char* kOftenUsed = "get-my-often-used";

// Makes often-used records numbered from 0, so that a tile's title tells which record it came
// from.
Value modules(int count) {
  Value list = Value::array();
  for (int i = 0; i < count; ++i) {
    list.push_back({{"id", std::to_string(i)}, {"module_name", "功能" + std::to_string(i)}, {"icon_url", ""},
                    {"open_url", "http://h/m" + std::to_string(i)}, {"app_code", "c"}});
  }
  return list;
}

// Only the first item's code can be chosen, so a test can turn that tile into the message stream;
// the others are "a1", "a2" and so on.
Value group(const std::string& type, int count, const std::string& firstCode = "a0") {
  Value items = Value::array();
  for (int i = 0; i < count; ++i) {
    items.push_back({{"app_code", i == 0 ? firstCode : "a" + std::to_string(i)}, {"app_name", "应用" + std::to_string(i)}});
  }
  return {{"group_type", type}, {"group_name", "组"}, {"group_icon", ""}, {"items", items}};
}

class Workbench : public AppSandboxTest {
 protected:
  void SetUp() override {
    signInAgainst(server);
    VTSessionManager::sharedInstance().setLoginUserInfo({{"tenant_id", "t1"}, {"tenant_name", "成范地产"}});
    // Both lists fail unless a test says otherwise, so whatever shows by default comes from the
    // caches or from the screen itself.
    answerAppList(FakeAppServer::failure("忙"));
    answerOften(FakeAppServer::failure("忙"));
  }
  void TearDown() override {
    WorkbenchHelper::setMessageStreamFactory(nullptr);
    // The screen and its stack are let go before the queue is drained, so that leftover work runs
    // while the server and driver, which are members, still exist.
    screen.reset();
    nav.reset();
    sandbox.runUntilIdle();
    // The override is shared by the whole process, and a later test would otherwise stay offline.
    Reachability::setOverride(std::nullopt);
  }
  void answerAppList(FakeAppServer::Reply reply) {
    // Registering again replaces the earlier answer, which is how tests change the server's mind
    // between reloads. The reply is captured by value, as the handler runs after this call has
    // returned.
    server.on(kAppList, [reply](const FakeAppServer::Request&) { return reply; });
  }
  void answerOften(FakeAppServer::Reply reply) {
    server.on(kOftenUsed, [reply](const FakeAppServer::Request&) { return reply; });
  }
  // Waits for both requests of one reload (counted before it starts) to be answered.
  template <class Start>
  void reload(Start start) {
    // The target is one more than the requests already seen, so those of earlier reloads cannot
    // end the wait too soon.
    const std::size_t lists = server.requestsFor(kAppList).size() + 1;
    const std::size_t often = server.requestsFor(kOftenUsed).size() + 1;
    start();
    // This only shows that the server has received both requests. The run to idle that follows
    // lets the screen take in the answers, and settling lets the layout catch up.
    ASSERT_TRUE(sandbox.runUntil([&] {
      return server.requestsFor(kAppList).size() >= lists && server.requestsFor(kOftenUsed).size() >= often;
    }));
    ASSERT_TRUE(sandbox.runUntilIdle());
    driver.settle();
  }
  void open() {
    screen = MicroAppViewController::create();
    nav = UINavigationController::create(screen);
    // Showing the screen is what sends the first two requests, so it has to happen inside reload,
    // after the counts are taken.
    reload([&] { driver.showInWindow(nav); });
  }
  CGFloat rowHeight(NSInteger section) {
    // Asks the screen's own delegate method, so the height is the one it computes and not one the
    // table has stored.
    return screen->heightForRowAtIndexPath(*screen->tbl(), NSIndexPath::indexPathForRow(0, section));
  }
  std::shared_ptr<UITableViewCell> cell(NSInteger section) {
    return screen->tbl()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(0, section));
  }
  std::vector<std::shared_ptr<AppItemView>> tiles(NSInteger section) {
    std::vector<std::shared_ptr<AppItemView>> list;
    auto card = std::dynamic_pointer_cast<AppCenterCell>(cell(section));
    // The invitation and other cells that are no app card have no tiles, so the list is empty and
    // not an error.
    if (!card) return list;
    // Other subviews of the card's background are skipped; the tiles keep the order in which they
    // were added.
    for (const auto& sub : card->viewBg()->subviews()) {
      if (auto tile = std::dynamic_pointer_cast<AppItemView>(sub)) list.push_back(tile);
    }
    return list;
  }
  std::string toast() const {
    // No toast reads as an empty text, so tests can compare without a check for null.
    const auto shown = ToastView::activeToast(*screen->view());
    return shown ? shown->message() : "";
  }

  UIDriver driver;
  FakeAppServer server;
  std::shared_ptr<MicroAppViewController> screen;
  std::shared_ptr<UINavigationController> nav;
};

TEST_F(Workbench, WithNothingCachedOrAnsweredOnlyTheInvitationShows) {
  open();
  EXPECT_EQ(screen->tbl()->numberOfSections(), 1);
  EXPECT_TRUE(std::dynamic_pointer_cast<AddOftenCell>(cell(0)));
  EXPECT_EQ(rowHeight(0), 53);
  EXPECT_EQ(screen->NavView()->title(), "成范地产");
  EXPECT_EQ(screen->NavView()->frame(), CGRectMake(0, 0, 375, 64));
  // The table starts under the bar (20 + 44 = 64) and gives up the 49 of the tab bar at the
  // bottom, which leaves 554.
  EXPECT_EQ(screen->tbl()->frame(), CGRectMake(0, 64, 375, 667 - 20 - 44 - 49));
  EXPECT_EQ(screen->tbl()->style(), UITableViewStyleGrouped);
  EXPECT_EQ(screen->heightForHeaderInSection(*screen->tbl(), 0), 130);
  EXPECT_EQ(server.lastRequest(kAppList)->body["bmr_user_id"], "42");
  EXPECT_TRUE(nav->isNavigationBarHidden());
}

TEST_F(Workbench, TheOftenUsedCardKeepsSevenAddsMoreAndFillsTheRow) {
  // At most seven functions are shown, then "更多", then fillers up to a full row of four. One
  // function gives 1 + 1 + 2 fillers; nine are cut to seven and make 8 tiles in two rows. A second
  // row adds 104 to the height: 138 + 104 = 242.
  const struct {
    int functions;
    std::vector<std::string> titles;  // "" : a filler
    CGFloat height;
  } cases[] = {
      {3, {"功能0", "功能1", "功能2", "更多"}, 138},
      {1, {"功能0", "更多", "", ""}, 138},
      {9, {"功能0", "功能1", "功能2", "功能3", "功能4", "功能5", "功能6", "更多"}, 242},
  };
  open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.functions);
    // Passes the list straight to the screen, so neither the server nor a cache plays a part in
    // the counts.
    screen->configMyOftenUsed(modules(c.functions));
    const auto shown = tiles(0);
    ASSERT_EQ(shown.size(), c.titles.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
      EXPECT_EQ(shown[i]->titleLabel()->text(), c.titles[i]);
      // A filler keeps its place in the row but hides its label.
      EXPECT_EQ(shown[i]->titleLabel()->isHidden(), c.titles[i].empty());
    }
    EXPECT_EQ(rowHeight(0), c.height);
  }
  // Anything but an array changes nothing.
  screen->configMyOftenUsed(Value("x"));
  // The 8 are the seven functions and "更多" of the last case, still in place.
  EXPECT_EQ(screen->arrOften().size(), 8u);
}

TEST_F(Workbench, TheCachesShowFirstAndTheServersAnswersReplaceThem) {
  // The app list cache holds a whole answer with its success and data wrapper, while the
  // often-used cache below holds the bare array. Both must be written before the screen opens.
  FastCoder::archiveRootObject(
      {{"success", 1}, {"data", {{"code", 1}, {"tip", {{"text", "旧提示"}}}, {"group", Value::array({group("app", 2)})}}}},
      Utility::documentsDirectory() + "/AppListV2.fast");
  FastCoder::archiveRootObject(modules(2), Utility::documentsDirectory() + "/myOftenUsed.fast");
  answerOften(FakeAppServer::success({{"code", 1}, {"modules", Value::array()}}));
  answerAppList(FakeAppServer::success({{"code", 1}, {"tip", {{"text", "新提示"}}}}));
  open();
  // The server's empty often-used list shows the invitation and is kept; a tip without groups
  // keeps the cached cards.
  EXPECT_TRUE(std::dynamic_pointer_cast<AddOftenCell>(cell(0)));
  // The cached copy must become empty as well, or the two old functions would come back at the
  // next start.
  EXPECT_EQ(*WorkbenchHelper::getCacheMyOftenUsed(), Value::array());
  EXPECT_EQ(screen->lblWisdom()->text(), "新提示");
  // The invitation and the one group from the cache.
  ASSERT_EQ(screen->tbl()->numberOfSections(), 2);
  EXPECT_EQ(tiles(1).size(), 2u);

  // A group of another type gets its height but no tiles; a non-dictionary group gets nothing.
  answerAppList(FakeAppServer::success(
      {{"code", 1}, {"group", Value::array({group("news", 5), "junk", group("app", 5)})}}));
  reload([&] { screen->loadData(); });
  // The often-used section plus one for each of the three entries. The junk entry keeps its
  // section at height 0, so the group behind it is still found at index 3.
  ASSERT_EQ(screen->tbl()->numberOfSections(), 4);
  // Five items need two rows of four, so the height is that of eight tiles.
  EXPECT_EQ(rowHeight(1), 242);
  EXPECT_TRUE(tiles(1).empty());
  EXPECT_EQ(rowHeight(2), 0);
  EXPECT_EQ(rowHeight(3), 242);
  EXPECT_EQ(tiles(3).size(), 5u);
  // This answer had no tip, so the one from the answer before it stays.
  EXPECT_EQ(screen->lblWisdom()->text(), "新提示");

  // An invalid answer shows its message and keeps everything.
  answerAppList(FakeAppServer::success({{"code", 0}, {"message", "没有权限"}}));
  reload([&] { screen->loadData(); });
  // The request itself succeeded here; it is the code 0 inside the data that makes the answer
  // invalid.
  EXPECT_EQ(toast(), "没有权限");
  EXPECT_EQ(screen->tbl()->numberOfSections(), 4);
}

TEST_F(Workbench, AnAppListAskedForByAnotherScreenAlsoRefreshesTheTab) {
  open();
  answerAppList(FakeAppServer::success({{"code", 1}, {"group", Value::array({group("app", 3)})}}));
  // reload cannot be used here, because it also waits for an often-used request and this call
  // sends none.
  const std::size_t count = server.requestsFor(kAppList).size() + 1;
  // The helper is called directly, as another screen would do it; the tab has to pick up the
  // answer without having asked.
  WorkbenchHelper::requestAppListV2(2);
  ASSERT_TRUE(sandbox.runUntil([&] { return server.requestsFor(kAppList).size() >= count; }));
  sandbox.runUntilIdle();
  driver.settle();
  EXPECT_EQ(tiles(1).size(), 3u);
  std::filesystem::create_directories(sandbox.path("png"));
  EXPECT_TRUE(driver.saveScreenPNG(sandbox.path("png/workbench.png")));
}

TEST_F(Workbench, TilesOpenTheirAppAndFillersNothing) {
  MessageViewController::registerStoryboard();  // as the shell does: the message centre's stream screen
  // The code 10000 on the first item makes that tile open the message stream.
  Value stream = group("app", 2, "10000");
  stream["items"][0]["app_icon_url"] = "https://icons.test/stream.png";
  // A filler can also come from the server: this record has no code or name, only the null_cell
  // mark.
  stream["items"].push_back({{"null_cell", true}});
  answerAppList(FakeAppServer::success({{"code", 1}, {"group", Value::array({stream})}}));
  // One function gives the tiles "功能0", "更多" and two fillers, so index 3 is a filler and index 1
  // is "更多".
  answerOften(FakeAppServer::success({{"code", 1}, {"modules", modules(1)}}));
  open();
  const auto often = tiles(0);
  ASSERT_EQ(often.size(), 4u);
  // The tap itself succeeds, as the tile is there to be hit; that nothing opened shows in the
  // stack's count further down.
  EXPECT_TRUE(driver.tap(often[3]));  // a filler
  const auto apps = tiles(1);
  ASSERT_EQ(apps.size(), 3u);
  EXPECT_TRUE(driver.tap(apps[2]));  // a filler
  EXPECT_EQ(nav->viewControllers().size(), 1u);
  ASSERT_TRUE(driver.tap(apps[0]));
  EXPECT_EQ(nav->viewControllers().size(), 2u);
  const auto opened = std::dynamic_pointer_cast<MsgDetailViewController>(nav->topViewController());
  ASSERT_TRUE(opened) << "the message stream itself";
  EXPECT_EQ(opened->title_name, "应用0");
  // The code and logo come from the record, while the tenant comes from the login info set in
  // SetUp.
  EXPECT_EQ(opened->app_code, "10000");
  EXPECT_EQ(opened->tenant_id, "t1");
  EXPECT_EQ(opened->app_logo_url, "https://icons.test/stream.png");
  EXPECT_TRUE(opened->hidesBottomBarWhenPushed());
  // Back to the tab first, as its tiles can be tapped only while it is the top screen.
  nav->popToRootViewControllerAnimated(false);
  driver.settle();
  ASSERT_TRUE(driver.tap(tiles(0)[1]));  // "更多"
  const auto usual = std::dynamic_pointer_cast<UsualViewController>(nav->topViewController());
  ASSERT_TRUE(usual);
  EXPECT_TRUE(usual->hidesBottomBarWhenPushed());
}

TEST_F(Workbench, TheTimerReloadsEveryFiveMinutesInTheForeground) {
  open();
  ASSERT_TRUE(screen->timer());
  // 300 seconds is one full period, and the tick must send both requests for the wait to end.
  reload([&] { sandbox.advance(300); });
  NSNotificationCenter::defaultCenter().postNotificationName(UIApplicationDidEnterBackgroundNotification);
  EXPECT_FALSE(screen->timer());
  const std::size_t before = server.requestsFor(kAppList).size();
  // Two periods pass in the background. The count was taken after the timer had gone, so a single
  // late tick would show.
  sandbox.advance(600);
  sandbox.runUntilIdle();
  EXPECT_EQ(server.requestsFor(kAppList).size(), before);
  // No time is advanced here: becoming active must reload at once and not wait for the next tick.
  reload([&] {
    NSNotificationCenter::defaultCenter().postNotificationName(UIApplicationDidBecomeActiveNotification);
  });
  EXPECT_TRUE(screen->timer());
  // The often-used screens' save asks for the often-used list again.
  const std::size_t often = server.requestsFor(kOftenUsed).size() + 1;
  NSNotificationCenter::defaultCenter().postNotificationName(MicroAppViewController::kOftenUsedChangedNotification);
  // Only the often-used request is awaited, since the notification concerns that list alone.
  ASSERT_TRUE(sandbox.runUntil([&] { return server.requestsFor(kOftenUsed).size() >= often; }));
}

TEST_F(Workbench, OfflineAReloadSaysSoAndSendsNothing) {
  // The app list has to succeed so that opening leaves no toast behind. The often-used request
  // still fails, and that failure must stay silent.
  answerAppList(FakeAppServer::success({{"code", 1}}));
  open();
  ASSERT_EQ(toast(), "");
  Reachability::setOverride(Reachability::Status::NotReachable);
  // Counts requests of every kind, so the often-used one is held back too.
  const std::size_t before = server.requestCount();
  screen->loadData();
  sandbox.runUntilIdle();
  EXPECT_EQ(toast(), WorkbenchHelper::kNoNetworkToast);
  EXPECT_EQ(server.requestCount(), before);
}

TEST_F(Workbench, TheBarTurnsWhiteOnePointPastTheLimitAndPullingMovesOnlyTheGrayLayer) {
  open();
  UITableView& table = *screen->tbl();
  // The backdrop's alpha is the offset divided by 100, held between 0 and 1, and the bar is still
  // not white at exactly 100. The order of the rows matters: at -30 the blue layer stays at -101
  // and the tip text at 0, the values left by the row before.
  const struct {
    CGFloat y;
    double backdrop;
    bool white;
    CGFloat blueY;
    double label;
  } cases[] = {
      {0, 0, false, 0, 1},     {45, 0.45, false, -45, 0.5}, {100, 1, false, -100, 0},
      {101, 1, true, -101, 0}, {-30, 0, false, -101, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.y);
    table.setContentOffset({0, c.y});
    // The delegate method is called directly once the offset is set, so the check does not depend
    // on the table reporting the move.
    screen->scrollViewDidScroll(table);
    EXPECT_NEAR(screen->NavView()->headBackView()->alpha(), c.backdrop, 1e-9);
    EXPECT_EQ(screen->statusBarFlag(), c.white ? 0 : 1);
    EXPECT_EQ(screen->NavView()->left_bt_Image(), c.white ? "app_center_left_blue" : "app_center_left_white");
    // The gray layer follows the offset both ways: at 45 it sits at -45, and pulled to -30 it
    // moves down to 30.
    EXPECT_EQ(screen->imageViewBgGray()->frame().origin.y, -static_cast<long>(c.y));
    EXPECT_EQ(screen->imageViewBgBlue()->frame().origin.y, c.blueY);
    EXPECT_NEAR(screen->lblWisdom()->alpha(), std::max(c.label, 0.0), 1e-9);
  }
}

TEST_F(Workbench, TheDrawnBarEndsWhereTheOtherScreensNavigationBarEndsOnEveryPhone) {
  for (const auto model : {UIScreenModel::Phone320x568, UIScreenModel::Phone375x812, UIScreenModel::Phone414x896}) {
    // The model has to change before open, which builds a new screen and stack for each phone.
    UIScreen::mainScreen().setModel(model);
    open();
    const CGFloat width = UIScreen::mainScreen().bounds().size.width;
    const CGFloat height = UIScreen::mainScreen().bounds().size.height;
    SCOPED_TRACE(height);
    // Converting to a null view gives window coordinates, so frames from different screens can be
    // compared.
    const CGRect drawn = screen->NavView()->convertRectToView(screen->NavView()->bounds(), nullptr);
    const CGRect table = screen->tbl()->convertRectToView(screen->tbl()->bounds(), nullptr);
    driver.saveScreenPNG("workbench/tab-" + std::to_string(static_cast<int>(width)) + "x" +
                         std::to_string(static_cast<int>(height)) + ".png");
    // A screen pushed on the same stack shows the real navigation bar.
    nav->pushViewController(UIViewController::create(), false);
    driver.settle();
    UINavigationBar& bar = nav->navigationBar();
    const CGRect real = bar.convertRectToView(bar.bounds(), nullptr);
    // Comparing with the real bar, not with a number, covers phones with either height of status
    // area.
    EXPECT_EQ(CGRectGetMaxY(drawn), CGRectGetMaxY(real));
    EXPECT_EQ(table.origin.y, CGRectGetMaxY(real));
    // Down to the tab bar, above the home indicator where there is one.
    EXPECT_EQ(CGRectGetMaxY(table), height - 49 - UIScreen::mainScreen().safeAreaInsets().bottom);
  }
}

TEST_F(Workbench, ATapOnTheTipAreaOpensTheShareCardOfTheLastTipOverTheKeyWindow) {
  const Value tip{{"text", "同心协力，成就每一个家的梦想。"}, {"bg_image", ""}, {"share_image", ""}};
  answerAppList(FakeAppServer::success({{"code", 1}, {"tip", tip}, {"group", Value::array({group("app", 3)})}}));
  open();
  // The whole tip record is kept, pictures included, because the card is later built from it.
  ASSERT_EQ(screen->dicTip(), tip);
  // The header of the first section, below the bar and above the often-used card.
  ASSERT_TRUE(driver.tapAt({187, 64 + 65}));
  sandbox.runUntilIdle();
  // Held weakly, so that the check after closing can tell whether the card is really gone.
  std::weak_ptr<AppCenterShareView> card = driver.findByClass<AppCenterShareView>();
  ASSERT_FALSE(card.expired());
  EXPECT_EQ(card.lock()->superview().get(), static_cast<UIView*>(driver.keyWindow().get()));
  EXPECT_EQ(card.lock()->frame(), CGRectMake(0, 0, 375, 667));
  // The tab hands itself over as the opening screen, over which the card would present the chat
  // picker.
  EXPECT_EQ(card.lock()->currentVC(), screen);
  ASSERT_TRUE(card.lock()->imageViewShare()->image());
  EXPECT_TRUE(driver.saveScreenPNG("tipcard_from_workbench.png"));

  // The picture starts at 95 on this phone, so y 20 hits the backdrop above it, which closes the
  // card.
  ASSERT_TRUE(driver.tapAt({187, 20}));
  sandbox.runUntilIdle();
  EXPECT_TRUE(card.expired());
  EXPECT_FALSE(driver.findByClass<AppCenterShareView>());
}

}  // namespace
