// The plug-in's IM actions from a real page: IM availability, the parameter errors with their
// failure reports, and what a valid call hands to the IM service (chats, the picker, the share
// dialog, the member picker, the person card).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/contacts/ContactDetailViewController.h"
#include "app/contacts/ContactMainViewController.h"
#include "app/contacts/VTContactManager.h"
#include "app/core/LocalImageMng.h"
#include "app/im/ImManager.h"
#include "app/im/SRAlertView.h"
#include "app/im/groups/SelectMemberController.h"
#include "app/web/MainViewController.h"
#include "app/web/PickedPictures.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Reachability.h"
#include "platform/services/CrashReporter.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIWindow.h"
#include "tests/app/web/PageAnswers.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/ui/UIDriver.h"
#include "tests/support/web/WebPageProbe.h"
#include "tests/support/web/WebTestServer.h"

namespace {
namespace plugin_im_test {

// Compared as a whole object, so an answer with an additional key fails as well as one with
// another code or text.
const Value kParamError = {{"code", -1}, {"message", "参数错误"}};

// Each test pushes a real container whose page calls the plug-in, then looks at two sides: the
// answers the page collected, and what reached the IM singletons. Replaceable factories stand in
// for the chat, picker and card screens, so a test can note the arguments without building those
// screens.
class PluginImTest : public AppSandboxTest, protected PageAnswers {
 protected:
  void SetUp() override {
    Reachability::setOverride(Reachability::Status::ReachableViaWiFi);
    stack = UINavigationController::create(UIViewController::create());
    stack->navigationBar().setTranslucent(false);
    window = driver.showInWindow(stack);
    server.setPage("/p.html", kAnsweringPage);
    // Reports are kept in a shared recorder. Clearing it first lets a test compare the whole list,
    // such as exactly one report, with what its own calls caused.
    CrashReporter::sharedInstance().reset();
    CrashReporter::sharedInstance().startWithAppId("test-app", "test", false);
    // An id alone does not switch IM on: isImEnable still answers false until kImEnableKey is set
    // as well.
    NSUserDefaults::standardUserDefaults().setString("me", ImManager::kImUserIdKey);
    // The factory captures the fixture, and some tests install factories that capture their own
    // locals. TearDown removes them all, since ImManager would otherwise keep callbacks into
    // destroyed objects.
    ImManager::setChatScreenFactory([this](const ImManager::ChatRequest& request) {
      chats.push_back(Value{{"title", request.title},
                            {"target", request.targetId},
                            {"kind", request.chatType},
                            {"entry", request.groupEntryType}});
      return UIViewController::create();
    });
  }
  void TearDown() override {
    ImManager::setChatScreenFactory(nullptr);
    ImManager::setMemberPickerFactory(nullptr);
    ImManager::setContactCardFactory(nullptr);
    // The pending share and the contact list's pick mode live in singletons, so they would carry
    // over into the next test if they were not cleared here.
    ImManager::sharedInstance().clearPendingShare();
    VTContactManager::sharedInstance().setSelectIm(false);
    CrashReporter::sharedInstance().reset();
    Reachability::setOverride(std::nullopt);
  }

  std::shared_ptr<MainViewController> push() {
    auto vc = MainViewController::create();
    vc->setStartPage(server.url("/p.html"));
    stack->pushViewController(vc, true);
    driver.settle();
    // Calls need the page's script, so the wait covers both a first successful load and the end of
    // loading. EXPECT is used because gtest's ASSERT macros cannot stand in a function that
    // returns a value.
    EXPECT_TRUE(WebPageProbe::waitFor([&] { return vc->loadSuccessOnceTime() && !vc->webView()->isLoading(); }));
    return vc;
  }

  // Runs an action that answers nothing on success: a later answering call shows whether it did.
  void callSilently(MainViewController& vc, const std::string& action, const std::string& argument) {
    // With no answers before, the list must hold one afterwards, the one from isImEnable. An
    // action that answered as well would make it two.
    const std::size_t before = answers(vc).size();
    call(vc, action, argument);
    ask(vc, "isImEnable", "{}");
    EXPECT_EQ(answers(vc).size(), before + 1) << action << " " << argument;
    driver.settle();
  }

  // The report's reason is itself JSON text and has to be parsed a second time to reach the
  // action's label. Reports under other names are passed over, and the recorded order is kept.
  static std::vector<std::string> reportedLabels() {
    std::vector<std::string> labels;
    for (const Value& report : CrashReporter::recordedReports()) {
      if (report.value("name", "") != "IMException") continue;
      labels.push_back(Value::parse(report["reason"].get<std::string>())["function"]);
    }
    return labels;
  }

