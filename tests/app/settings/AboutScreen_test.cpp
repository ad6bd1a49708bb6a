/*
 * Opens the about screen in a test window, taps it as a user would and checks its labels, table
 * rows, view positions, opened addresses and developer-mode state. What the screen shows depends
 * on the public host and on the app delegate's version flags, so the tests set those first and
 * then call open(). Another open() builds a new controller on a new stack, and the helpers then
 * read that latest screen. Opened addresses and red-dot posts pile up over a test, so later checks
 * either include the earlier ones or reset the count.
 */
#include "app/settings/VTAboutViewController.h"

#include "app/core/NSString_VTCategory.h"
#include "app/settings/DevModeController.h"
#include "app/signin/WelcomeViewController.h"
#include "platform/foundation/NSBundle.h"
#include "platform/uikit/ToastView.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITableViewCell.h"
#include "platform/uikit/UIWindow.h"
#include "tests/app/settings/AccountSecurityFixture.h"

namespace {

constexpr const char* kStorePage = "https://store.example.test/app/id1000001";
constexpr const char* kReviewPage = "https://store.example.test/app/id1000001?action=write-review";
constexpr const char* kDownload = "https://dl.example.test/cfn/3.7.0.ipa";

class AboutScreen : public AccountSecurityTest {
 protected:
  void SetUp() override {
    AccountSecurityTest::SetUp();
    setBmr_public_host(NSString_VTCategory::getPublicCloudHost());
    NSBundle::mainBundle().overrideDeployment({{"app_store", {{"page", kStorePage}, {"write_review", kReviewPage}}}});
  }

  // Replaces the controller of an earlier open(), so per-screen state such as the tap count starts
  // afresh while defaults and app delegate flags carry over.
  std::shared_ptr<VTAboutViewController> open() {
    screen = VTAboutViewController::create();
    push(screen);
    return screen;
  }
  // The environments on distinct public hosts, the one in force being `current`.
  static void useEnvironments(const char* current) {
    NSBundle::mainBundle().overrideDeployment(
        {{"server",
          {{"hosts", {{"production", "app.example.test"}, {"prerelease", "pre.example.test"}, {"test", "test.example.test"}}}}}});
    setBmr_public_host(std::string("http://") + current);
  }
  // Walks the table's own row count instead of a fixed one, so an extra or missing row shows up in
  // the comparison.
  std::vector<std::string> rowTitles() const {
    std::vector<std::string> titles;
    auto& table = *screen->tableView();
    for (NSInteger row = 0; row < table.numberOfRowsInSection(0); ++row) {
      titles.push_back(table.cellForRowAtIndexPath(NSIndexPath(0, row))->textLabel()->text());
    }
    return titles;
  }
  // Both marks are looked up in rows that show none as well, so a cell has to carry the two tagged
  // views and merely hide them. The two must agree; a mismatch fails here, and the badge's state
  // is the answer.
  bool newVersionMarksShow(NSInteger row) const {
    auto cell = screen->tableView()->cellForRowAtIndexPath(NSIndexPath(0, row));
    const bool badge = !cell->contentView()->viewWithTag(VTAboutViewController::kBadgeTag)->isHidden();
    const bool tip = !cell->contentView()->viewWithTag(VTAboutViewController::kNewVersionTipTag)->isHidden();
    EXPECT_EQ(badge, tip);
    return badge;
  }
  // Running until idle lets one tap be handled before the next. A failed tap is recorded and ends
  // this helper, but the calling test goes on.
  void tapLogo(int times) {
    for (int i = 0; i < times; ++i) {
      ASSERT_TRUE(driver.tap(driver.findByTag(VTAboutViewController::kLogoTag)));
      sandbox.runUntilIdle();
    }
  }
  // An empty string stands for no toast, so tests can compare without a null check.
  std::string toast() const {
    const auto shown = ToastView::activeToast(*driver.keyWindow());
    return shown ? shown->message() : "";
  }
  static bool devMode() { return DevModeController::isDevMode(); }
  const std::vector<std::string>& opened() const { return UIApplication::sharedApplication().openedURLs(); }

