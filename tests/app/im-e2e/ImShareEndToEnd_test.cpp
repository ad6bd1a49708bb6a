// Two application instances, two processes, two users of the demo tenant, one real app server and
// one real IM server: the demo user shares a light-app page into a chat with a colleague; the
// colleague's instance, started afterwards on its own device, shows the conversation row and the
// card, and the card opens in the container.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/contacts/VTContactManager.h"
#include "app/im/ImManager.h"
#include "app/im/SRAlertView.h"
#include "app/settings/VTGestureUnlockViewController.h"
#include "app/shell/AppDelegate.h"
#include "app/signin/InputPhoneViewController.h"
#include "app/signin/LoginByPhoneViewController.h"
#include "app/signin/LoginVerifyCodeViewController.h"
#include "app/signin/PhoneEntryViewController.h"
#include "app/signin/SetPwdViewController.h"
#include "app/signin/VTPlatformLoginViewController.h"
#include "app/signin/WelcomeViewController.h"
#include "app/web/MainViewController.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Reachability.h"
#include "platform/services/im/IMClient.h"
#include "platform/uikit/PlaceholderTextView.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UITabBarController.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UIWindow.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/localserver/LocalAppServer.h"
#include "tests/support/prosody/ProsodyServer.h"
#include "tests/support/ui/UIDriver.h"

extern char** environ;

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

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

class ImShareEndToEnd : public AppSandboxTest {
 protected:
  void TearDown() override {
    VTGestureUnlockViewController::removeGestureUnlockView();
    VTGestureUnlockViewController::setIsGestureLockShowing(false);
    ImManager::sharedInstance().logoutIm();
    sandbox.runUntil([] { return !IMClient::sharedClient().isLoggedIn(); });
    ImManager::sharedInstance().setIsImInitSuccess(false);
    ImManager::sharedInstance().setSendObserver(nullptr);
    sandbox.runUntilIdle();
    Reachability::setOverride(std::nullopt);
    UIApplication::sharedApplication().reset();
    NSBundle::mainBundle().clearDeploymentOverrides();
  }

  // This instance's device talks to the given app server and IM server, over plain http.
  void startApplication(const std::string& appHost, int imPort, const std::string& imDomain) {
    Reachability::setOverride(Reachability::Status::ReachableViaWiFi);
    NSBundle::mainBundle().overrideDeployment(
        {{"server",
          {{"cloud_domain", "127.0.0.1"},
           {"https_default", false},
           {"hosts", {{"production", appHost}, {"prerelease", appHost}, {"test", appHost}}}}},
         {"im",
          {{"host", "127.0.0.1"}, {"port", imPort}, {"domain", imDomain}, {"muc_domain", "conference." + imDomain}}}});
    delegate = AppDelegate::create();
    UIApplication::sharedApplication().setDelegate(delegate);
    ASSERT_TRUE(UIApplication::sharedApplication().launchWithOptions(Value::object()));
    sandbox.advance(3.5);
    ASSERT_TRUE(sandbox.runUntilIdle());
    ASSERT_TRUE(driver.tapText(WelcomeViewController::kEnterTitle));
    ASSERT_TRUE(sandbox.runUntilIdle());
  }

  void waitForTheMainScreenAndIm() {
    ASSERT_TRUE(sandbox.runUntil([&] { return delegate->tabbarController() != nullptr; }, 60));
    ASSERT_TRUE(sandbox.runUntil([] { return ImManager::sharedInstance().enableHuanXinAPI(); }, 60));
  }

  std::shared_ptr<UINavigationController> workbenchStack() {
    auto tabs = delegate->tabbarController();
    tabs->setSelectedIndex(1);
    sandbox.runUntilIdle();
    return std::dynamic_pointer_cast<UINavigationController>(tabs->selectedViewController());
  }

  template <class T>
  std::shared_ptr<T> top() const {
    return std::dynamic_pointer_cast<T>(driver.topViewController());
  }

  UIDriver driver;
  std::shared_ptr<AppDelegate> delegate;
};

