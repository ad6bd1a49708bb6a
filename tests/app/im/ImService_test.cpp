// The IM service over a real Prosody: the start and sign-in gates, sign-out, the retry of a failed
// sign-in, another device taking the account, share cards and texts as the peer receives them,
// the message centre's rows, and the failure reports.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>

#include "app/core/AppDeployment.h"
#include "app/core/BmrHost.h"
#include "app/core/NSData_Vantrel.h"
#include "app/core/UtilityKeys.h"
#include "app/core/NSString_VTCategory.h"
#include "app/core/VTSessionManager.h"
#include "app/im/ImManager.h"
#include "platform/foundation/KeychainStore.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/services/CrashReporter.h"
#include "platform/services/im/IMClient.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIImage.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/prosody/ProsodyServer.h"
#include "tests/support/ui/UIDriver.h"

namespace {
namespace im_service_test {

constexpr const char* kAppKey = "1100000000000000#chengfan";

// What a peer's own client receives, on the main thread.
class Inbox final : public IMChatManagerDelegate {
 public:
  void messagesDidReceive(const std::vector<IMMessagePtr>& messages) override {
    for (const auto& m : messages) received.push_back(m);
  }
  std::vector<IMMessagePtr> received;
};

Value reports() {
  Value out = Value::array();
  for (const Value& report : CrashReporter::recordedReports()) {
    if (report.value("name", "") == "IMException") out.push_back(report);
  }
  return out;
}

class ImServiceTest : public AppSandboxTest {
 protected:
  void SetUp() override {
    ProsodyServer& im = ProsodyServer::shared();
    NSBundle::mainBundle().overrideDeployment(
        {{"server", {{"hosts", {{"production", "app.test"}, {"prerelease", "pre.test"}, {"test", "test.test"}}}}},
         {"im",
          {{"host", ProsodyServer::host()},
           {"port", im.c2sPort()},
           {"domain", im.domain()},
           {"muc_domain", im.mucDomain()},
           {"app_keys", {{"production", kAppKey}, {"prerelease", kAppKey}, {"test", kAppKey}}}}}});
    NSUserDefaults::standardUserDefaults().setBool(false, "UserDefaultsEnableHttps");
    setBmr_public_host("http://app.test");
    CrashReporter::sharedInstance().reset();
    CrashReporter::sharedInstance().startWithAppId("900000002", "test", false);
    VTSessionManager::sharedInstance().setLoginUserInfo(
        Value{{"name", "王五"}, {"tenant_id", "t1"}, {"id", "7"}, {"avatar", ""}});
    VTSessionManager::sharedInstance().setLogined(true);
    own = newAccount("alice");
    peer = newAccount("bob");
    ImManager::sharedInstance().setClientForTesting(client.get());
  }

  void TearDown() override {
    ImManager& manager = ImManager::sharedInstance();
    manager.logoutIm();
    ASSERT_TRUE(sandbox.runUntil([&] { return !client->isLoggedIn(); }));
    manager.setIsImInitSuccess(false);
    manager.clearPendingShare();
    manager.setSendObserver(nullptr);
    sandbox.runUntilIdle();
    manager.setClientForTesting(nullptr);
    if (peerClient) peerClient->logout(false);
    VTSessionManager::sharedInstance().setLogined(false);
    CrashReporter::sharedInstance().reset();
    NSBundle::mainBundle().clearDeploymentOverrides();
  }

  struct Account {
    std::string user;
    std::string password;
  };

  Account newAccount(const std::string& base) {
    static std::atomic<int> serial{0};
    Account account{base + std::to_string(::getpid()) + "x" + std::to_string(++serial), "pw-" + base};
    EXPECT_TRUE(ProsodyServer::shared().createAccount(account.user, account.password))
        << ProsodyServer::shared().lastError();
    return account;
  }

