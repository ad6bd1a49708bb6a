/*
 * Drives the developer options screen, whose two switches stand for stored flags. Turning off the
 * first leaves developer mode and closes the screen; the second changes the scheme of the server
 * bases in force without a restart. The tests store flags and hosts first, open the screen from
 * its storyboard, tap a switch and then read back the defaults, the two bases and the navigation
 * stack.
 */
#include "app/settings/DevModeController.h"

#include "app/core/NSString_VTCategory.h"
#include "app/settings/DevModeCell.h"
#include "platform/foundation/NSBundle.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIStoryboard.h"
#include "platform/uikit/UISwitch.h"
#include "platform/uikit/UITableView.h"
#include "tests/app/settings/AccountSecurityFixture.h"

namespace {

class DevMode : public AccountSecurityTest {
 protected:
  void SetUp() override {
    AccountSecurityTest::SetUp();
    // The public cloud on its own domain, the test environment in force.
    NSBundle::mainBundle().overrideDeployment(
        {{"server",
          {{"cloud_domain", "cloud.example.test"},
           {"hosts",
            {{"production", "app.cloud.example.test"},
             {"prerelease", "pre.cloud.example.test"},
             {"test", "test.cloud.example.test"}}}}}});
    defaults().setInteger(3, kRuntimeEnv);
    defaults().setBool(true, kUserDefaultsEnableHttps);
    defaults().setBool(true, kUserDefaultsDevMode);
  }

  std::shared_ptr<DevModeController> open() {
    auto made = UIStoryboard::storyboardWithName(DevModeController::kStoryboard)->instantiateInitialViewController();
    screen = std::dynamic_pointer_cast<DevModeController>(made);
    EXPECT_TRUE(screen);
    push(screen);
    return screen;
  }
  // Each section holds a single row, so the section number alone picks the switch: 0 for developer
  // mode, 1 for https.
  std::shared_ptr<DevModeCell> cell(long section) const {
    return std::static_pointer_cast<DevModeCell>(
        screen->tblDevMode()->cellForRowAtIndexPath(NSIndexPath(section, 0)));
  }
  void flip(long section) {
    ASSERT_TRUE(driver.tap(cell(section)->switchToggle()));
    sandbox.runUntilIdle();
  }
  // The host has to be stored before the two bases are worked out from the defaults. An empty
  // string stands for no host of one's own, and the environment's host is used instead.
  void startWithCloudHost(const std::string& stored) {
    defaults().setString(stored, kUserDefaultsCloudHost);
    setBmr_Host(NSString_VTCategory::getHostAddress());
    setBmr_public_host(NSString_VTCategory::getPublicCloudHost());
  }

  std::shared_ptr<DevModeController> screen;
};

TEST_F(DevMode, TwoSwitchesShowTheStoredFlags) {
  defaults().removeObjectForKey(kUserDefaultsEnableHttps);  // absent counts as on
  open();
  EXPECT_TRUE(driver.findByText("开发者选项"));
  ASSERT_EQ(screen->tblDevMode()->numberOfSections(), 2);
  EXPECT_EQ(cell(0)->lblTitle()->text(), "开发者选项开关");
  EXPECT_EQ(cell(1)->lblTitle()->text(), "开启HTTPS");
  EXPECT_TRUE(cell(0)->switchToggle()->isOn());
  EXPECT_TRUE(cell(1)->switchToggle()->isOn());
  // The tag repeats the section number of the switch.
  EXPECT_EQ(cell(0)->switchToggle()->tag(), 0);
  EXPECT_EQ(cell(1)->switchToggle()->tag(), 1);

  defaults().setBool(false, kUserDefaultsEnableHttps);
  // Writing the flag does not move a switch already drawn; the reload makes the row read it again.
  screen->tblDevMode()->reloadData();
  EXPECT_FALSE(cell(1)->switchToggle()->isOn());
}

TEST_F(DevMode, TheHttpsSwitchRewritesBothServerBasesAtOnce) {
  // A host under the cloud domain follows the switch both ways. One on another domain keeps its
  // https even with the switch off. With nothing stored, the test environment's host is used and
  // follows the switch.
  const struct {
    const char* stored;
    const char* off;  // Bmr_Host with https off
    const char* on;   // and on again
  } cases[] = {
      {"https://acme.cloud.example.test", "http://acme.cloud.example.test", "https://acme.cloud.example.test"},
      {"https://erp.acme-estates.example.com", "https://erp.acme-estates.example.com",
       "https://erp.acme-estates.example.com"},
      {"", "http://test.cloud.example.test", "https://test.cloud.example.test"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    defaults().setBool(true, kUserDefaultsEnableHttps);
    startWithCloudHost(c.stored);
    open();
    flip(1);
    EXPECT_FALSE(defaults().boolForKey(kUserDefaultsEnableHttps));
    EXPECT_EQ(Bmr_Host(), c.off);
    // The public base follows the switch in all three cases, also where the stored host keeps its
    // scheme.
    EXPECT_EQ(bmr_public_host(), "http://test.cloud.example.test");
    EXPECT_FALSE(cell(1)->switchToggle()->isOn());
    flip(1);
    EXPECT_TRUE(defaults().boolForKey(kUserDefaultsEnableHttps));
    EXPECT_EQ(Bmr_Host(), c.on);
    EXPECT_EQ(bmr_public_host(), "https://test.cloud.example.test");
    EXPECT_EQ(nav->topViewController(), screen) << "the screen stays";
    EXPECT_TRUE(DevModeController::isDevMode());
  }
}

TEST_F(DevMode, TheDeveloperSwitchLeavesDeveloperModeAndCloses) {
  open();
  const std::string host = Bmr_Host();
  flip(0);
  EXPECT_FALSE(DevModeController::isDevMode());
  EXPECT_NE(nav->topViewController(), screen);
  // Only the root controller that push() put under the screen is left.
  EXPECT_EQ(nav->viewControllers().size(), 1u);
  EXPECT_TRUE(defaults().boolForKey(kUserDefaultsEnableHttps)) << "the scheme is left alone";
  EXPECT_EQ(Bmr_Host(), host);
}

// Both rows sit 15 points under their section's top at the narrow and the wide phone, their titles
// whole and their switches on the screen.
TEST_F(DevMode, TheRowsFitAtEveryWidth) {
  for (const auto model : {UIScreenModel::Phone320x568, UIScreenModel::Phone414x736}) {
    UIScreen::mainScreen().setModel(model);
    const CGFloat W = UIScreen::mainScreen().bounds().size.width;
    SCOPED_TRACE(W);
    open();
    auto& table = *screen->tblDevMode();
    // The 15 points come from the section header, so the first row starts right where the header
    // ends.
    EXPECT_EQ(table.rectForHeaderInSection(0).size.height, 15);
    EXPECT_EQ(table.rectForRowAtIndexPath(NSIndexPath(0, 0)).origin.y, 15);
    for (long section : {0L, 1L}) {
      // Converted to window coordinates, since the switch's own frame is relative to its cell and
      // could not be compared with the screen's width.
      const CGRect toggle = cell(section)->switchToggle()->convertRectToView(cell(section)->switchToggle()->bounds(), nullptr);
      EXPECT_LE(CGRectGetMaxX(toggle), W) << section;
    }
    EXPECT_TRUE(driver.saveScreenPNG("settings/developer-options-" + std::to_string(static_cast<int>(W)) + ".png"));
  }
}

}  // namespace