// The demo user's instance; it starts the colleague's instance once its share has gone.
TEST_F(ImShareEndToEnd, ALightAppPageSharedAsACardReachesAColleagueOnAnotherDevice) {
  if (!variable(kAppHostVariable).empty()) GTEST_SKIP() << "the colleague's process runs the other test";
  ProsodyServer& im = ProsodyServer::shared();
  LocalAppServer::Config config;
  config.extraArguments = im.appServerArguments();
  LocalAppServer server(config);
  ASSERT_NO_FATAL_FAILURE(startApplication(server.host(), im.c2sPort(), im.domain()));

  auto account = std::dynamic_pointer_cast<VTPlatformLoginViewController>(
      std::dynamic_pointer_cast<UINavigationController>(delegate->window()->rootViewController())->viewControllers().front());
  ASSERT_TRUE(account);
  ASSERT_TRUE(driver.type(account->txtf_entCode(), LocalAppServer::kDemoEnterprise));
  ASSERT_TRUE(driver.type(account->userCodeField(), LocalAppServer::kDemoAccount));
  ASSERT_TRUE(driver.type(account->passwordField(), server.demoPassword()));
  ASSERT_TRUE(driver.tap(account->loginButton()));
  ASSERT_NO_FATAL_FAILURE(waitForTheMainScreenAndIm());
  const std::string sender = ImManager::sharedInstance().getCurrentUsername();
  ASSERT_FALSE(sender.empty());

  // A light app's page, shared into a chat with a colleague the page names.
  const std::string pageUrl = server.baseURL() + "/apps/app.html";
  auto page = MainViewController::create();
  page->setStartPage(pageUrl);
  workbenchStack()->pushViewController(page, false);
  sandbox.runUntilIdle();
  int finished = 0;
  ImManager::sharedInstance().setSendObserver([&](const IMMessagePtr&, bool sent) { finished += sent ? 1 : 100; });
  // As the page's share to a named colleague hands it over ("createConversation" in share mode).
  ImManager& manager = ImManager::sharedInstance();
  manager.setImg_share(nullptr);
  manager.setDic_share(Value{{"mode", "share"},
                        {"topic", {{"title", kCardTitle}, {"description", "本月第三单"}, {"openUrl", pageUrl}}}});
  manager.setCfnShareType(0);
  manager.setDic_talkto(Value{{"imUserId", kColleagueImUser}, {"name", "同事九"}});
  manager.setDic_contact(Value());
  page->shareMsgByIm();
  ASSERT_TRUE(sandbox.runUntilIdle());
  auto dialog = driver.findByClass<SRAlertView>();
  ASSERT_TRUE(dialog);
  ASSERT_TRUE(dialog->textView());
  dialog->textView()->setText(kTypedMessage);
  EXPECT_TRUE(driver.saveScreenPNG("im_e2e_share_dialog.png"));
  ASSERT_TRUE(driver.tapText("发送"));
  EXPECT_TRUE(driver.findByText("已发送"));
  ASSERT_TRUE(sandbox.runUntil([&] { return finished >= 2; }, 60));
  EXPECT_EQ(finished, 2) << "the card and the text both went";

  // The colleague's device: the same test binary, another process with a home of its own.
  const std::string output = sandbox.path("colleague.log");
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
  environment.push_back(std::string(kAppHostVariable) + "=" + server.host());
  environment.push_back(std::string(kImPortVariable) + "=" + std::to_string(im.c2sPort()));
  environment.push_back(std::string(kImDomainVariable) + "=" + im.domain());
  environment.push_back(std::string(kSenderVariable) + "=" + sender);
  environment.push_back(std::string(kCardUrlVariable) + "=" + pageUrl);
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string self = "/proc/self/exe";
  std::string filter = "--gtest_filter=ImShareEndToEnd.TheColleagueSeesTheRowAndOpensTheCard";
  char* argv[] = {self.data(), filter.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t child = -1;
  ASSERT_EQ(posix_spawn(&child, self.c_str(), &actions, nullptr, argv, envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  std::ifstream in(output);
  const std::string log{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log;
  EXPECT_NE(log.find("[  PASSED  ] 1 test"), std::string::npos) << log;
}

// The colleague's instance; only run by the test above, in its own process.
TEST_F(ImShareEndToEnd, TheColleagueSeesTheRowAndOpensTheCard) {
  const std::string appHost = variable(kAppHostVariable);
  if (appHost.empty()) GTEST_SKIP() << "started by the sharing test";
  ASSERT_NO_FATAL_FAILURE(
      startApplication(appHost, std::stoi(variable(kImPortVariable)), variable(kImDomainVariable)));

  // First sign-in by SMS code, with the first password set on the way in.
  ASSERT_TRUE(driver.tapText(VTPlatformLoginViewController::kPhoneLoginTitle));
  ASSERT_TRUE(sandbox.runUntilIdle());
  ASSERT_TRUE(driver.pressAlertButton(LoginByPhoneViewController::kTipButton));
  ASSERT_TRUE(driver.tapText(LoginByPhoneViewController::kSmsLoginTitle));
  ASSERT_TRUE(sandbox.runUntilIdle());
  auto input = top<InputPhoneViewController>();
  ASSERT_TRUE(input);
  ASSERT_TRUE(driver.clear(input->txtf_phone()));
  ASSERT_TRUE(driver.type(input->txtf_phone(), kColleaguePhone));
  ASSERT_TRUE(driver.tapText(PhoneEntryViewController::kNextTitle));
  ASSERT_TRUE(sandbox.runUntilIdle());
  auto code = top<LoginVerifyCodeViewController>();
  ASSERT_TRUE(code);
  ASSERT_TRUE(driver.type(code->txtf_code(), "1234"));
  ASSERT_TRUE(sandbox.runUntilIdle());
  auto password = top<SetPwdViewController>();
  ASSERT_TRUE(password);
  ASSERT_TRUE(driver.type(password->txtf_pwd(), kColleaguePassword));
  ASSERT_TRUE(driver.type(password->txtf_pwd_confirm(), kColleaguePassword));
  ASSERT_TRUE(driver.tap(password->btnNextStep()));
  ASSERT_NO_FATAL_FAILURE(waitForTheMainScreenAndIm());
  ASSERT_EQ(ImManager::sharedInstance().getCurrentUsername(), kColleagueImUser);

  // The row: the sender named from the app server's directory, the text last, both unread.
  const std::string sender = variable(kSenderVariable);
  Value row;
  ASSERT_TRUE(sandbox.runUntil(
      [&] {
        for (const Value& r : ImManager::sharedInstance().getAllConversation(nullptr, 0)) {
          if (r.value("app_code", "") == sender && r.value("new_msg_count", 0) == 2 && r.contains("app_name")) row = r;
        }
        return !row.is_null();
      },
      60))
      << "no row for " << sender;
  EXPECT_EQ(row["last_msg_content"], kTypedMessage);
  EXPECT_EQ(row["msg_type"], "im");
  EXPECT_FALSE(row["app_name"].get<std::string>().empty());

  // The card, first of the two, opens the page in the container with the colleague's identity.
  auto conversation = IMClient::sharedClient().chatManager().getConversation(sender, 0, false);
  ASSERT_TRUE(conversation);
  const auto messages = conversation->loadMessagesSync("", 10);
  ASSERT_EQ(messages.size(), 2u);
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