  // The stored IM settings as the sign-in processing leaves them.
  void storeCredentials(const Account& account, bool enable = true) {
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    defaults.setBool(enable, ImManager::kImEnableKey);
    defaults.setString(account.user, ImManager::kImUserIdKey);
    KeychainStore::setPassword(account.password, KeychainStore::defaultService(), ImManager::kImPasswordItem);
  }

  // The "im" record of a user-info answer, the password enciphered as the server sends it.
  static Value imRecord(const std::string& user, const std::string& password) {
    return {{"enable", true}, {"im_user_id", user},
            {"im_user_password", password.empty() ? std::string() : NSString_VTCategory::aesEncry(password)}};
  }

  void signIn() {
    storeCredentials(own);
    ImManager::sharedInstance().initAndLoginIm();
    ASSERT_TRUE(sandbox.runUntil([] { return ImManager::sharedInstance().enableHuanXinAPI(); }, 60));
  }

  // The peer on a client of its own, straight on the kit.
  void signInPeer() {
    peerClient = IMClient::create();
    ASSERT_FALSE(peerClient->initializeSDKWithOptions(ProsodyServer::shared().clientOptions(sandbox.path("peer-store"))));
    peerClient->chatManager().addDelegate(inbox);
    IMResult error;
    std::thread([&] { error = peerClient->login(peer.user, peer.password); }).join();
    ASSERT_FALSE(error) << error->errorDescription;
  }

  void peerSends(const std::string& text) {
    auto message = IMMessage::create(own.user, peer.user, own.user, IMMessageBody::textBody(text), std::nullopt);
    bool done = false;
    peerClient->chatManager().sendMessage(message, nullptr, [&](const IMMessagePtr&, const IMResult&) { done = true; });
    ASSERT_TRUE(sandbox.runUntil([&] { return done; }, 60));
  }

  // A picture share to the peer, named by the web page, waiting for the dialog's send.
  void parkPictureShareForPeer() {
    ImManager& manager = ImManager::sharedInstance();
    manager.setCfnShareType(2);
    manager.setDic_share(Value{{"mode", "share"}});
    manager.setImg_share(UIImage::imageWithColor(UIColor::redColor(), CGSize{40, 30}));
    manager.setDic_talkto(Value{{"imUserId", peer.user}, {"name", "赵六"}});
  }

