// How the member picker takes each kind of answer to its requests: accepted, refused by the envelope,
// HTTP errors and answers that are not JSON; against a scripted app server.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/contacts/VTContactManager.h"
#include "app/core/AppDeployment.h"
#include "app/core/BmrHost.h"
#include "app/core/NSData_Vantrel.h"
#include "app/core/VTKeys.h"
#include "app/im/ImManager.h"
#include "app/im/groups/DiscussionGroups.h"
#include "app/im/groups/MemDetailController.h"
#include "app/im/groups/SelectMemberController.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Reachability.h"
#include "platform/services/CrashReporter.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/server/FakeAppServer.h"
#include "tests/support/ui/UIDriver.h"

namespace {

// The deciphered reason of each report.
std::vector<Value> reports() {
  // Gives one entry for each recorded report, in recording order, so the size of the result can be
  // used as a report count. A reason that can't be deciphered still takes its place as a null
  // value.
  std::vector<Value> out;
  const std::string key = AppDeployment::appKeyText();
  for (const Value& report : CrashReporter::recordedReports()) {
    const auto clear = NSData_Vantrel::AESDecryptData(
        NSData_Vantrel::dataWithBase64EncodedString(report.value("reason", "")), Data(key.begin(), key.end()));
    // With exceptions turned off, text that is not JSON becomes a discarded value instead of
    // throwing, so a bad report fails an expectation and does not abort the helper.
    out.push_back(clear ? Value::parse(std::string(clear->begin(), clear->end()), nullptr, false) : Value());
  }
  return out;
}

// Puts the picker in front of a server whose answers each test scripts. Most of what SetUp touches
// is process-wide (reachability, user defaults, crash reporter, chat factory), so a new setting
// here needs thought about what TearDown puts back.
class GroupAnswersTest : public AppSandboxTest {
 protected:
  void SetUp() override {
    // The picker sends nothing without a network, so reachability is fixed here and does not
    // depend on the machine running the tests.
    Reachability::setOverride(Reachability::Status::ReachableViaWiFi);
    server.pointDeploymentHere();
    NSBundle::mainBundle().overrideDeployment({{"server", {{"https_default", false}}}});
    setBmr_Host(server.baseURL());
    NSUserDefaults::standardUserDefaults().setObject("u1", kUserDefaultsBmrUserId);
    NSUserDefaults::standardUserDefaults().setObject("im-me", ImManager::kImUserIdKey);
    CrashReporter::sharedInstance().reset();
    CrashReporter::sharedInstance().startWithAppId("groups-test", "test", false);
    registerDiscussionStoryboards();
    // Stands in for the chat screen: it notes which group was to be opened and hands back a blank
    // controller. It captures the fixture, so TearDown has to clear it before the fixture is
    // destroyed.
    ImManager::setChatScreenFactory([this](const ImManager::ChatRequest& request) {
      opened.push_back(request.targetId);
      return VTViewController::create();
    });
    container = VTViewController::create();
    auto stack = UINavigationController::create(container);
    stack->navigationBar().setTranslucent(false);
    driver.showInWindow(stack);
  }
  void TearDown() override {
    VTContactManager::sharedInstance().removeSelectedView();
    ImManager::setChatScreenFactory(nullptr);
    sandbox.runUntilIdle();
    Reachability::setOverride(std::nullopt);
    UIApplication::sharedApplication().reset();
  }

  // Shows a new picker with two people already selected, the second without an IM id, so a test
  // can confirm at once without tapping anyone. The idle run lets the picker's opening requests be
  // answered before it is returned.
  std::shared_ptr<SelectMemberController> present() {
    auto picker = std::static_pointer_cast<SelectMemberController>(
        VTViewController::initFromNibNamed(SelectMemberController::kStoryboard));
    picker->setDicData({{"name", "评审"},
                        {"optionalMember",
                         {{{"imUserId", "im1"}, {"bmrUserId", "u2"}, {"name", "甲"}, {"selected", true}},
                          {{"imUserId", ""}, {"bmrUserId", "u3"}, {"name", "乙"}, {"selected", true}}}},
                        {"businessId", "b1"},
                        {"memberFrom", "specify"}});
    picker->setChooseContactType(2);
    picker->setMainVC(container);
    container->presentViewController(UINavigationController::create(picker), true);
    sandbox.runUntilIdle();
    return picker;
  }