  UIDriver driver;
  WebTestServer server;
  std::shared_ptr<UINavigationController> stack;
  std::shared_ptr<UIWindow> window;
  // Filled by the chat factory, one entry for each chat screen asked for, so an empty list means
  // that no chat was opened.
  std::vector<Value> chats;
};

TEST_F(PluginImTest, AvailabilityFollowsTheUsersImFlag) {
  auto vc = push();
  EXPECT_EQ(ask(*vc, "isImEnable")["message"], (Value{{"enable", false}, {"code", 0}, {"message", ""}}));
  // The container is not reloaded between the two questions, so the flag must be read at the time
  // of the call.
  NSUserDefaults::standardUserDefaults().setBool(true, ImManager::kImEnableKey);
  const Value answer = ask(*vc, "isImEnable");
  EXPECT_EQ(answer["status"], "ok");
  EXPECT_EQ(answer["message"]["enable"], true) << "this build's version is past 3.3.3";
}

TEST_F(PluginImTest, BadArgumentsAreRefusedAndReportedUnderTheActionsLabel) {
  auto vc = push();
  struct Case {
    const char* action;
    std::string argument;
    Value answer;
    const char* label;  // null: no report
  };
  // Used for memberFrom "all": the request is complete, so it gets its own message instead of the
  // parameter error, and no report is filed.
  const Value unsupported = {{"code", -1}, {"message", "暂不支持此种模式"}};
  // A valid body without braces and without memberFrom. Wrapped as it is, it tests the missing
  // field; with "memberFrom":"all" added, it tests the unsupported mode.
  const std::string good = R"("name":"评审","businessId":"b1","optionalMember":[{"imUserId":"u2","name":"张三"}])";
  const std::vector<Case> cases = {
      {"createConversation", "{}", kParamError, "创建会话（插件）"},
      {"createConversation", R"({"mode":"chat"})", kParamError, "创建会话（插件）"},
      {"createConversation", R"({"mode":"share","topic":{"title":"单"}})", kParamError, "创建会话（插件）"},
      {"createDiscussionGroup", "[]", kParamError, "创建讨论组（插件）"},
      {"createDiscussionGroup", R"({"name":"评审","businessId":"b1","memberFrom":"any","optionalMember":{}})", kParamError,
       "创建讨论组（插件）"},
      {"createDiscussionGroup",
       R"({"name":"评审","businessId":"b1","memberFrom":"any","optionalMember":[{"imUserId":"u2"}]})", kParamError,
       "创建讨论组（插件）"},
      {"createDiscussionGroup", "{" + good + "}", kParamError, "创建讨论组（插件）"},
      {"createDiscussionGroup", "{" + good + R"(,"memberFrom":"all"})", unsupported, nullptr},
      {"openDiscussionGroup", R"({"discussionGroupName":"评审"})", kParamError, "打开讨论组（插件）"},
      {"openContactDetail", R"({"topic":{}})", kParamError, nullptr},
  };
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    const Value answer = ask(*vc, c.action, c.argument);
    EXPECT_EQ(answer["status"], "error") << c.action << " " << c.argument;
    EXPECT_EQ(answer["message"], c.answer) << c.action << " " << c.argument;
    // Ten cases run and two have a null label, so eight reports are expected. Comparing the lists
    // whole also checks their order and that the two unlabelled cases added nothing.
    if (c.label) expected.push_back(c.label);
  }
  EXPECT_EQ(reportedLabels(), expected);
  EXPECT_TRUE(chats.empty());
}

// A call without its argument reports no "extra" at all (not null), in the pretty-printed record.
TEST_F(PluginImTest, ACallWithoutItsArgumentReportsNoExtra) {
  auto vc = push();
  EXPECT_EQ(ask(*vc, "openDiscussionGroup")["message"], kParamError);
  const auto& reports = CrashReporter::recordedReports();
  ASSERT_EQ(reports.size(), 1u);
  const std::string reason = reports[0]["reason"].get<std::string>();
  const Value record = Value::parse(reason);
  EXPECT_EQ(record["function"], "打开讨论组（插件）");
  EXPECT_FALSE(record.contains("extra")) << reason;
  // rfind with position 0 works as a starts-with test. It pins the line breaks, the two-space
  // indent and "code" as the first key, none of which the parsed record can show.
  EXPECT_EQ(reason.rfind("{\n  \"code\": -1,\n", 0), 0u) << reason;
}

TEST_F(PluginImTest, ATalkWithAPartnerOpensTheChatAndOneWithoutLetsTheUserPick) {
  auto vc = push();
  callSilently(*vc, "createConversation", R"({"mode":"talk","talkTo":{"imUserId":"u1","name":"甲"}})");
  ASSERT_EQ(chats.size(), 1u);
  // A chat with one person is handed over with kind 0 and entry -1; a discussion group, tested
  // further down, uses kind 1 and entry 2.
  EXPECT_EQ(chats[0], (Value{{"title", "甲"}, {"target", "u1"}, {"kind", 0}, {"entry", -1}}));
  EXPECT_EQ(ImManager::sharedInstance().dic_share()["mode"], "talk") << "kept until the next share replaces it";

  // A partner without a name does not count as a partner. The contact list is presented in its
  // pick mode instead, and the number of chats stays at one.
  callSilently(*vc, "createConversation", R"({"mode":"talk","talkTo":{"imUserId":"u1"}})");
  auto presented = std::dynamic_pointer_cast<UINavigationController>(vc->presentedViewController());
  ASSERT_TRUE(presented);
  EXPECT_TRUE(std::dynamic_pointer_cast<ContactMainViewController>(presented->topViewController()));
  EXPECT_TRUE(VTContactManager::sharedInstance().selectIm());
  EXPECT_EQ(chats.size(), 1u);

  const Value events = NSUserDefaults::standardUserDefaults().objectForKey("ud_events");
  ASSERT_FALSE(events.empty());
  // Events are appended to a list in the user defaults, so the latest is at the back. Its url is
  // the address of the calling page.
  const Value last = events.back();
  EXPECT_EQ(last["event_id"], "20000_05_01");
  EXPECT_EQ(last["event_value"]["title"], "审批");
  EXPECT_EQ(last["event_value"]["url"], server.url("/p.html"));
}

TEST_F(PluginImTest, AShareToANamedPartnerOpensTheDialogForThatPartner) {
  auto vc = push();
  // A leftover contact is planted so that the null check below proves that the new share clears
  // it, rather than that none was ever set.
  ImManager::sharedInstance().setDic_contact(Value{{"name", "旧的"}});
  callSilently(*vc, "createConversation",
               R"({"mode":"share","topic":{"title":"单","openUrl":"http://a.test/x"},"talkTo":{"imUserId":"u1","name":"甲"}})");
  auto dialog = driver.findByClass<SRAlertView>();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->contactName(), "甲");
  EXPECT_EQ(ImManager::sharedInstance().cfnShareType(), 0);
  EXPECT_TRUE(ImManager::sharedInstance().dic_contact().is_null());
  ASSERT_TRUE(driver.tapText("取消"));
  driver.settle();
  // The user may still send it: the share stays pending and the dialog shows it again.
  EXPECT_EQ(ImManager::sharedInstance().dic_share()["topic"]["title"], "单");
  // The dialog is rebuilt from the pending share, which is why it is looked up anew. Its text
  // joins the topic's title in brackets and the openUrl.
  vc->shareMsgByIm();
  driver.settle();
  dialog = driver.findByClass<SRAlertView>();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->contactName(), "甲");
  EXPECT_TRUE(driver.findByText("[单] http://a.test/x"));
}