  std::unique_ptr<IMClient> client = IMClient::create();
  std::unique_ptr<IMClient> peerClient;
  std::shared_ptr<Inbox> inbox = std::make_shared<Inbox>();
  Account own;
  Account peer;
};

TEST_F(ImServiceTest, NothingStartsWhileIMIsNotEnabledForTheUser) {
  for (const Value& flag : {Value(), Value(false), Value("0"), Value(0)}) {
    storeCredentials(own);
    NSUserDefaults::standardUserDefaults().setObject(flag, ImManager::kImEnableKey);
    ImManager& manager = ImManager::sharedInstance();
    manager.initAndLoginIm();
    sandbox.runUntilIdle();
    EXPECT_FALSE(client->isLoggedIn()) << flag.dump();
    EXPECT_FALSE(manager.isImInitSuccess()) << flag.dump();
    EXPECT_EQ(manager.getCurrentUsername(), "");
    EXPECT_FALSE(manager.sendTextMsg("你好", peer.user));
    EXPECT_EQ(manager.getAllConversation(nullptr, 0), Value::array());
  }
}

TEST_F(ImServiceTest, SignsInOnceAndSignsOutEvenWithTheGateClosed) {
  std::atomic<bool> announced{false};  // posted from the manager's queue
  NSNotificationCenter::defaultCenter().addObserver(this, ImManager::kLoginSuccessNotification,
                                                    [&](const NSNotification&) { announced = true; });
  signIn();
  ImManager& manager = ImManager::sharedInstance();
  EXPECT_EQ(manager.getCurrentUsername(), own.user);
  EXPECT_TRUE(sandbox.runUntil([&] { return announced.load(); }));
  // A second start while signed in changes nothing.
  manager.initAndLoginIm();
  sandbox.runUntilIdle();
  EXPECT_TRUE(client->isLoggedIn());
  ASSERT_TRUE(client->pushOptions());
  EXPECT_EQ(client->pushOptions()->displayName, "王五");

  // The user's IM flag went off, which closes the gate: the sign-out still leaves the account.
  NSUserDefaults::standardUserDefaults().setBool(false, ImManager::kImEnableKey);
  EXPECT_FALSE(manager.enableHuanXinAPI());
  manager.logoutIm();
  manager.setIsImInitSuccess(false);
  ASSERT_TRUE(sandbox.runUntil([&] { return !client->isLoggedIn(); }));

  // The next user signs in with a freshly started client.
  own = newAccount("carol");
  signIn();
  EXPECT_EQ(manager.getCurrentUsername(), own.user);
  NSNotificationCenter::defaultCenter().removeObserver(this);
}

TEST_F(ImServiceTest, PushOptionsFollowTheNotificationSettingsAndTheTokenIsBound) {
  signIn();
  ImManager& manager = ImManager::sharedInstance();
  NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
  struct Case {
    int detail;
    int quiet;
    int style;
    int status;
    int start;
    int end;
  };
  // A status-2 options object keeps the hours it had.
  for (const Case& c : {Case{1, 1, IMPushOptions::MessageSummary, IMPushOptions::Custom, 22, 8},
                        Case{0, 0, IMPushOptions::SimpleBanner, IMPushOptions::Close, 22, 8}}) {
    defaults.setObject(Value(c.detail), kUdMsgPushConfigDetail);
    defaults.setObject(Value(c.quiet), kUdMsgPushConfigFree);
    manager.configPush();
    // The options are changed in place on the manager's queue: read once it is done.
    ASSERT_TRUE(sandbox.runUntilIdle());
    auto options = client->pushOptions();
    ASSERT_TRUE(options);
    EXPECT_EQ(options->noDisturbStatus, c.status);
    EXPECT_EQ(options->displayStyle, c.style);
    EXPECT_EQ(options->displayName, "王五");
    EXPECT_EQ(options->noDisturbingStartH, c.start);
    EXPECT_EQ(options->noDisturbingEndH, c.end);
  }
  manager.initDeviceToken(Data{0xab, 0x01});
  ASSERT_TRUE(sandbox.runUntil([&] { return client->boundDeviceToken() == "ab01"; }));
}

TEST_F(ImServiceTest, AFailedSignInIsReportedWithTheUserNameOnlyAndTriedAgainLater) {
  EXPECT_EQ(ImManager::signInRetryDelay(1), 2);
  EXPECT_EQ(ImManager::signInRetryDelay(2), 4);
  EXPECT_EQ(ImManager::signInRetryDelay(3), 8);
  EXPECT_EQ(ImManager::signInRetryDelay(12), 300);

  storeCredentials(own);
  KeychainStore::setPassword("wrong-secret", KeychainStore::defaultService(), ImManager::kImPasswordItem);
  ImManager& manager = ImManager::sharedInstance();
  manager.initAndLoginIm();
  ASSERT_TRUE(sandbox.runUntil([&] { return manager.signInRetries() == 1; }, 60));
  const Value failures = reports();
  ASSERT_EQ(failures.size(), 1u) << failures.dump();
  const std::string reason = failures[0]["reason"];
  const Value record = Value::parse(reason);
  EXPECT_EQ(record["function"], "登录（API）");
  EXPECT_EQ(record["extra"], (Value{{"im_user_id", own.user}}));
  EXPECT_EQ(reason.find("wrong-secret"), std::string::npos) << "the password never leaves the device";
  EXPECT_FALSE(client->isLoggedIn());

  // The right password arrives; the retry, due after 2 s on the clock, signs in.
  KeychainStore::setPassword(own.password, KeychainStore::defaultService(), ImManager::kImPasswordItem);
  sandbox.advance(1.9);
  EXPECT_FALSE(client->isLoggedIn());
  sandbox.advance(0.1);
  ASSERT_TRUE(sandbox.runUntil([] { return ImManager::sharedInstance().enableHuanXinAPI(); }, 60));
  EXPECT_EQ(manager.signInRetries(), 0);
}

TEST_F(ImServiceTest, NoRetryOnceTheUserSignedOut) {
  storeCredentials(own);
  KeychainStore::setPassword("wrong-secret", KeychainStore::defaultService(), ImManager::kImPasswordItem);
  ImManager& manager = ImManager::sharedInstance();
  manager.initAndLoginIm();
  ASSERT_TRUE(sandbox.runUntil([&] { return manager.signInRetries() == 1; }, 60));
  KeychainStore::setPassword(own.password, KeychainStore::defaultService(), ImManager::kImPasswordItem);
  manager.logoutIm();
  VTSessionManager::sharedInstance().setLogined(false);
  sandbox.advance(600);
  sandbox.runUntilIdle();
  EXPECT_FALSE(client->isLoggedIn());
}

TEST_F(ImServiceTest, ASignInRightAfterASignOutIsRetriedThoughTheOldRetryIsStillPending) {
  storeCredentials(own);
  KeychainStore::setPassword("wrong-secret", KeychainStore::defaultService(), ImManager::kImPasswordItem);
  ImManager& manager = ImManager::sharedInstance();
  manager.initAndLoginIm();
  ASSERT_TRUE(sandbox.runUntil([&] { return manager.signInRetries() == 1; }, 60));
  // Signed out and in again before the first retry is due; this sign-in, which stores its password
  // again as every sign-in does, fails too.
  manager.logoutIm();
  manager.saveImInfo(imRecord(own.user, "wrong-secret"));
  manager.initAndLoginIm();
  ASSERT_TRUE(sandbox.runUntil([&] { return manager.signInRetries() == 1; }, 60)) << "the new sign-in gets a retry";
  KeychainStore::setPassword(own.password, KeychainStore::defaultService(), ImManager::kImPasswordItem);
  sandbox.advance(2);
  ASSERT_TRUE(sandbox.runUntil([] { return ImManager::sharedInstance().enableHuanXinAPI(); }, 60));
}

// No IM password stored (the server withholds it until the binding step is done): the user record is
// asked once, no sign-in is tried with nothing and nothing is reported or retried, however often the
// sign-in starts again (each return to the foreground does); the password the record brings signs in.
TEST_F(ImServiceTest, WithoutAPasswordTheRecordIsAskedOnceAndNothingIsTried) {
  ImManager& manager = ImManager::sharedInstance();
  std::atomic<int> asked{0};  // posted from the manager's queue
  NSNotificationCenter::defaultCenter().addObserver(this, ImManager::kPasswordRefusedNotification,
                                                    [&asked](const NSNotification&) { ++asked; });
  manager.saveImInfo(imRecord(own.user, ""));
  for (int start = 0; start < 3; ++start) {
    manager.initAndLoginIm();
    sandbox.advance(600);
    sandbox.runUntilIdle();
  }
  NSNotificationCenter::defaultCenter().removeObserver(this);
  EXPECT_EQ(asked.load(), 1);
  EXPECT_EQ(reports(), Value::array());
  EXPECT_EQ(manager.signInRetries(), 0);
  EXPECT_FALSE(client->isLoggedIn());

  manager.saveImInfo(imRecord(own.user, own.password));
  manager.initAndLoginIm();
  ASSERT_TRUE(sandbox.runUntil([] { return ImManager::sharedInstance().enableHuanXinAPI(); }, 60));
}

// A sign-out takes the IM password with it: the next user's sign-in never tries the previous one's.
TEST_F(ImServiceTest, ASignOutDeletesTheStoredPassword) {
  signIn();
  ImManager& manager = ImManager::sharedInstance();
  manager.logoutIm();
  VTSessionManager::sharedInstance().setLogined(false);
  sandbox.runUntilIdle();
  EXPECT_EQ(ImManager::storedImPassword(), "");
  EXPECT_FALSE(KeychainStore::passwordForService(KeychainStore::defaultService(), ImManager::kImPasswordItem));
}

// Another device takes the account: reported, and only the IM session ends (no alert, the
// application stays signed in, the conversations stay listed; what is written meanwhile fails for
// that reason). The device comes back by itself once the account is free, both ways: on the retry
// (growing pauses on the clock) and when the application becomes active; it never takes the account
// back while the other device holds it, and it catches up what was said meanwhile.
TEST_F(ImServiceTest, ADeviceAnotherTookTheAccountFromComesBackByItselfOnceTheAccountIsFree) {
  UIDriver driver;
  signInPeer();
  signIn();
  auto ownInbox = std::make_shared<Inbox>();
  client->chatManager().addDelegate(ownInbox);
  peerSends("在吗");
  ImManager& manager = ImManager::sharedInstance();
  ASSERT_TRUE(sandbox.runUntil([&] { return manager.getAllConversation(nullptr, 0).size() == 1; }, 60));
  IMOptions options = client->options();
  options.storeDirectory = sandbox.path("other-device");
  struct Road {
    const char* name;
    std::function<void()> comeBack;
  } roads[] = {
      {"the retry", [&] { sandbox.advance(ImManager::signInRetryDelay(3)); }},
      {"becoming active", [&] {
         UIApplication::sharedApplication().enterBackground();
         UIApplication::sharedApplication().enterForeground();
       }},
  };
  int takeovers = 0;
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    // The same account on a second device.
    auto other = IMClient::create();
    other->initializeSDKWithOptions(options);
    IMResult error;
    std::thread([&] { error = other->login(own.user, own.password); }).join();
    ASSERT_FALSE(error);
    ++takeovers;
    ASSERT_TRUE(sandbox.runUntil([&] { return !client->isLoggedIn(); }, 60));
    sandbox.runUntilIdle();
    EXPECT_FALSE(driver.findByText(ImManager::kOtherDeviceText)) << "only the report, no alert";
    EXPECT_FALSE(ImManager::sharedInstance().enableHuanXinAPI());
    const Value rows = manager.getAllConversation(nullptr, 0);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["app_code"], peer.user);
    auto written = IMMessage::create(peer.user, own.user, peer.user, IMMessageBody::textBody("还在"), std::nullopt);
    std::optional<IMResult> outcome;
    client->chatManager().sendMessage(written, nullptr, [&](const IMMessagePtr&, const IMResult& e) { outcome = e; });
    ASSERT_TRUE(sandbox.runUntil([&] { return outcome.has_value(); }, 60));
    ASSERT_TRUE(*outcome);
    EXPECT_EQ((*outcome)->code, IMError::LoggedInElsewhere);
    EXPECT_TRUE(VTSessionManager::sharedInstance().isLogined()) << "the application stays signed in";

