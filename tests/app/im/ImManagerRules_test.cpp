// The IM manager's rules that need no IM server: failure report records, the recognisers of marked
// messages, bubble thumbnails, how chats open and which received cards open where.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/core/AppDeployment.h"
#include "app/core/BmrHost.h"
#include "app/core/NSData_Vantrel.h"
#include "app/chat/ChatViewController.h"
#include "app/im/ImManager.h"
#include "app/web/MainViewController.h"
#include "platform/foundation/NSDateFormatter.h"
#include "platform/foundation/NSTimeZone.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIViewController.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/ui/UIDriver.h"

namespace {
namespace im_rules_test {

// Feeds literal inputs to the IM manager's static helpers and compares the report texts, message
// marks and thumbnail sizes they return. The second fixture goes on to open chats and received
// cards on a navigation stack in a test window. There a replaceable screen factory records what
// the manager asked for, so the opening rules can be checked without a live chat. The stored IM
// user id and the tenant host are the settings that decide those outcomes.
class ImManagerRulesTest : public AppSandboxTest {};

TEST_F(ImManagerRulesTest, ReportsCarryTheCalendarYearAnd24HourTime) {
  // The zone is set before the clock because the date text below is parsed in the default zone,
  // the same one the report is expected to print in.
  NSTimeZone::setDefaultTimeZone(*NSTimeZone::timeZoneWithName("Asia/Shanghai"));
  // 30 December 2024, 15:05:09.250 local: its week-based year is already 2025.
  sandbox.clock().set(*NSDateFormatter("yyyy-MM-dd HH:mm:ss.SSS").dateFromString("2024-12-30 15:05:09.250"));
  const Value record = Value::parse(ImManager::reportReason(7, std::string("坏了"), "登录（API）", std::nullopt, ""));
  // The hour must read 15 and not 03, and the milliseconds follow the seconds after a space.
  EXPECT_EQ(record["timestamp"], "2024年12月30日 15:05:09 250");
  EXPECT_EQ(record["code"], 7);
  EXPECT_EQ(record["message"], "坏了");
  EXPECT_FALSE(record.contains("extra")) << "no extra given";
  EXPECT_FALSE(record.contains("to")) << "an empty receiver is left out";
  // The default zone is process-wide, so it is put back for the tests that follow.
  NSTimeZone::resetDefaultTimeZone();
}

TEST_F(ImManagerRulesTest, KeysKeepTheirOrderAndOnlyTheTwoServerGroupLabelsAreEnciphered) {
  const std::string plain = ImManager::reportReason(-1, std::nullopt, "发送消息（API）",
                                                    Value{{"message_type", "文本"}}, "im9");
  // Order is a property of the text, so the positions of the quoted keys are compared in the
  // unparsed record.
  EXPECT_LT(plain.find("\"code\""), plain.find("\"timestamp\""));
  EXPECT_LT(plain.find("\"function\""), plain.find("\"extra\""));
  EXPECT_LT(plain.find("\"extra\""), plain.find("\"to\""));
  EXPECT_EQ(plain.find("\"message\""), std::string::npos) << "a missing message is left out";

  for (const char* label : {"创建讨论组（接口）", "增加讨论组成员（接口）"}) {
    // For these two labels the result is base64 text over AES bytes instead of JSON. The test
    // undoes both layers with the deployment's key text taken as raw bytes, and the label must
    // come back under "function".
    const std::string cipher = ImManager::reportReason(1, std::string("x"), label, Value{{"group", 1}}, "");
    const std::string key = AppDeployment::appKeyText();
    const auto bytes = NSData_Vantrel::AESDecryptData(NSData_Vantrel::dataWithBase64EncodedString(cipher),
                                                      Data(key.begin(), key.end()));
    ASSERT_TRUE(bytes) << label;
    EXPECT_EQ(Value::parse(std::string(bytes->begin(), bytes->end()))["function"], label);
  }
}

TEST_F(ImManagerRulesTest, RecordsArePrettyPrintedAndAnExtraOfAnyTextIsKeptOrLeftOut) {
  const std::string pretty = ImManager::reportReason(5, std::string("m"), "删除会话（API）",
                                                     Value{{"conversation_id", "c1"}}, "");
  // Searching backwards from position 0 can only match at the very start, so this is a "begins
  // with" check that also fixes the indent at two spaces.
  EXPECT_EQ(pretty.rfind("{\n  \"code\": 5,\n  \"message\": \"m\",\n", 0), 0u) << pretty;
  EXPECT_NE(pretty.find("\n  \"extra\": {\n    \"conversation_id\": \"c1\"\n  }"), std::string::npos) << pretty;

  // An extra that is null (an action called without its argument) is no extra.
  EXPECT_FALSE(Value::parse(ImManager::reportReason(-1, std::string("参数错误"), "打开讨论组（插件）", Value(), ""))
                   .contains("extra"));
  // A byte that is not UTF-8 in a page's argument or a message text is reported as U+FFFD, never thrown.
  std::string reason;
  // The byte 0xff never occurs in valid UTF-8, and the JSON library throws by default when it
  // writes such a string out. The record must be produced all the same, with the character before
  // the bad byte intact.
  ASSERT_NO_THROW(reason = ImManager::reportReason(-1, std::string("参数错误"), "创建会话（插件）",
                                                   Value{{"name", std::string("甲\xff")}}, ""));
  EXPECT_EQ(Value::parse(reason)["extra"]["name"], "甲\uFFFD");
  // Bytes make no JSON text: the empty text is reported.
  EXPECT_EQ(ImManager::reportReason(-1, std::nullopt, "发送消息（API）", Value::binary({1, 2}), ""), "");
}

TEST_F(ImManagerRulesTest, MarkedMessagesAreRecognisedByTheirKeys) {
  struct Case {
    Value ext;
    bool card;
    bool renameTip;
  };
  // A mark counts by its truth and not by its type: "1", 1 and true set it, while 0 and "0" do
  // not. An extension that is no object is simply unmarked. A rename tip needs a true tip mark and
  // a "TIP_TYPE" that is present and zero, so a missing type must not be read as 0.
  const std::vector<Case> cases = {
      {Value{{"VANTREL_SHARE_MSG", "1"}}, true, false},
      {Value{{"VANTREL_SHARE_MSG", 1}}, true, false},
      {Value{{"VANTREL_SHARE_MSG", true}}, true, false},
      {Value{{"VANTREL_SHARE_MSG", 0}}, false, false},
      {Value{{"VANTREL_SHARE_MSG", "0"}}, false, false},
      {Value::object(), false, false},
      {Value("VANTREL_SHARE_MSG"), false, false},
      {Value::array({1}), false, false},
      {Value{{"VANTREL_TIP_MSG", true}, {"TIP_TYPE", 0}}, false, true},
      {Value{{"VANTREL_TIP_MSG", 1}, {"TIP_TYPE", "0"}}, false, true},
      {Value{{"VANTREL_TIP_MSG", true}}, false, false},
      {Value{{"VANTREL_TIP_MSG", false}, {"TIP_TYPE", 0}}, false, false},
      {Value{{"VANTREL_TIP_MSG", true}, {"TIP_TYPE", 1}}, false, false},
  };
  // Every row goes through both recognisers, which also shows that a card is not taken for a tip
  // or a tip for a card.
  for (const Case& c : cases) {
    EXPECT_EQ(ImManager::isImageTextMessage(c.ext), c.card) << c.ext.dump();
    EXPECT_EQ(ImManager::isModifyGroupNameMessage(c.ext), c.renameTip) << c.ext.dump();
  }
}

TEST_F(ImManagerRulesTest, BubbleThumbnailsKeepTheirProportionsWithinTheLimits) {
  struct Case {
    CGSize picture;
    CGSize result;
  };
  // The longer side is limited to 270 and the other shrinks with it: 1000x500 is scaled by 0.27 to
  // 270x135, and 300x20 by 0.9 to 270x18. A 50x50 picture is already within the limit and is not
  // enlarged.
  const std::vector<Case> cases = {
      {{1000, 500}, {270, 135}}, {{500, 1000}, {135, 270}}, {{50, 50}, {50, 50}}, {{300, 20}, {270, 18}}};
  for (const Case& c : cases) {
    auto picture = UIImage::imageWithColor(UIColor::redColor(), c.picture);
    auto thumbnail = ImManager::getChatThumbnailImage(picture);
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->size(), c.result) << c.picture.width << "x" << c.picture.height;
  }
  // No picture gives no thumbnail, so callers have to allow for a null result.
  EXPECT_FALSE(ImManager::getChatThumbnailImage(nullptr));
}

// Replaces the chat screen with a recorder: each request the manager makes is noted and answered
// with an empty controller. The factory captures the fixture, so it must be removed before the
// fixture is destroyed.
class ImOpeningTest : public AppSandboxTest {
 protected:
  void SetUp() override {
    // Chats open only while an IM user id is stored; a test that wants the refusal empties it
    // again.
    NSUserDefaults::standardUserDefaults().setString("me", ImManager::kImUserIdKey);
    ImManager::setChatScreenFactory([this](const ImManager::ChatRequest& request) {
      // Of the group information only its presence is kept, which is all the tests compare.
      opened.push_back({request.targetId, request.chatType, request.groupEntryType, request.groupInfo != nullptr});
      return UIViewController::create();
    });
    stack = UINavigationController::create(UIViewController::create());
    driver.showInWindow(stack);
  }
  void TearDown() override { ImManager::setChatScreenFactory(nullptr); }