  std::shared_ptr<VTAboutViewController> screen;
};

TEST_F(AboutScreen, TheHeaderNamesTheVersionAndAnyEnvironmentButProduction) {
  const struct {
    const char* host;
    const char* environment;  // "" : no environment line text
  } cases[] = {{"app.example.test", ""}, {"pre.example.test", "预发布环境"}, {"test.example.test", "测试环境"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    useEnvironments(c.host);
    open();
    EXPECT_TRUE(driver.findByText("岚拓澄帆"));
    EXPECT_TRUE(driver.findByText("v3.6.0 (360)"));
    EXPECT_TRUE(driver.findByText("关于岚拓澄帆"));
    for (const char* name : {"预发布环境", "测试环境", "正式环境"}) {
      // A label must be present exactly when it equals the expected one. On the pre host only
      // 预发布环境 may be found; on the production host the expected text is "", which equals none of
      // the three, so even 正式环境 must be absent.
      EXPECT_EQ(static_cast<bool>(driver.findByText(name)), std::string(name) == c.environment) << name;
    }
    auto logo = std::dynamic_pointer_cast<UIImageView>(driver.findByTag(VTAboutViewController::kLogoTag));
    ASSERT_TRUE(logo && logo->image());
  }
}

TEST_F(AboutScreen, TheVersionRowAndItsMarksExistOnlyWithANewerVersion) {
  appDelegate->setIsNewVersion(false);
  open();
  EXPECT_EQ(rowTitles(), (std::vector<std::string>{"去评分", "欢迎页"}));
  EXPECT_FALSE(newVersionMarksShow(0));
  EXPECT_FALSE(newVersionMarksShow(1));

  // With the flag on, one row comes in front and the others move down: 去评分 goes from row 0 to 1
  // and 欢迎页 from 1 to 2. The marks belong to the new row alone.
  appDelegate->setIsNewVersion(true);
  open();
  EXPECT_EQ(rowTitles(), (std::vector<std::string>{"版本检测", "去评分", "欢迎页"}));
  EXPECT_TRUE(newVersionMarksShow(0));
  EXPECT_FALSE(newVersionMarksShow(1));
  EXPECT_FALSE(newVersionMarksShow(2));
  EXPECT_TRUE(driver.findByText("有新版本可用"));
}

TEST_F(AboutScreen, OpeningCountsAsLookingAtTheNewVersion) {
  // The dot is due only when a new version was found and has not been looked at yet, which holds
  // for the third combination alone.
  const struct {
    bool isNewVersion;
    bool isCheckNewV;
    bool dotBefore;
  } cases[] = {{false, false, false}, {false, true, false}, {true, false, true}, {true, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.isNewVersion << c.isCheckNewV);
    appDelegate->setIsNewVersion(c.isNewVersion);
    appDelegate->setIsCheckNewV(c.isCheckNewV);
    EXPECT_EQ(VTAboutViewController::showsNewVersionDot(), c.dotBefore);
    // The observer lives for the whole test, so without this reset the second case would count 2
    // posts.
    dotPosts = 0;
    open();
    // Opening marks the version as looked at and posts once even when there is no new version.
    EXPECT_TRUE(appDelegate->isCheckNewV());
    EXPECT_EQ(dotPosts, 1);
    EXPECT_FALSE(VTAboutViewController::showsNewVersionDot());
    EXPECT_EQ(appDelegate->isNewVersion(), c.isNewVersion) << "the check's finding stays";
  }
}

TEST_F(AboutScreen, FiveTapsOnTheLogoTurnDeveloperModeOnOnce) {
  open();
  tapLogo(4);
  EXPECT_FALSE(devMode());
  EXPECT_EQ(toast(), "");
  tapLogo(1);
  EXPECT_TRUE(devMode());
  EXPECT_EQ(toast(), "您已进入开发者模式");

  // The first message has to be gone; otherwise the check after the sixth tap could not tell an
  // old toast from a new one.
  sandbox.advance(5);  // the toast goes
  ASSERT_EQ(toast(), "");
  tapLogo(1);
  EXPECT_EQ(toast(), "");
  // The sixth tap is not counted: the count stays at 5 instead of reaching 6.
  EXPECT_EQ(screen->tapCount(), 5);

  // Already on: a new showing counts nothing and says nothing.
  open();
  // Five taps would be enough to switch the mode on, so a count of 0 shows that they are ignored
  // and not just too few.
  tapLogo(5);
  EXPECT_EQ(toast(), "");
  EXPECT_EQ(screen->tapCount(), 0);
  EXPECT_TRUE(devMode());
}

TEST_F(AboutScreen, TheCountStartsAgainAtEveryShowing) {
  open();
  tapLogo(4);
  ASSERT_TRUE(driver.tap(screen->backBtn()));
  sandbox.runUntilIdle();
  open();
  // Four taps before leaving and one now make five in total, which would turn the mode on if the
  // count outlived the screen.
  tapLogo(1);
  EXPECT_FALSE(devMode());
  EXPECT_EQ(screen->tapCount(), 1);
  // One tap from before plus these four reach the five needed on this showing.
  tapLogo(4);
  EXPECT_TRUE(devMode());
}

TEST_F(AboutScreen, RowsOpenTheStoreOrTheDownloadAddress) {
  appDelegate->setIsNewVersion(true);
  // The download address is set from the start, so the first half also shows that production goes
  // to the store page even with an address at hand.
  appDelegate->setDownload_url(kDownload);

  // Production public cloud (every environment is the fake server here): the store page.
  ASSERT_TRUE(VTAboutViewController::isProductionHost());
  open();
  ASSERT_TRUE(driver.tapText("版本检测"));
  ASSERT_TRUE(driver.tapText("去评分"));
  // This row comes last because its guide covers the whole window, the other rows included. It
  // opens no address, so three taps leave two entries.
  ASSERT_TRUE(driver.tapText("欢迎页"));
  sandbox.runUntilIdle();
  EXPECT_EQ(opened(), (std::vector<std::string>{kStorePage, kReviewPage}));
  EXPECT_FALSE(screen->tableView()->indexPathForSelectedRow()) << "rows are deselected";
  // The guide the last row laid over the window goes when sent away, as a user does.
  ASSERT_TRUE(driver.tapText(WelcomeViewController::kEnterTitle));
  sandbox.advance(1);

  // Any other environment: the new version's download address, or nothing without one.
  useEnvironments("test.example.test");
  open();
  ASSERT_TRUE(driver.tapText("版本检测"));
  // The address is cleared while the screen stays open, so the second tap shows that it is read at
  // the time of the tap. The list gains kDownload once and nothing after that.
  appDelegate->setDownload_url("");
  ASSERT_TRUE(driver.tapText("版本检测"));
  EXPECT_EQ(opened(), (std::vector<std::string>{kStorePage, kReviewPage, kDownload}));
}

TEST_F(AboutScreen, TheUpdateCheckEndingStopsTheIndicator) {
  open();
  screen->startLoading();
  ASSERT_TRUE(screen->progressStarting());
  NSNotificationCenter::defaultCenter().postNotificationName(kCheckUpdateFinish);
  EXPECT_FALSE(screen->progressStarting());

  // A closed screen hears nothing more.
  std::weak_ptr<VTAboutViewController> gone = screen;
  ASSERT_TRUE(driver.tap(screen->backBtn()));
  sandbox.runUntilIdle();
  screen.reset();
  EXPECT_FALSE(gone.lock());
  // There is nothing to compare afterwards: an observer left registered would run here on a
  // destroyed screen.
  NSNotificationCenter::defaultCenter().postNotificationName(kCheckUpdateFinish);
}

// The header's lines, the version row's marks and the copyright keep their places at the narrow and
// the wide phone; with two rows the copyright sits at the bottom of the screen.
TEST_F(AboutScreen, TheHeaderMarksAndCopyrightKeepTheirPlacesAtEveryWidth) {
  // The phones with the sensor housing have taller bars above the table. Narrow to wide: the screen
  // of the phone before stays in its window.
  for (const auto model : {UIScreenModel::Phone320x568, UIScreenModel::Phone375x812, UIScreenModel::Phone414x736,
                           UIScreenModel::Phone414x896}) {
    UIScreen::mainScreen().setModel(model);
    const CGRect screenBounds = UIScreen::mainScreen().bounds();
    const CGFloat W = screenBounds.size.width;
    SCOPED_TRACE(W);
    for (const bool newer : {false, true}) {
      SCOPED_TRACE(newer);
      appDelegate->setIsNewVersion(newer);
      // Opening the screen sets this flag, so it is put back before the next round.
      appDelegate->setIsCheckNewV(false);
      open();
      // The lines are stacked with gaps: the logo ends at 90, the name runs from 100 to 120 and
      // the version starts at 125.
      EXPECT_EQ(driver.findByTag(VTAboutViewController::kLogoTag)->frame(), CGRectMake(0, 20, W, 70));
      EXPECT_EQ(driver.findByText("岚拓澄帆")->frame(), CGRectMake(0, 100, W, 20));
      EXPECT_EQ(driver.findByText("v3.6.0 (360)")->frame(), CGRectMake(0, 125, W, 20));
      auto copyright = driver.findByText(VTAboutViewController::kCopyright);
      if (!newer) {
        ASSERT_TRUE(copyright);
        // The label's frame is relative to its parent, so it is converted to window coordinates
        // before it is measured against the screen's bottom.
        const CGRect onScreen = copyright->convertRectToView(copyright->bounds(), nullptr);
        // The label ends 5 points above the bottom safe area. With no inset on a screen 568 high,
        // its lower edge would be at 563.
        EXPECT_EQ(CGRectGetMaxY(onScreen) + 5 + UIScreen::mainScreen().safeAreaInsets().bottom, screenBounds.size.height);
        // The height is part of the name because two of the phones are 414 wide and would
        // otherwise write the same picture.
        EXPECT_TRUE(driver.saveScreenPNG("settings/about-" + std::to_string(static_cast<int>(W)) + "x" +
                                         std::to_string(static_cast<int>(screenBounds.size.height)) + ".png"));
        continue;
      }
      auto cell = screen->tableView()->cellForRowAtIndexPath(NSIndexPath(0, 0));
      // Both marks are placed from the right edge. At width 320 the badge spans 158 to 185 and the
      // tip 195 to 295, which leaves 10 points between them and 25 at the side.
      EXPECT_EQ(cell->contentView()->viewWithTag(VTAboutViewController::kBadgeTag)->frame(),
                CGRectMake(W - 162, 16, 27, 13));
      EXPECT_EQ(cell->contentView()->viewWithTag(VTAboutViewController::kNewVersionTipTag)->frame(),
                CGRectMake(W - 125, 0, 100, 44));
      EXPECT_TRUE(driver.saveScreenPNG("settings/about-new-version-" + std::to_string(static_cast<int>(W)) + "x" +
                                       std::to_string(static_cast<int>(screenBounds.size.height)) + ".png"));
    }
  }
}

}  // namespace

namespace {

TEST_F(AboutScreen, TheWelcomeRowLaysTheGuideOverTheWindowUntilItsEnterButton) {
  open();
  auto window = driver.keyWindow();
  ASSERT_TRUE(driver.tapText("欢迎页"));
  auto guide = driver.findByText(WelcomeViewController::kEnterTitle);
  ASSERT_TRUE(guide);
  // The text found is nested inside the guide; two parents up is the view that must fill the whole
  // screen, bars included.
  EXPECT_TRUE(CGRectEqualToRect(guide->superview()->superview()->frame(), UIScreen::mainScreen().bounds()));
  ASSERT_TRUE(driver.tapText(WelcomeViewController::kEnterTitle));
  // The guide slides away and fades out, then lets itself go.
  std::weak_ptr<UIView> shown = guide;
  // The test's own reference has to go first, or the view could not expire once the window lets it
  // go.
  guide.reset();
  sandbox.advance(1);
  EXPECT_TRUE(shown.expired());
  EXPECT_FALSE(driver.findByText(WelcomeViewController::kEnterTitle, {window.get(), true}));
  // Showing the guide from this row must not record the introduction as shown.
  EXPECT_TRUE(NSUserDefaults::standardUserDefaults().objectForKey(WelcomeViewController::kIntroduceShownKey).is_null());
  EXPECT_TRUE(driver.findByText("欢迎页"));
}

}  // namespace