    // Retried while the other device holds the account (the first two retries; the clock moves no
    // further, so no connection's keepalive falls due), and back in front: it stays off, the other on.
    sandbox.advance(ImManager::signInRetryDelay(1));
    sandbox.advance(ImManager::signInRetryDelay(2));
    EXPECT_EQ(manager.signInRetries(), 3);
    UIApplication::sharedApplication().enterBackground();
    UIApplication::sharedApplication().enterForeground();
    sandbox.runUntilIdle();
    EXPECT_FALSE(client->isLoggedIn());
    EXPECT_TRUE(other->isConnected());
    peerSends("你回来了吗 " + std::string(road.name));

    other->logout(false);
    road.comeBack();
    ASSERT_TRUE(sandbox.runUntil([] { return ImManager::sharedInstance().enableHuanXinAPI(); }, 60));
    ASSERT_TRUE(sandbox.runUntil([&] { return !ownInbox->received.empty() &&
                                              ownInbox->received.back()->body().text ==
                                                  "你回来了吗 " + std::string(road.name); },
                                 60))
        << "what was said meanwhile comes with the catch-up";
    std::optional<IMResult> again;
    client->chatManager().resendMessage(written, nullptr, [&](const IMMessagePtr&, const IMResult& e) { again = e; });
    ASSERT_TRUE(sandbox.runUntil([&] { return again.has_value() && inbox->received.back()->body().text == "还在"; }, 60));
    EXPECT_FALSE(*again);
  }
  // One report per takeover, none for the tries that found the account held.
  const Value failures = reports();
  ASSERT_EQ(failures.size(), static_cast<std::size_t>(takeovers)) << failures.dump();
  for (const auto& failure : failures) {
    EXPECT_EQ(Value::parse(failure["reason"].get<std::string>())["function"], "连接断开（API）");
  }
}

