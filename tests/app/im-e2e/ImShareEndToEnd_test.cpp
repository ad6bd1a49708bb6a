// Two application instances, two processes, two users of the demo tenant, one real app server and
// one real IM server: the demo user shares a light-app page into a chat with a colleague, then a
// screenshot of it from the screenshot popup; the colleague's instance, started afterwards on its own
// device, shows the conversation row, the card and the picture, and the card opens in the container.
// The demo page also starts a discussion group and opens a person card.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/chat/ChatViewController.h"
#include "app/contacts/ContactDetailViewController.h"
#include "app/contacts/VTContactManager.h"
#include "app/im/groups/SelectMemberController.h"
#include "app/im/ImManager.h"
#include "app/im/SRAlertView.h"
#include "app/web/MainViewController.h"
#include "platform/services/im/IMClient.h"
#include "platform/uikit/PlaceholderTextView.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/webkit/UIWebView.h"
#include "tests/app/im-e2e/EndToEndFixture.h"
#include "tests/support/localserver/LocalAppServer.h"
#include "tests/support/prosody/ProsodyServer.h"

namespace {

// Colleague 9 of the demo tenant (IM name "im10009"), who signs in by SMS code and sets a first password.
constexpr const char* kColleaguePhone = "13910001233";
constexpr const char* kColleagueImUser = "im10009";
constexpr const char* kColleaguePassword = "Fan2026pass";
constexpr const char* kCardTitle = "采购审批单";
constexpr const char* kTypedMessage = "请 尽快看一下";

// What the colleague's process is told by the demo user's.
constexpr const char* kAppHostVariable = "CHENGFAN_E2E_APP_HOST";
constexpr const char* kImPortVariable = "CHENGFAN_E2E_IM_PORT";
constexpr const char* kImDomainVariable = "CHENGFAN_E2E_IM_DOMAIN";
constexpr const char* kSenderVariable = "CHENGFAN_E2E_SENDER";
constexpr const char* kCardUrlVariable = "CHENGFAN_E2E_CARD_URL";

using endtoend::variable;

class ImShareEndToEnd : public endtoend::EndToEndTest {
 protected:
  // In the open contact picker: the colleague (kColleagueImUser) is 刘芳 of the demo organisation's 华东项目部.
  void pickTheColleague() {
    for (const char* step : {"组织架构", "工程管理部", "华东项目部", "刘芳"}) {
      ASSERT_TRUE(sandbox.runUntil([&] { return driver.findByText(step) != nullptr; })) << step;
      ASSERT_TRUE(driver.tapText(step)) << step;
      ASSERT_TRUE(sandbox.runUntilIdle());
    }
  }

  void TearDown() override {
    ImManager::sharedInstance().setSendObserver(nullptr);
    EndToEndTest::TearDown();
  }

  // The demo user's instance on an app server of this test's own and the shared IM server, signed in.
  void startAsTheDemoUser() {
    ProsodyServer& im = ProsodyServer::shared();
    LocalAppServer::Config config;
    config.extraArguments = im.appServerArguments();
    server = std::make_unique<LocalAppServer>(config);
    ASSERT_NO_FATAL_FAILURE(startApplication(server->host(), im.c2sPort(), im.domain()));
    ASSERT_NO_FATAL_FAILURE(signInAsTheDemoUser(*server));
  }