  FakeAppServer server;
  UIDriver driver;
  std::shared_ptr<VTViewController> container;
  std::vector<std::string> opened;
};

}  // namespace

TEST_F(GroupAnswersTest, EachAnswerToACreationHasItsOwnOutcome) {
  // A string where the list belongs: the picker must take it as no discussions, which each round
  // checks through an empty arrDiscussion().
  server.on("get-all-discussions", [](const FakeAppServer::Request&) {
    return FakeAppServer::success({{"code", 1}, {"discussion_group_info", "not a list"}});
  });
  struct Case {
    const char* why;
    FakeAppServer::Reply reply;
    std::string toast;  // "" for none
    // The marker for no report is negative because 0 is a real code here: the refusal by the
    // server is reported with 0.
    long reportedCode;  // -1 for no report
  } cases[] = {
      {"accepted without a group id", FakeAppServer::success({{"code", 1}}), SelectMemberController::kGroupNotOpenedText, -1},
      {"refused by its code", FakeAppServer::success({{"code", 5}, {"message", "人数已满"}}), "人数已满", 5},
      {"refused by the server", FakeAppServer::failure("不允许"), "不允许", 0},
      {"an HTTP error", FakeAppServer::status(502, "bad gateway"), "", 502},
      {"not JSON", FakeAppServer::status(200, "<html>"), "", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Reports pile up over the rounds, since only SetUp resets them. The five rounds start with 0,
    // 0, 1, 2 and 3, and dropping that many from the front leaves just this round's own.
    const std::size_t before = reports().size();
    server.on("create-discussion-group", [&](const FakeAppServer::Request&) { return c.reply; });
    auto picker = present();
    EXPECT_TRUE(picker->arrDiscussion().is_array() && picker->arrDiscussion().empty());
    ASSERT_TRUE(driver.tap(VTContactManager::sharedInstance().btnConfirm()));
    ASSERT_TRUE(sandbox.runUntil([&] { return server.requestsFor("create-discussion-group").size() > 0; }));
    // The wait above ends once the server has the request; the answer still has to reach the
    // picker before its effects can be checked.
    sandbox.runUntilIdle();
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(container->presentedViewController(), picker->navigationController()) << "the picker stays";
    if (!c.toast.empty()) {
      EXPECT_TRUE(driver.findByText(c.toast));
    }
    auto made = reports();
    made.erase(made.begin(), made.begin() + static_cast<long>(before));
    if (c.reportedCode < 0) {
      EXPECT_TRUE(made.empty());
    } else {
      // Asserted, not expected, because the lines below index the first element.
      ASSERT_EQ(made.size(), 1u);
      EXPECT_EQ(made[0]["function"], DiscussionGroups::kCreateLabel);
      EXPECT_EQ(made[0]["code"], c.reportedCode);
      EXPECT_EQ(made[0]["extra"]["group"]["group_name"], "评审");
    }
    // The body: the people in order (a person without IM as a blank), no owner without IM.
    const Value sent = server.lastRequest("create-discussion-group")->body["group"];
    EXPECT_EQ(sent["members"], (Value{"im1", ""}));
    EXPECT_EQ(sent["owner"], "");
    EXPECT_EQ(sent["desc"], "评审");
    // Next round: a fresh picker.
    VTContactManager::sharedInstance().removeSelectedView();
    container->dismissViewControllerAnimated(false, nullptr);
    sandbox.runUntilIdle();
    // Lets the toast of this round run out, so that its text cannot be found in the next one.
    sandbox.advance(4);
    // Replaces the handler that refers to this round's case; the next round installs its own
    // before confirming.
    server.on("create-discussion-group", [](const FakeAppServer::Request&) { return FakeAppServer::status(404); });
  }
}
