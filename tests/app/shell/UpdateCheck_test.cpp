/*
 * Drives the delegate's update check against the fake server and reads the result from its state,
 * a red dot, the window's subviews, toasts and two notification counters. Most tests go through
 * one helper, which sets the server's answer, starts the check and waits until the answer has been
 * handled. The last test calls the delegate directly, because there the point is whether a request
 * is sent at all. Counters and delegate state carry over between checks within a test, so loops
 * reset whatever could hide a missing effect.
 */
#include "app/settings/UpdateViewController.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/uikit/ToastView.h"
#include "platform/uikit/UIWindow.h"
#include "tests/app/shell/ShellFixture.h"

namespace {

// The installed build is the bundle's "360".
class UpdateCheckTest : public ShellTest {
 protected:
  void SetUp() override {
    // The base set-up has to run first: it creates the delegate that receives the window and the
    // dot below.
    ShellTest::SetUp();
    root = UIViewController::create();
    window = driver.showInWindow(root);
    delegate->setWindow(window);
    dot = UIView::create({{0, 0}, {8, 8}});
    // Hidden at the start, so a visible dot can only come from a check.
    dot->setHidden(true);
    delegate->setRd_setting(dot);
    NSNotificationCenter::defaultCenter().addObserver(this, AppDelegate::kCheckUpdateFinish,
                                                      [this](const NSNotification&) { ++finished; });
    NSNotificationCenter::defaultCenter().addObserver(this, AppDelegate::kNotifyNewVersion,
                                                      [this](const NSNotification&) { ++newVersions; });
  }
  void TearDown() override {
    // Removed before the base tear-down, which still runs pending work: the observers' callbacks
    // capture this fixture.
    NSNotificationCenter::defaultCenter().removeObserver(this);
    ShellTest::TearDown();
  }

  // A null version code leaves the key out of the answer altogether, instead of sending a null.
  static Value upgrade(const Value& versionCode, bool forced = false) {
    Value u = {{"remark", "修复若干问题"}, {"downloadurl", "https://example.com/app"}, {"version", "3.6.1"},
               {"forced", forced}};
    if (!versionCode.is_null()) u["version_code"] = versionCode;
    return {{"code", 1}, {"upgrade", u}};
  }
  void check(bool feedback, const FakeAppServer::Reply& reply) {
    answer("upgrade", reply);
    settle("upgrade", [&] { delegate->request_check_update_by_local(feedback, AppDelegate::kUpdateViewTag); });
  }
  // An empty result means that no toast is showing.
  std::string toast() const {
    const auto shown = ToastView::activeToast(*root->view());
    return shown ? shown->message() : "";
  }
  // Stops at the first view with the tag, so it cannot reveal a second dialog; stacking has to be
  // counted over the subviews.
  std::shared_ptr<UIView> dialogView() const {
    for (const auto& view : window->subviews()) {
      if (view->tag() == AppDelegate::kUpdateViewTag) return view;
    }
    return nullptr;
  }

