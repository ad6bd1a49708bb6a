// The account and security screen: rows by login type, where each row leads, and the password check
// before a new login password.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/settings/DeviceMngController.h"
#include "app/settings/ProtectViewController.h"
#include "app/settings/SafePwdViewController.h"
#include "app/settings/SecurityViewController.h"
#include "app/signin/BindPhoneViewController.h"
#include "app/signin/RemoveBindViewController.h"
#include "app/signin/SetPwdViewController.h"
#include "app/signin/SignInStoryboards.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UIKeyboard.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITextField.h"
#include "tests/app/settings/AccountSecurityFixture.h"
#include "tests/support/localserver/LocalAppServer.h"

namespace {

// Opens the account and security screen over canned answers: no devices and no gesture password.
// Tests store the login type and bound phone in the defaults before opening. Rows are addressed by
// section and row, and tapRow() reports where a tap has led.
class AccountSecurityScreen : public AccountSecurityTest {
 protected:
  void SetUp() override {
    AccountSecurityTest::SetUp();
    registerSignInStoryboards();
    server.on("get-device-list", [](const FakeAppServer::Request&) {
      return FakeAppServer::success({{"code", 1}, {"devices", Value::array()}});
    });
    server.on("get-pattern-lock", [](const FakeAppServer::Request&) {
      return FakeAppServer::success({{"code", 1}, {"config", {{"password", ""}, {"enable", 0}}}});
    });
  }
  std::shared_ptr<SecurityViewController> open() {
    screen = SecurityViewController::create();
    push(screen);
    return screen;
  }
  // The cast relies on the table using this one cell class for the rows asked for. Fetch the cell
  // again after a change, since the table may draw the row in another one.
  std::shared_ptr<SecurityCell> cell(NSInteger section, NSInteger row) {
    return std::static_pointer_cast<SecurityCell>(screen->tblaq()->cellForRowAtIndexPath(NSIndexPath(section, row)));
  }
  // Taps a row and answers whatever was pushed over the screen.
  std::shared_ptr<UIViewController> tapRow(NSInteger section, NSInteger row) {
    // A failed tap is recorded, yet the top controller is still returned. That is the screen
    // itself, the same answer as for a row that pushes nothing.
    EXPECT_TRUE(driver.tap(cell(section, row)));
    sandbox.runUntilIdle();
    return nav->topViewController();
  }
  // The screen's own back button, as a person leaves a pushed screen.
  bool back() {
    // Answers false when the top controller is not a VTViewController, as only those are known to
    // have this back button.
    auto top = std::dynamic_pointer_cast<VTViewController>(nav->topViewController());
    return top && driver.tap(top->backBtn());
  }
  std::shared_ptr<SecurityViewController> screen;
};

TEST_F(AccountSecurityScreen, RowsOfAnEnterpriseAccountAndOfAPhoneLogin) {
  // With login type 2 the first row shows the account and the second the phone, or 未绑定 when none
  // is stored. With type 0 the phone moves to the first row without its blanks, "138 0013 8000"
  // becoming "13800138000", and the second row becomes the password row with no value.
  const struct {
    int loginType;
    const char* phone;
    const char* title10;
    const char* value10;
    const char* title11;
    const char* value11;
  } cases[] = {
      {2, "", "帐号", "zhang.san", "手机号", "未绑定"},
      {2, "138 0013 8000", "帐号", "zhang.san", "手机号", "138 0013 8000"},
      {0, "138 0013 8000", "登录手机号", "13800138000", "登录密码", ""},
  };
  for (const auto& c : cases) {
    defaults().setInteger(c.loginType, "LoginType");
    defaults().setString(c.phone, kBindPhone);
    // The account name is stored for the phone login too, so that case also shows that the phone
    // is preferred over it.
    defaults().setString("zhang.san", "ErpAccount");
    open();
    EXPECT_EQ(cell(1, 0)->lblTitle()->text(), c.title10);
    EXPECT_EQ(cell(1, 0)->lblPhone()->text(), c.value10);
    // The second row writes to its own pair of labels, lblTitle2 and lblValue2, while the first
    // uses lblTitle and lblPhone.
    EXPECT_EQ(cell(1, 1)->lblTitle2()->text(), c.title11);
    EXPECT_EQ(cell(1, 1)->lblValue2()->text(), c.value11);
    // The gesture row shows its title alone, whichever row its cell drew before.
    EXPECT_EQ(cell(2, 0)->lblTitle()->text(), "手势密码锁定");
    EXPECT_EQ(cell(2, 0)->lblPhone()->text(), "");
  }
  EXPECT_TRUE(driver.saveScreenPNG("account_security_phone_login.png"));
}

TEST_F(AccountSecurityScreen, ProtectionNeedsABoundPhoneAndTheDotGoesOnceSeen) {
  // The stored status says protected, but without a bound phone the row must still read 未保护.
  defaults().setBool(true, kUserDefaultsAccountProtectStatus);
  defaults().setString("", kBindPhone);
  defaults().setBool(false, kUserDefaultsIsCheckProrect);
  open();
  EXPECT_EQ(cell(0, 0)->lblStatus()->text(), "未保护");
  EXPECT_EQ(cell(0, 0)->imgvStatus()->image(), UIImage::imageNamed("protectNo_icon"));
  EXPECT_FALSE(cell(0, 0)->imgvDot()->isHidden());
  // The protection screen marks protection as seen; back here the dot has gone.
  ASSERT_TRUE(std::dynamic_pointer_cast<ProtectViewController>(tapRow(0, 0)));
  ASSERT_TRUE(back());
  // The row is fetched again, so this reads what the table shows after the return and not a cell
  // kept from before.
  EXPECT_TRUE(cell(0, 0)->imgvDot()->isHidden());
}

TEST_F(AccountSecurityScreen, EachRowLeadsToItsScreen) {
  // With login type 2 the phone row depends on the stored phone: an empty one leads to binding, a
  // filled one to removing the binding.
  defaults().setInteger(2, "LoginType");
  defaults().setString("", kBindPhone);
  open();
  EXPECT_TRUE(std::dynamic_pointer_cast<DeviceMngController>(tapRow(0, 1)));
  ASSERT_TRUE(back());
  auto bind = std::dynamic_pointer_cast<BindPhoneViewController>(tapRow(1, 1));
  ASSERT_TRUE(bind);
  EXPECT_FALSE(bind->showSkip());
  ASSERT_TRUE(back());
  // Nothing was pushed, so there is no back() before the next row is tapped.
  EXPECT_EQ(tapRow(1, 0), screen) << "the account row leads nowhere";
  EXPECT_TRUE(std::dynamic_pointer_cast<SafePwdViewController>(tapRow(2, 0)));
  ASSERT_TRUE(back());

  defaults().setString("138 0013 8000", kBindPhone);
  // The phone changes while the screen stays open; after a reload the same row must lead to the
  // other screen.
  screen->tblaq()->reloadData();
  EXPECT_TRUE(std::dynamic_pointer_cast<RemoveBindViewController>(tapRow(1, 1)));
}

// On the smallest phone the keyboard opens under the prompt: its 取消 and 确定 stay above it.
TEST_F(AccountSecurityScreen, ThePromptsButtonsStayAboveTheKeyboardAt320) {
  UIScreen::mainScreen().setModel(UIScreenModel::Phone320x568);
  defaults().setInteger(0, "LoginType");
  defaults().setString("138 0013 8000", kBindPhone);
  open();
  // With a phone login this row raises the password prompt and pushes nothing, so the returned
  // controller is not used.
  tapRow(1, 1);
  auto field = driver.findByClass<UITextField>({driver.frontAlert().get()});
  ASSERT_TRUE(field);
  ASSERT_TRUE(driver.type(field, "abc"));
  // Lets the keyboard and the prompt come to rest, as the frames read below are final only then.
  driver.settle();
  ASSERT_TRUE(UIKeyboard::sharedKeyboard().isVisible());
  const CGFloat keyboardTop = UIKeyboard::sharedKeyboard().frame().origin.y;
  for (const char* title : {"取消", "确定"}) {
    auto button = driver.findByText(title, {driver.frontAlert().get()});
    ASSERT_TRUE(button) << title;
    // Buttons sit deep inside the alert, so their bounds are converted to window coordinates
    // before they are compared with the keyboard's top. The check at 0 makes sure that moving the
    // alert up has not pushed it off the screen.
    const CGRect frame = button->convertRectToView(button->bounds(), nullptr);
    EXPECT_LE(frame.origin.y + frame.size.height, keyboardTop) << title;
    EXPECT_GE(frame.origin.y, 0) << title;
  }
  const CGRect panel = driver.frontAlert()->convertRectToView(driver.frontAlert()->bounds(), nullptr);
  EXPECT_GE(panel.origin.y, 0);
  EXPECT_TRUE(driver.saveScreenPNG("settings/verify-password-320.png"));
  ASSERT_TRUE(driver.pressAlertButton("取消"));
}

TEST_F(AccountSecurityScreen, TheFourthWrongPasswordChangesTheAdviceAndARightOneOpensTheNewPassword) {
  defaults().setInteger(0, "LoginType");
  defaults().setString("138 0013 8000", kBindPhone);
  // Code 1 means accepted and 0 wrong; a request without a password falls back to "" and counts as
  // wrong.
  server.on("verify-password", [](const FakeAppServer::Request& request) {
    return FakeAppServer::success({{"code", request.body.value("password", "") == "right" ? 1 : 0}});
  });
  open();
  tapRow(1, 1);
  EXPECT_EQ(driver.alertTitle(), SecurityViewController::kVerifyTitle);
  EXPECT_EQ(driver.alertMessage(), SecurityViewController::kVerifyMessage);
  for (int attempt = 1; attempt <= 4; ++attempt) {
    // Looked up in every round, because the previous prompt was closed and another one has taken
    // its place.
    auto field = driver.findByClass<UITextField>({driver.frontAlert().get()});
    ASSERT_TRUE(field);
    EXPECT_TRUE(field->isSecureTextEntry());
    ASSERT_TRUE(driver.type(field, "wrong"));
    ASSERT_TRUE(driver.pressAlertButton("确定"));
    // The server keeps earlier requests, so the number to wait for grows with the attempt; the
    // right password below is number 5.
    settle("verify-password", attempt);
    // Attempts 1 to 3 get the plain message and the fourth the other advice. Closing either one
    // brings the prompt back.
    EXPECT_EQ(driver.alertMessage(),
              attempt <= 3 ? SecurityViewController::kWrongPassword : SecurityViewController::kPasswordLost);
    ASSERT_TRUE(driver.pressAlertButton("确定"));
    EXPECT_EQ(driver.alertTitle(), SecurityViewController::kVerifyTitle) << "the prompt comes back";
  }
  const auto request = server.lastRequest("verify-password");
  // The phone is stored with blanks but must be sent without them.
  EXPECT_EQ(request->body["user_code"], "13800138000");
  EXPECT_EQ(request->body["login_type"], 0);

  ASSERT_TRUE(driver.type(driver.findByClass<UITextField>({driver.frontAlert().get()}), "right"));
  ASSERT_TRUE(driver.pressAlertButton("确定"));
  settle("verify-password", 5);
  auto setPassword = std::dynamic_pointer_cast<SetPwdViewController>(nav->topViewController());
  ASSERT_TRUE(setPassword);
  EXPECT_EQ(setPassword->type(), 2);
}

TEST_F(AccountSecurityScreen, CancelSendsNothingAndTheBindingResultsShowATip) {
  defaults().setInteger(0, "LoginType");
  open();
  tapRow(1, 1);
  ASSERT_TRUE(driver.pressAlertButton("取消"));
  sandbox.runUntilIdle();
  EXPECT_TRUE(server.requestsFor("verify-password").empty());
  EXPECT_FALSE(driver.frontAlert());
  // The notification is posted by hand, so this covers the screen's reaction to a binding and not
  // the binding itself.
  NSNotificationCenter::defaultCenter().postNotificationName("bind_phone_success");
  EXPECT_TRUE(driver.findByText("手机号绑定成功"));
}

}  // namespace