TEST_F(ImServiceTest, APendingShareArrivesAsTheCardThenTheTypedText) {
  signInPeer();
  signIn();
  ImManager& manager = ImManager::sharedInstance();
  std::vector<IMMessagePtr> finished;
  manager.setSendObserver([&](const IMMessagePtr& message, bool sent) {
    EXPECT_TRUE(sent);
    finished.push_back(message);
  });
  manager.setCfnShareType(1);
  manager.setDic_share(Value{{"mode", "share"},
                             {"topic",
                              {{"title", "周报"},
                               {"description", "本周进展"},
                               {"openUrl", "https://app.test/report"},
                               {"iconUrl", ""}}}});
  manager.setDic_contact(Value{{"name", "赵六"}, {"im", {{"im_user_id", peer.user}}}});
  ASSERT_TRUE(manager.sendMulitMsg("  hello share 请看 "));
  EXPECT_EQ(manager.dic_share()["topic"]["title"], "周报") << "pending until the next share replaces it";
  ASSERT_TRUE(sandbox.runUntil([&] { return inbox->received.size() == 2; }, 60));
  const IMMessagePtr card = inbox->received[0];
  EXPECT_EQ(card->body().text, "周报");
  ASSERT_TRUE(card->ext());
  EXPECT_TRUE(ImManager::isImageTextMessage(*card->ext()));
  EXPECT_EQ((*card->ext())[ImManager::kShareOpenUrl], "https://app.test/report");
  EXPECT_EQ((*card->ext())[ImManager::kShareDescr], "本周进展");
  // Only the blanks around the words go: a comment of words keeps its spaces (the removal of every
  // blank glued "hello share" into one word).
  EXPECT_EQ(inbox->received[1]->body().text, "hello share 请看");

  ASSERT_TRUE(sandbox.runUntil([&] { return finished.size() == 2; }));
  const Value events = NSUserDefaults::standardUserDefaults().objectForKey(kUdEvents);
  std::vector<int> types;
  for (const Value& event : events) {
    if (event.value("event_id", "") == "20000_98_01") types.push_back(event["event_value"]["im_msg_type"]);
  }
  EXPECT_EQ(types, (std::vector<int>{4, 1}));
}

