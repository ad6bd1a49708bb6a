// The running application against the real local server: from the mine tab into the settings, every
// screen the settings reach opens, and signing out from the settings returns to the sign-in.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/core/VTSessionManager.h"
#include "app/settings/DevModeController.h"
#include "app/settings/DeviceMngController.h"
#include "app/settings/MainSettingViewController.h"
#include "app/settings/MsgNoticeViewController.h"
#include "app/settings/ProtectViewController.h"
#include "app/settings/SafePwdViewController.h"
#include "app/settings/SecurityViewController.h"
#include "app/settings/SettingViewController.h"
#include "app/settings/ShakeFeedbackController.h"
#include "app/settings/VTAboutViewController.h"
#include "app/settings/VTSettingViewController.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/uikit/UITabBar.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITableViewCell.h"
#include "tests/app/shell/EndToEndFixture.h"

namespace {

using SettingsEndToEnd = EndToEndTest;

TEST_F(SettingsEndToEnd, FromTheMineTabEverySettingsScreenOpensAndSignOutReturnsToTheSignIn) {
  // A fatal failure inside the helper returns from the helper alone; this wrapper stops the test
  // as well, before the steps below rely on a signed-in shell.
  ASSERT_NO_FATAL_FAILURE(launchAndSignInWithDemoAccount());
  ASSERT_TRUE(sandbox.runUntilIdle());
  // Has to be set before the settings open, because the developer row tapped in the loop below is
  // listed only in this mode.
  NSUserDefaults::standardUserDefaults().setBool(true, kUserDefaultsDevMode);

  // The mine tab.
  auto tabs = delegate->tabbarController();
  // The tab is recognised by the type of its root controller, so the test does not depend on the
  // order of the tabs.
  std::shared_ptr<UINavigationController> mine;
  for (const auto& tab : tabs->viewControllers()) {
    auto stack = std::dynamic_pointer_cast<UINavigationController>(tab);
    if (stack && std::dynamic_pointer_cast<VTSettingViewController>(stack->viewControllers().front())) mine = stack;
  }
  ASSERT_TRUE(mine);
  tabs->setSelectedViewController(mine);
  driver.settle();
  EXPECT_TRUE(driver.saveScreenPNG("settings_e2e_mine.png"));
  ASSERT_TRUE(driver.tapText(VTSettingViewController::kSettingRow));
  ASSERT_TRUE(sandbox.runUntilIdle());
  auto settings = std::dynamic_pointer_cast<SettingViewController>(mine->topViewController());
  ASSERT_TRUE(settings);
  EXPECT_TRUE(tabs->tabBar().isHidden() || !UIDriver::isVisible(tabs->tabBar())) << "pushed without the tab bar";

  // Goes back through the screen's own button, which requires the top screen to be a
  // VTViewController. A failed ASSERT ends just this lambda, so callers compare the top screen
  // afterwards to learn whether the pop took place.
  const auto goBack = [&] {
    auto top = std::dynamic_pointer_cast<VTViewController>(mine->topViewController());
    ASSERT_TRUE(top);
    ASSERT_TRUE(driver.tap(top->backBtn()));
    ASSERT_TRUE(sandbox.runUntilIdle());
  };
  // Finds the row by its visible text, so the list that holds the row must be on top when this is
  // called. The loop is drained before the check, which therefore sees the pushed screen.
  const auto opens = [&](const std::string& row, auto check) {
    ASSERT_TRUE(driver.tapText(row)) << row;
    ASSERT_TRUE(sandbox.runUntilIdle());
    EXPECT_TRUE(check(mine->topViewController())) << row;
  };
  const struct {
    const char* row;
    std::function<bool(const std::shared_ptr<UIViewController>&)> is;
  } rows[] = {
      {SettingViewController::kNoticeRow, [](const auto& s) { return !!std::dynamic_pointer_cast<MsgNoticeViewController>(s); }},
      {SettingViewController::kMainPageRow, [](const auto& s) { return !!std::dynamic_pointer_cast<MainSettingViewController>(s); }},
      {SettingViewController::kShakeRow, [](const auto& s) { return !!std::dynamic_pointer_cast<ShakeFeedbackController>(s); }},
      {SettingViewController::kAboutRow, [](const auto& s) { return !!std::dynamic_pointer_cast<VTAboutViewController>(s); }},
      {SettingViewController::kDevModeRow, [](const auto& s) { return !!std::dynamic_pointer_cast<DevModeController>(s); }},
  };
  // Going back must uncover the same settings object, not merely a screen of the same type, before
  // the next row is tapped.
  for (const auto& row : rows) {
    opens(row.row, row.is);
    goBack();
    ASSERT_EQ(mine->topViewController(), settings);
  }

  // Account and security, and what it reaches.
  opens(SettingViewController::kSecurityRow, [](const auto& s) { return !!std::dynamic_pointer_cast<SecurityViewController>(s); });
  // Kept for its table, and to recognise this very screen once the phone screen is closed.
  auto security = std::dynamic_pointer_cast<SecurityViewController>(mine->topViewController());
  ASSERT_TRUE(security);
  EXPECT_TRUE(driver.saveScreenPNG("settings_e2e_security.png"));
  opens("帐号保护", [](const auto& s) { return !!std::dynamic_pointer_cast<ProtectViewController>(s); });
  goBack();
  opens("登录设备管理", [](const auto& s) { return !!std::dynamic_pointer_cast<DeviceMngController>(s); });
  ASSERT_TRUE(sandbox.runUntilIdle());
  goBack();
  opens("手势密码锁定", [](const auto& s) { return !!std::dynamic_pointer_cast<SafePwdViewController>(s); });
  goBack();
  // Reached by position (section 1, row 1) instead of by title, and the check accepts whichever
  // screen replaces the security screen, so it holds for a bound and an unbound phone alike.
  auto phoneRow = security->tblaq()->cellForRowAtIndexPath(NSIndexPath(1, 1));
  ASSERT_TRUE(driver.tap(phoneRow));
  ASSERT_TRUE(sandbox.runUntilIdle());
  EXPECT_NE(mine->topViewController(), security) << "the phone binding or unbinding opens";
  goBack();
  ASSERT_EQ(mine->topViewController(), security);
  goBack();

  // The cache sheet, cancelled.
  ASSERT_TRUE(driver.tapText(SettingViewController::kCacheRow));
  // Cancelling closes the sheet, leaving the list free for the sign-out tap that follows.
  ASSERT_TRUE(driver.pressAlertButton("取消"));

  // Sign-out from the settings: the sign-in flow again, and no tab bar.
  ASSERT_TRUE(driver.tapText(SettingViewController::kLogoutButton));
  // The list button and the sheet button carry the same text: the tap opens the sheet and this
  // press confirms it.
  ASSERT_TRUE(driver.pressAlertButton(SettingViewController::kLogoutButton));
  // Waits for the tab bar controller to go before the root is read; any earlier, the root could
  // still be the signed-in shell.
  ASSERT_TRUE(sandbox.runUntil([&] { return !delegate->tabbarController(); }));
  ASSERT_TRUE(sandbox.runUntilIdle());
  auto after = std::dynamic_pointer_cast<UINavigationController>(root());
  ASSERT_TRUE(after);
  // The sign-in must be the first screen of the new stack, so nothing from the old session lies
  // beneath it.
  EXPECT_TRUE(std::dynamic_pointer_cast<VTPlatformLoginViewController>(after->viewControllers().front()));
  EXPECT_FALSE(VTSessionManager::sharedInstance().isLogined());
  EXPECT_FALSE(driver.findByClass<UITableView>() && std::dynamic_pointer_cast<SettingViewController>(driver.topViewController()));
}

}  // namespace