// A page names a stored picture by its local id; only one this container handed it goes with the share.
TEST_F(PluginImTest, AShareTakesOnlyAPictureThisContainerHandedItsPage) {
  auto vc = push();
  const std::string mine = LocalImageMng::saveImage(UIImage::imageWithColor(UIColor::redColor(), {8, 8}));
  const std::string others = LocalImageMng::saveImage(UIImage::imageWithColor(UIColor::blueColor(), {8, 8}));
  PickedPictures::sharedInstance().grant(vc->pictureScope(), mine);
  // Both pictures exist in the same store and differ only in the scope they were granted to, so a
  // check that the file exists would not be enough.
  PickedPictures::sharedInstance().grant("app:elsewhere", others);
  const std::string share =
      R"({"mode":"share","topic":{"title":"单","openUrl":"http://a.test/x"},"talkTo":{"imUserId":"u1","name":"甲"},)";
  // The foreign picture is dropped without an error: the share still opens its dialog, which has
  // to be cancelled before the second attempt.
  callSilently(*vc, "createConversation", share + R"("imageLocalResourceId":")" + others + R"("})");
  EXPECT_FALSE(ImManager::sharedInstance().img_share()) << "another light app's picture";
  ASSERT_TRUE(driver.tapText("取消"));
  driver.settle();
  callSilently(*vc, "createConversation", share + R"("imageLocalResourceId":")" + mine + R"("})");
  EXPECT_TRUE(ImManager::sharedInstance().img_share());
}