TEST_F(ImServiceTest, APictureShareSendsThePictureAlone) {
  signInPeer();
  signIn();
  ImManager& manager = ImManager::sharedInstance();
  parkPictureShareForPeer();
  ASSERT_TRUE(manager.sendMulitMsg(""));
  ASSERT_TRUE(sandbox.runUntil([&] { return inbox->received.size() == 1; }, 60));
  EXPECT_EQ(inbox->received[0]->body().type, IMMessageBody::Image);
}

// A screenshot shared with a comment: the picture goes, then the comment; the sender's row in the
// message centre shows the comment, the last message, not "[图片]".
TEST_F(ImServiceTest, APictureSharedWithACommentLeavesTheCommentOnTheRow) {
  signInPeer();
  signIn();
  ImManager& manager = ImManager::sharedInstance();
  int finished = 0;
  manager.setSendObserver([&](const IMMessagePtr&, bool sent) { finished += sent ? 1 : 100; });
  parkPictureShareForPeer();
  ASSERT_TRUE(manager.sendMulitMsg("看这张"));
  ASSERT_TRUE(sandbox.runUntil([&] { return inbox->received.size() == 2 && finished == 2; }, 60));
  EXPECT_EQ(inbox->received[0]->body().type, IMMessageBody::Image);
  EXPECT_EQ(inbox->received[1]->body().text, "看这张");
  sandbox.runUntilIdle();
  const Value rows = manager.getAllConversation(nullptr, 0);
  ASSERT_EQ(rows.size(), 1u) << rows.dump();
  EXPECT_EQ(rows[0]["last_msg_content"], "看这张");
  const IMMessagePtr last =
      client->chatManager().getConversation(peer.user, IMConversation::Chat, false)->latestMessage();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->body().text, "看这张");
  // And the receiver's conversation ends with it too.
  auto theirs = peerClient->chatManager().getConversation(own.user, IMConversation::Chat, false);
  ASSERT_TRUE(theirs);
  ASSERT_TRUE(sandbox.runUntil([&] { return theirs->latestMessage() && theirs->latestMessage()->body().type == IMMessageBody::Text; }, 10))
      << "the receiver's last message is the picture";
  EXPECT_EQ(theirs->latestMessage()->body().text, "看这张");
}