namespace {

// The password check against the real server, which after five wrong passwords refuses every
// password for a while, the right one too. Its refusal says so and must not read "wrong password".
class AccountSecurityOnTheServer : public AccountSecurityScreen {
 protected:
  void SetUp() override {
    AccountSecurityScreen::SetUp();
    // Comes after the base set-up, so that requests now go to the local server and the canned
    // answers registered there no longer matter.
    setBmr_Host(local.baseURL());
    defaults().setString(LocalAppServer::kDemoUserId, kUserDefaultsBmrUserId);
    // The session has to belong to the same user as the id stored above, and the phone below is
    // that user's login name.
    VTSessionManager::sharedInstance().setLoginUserInfo(local.signInDevice(LocalAppServer::kDemoUserId));
    defaults().setInteger(0, "LoginType");
    defaults().setString(LocalAppServer::kDemoPhone, kBindPhone);
  }
  // Types into the prompt, sends it and waits for the answer's alert.
  bool answerPrompt(const std::string& password) {
    // Answers false when the field is missing or typing or pressing fails. Otherwise it waits for
    // an alert with a title other than the prompt's, because the prompt itself may still be in
    // front and must not pass for the answer.
    auto field = driver.findByClass<UITextField>({driver.frontAlert().get()});
    if (!field || !driver.type(field, password) || !driver.pressAlertButton("确定")) return false;
    return sandbox.runUntil([&] {
      return driver.frontAlert() && driver.alertTitle() != SecurityViewController::kVerifyTitle;
    });
  }
  LocalAppServer local;
};

TEST_F(AccountSecurityOnTheServer, APasswordHeldBackAfterTooManyWrongOnesIsSaidSoAndNotCalledWrong) {
  open();
  tapRow(1, 1);
  for (int attempt = 1; attempt <= 4; ++attempt) {
    ASSERT_TRUE(answerPrompt("wrong-" + std::to_string(attempt)));
    EXPECT_EQ(driver.alertMessage(),
              attempt <= 3 ? SecurityViewController::kWrongPassword : SecurityViewController::kPasswordLost);
    ASSERT_TRUE(driver.pressAlertButton("确定"));
  }
  // The fifth wrong password is already answered with the refusal, so neither of the two
  // wrong-password texts may appear.
  ASSERT_TRUE(answerPrompt("wrong-5"));
  const std::string held = driver.alertMessage();
  // Only this phrase is looked for, which leaves the server free to add words around it.
  EXPECT_NE(held.find("密码错误次数过多"), std::string::npos) << held;
  ASSERT_TRUE(driver.pressAlertButton("确定"));
  EXPECT_FALSE(driver.frontAlert()) << "asking again would only be refused";

  // The right password while held back: the same word from the server, and no new password screen.
  tapRow(1, 1);
  ASSERT_TRUE(answerPrompt(local.demoPassword()));
  EXPECT_NE(driver.alertMessage().find("密码错误次数过多"), std::string::npos) << driver.alertMessage();
  EXPECT_EQ(nav->topViewController(), screen);
}

// The mine tab's settings and the system account's stream each open a security screen; the answer
// to one screen's check reaches that screen alone, on the real server.
TEST_F(AccountSecurityOnTheServer, EachCheckIsAnsweredOnlyOnTheScreenThatAskedIt) {
  const auto opened = openInTwoTabs<SecurityViewController>();
  const auto& screens = opened.screens;
  const auto& stacks = opened.stacks;
  // The second screen must be loaded; otherwise its silence later on would prove nothing.
  ASSERT_TRUE(screens[1]->isViewLoaded());

  // Works on the first screen directly: cell() reads the fixture's own screen, which this test
  // never opens.
  auto ask = [&](const std::string& password) {
    auto cell = screens[0]->tblaq()->cellForRowAtIndexPath(NSIndexPath(1, 1));
    EXPECT_TRUE(driver.tap(cell));
    auto field = driver.findByClass<UITextField>({driver.frontAlert().get()});
    EXPECT_TRUE(field && driver.type(field, password) && driver.pressAlertButton("确定"));
  };
  ask("wrong-1");
  ASSERT_TRUE(sandbox.runUntil(
      [&] { return driver.frontAlert() && driver.alertTitle() != SecurityViewController::kVerifyTitle; }));
  // Gives a second alert from the other screen time to appear before the alerts are counted.
  sandbox.runUntilIdle();
  EXPECT_EQ(driver.findAllByText(SecurityViewController::kWrongPassword).size(), 1u);
  EXPECT_EQ(screens[0]->pwd_error_times(), 1);
  EXPECT_EQ(screens[1]->pwd_error_times(), 0) << "the other screen counts no wrong password";
  ASSERT_TRUE(driver.pressAlertButton("确定"));
  // Closing the advice brings the prompt back, so it takes a second press to clear the window.
  ASSERT_TRUE(driver.pressAlertButton("取消"));
  EXPECT_FALSE(driver.frontAlert());

  ask(local.demoPassword());
  // Success raises no alert, so the wait is for the first stack's top controller to change.
  ASSERT_TRUE(sandbox.runUntil([&] { return stacks[0]->topViewController() != screens[0]; }));
  sandbox.runUntilIdle();
  EXPECT_TRUE(std::dynamic_pointer_cast<SetPwdViewController>(stacks[0]->topViewController()));
  EXPECT_EQ(stacks[1]->topViewController(), screens[1]) << "nothing pushed on the screen that did not ask";
}

}  // namespace
