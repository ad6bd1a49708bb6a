/*
 * Follows the shake-feedback setting from its stored value to its effect. One flag in user
 * defaults feeds the switch and isShakeEnabled(), tapping the switch writes it back, and the
 * application delegate's motion handling obeys it when a hard shake is read. Tests that need a
 * given starting value store it before open(), since a new screen reads the flag as it appears.
 */
#include "app/settings/ShakeFeedbackController.h"

#include "app/settings/ShakeFeedbackCell.h"
#include "app/scan/FeedbackController.h"
#include "platform/device/CMMotionManager.h"
#include "platform/uikit/UIButton.h"
#include "app/core/UIColor_HexRGB.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UISwitch.h"
#include "platform/uikit/UITableView.h"
#include "tests/app/settings/AccountSecurityFixture.h"

namespace {

class ShakeFeedbackScreen : public AccountSecurityTest {
 protected:
  void open() {
    screen = ShakeFeedbackController::create();
    push(screen);
  }
  // Null when the row has no cell, so a tap on it fails instead of crashing.
  std::shared_ptr<UISwitch> toggle() {
    auto cell = std::static_pointer_cast<ShakeFeedbackCell>(
        screen->tbl()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0)));
    return cell ? cell->st() : nullptr;
  }
  std::shared_ptr<ShakeFeedbackController> screen;
};

TEST_F(ShakeFeedbackScreen, TheSwitchShowsTheStoredFlagOnWhenAbsent) {
  // The flag may be stored as a boolean, a number or text: 0 and "NO" read as off, 1 and "YES" as
  // on, and a missing value as on.
  const struct {
    Value stored;  // null: never stored
    bool on;
  } cases[] = {{Value(), true}, {true, true}, {false, false}, {0, false}, {1, true}, {"NO", false}, {"YES", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored.dump());
    defaults().setObject(c.stored, kUserDefaultsShakeEnable);
    open();
    EXPECT_EQ(toggle()->isOn(), c.on);
    EXPECT_EQ(ShakeFeedbackController::isShakeEnabled(), c.on);
  }
  EXPECT_TRUE(driver.findByText("摇一摇反馈"));
  EXPECT_TRUE(driver.findByText("开启摇一摇，可以反馈问题给澄帆团队"));
}

TEST_F(ShakeFeedbackScreen, FlippingTheSwitchStoresItAtOnceAndNothingElse) {
  open();
  ASSERT_TRUE(driver.tap(toggle()));
  // The first tap turns the absent flag, which reads as on, into a stored false.
  EXPECT_TRUE(defaults().hasObjectForKey(kUserDefaultsShakeEnable));
  EXPECT_FALSE(ShakeFeedbackController::isShakeEnabled());
  ASSERT_TRUE(driver.tap(toggle()));
  EXPECT_TRUE(ShakeFeedbackController::isShakeEnabled());
  EXPECT_EQ(server.requestCount(), 0u);
  EXPECT_FALSE(driver.frontAlert());

  // A new screen reads the flag afresh.
  ASSERT_TRUE(driver.tap(toggle()));
  // The third tap left the flag false. Off is not the default, so the new screen can only have it
  // from the store.
  open();
  EXPECT_FALSE(toggle()->isOn());
}

TEST_F(ShakeFeedbackScreen, TheExplanationKeepsItsPlaceAtEveryWidth) {
  for (const auto model : {UIScreenModel::Phone320x568, UIScreenModel::Phone414x736}) {
    UIScreen::mainScreen().setModel(model);
    const CGFloat W = UIScreen::mainScreen().bounds().size.width;
    SCOPED_TRACE(W);
    open();
    EXPECT_EQ(screen->tbl()->rectForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0)).size.height, 44);
    auto label = std::dynamic_pointer_cast<UILabel>(driver.findByText("开启摇一摇，可以反馈问题给澄帆团队"));
    ASSERT_TRUE(label);
    // Inset 20 on the left and 10 on the right: 290 points wide on the narrow phone, 384 on the
    // wide one.
    EXPECT_EQ(label->frame(), CGRectMake(20, 10, W - 30, 20));
    EXPECT_EQ(label->superview()->frame().size.height, 60);
    EXPECT_EQ(label->textColor(), UIColor_HexRGB::colorFromHexRGB(Value("666666")));
    EXPECT_TRUE(driver.saveScreenPNG("settings/shake-setting-" + std::to_string(static_cast<int>(W)) + ".png"));
  }
}

// The switch against the shell's own shake handling: the accelerometer reading a hard shake.
TEST_F(ShakeFeedbackScreen, TheSwitchDecidesWhetherTheNextShakeOpensTheForm) {
  // The motion manager's state is static, so it is reset at both ends of the test.
  CMMotionManager::reset();
  open();
  appDelegate->initCMMotion();
  // The reading has a magnitude of about 3.7 (the root of 6.76 + 5.76 + 1.44), far above the 1 g
  // of a phone at rest.
  const auto shake = [this] {
    CMMotionManager::deliverAcceleration({2.6, -2.4, 1.2});
    sandbox.runUntilIdle();
    driver.settle();
  };
  // Nothing is stored yet and absent means on, so this first tap switches the feature off.
  ASSERT_TRUE(driver.tap(toggle()));
  shake();
  EXPECT_FALSE(appDelegate->isShowingFeedback()) << "switched off: no form";
  EXPECT_FALSE(appDelegate->feedBackVC());

  ASSERT_TRUE(driver.tap(toggle()));
  shake();
  EXPECT_TRUE(appDelegate->isShowingFeedback());
  auto form = std::dynamic_pointer_cast<FeedbackController>(appDelegate->feedBackVC());
  ASSERT_TRUE(form);
  EXPECT_TRUE(form->viewIfLoaded() && form->viewIfLoaded()->window()) << "the form shows over the settings";
  ASSERT_TRUE(driver.tap(form->btnClose()));
  sandbox.runUntilIdle();
  EXPECT_FALSE(appDelegate->isShowingFeedback());
  // Closing the form must leave the settings screen where it was.
  EXPECT_EQ(nav->topViewController(), screen);
  CMMotionManager::reset();
}

}  // namespace