  std::shared_ptr<UIViewController> root;
  std::shared_ptr<UIWindow> window;
  std::shared_ptr<UIView> dot;
  // Running totals for the whole test, never reset between checks.
  int finished = 0;
  int newVersions = 0;
};

TEST_F(UpdateCheckTest, ANewerBuildPutsTheDialogOverTheWindow) {
  check(false, FakeAppServer::success(upgrade(361, true)));
  EXPECT_EQ(server.lastRequest("upgrade")->body["platform"], "1");
  EXPECT_TRUE(delegate->isNewVersion());
  EXPECT_EQ(delegate->download_url(), "https://example.com/app");
  EXPECT_FALSE(dot->isHidden());
  EXPECT_EQ(newVersions, 1);
  ASSERT_TRUE(delegate->updateVC());
  EXPECT_EQ(dialogView(), delegate->updateVC()->view());
  EXPECT_EQ(delegate->updateVC()->version(), "3.6.1");
  EXPECT_EQ(delegate->updateVC()->releaseNotes(), "修复若干问题");
  EXPECT_TRUE(delegate->updateVC()->forced());
  EXPECT_EQ(delegate->updateVC()->delegate_updatevc(), delegate);
  // Without feedback a newer build is still announced, but no finish notification is posted.
  EXPECT_EQ(finished, 0);

  // A second newer answer replaces the dialog rather than stacking a second one.
  check(false, FakeAppServer::success(upgrade(362)));
  int dialogs = 0;
  for (const auto& view : window->subviews()) dialogs += view->tag() == AppDelegate::kUpdateViewTag;
  EXPECT_EQ(dialogs, 1);
  // The second answer is not forced while the first was, so this shows that the remaining dialog
  // belongs to the second.
  EXPECT_FALSE(delegate->updateVC()->forced());
}

// The download address is opened for the user: only a web address of a server is taken.
TEST_F(UpdateCheckTest, ADownloadAddressThatIsNoWebAddressIsIgnoredAsMissing) {
  // Wrong schemes, a missing host, a space in the host and a bare number as host: each drops the
  // address only, and the build still counts as new.
  for (const char* address : {"file:///etc/passwd", "javascript:alert(1)", "https://", "https://evil host/app",
                              "http://123/app"}) {
    SCOPED_TRACE(address);
    Value answer = upgrade(361);
    answer["upgrade"]["downloadurl"] = address;
    check(false, FakeAppServer::success(answer));
    EXPECT_TRUE(delegate->isNewVersion());
    EXPECT_EQ(delegate->download_url(), "");
  }
  Value answer = upgrade(361);
  // Port, query and fragment must come through unchanged.
  answer["upgrade"]["downloadurl"] = "https://apps.example.com:8443/app?id=1#top";
  check(false, FakeAppServer::success(answer));
  EXPECT_EQ(delegate->download_url(), "https://apps.example.com:8443/app?id=1#top");
}

TEST_F(UpdateCheckTest, TheSameOrAnOlderOrNoBuildIsNoNewVersion) {
  // A build is a number: "362" as text announces nothing (the server's field is an integer).
  for (const Value& code : {Value(360), Value(3), Value(), Value("abc"), Value("362"), Value(true), Value(1e30)}) {
    SCOPED_TRACE(code.dump());
    // Set beforehand, so that false afterwards proves the check cleared it.
    delegate->setIsNewVersion(true);
    check(true, FakeAppServer::success(upgrade(code)));
    EXPECT_FALSE(delegate->isNewVersion());
    EXPECT_FALSE(dialogView());
    EXPECT_EQ(toast(), AppDelegate::kUpToDateText);
    // Otherwise this round's toast could satisfy the next round's expectation.
    ToastView::hideAllToasts(*root->view());
  }
  // One finish for each of the seven codes.
  EXPECT_EQ(finished, 7);
  EXPECT_EQ(newVersions, 0);
}

TEST_F(UpdateCheckTest, TheRedDotFollowsTheProtectionHintWhenNothingIsNew) {
  defaults().setBool(false, "UserDefaultsIsCheckProrect");
  defaults().setBool(false, "UserDefaultsAccountProtectStatus");
  dot->setHidden(true);
  // Build 1 is older than 360, so only the two stored flags can decide the dot; setting the first
  // to true hides it again.
  check(false, FakeAppServer::success(upgrade(1)));
  EXPECT_FALSE(dot->isHidden());
  defaults().setBool(true, "UserDefaultsIsCheckProrect");
  check(false, FakeAppServer::success(upgrade(1)));
  EXPECT_TRUE(dot->isHidden());
}

TEST_F(UpdateCheckTest, FeedbackTellsTheOutcomeOfEveryAnswer) {
  check(true, FakeAppServer::failure("忙"));
  EXPECT_EQ(toast(), AppDelegate::kUpToDateText);
  ToastView::hideAllToasts(*root->view());
  for (const auto& reply : {FakeAppServer::success({{"code", 0}}), FakeAppServer::success({{"code", 1}}),
                            FakeAppServer::status(500, "down")}) {
    check(true, reply);
    EXPECT_EQ(toast(), "");
    EXPECT_FALSE(delegate->isNewVersion());
  }
  // The failure and the three replies in the loop each post a finish, 1 + 3 = 4, though only the
  // failure shows a toast.
  EXPECT_EQ(finished, 4);
  // Without the flag nobody is told.
  check(false, FakeAppServer::failure("忙"));
  EXPECT_EQ(toast(), "");
  EXPECT_EQ(finished, 4);
}

TEST_F(UpdateCheckTest, OneCheckADayAndOneWithoutNetworkDoesNotUseTheDayUp) {
  answer("upgrade", FakeAppServer::success(upgrade(1)));
  Reachability::setOverride(Reachability::Status::NotReachable);
  delegate->request_check_update(false);
  ASSERT_TRUE(sandbox.runUntilIdle());
  EXPECT_EQ(server.requestCount(), 0u);
  EXPECT_EQ(toast(), "");
  delegate->request_check_update_by_local(true, AppDelegate::kUpdateViewTag);
  EXPECT_EQ(toast(), AppDelegate::kNoNetworkText);
  // Only the call with feedback counts; the silent one before it posted nothing.
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(delegate->update_last_call_time(), "");

  Reachability::setOverride(Reachability::Status::ReachableViaWiFi);
  settle("upgrade", [&] { delegate->request_check_update(false); });
  // Called without the settling helper, which would wait for a request that must not come.
  delegate->request_check_update(false);
  ASSERT_TRUE(sandbox.runUntilIdle());
  EXPECT_EQ(server.requestsFor("upgrade").size(), 1u);

  // A full day, 86400 seconds, lets the next check through, making two requests in total.
  sandbox.advance(24 * 3600.0);
  settle("upgrade", [&] { delegate->request_check_update(false); });
  EXPECT_EQ(server.requestsFor("upgrade").size(), 2u);
}

}  // namespace