TEST_F(ImServiceTest, APictureThatCannotBeKeptIsReportedAndTheTypedTextStillGoes) {
  signInPeer();
  signIn();
  // A file where the outgoing pictures' folder belongs: no picture can be written.
  ASSERT_TRUE(NSFileManager::defaultManager().createFileAtPath(Sandbox::caches() + "/IMOutgoing", Data{'x'}));
  ImManager& manager = ImManager::sharedInstance();
  parkPictureShareForPeer();
  EXPECT_TRUE(manager.sendMulitMsg(" 请 看"));
  ASSERT_TRUE(sandbox.runUntil([&] { return inbox->received.size() == 1; }, 60));
  EXPECT_EQ(inbox->received[0]->body().type, IMMessageBody::Text);
  EXPECT_EQ(inbox->received[0]->body().text, "请 看");
  const Value reported = reports();
  ASSERT_EQ(reported.size(), 1u);
  const Value record = Value::parse(reported[0]["reason"].get<std::string>());
  EXPECT_EQ(record["function"], "发送消息（API）");
  EXPECT_EQ(record["extra"], (Value{{"message_type", "图片"}, {"message_content", "图片"}}));
  EXPECT_EQ(record["to"], peer.user);
}

TEST_F(ImServiceTest, ASendThatCannotHappenSaysSo) {
  ImManager& manager = ImManager::sharedInstance();
  const Value topic = {{"title", "周报"}, {"openUrl", "https://app.test/r"}};
  // Gate closed: nothing is sent, and the caller hears it.
  EXPECT_FALSE(manager.sendImageTextMsg(topic, peer.user, nullptr, "看"));
  signInPeer();
  signIn();
  auto picture = UIImage::imageWithColor(UIColor::redColor(), CGSize{4, 4});
  struct Case {
    const char* what;
    Value topic;
    std::string to;
    std::shared_ptr<UIImage> image;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"no receiver", topic, "", nullptr, "看"},
      {"a card without address, even with a picture", Value{{"title", "周报"}}, peer.user, picture, "看"},
      {"no topic and no picture, even with text", Value(), peer.user, nullptr, "看"},
  };
  for (const Case& c : cases) EXPECT_FALSE(manager.sendImageTextMsg(c.topic, c.to, c.image, c.text)) << c.what;
  EXPECT_FALSE(manager.sendMulitMsg("看")) << "nobody picked";
  sandbox.runUntilIdle();
  EXPECT_TRUE(inbox->received.empty());
}