  struct Opened {
    std::string target;
    int kind;
    int entry;
    bool info;
    // The defaulted comparison lets a test match the whole list of requests at once, in order and
    // number as well as content.
    bool operator==(const Opened&) const = default;
  };
  std::vector<Opened> opened;
  UIDriver driver;
  std::shared_ptr<UINavigationController> stack;
};

TEST_F(ImOpeningTest, RoomsOpenAsRoomsAndAnUnknownKindAsOneToOne) {
  ImManager& im = ImManager::sharedInstance();
  auto top = stack->topViewController();
  const Value info = {{"name", "评审"}};
  im.openChat(top, "", "g1", 1, 1, info);
  im.openChat(top, "", "room1", 2, 0, Value());
  im.openChat(top, "", "u5", 5, 2, info);
  im.openChat(top, "", "u6", 0, 1, info);
  // Kinds 1 and 2 pass through, and the unknown kind 5 becomes 0. The group information reaches
  // the screen for the group "g1" but is dropped for "u5" and "u6", although both calls supplied
  // it. The entry type is handed on unchanged even then.
  EXPECT_EQ(opened, (std::vector<Opened>{
                        {"g1", 1, 1, true}, {"room1", 2, 0, false}, {"u5", 0, 2, false}, {"u6", 0, 1, false}}));

  // With an empty user id the factory is not even asked: the list stays at four requests and the
  // user gets the failure toast.
  NSUserDefaults::standardUserDefaults().setString("", ImManager::kImUserIdKey);
  im.openChat(top, "", "u7", 0, 0, Value());
  EXPECT_EQ(opened.size(), 4u);
  EXPECT_EQ(driver.shownToast(), ImManager::kOpenChatFailedText);
}

// The real chat screen needs the IM client's store: while IM is not signed in (its server down) it
// cannot be made, and the tap says so as for any chat that cannot be created instead of doing nothing.
TEST_F(ImOpeningTest, AChatThatCannotBeMadeWhileImIsNotSignedInSaysSo) {
  // Takes the place of the recording factory from the setup, so this test meets the real screen's
  // own condition.
  ChatViewController::registerChatScreen();
  ASSERT_FALSE(ImManager::sharedInstance().client().isLoggedIn());
  auto top = stack->topViewController();
  ImManager::sharedInstance().openChat(top, "林", "u8", 0, 0, Value());
  // Only the root remains, so no empty or half-made chat was pushed. The setup stored a user id,
  // which leaves the missing sign-in as the reason.
  EXPECT_EQ(stack->viewControllers().size(), 1u);
  EXPECT_TRUE(driver.findByText(ImManager::kOpenChatFailedText, {top->view().get(), true}));
}

TEST_F(ImOpeningTest, AReceivedCardOpensOnlyWebPagesAndGivesTheIdentityOnlyToTheTenant) {
  setBmr_Host("http://tenant.test:8080");
  ImManager& im = ImManager::sharedInstance();
  auto card = [](const std::string& address) {
    return Value{{"VANTREL_SHARE_MSG", true}, {"VANTREL_SHARE_MSG_TITLE", "周报"}, {"VANTREL_SHARE_MSG_OPEN_URL", address}};
  };
  for (const char* refused : {"javascript:alert(1)", "file:///etc/passwd", "tel:110", "ftp://tenant.test/a", "", "http://"}) {
    EXPECT_FALSE(im.openShareCard(stack->topViewController(), card(refused))) << refused;
  }
  // A good https address is not enough; without the share mark the extension is not treated as a
  // card.
  EXPECT_FALSE(im.openShareCard(stack->topViewController(), Value{{"VANTREL_SHARE_MSG_OPEN_URL", "https://a.test"}}))
      << "not a card";
  EXPECT_EQ(stack->viewControllers().size(), 1u);

  ASSERT_TRUE(im.openShareCard(stack->topViewController(), card("https://elsewhere.test/page?a=1")));
  auto outside = std::dynamic_pointer_cast<MainViewController>(stack->topViewController());
  ASSERT_TRUE(outside);
  // An outside page gets its address exactly as sent, query included, with no user id appended.
  EXPECT_EQ(outside->startPage(), "https://elsewhere.test/page?a=1");
  EXPECT_FALSE(outside->sendsIdentity());
  EXPECT_EQ(outside->shareTitle(), "周报");

  ASSERT_TRUE(im.openShareCard(stack->topViewController(), card("HTTP://Tenant.test:8080/app")));
  auto own = std::dynamic_pointer_cast<MainViewController>(stack->topViewController());
  // The second card has to open a container of its own; otherwise the checks below would be
  // reading the outside page.
  ASSERT_TRUE(own && own != outside);
  EXPECT_TRUE(own->sendsIdentity());
  EXPECT_NE(own->startPage().find("bmr_user_id="), std::string::npos);
}

}  // namespace im_rules_test
}  // namespace