// Without a usable IM service the user's own IM id reads empty: entries without an id are taken for
// the user's own and left out, so the rest of the request goes ahead.
TEST_F(PluginImTest, WithoutAnOwnImIdMembersWithoutAnIdAreLeftOut) {
  auto vc = push();
  // The id stored by SetUp does not count here: the precondition is that the service itself
  // reports an empty name, which is what makes entries without an id look like the user.
  ASSERT_EQ(ImManager::sharedInstance().getCurrentUsername(), "");
  Value given;
  ImManager::setMemberPickerFactory([&](const Value& dicData, int, const std::weak_ptr<UIViewController>&) {
    given = dicData;
    return UIViewController::create();
  });
  const std::string request =
      R"({"name":"评审","businessId":"b1","memberFrom":"any","optionalMember":[{"name":"无编号"},{"imUserId":"","name":"空"},{"imUserId":"u2","name":"张三"}]})";
  // Of the three members, one lacks the id and one has it empty. Both are skipped by the check,
  // and u2 with a name is enough for code 0. An entry with an id but no name is refused, as the
  // table of bad arguments shows.
  EXPECT_EQ(ask(*vc, "createDiscussionGroup", request)["message"], (Value{{"code", 0}, {"message", ""}}));
  driver.settle();
  EXPECT_EQ(given, Value::parse(request)) << "the picker gets the page's request as it came";
  EXPECT_TRUE(reportedLabels().empty());
}

TEST_F(PluginImTest, DiscussionsOpenAsGroupsAndTheMemberPickerGetsThePagesRequest) {
  auto vc = push();
  EXPECT_EQ(ask(*vc, "openDiscussionGroup", R"({"discussionGroupId":"dg1","discussionGroupName":"评审"})")["message"],
            (Value{{"code", 0}, {"message", ""}}));
  driver.settle();
  ASSERT_EQ(chats.size(), 1u);
  EXPECT_EQ(chats[0], (Value{{"title", "评审"}, {"target", "dg1"}, {"kind", 1}, {"entry", 2}}));
  EXPECT_EQ(ImManager::sharedInstance().mainVC(), vc);

  const std::string request =
      R"({"name":"评审","businessId":"b1","memberFrom":"specify","optionalMember":[{"imUserId":"u2","name":"张三"}]})";
  // Asked for before this test installs a factory, so it is the default picker that comes back.
  EXPECT_TRUE(std::dynamic_pointer_cast<SelectMemberController>(ImManager::makeMemberPicker(Value::object(), 2, vc)))
      << "the discussion screens' picker unless a test sets its own";
  Value given;
  int type = 0;
  ImManager::setMemberPickerFactory(
      [&](const Value& dicData, int chooseContactType, const std::weak_ptr<UIViewController>& mainVC) {
        given = dicData;
        type = chooseContactType;
        EXPECT_EQ(mainVC.lock(), vc);
        return UIViewController::create();
      });
  EXPECT_EQ(ask(*vc, "createDiscussionGroup", request)["message"], (Value{{"code", 0}, {"message", ""}}));
  driver.settle();
  EXPECT_EQ(given, Value::parse(request));
  // The request's memberFrom "specify" reaches the picker as type 2.
  EXPECT_EQ(type, 2);
  auto picked = std::dynamic_pointer_cast<UINavigationController>(vc->presentedViewController());
  ASSERT_TRUE(picked);
  expectApplicationStack(*picked, [&] { driver.settle(); });
}

TEST_F(PluginImTest, ThePersonCardOpensWithTheUserIdAndTopic) {
  auto vc = push();
  // The default card has to be requested first, because the factory installed below replaces it.
  EXPECT_TRUE(std::dynamic_pointer_cast<ContactDetailViewController>(ImManager::makeContactCard("7", 0, Value())))
      << "the directory's card unless a test sets its own";
  std::string id;
  Value topic;
  ImManager::setContactCardFactory([&](const std::string& contactId, int, const Value& given) {
    id = contactId;
    topic = given;
    return UIViewController::create();
  });
  callSilently(*vc, "openContactDetail", R"({"userId":"7","topic":{"title":"单"}})");
  EXPECT_EQ(id, "7");
  EXPECT_EQ(topic, (Value{{"title", "单"}}));
  // The root screen, the container and the card make three, so the card was pushed onto the
  // container's own stack and not presented over it.
  EXPECT_EQ(stack->viewControllers().size(), 3u);
}

}  // namespace plugin_im_test
}  // namespace