TEST_F(ImServiceTest, RowsOfTheMessageCentreNameThePeerAndCountWhatIsUnread) {
  signInPeer();
  signIn();
  ImManager& manager = ImManager::sharedInstance();
  manager.setArrImUsers(std::make_shared<const Value>(
      Value::array({{{"imUserId", peer.user}, {"name", "赵六"}, {"avatar", "http://app.test/a.png"}}})));
  Value rows;
  // The kit stores a message from its own thread: a row read meanwhile may count the new message
  // before it shows it, until the next read.
  const auto rowsUntil = [&](int count, const std::string& last) {
    return sandbox.runUntil(
        [&] {
          rows = manager.getAllConversation(nullptr, 0);
          return rows.size() == 1 && rows[0].value("new_msg_count", 0) == count &&
                 rows[0].value("last_msg_content", "") == last;
        },
        60);
  };
  peerSends("早上好");
  ASSERT_TRUE(rowsUntil(1, "早上好")) << rows.dump();
  peerSends("开会了[):]");
  ASSERT_TRUE(rowsUntil(2, "开会了\U0001F60A")) << rows.dump();
  const Value& row = rows[0];
  EXPECT_EQ(row["app_name"], "赵六");
  EXPECT_EQ(row["app_logo_url"], "http://app.test/a.png");
  EXPECT_EQ(row["app_code"], peer.user);
  EXPECT_EQ(row["conversationType"], 0);
  EXPECT_EQ(row["msg_type"], "im");
  EXPECT_EQ(row["is_avoid_disturbing"], 0);
  EXPECT_EQ(row["last_msg_content"], "开会了\U0001F60A");
  EXPECT_EQ(row["last_msg_time"].get<std::string>().size(), 19u);

  // A newer refresh seen on the way gives up with nothing.
  EXPECT_EQ(manager.getAllConversation([] { return 2.0; }, 1.0), Value::array());
  // A peer missing from the directory: a row without a name.
  manager.setArrImUsers(std::make_shared<const Value>(Value::array()));
  rows = manager.getAllConversation(nullptr, 0);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_FALSE(rows[0].contains("app_name"));
  EXPECT_EQ(rows[0]["app_code"], peer.user);

  // Deleting the conversation takes its row away and keeps its messages.
  const IMMessagePtr last =
      client->chatManager().getConversation(peer.user, IMConversation::Chat, false)->latestMessage();
  ASSERT_TRUE(last);
  std::vector<std::string> deleted;
  NSNotificationCenter::defaultCenter().addObserver(this, ImManager::kDeleteMsgNotification, [&](const NSNotification& n) {
    const auto* id = std::any_cast<std::string>(&n.object());
    deleted.push_back(id ? *id : "(no id)");
  });
  manager.deleteConversationById(peer.user);
  ASSERT_TRUE(sandbox.runUntil([&] { return !deleted.empty(); }));
  NSNotificationCenter::defaultCenter().removeObserver(this);
  EXPECT_EQ(deleted, std::vector<std::string>{peer.user});
  EXPECT_EQ(manager.getAllConversation(nullptr, 0), Value::array());
  EXPECT_TRUE(client->chatManager().getMessageWithMessageId(last->messageId()));
}

TEST_F(ImServiceTest, DeletingAnUnknownConversationAnnouncesNothingDeletedAndReports) {
  signIn();
  std::vector<bool> withObject;
  NSNotificationCenter::defaultCenter().addObserver(this, ImManager::kDeleteMsgNotification,
                                                    [&](const NSNotification& n) { withObject.push_back(n.hasObject()); });
  ImManager::sharedInstance().deleteConversationById("nobody-here");
  ASSERT_TRUE(sandbox.runUntil([&] { return !withObject.empty(); }));
  NSNotificationCenter::defaultCenter().removeObserver(this);
  EXPECT_EQ(withObject, std::vector<bool>{false});
  const Value failures = reports();
  ASSERT_EQ(failures.size(), 1u);
  const Value record = Value::parse(failures[0]["reason"].get<std::string>());
  EXPECT_EQ(record["function"], "删除会话（API）");
  EXPECT_EQ(record["extra"], (Value{{"conversation_id", "nobody-here"}}));
}

}  // namespace im_service_test
}  // namespace