  std::unique_ptr<LocalAppServer> server;
};

// The demo user's instance; it starts the colleague's instance once its share has gone.
TEST_F(ImShareEndToEnd, ALightAppPageSharedAsACardReachesAColleagueOnAnotherDevice) {
  if (!variable(kAppHostVariable).empty()) GTEST_SKIP() << "the colleague's process runs the other test";
  ASSERT_NO_FATAL_FAILURE(startAsTheDemoUser());
  ProsodyServer& im = ProsodyServer::shared();
  const std::string sender = ImManager::sharedInstance().getCurrentUsername();
  ASSERT_FALSE(sender.empty());

  // A light app's page, shared from its share sheet into a chat.
  const std::string pageUrl = server->baseURL() + "/apps/app.html";
  auto page = MainViewController::create();
  page->setStartPage(pageUrl);
  workbenchStack()->pushViewController(page, false);
  sandbox.runUntilIdle();
  int finished = 0;
  ImManager::sharedInstance().setSendObserver([&](const IMMessagePtr&, bool sent) { finished += sent ? 1 : 100; });
  // The colleague is away: no receipt answers, so the server confirms each message once the kit's
  // receipt wait has passed on the clock.
  const auto untilFinished = [&](int count) {
    for (int step = 0; step < 40 && finished < count; ++step) {
      sandbox.advance(0.5);
      sandbox.runUntil([&] { return finished >= count; }, 3);
    }
    return finished >= count;
  };
  page->shareByChengfna(kCardTitle, "本月第三单", "", pageUrl);
  ASSERT_TRUE(sandbox.runUntilIdle());
  ASSERT_NO_FATAL_FAILURE(pickTheColleague());
  EXPECT_EQ(ImManager::sharedInstance().dic_contact()["im"]["im_user_id"], kColleagueImUser);
  auto dialog = driver.findByClass<SRAlertView>();
  ASSERT_TRUE(dialog);
  ASSERT_TRUE(dialog->textView());
  dialog->textView()->setText(kTypedMessage);
  EXPECT_TRUE(driver.saveScreenPNG("im_e2e_share_dialog.png"));
  ASSERT_TRUE(driver.tapText("发送"));
  EXPECT_TRUE(driver.findByText("已发送"));
  ASSERT_TRUE(untilFinished(2));
  EXPECT_EQ(finished, 2) << "the card and the text both went";

  // A screenshot of the page: the popup's chat target picks the colleague the same way.
  UIApplication::sharedApplication().userDidTakeScreenshot();
  ASSERT_TRUE(sandbox.runUntilIdle());
  auto popup = delegate->screenVC();
  ASSERT_TRUE(popup);
  ASSERT_TRUE(driver.tapText("澄帆", {popup->view().get()}));
  popup.reset();
  ASSERT_TRUE(sandbox.runUntilIdle());
  EXPECT_FALSE(delegate->screenVC()) << "the popup closes as the picker opens";
  ASSERT_NO_FATAL_FAILURE(pickTheColleague());
  ASSERT_TRUE(driver.findByClass<SRAlertView>());
  ASSERT_TRUE(driver.tapText("发送"));
  ASSERT_TRUE(untilFinished(3));
  EXPECT_EQ(finished, 3) << "the picture went";

  // The colleague's device: the same test binary, another process with a home of its own.
  const endtoend::SecondDevice colleague =
      runSecondDevice("ImShareEndToEnd.TheColleagueSeesTheRowAndOpensTheCard",
                      {std::string(kAppHostVariable) + "=" + server->host(),
                       std::string(kImPortVariable) + "=" + std::to_string(im.c2sPort()),
                       std::string(kImDomainVariable) + "=" + im.domain(),
                       std::string(kSenderVariable) + "=" + sender,
                       std::string(kCardUrlVariable) + "=" + pageUrl});
  EXPECT_TRUE(colleague.passed) << colleague.log;
}

// The demo tenant's bridge page starts a discussion about its business object and opens a colleague's
// card: the member picker, the group made on the app server and the IM server, its chat.
TEST_F(ImShareEndToEnd, TheDemoPageStartsADiscussionAndOpensAColleaguesCard) {
  if (!variable(kAppHostVariable).empty()) GTEST_SKIP() << "the colleague's process runs the other test";
  ASSERT_NO_FATAL_FAILURE(startAsTheDemoUser());
  auto stack = workbenchStack();
  auto page = MainViewController::create();
  page->setStartPage(server->baseURL() + "/apps/bridge.html");
  stack->pushViewController(page, false);
  ASSERT_TRUE(sandbox.runUntil([&] { return page->loadSuccessOnceTime() && !page->webView()->isLoading(); }, 60));
  const auto click = [&](const std::string& button) {
    page->webView()->stringByEvaluatingJavaScriptFromString("document.getElementById('" + button + "').click()");
  };

  click("discuss");
  ASSERT_TRUE(sandbox.runUntil([&] { return top<SelectMemberController>() != nullptr; }, 60));
  auto picker = top<SelectMemberController>();
  ASSERT_TRUE(sandbox.runUntil(
      [&] { return driver.findByText("徐洋", {picker->view().get()}) && !driver.findByText(VTViewController::kWaitingText); }, 60));
  EXPECT_TRUE(driver.saveScreenPNG("im_e2e_discussion_picker.png"));
  for (const char* name : {"刘芳", "徐洋"}) ASSERT_TRUE(driver.tapText(name, {picker->view().get()})) << name;
  picker.reset();
  ASSERT_TRUE(driver.tap(VTContactManager::sharedInstance().btnConfirm()));
  ASSERT_TRUE(sandbox.runUntil([&] { return std::dynamic_pointer_cast<ChatViewController>(stack->topViewController()) != nullptr; },
                               60));
  auto chat = std::dynamic_pointer_cast<ChatViewController>(stack->topViewController());
  EXPECT_EQ(chat->im_title(), "合同评审讨论");
  ASSERT_TRUE(chat->conversation());
  EXPECT_EQ(chat->conversation()->type(), IMConversation::GroupChat);
  EXPECT_FALSE(chat->conversation()->conversationId().empty());

  stack->popToViewController(page, false);
  ASSERT_TRUE(sandbox.runUntilIdle());
  click("card");
  ASSERT_TRUE(
      sandbox.runUntil([&] { return std::dynamic_pointer_cast<ContactDetailViewController>(stack->topViewController()) != nullptr; },
                       60));
  ASSERT_TRUE(sandbox.runUntil([&] { return driver.findByText("刘芳") != nullptr; }, 60)) << "the colleague's card";
}

// The colleague's instance; only run by the test above, in its own process.
TEST_F(ImShareEndToEnd, TheColleagueSeesTheRowAndOpensTheCard) {
  const std::string appHost = variable(kAppHostVariable);
  if (appHost.empty()) GTEST_SKIP() << "started by the sharing test";
  ASSERT_NO_FATAL_FAILURE(
      startApplication(appHost, std::stoi(variable(kImPortVariable)), variable(kImDomainVariable)));

  ASSERT_NO_FATAL_FAILURE(signInFirstTimeBySms(kColleaguePhone, kColleaguePassword));
  ASSERT_EQ(ImManager::sharedInstance().getCurrentUsername(), kColleagueImUser);

  // The row: the sender named from the app server's directory, the picture last, all three unread.
  const std::string sender = variable(kSenderVariable);
  Value row;
  ASSERT_TRUE(sandbox.runUntil(
      [&] {
        for (const Value& r : ImManager::sharedInstance().getAllConversation(nullptr, 0)) {
          // Counted and shown are read apart, while the kit may be storing the picture.
          if (r.value("app_code", "") == sender && r.value("new_msg_count", 0) == 3 && r.contains("app_name") &&
              r.value("last_msg_content", "") == "[图片]") {
            row = r;
          }
        }
        return !row.is_null();
      },
      60))
      << "no row for " << sender;
  EXPECT_EQ(row["last_msg_content"], "[图片]");
  EXPECT_EQ(row["msg_type"], "im");
  EXPECT_FALSE(row["app_name"].get<std::string>().empty());

  // The card, first of the two, opens the page in the container with the colleague's identity.
  auto conversation = IMClient::sharedClient().chatManager().getConversation(sender, 0, false);
  ASSERT_TRUE(conversation);
  const auto messages = conversation->loadMessagesSync("", 10);
  ASSERT_EQ(messages.size(), 3u);
  // As typed: the space between the words stays (only blanks around them go).
  EXPECT_EQ(messages[1]->body().text, kTypedMessage);
  EXPECT_EQ(messages[2]->body().type, IMMessageBody::Image) << "the screenshot";
  const std::optional<Value> ext = messages[0]->ext();
  ASSERT_TRUE(ext && ImManager::isImageTextMessage(*ext));
  EXPECT_EQ(messages[0]->body().text, kCardTitle);
  EXPECT_EQ((*ext)[ImManager::kShareOpenUrl], variable(kCardUrlVariable));
  auto stack = workbenchStack();
  ASSERT_TRUE(ImManager::sharedInstance().openShareCard(stack->topViewController(), *ext));
  auto opened = std::dynamic_pointer_cast<MainViewController>(stack->topViewController());
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->startPage().rfind(variable(kCardUrlVariable), 0), 0u);
  EXPECT_NE(opened->startPage().find("bmr_user_id="), std::string::npos) << "the tenant's own page";
  EXPECT_TRUE(opened->sendsIdentity());
}

}  // namespace
