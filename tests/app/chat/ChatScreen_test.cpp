// The conversation screen over a real Prosody: set-up, the history page and its time rows,
// appended messages with the unseen counter, sending with failure and resend, read
// acknowledgements both ways, and the IM client's reports.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "app/chat/EaseLocationViewController.h"
#include "app/chat/EaseMessageViewController.h"
#include "app/chat/EaseSDKHelper.h"
#include "app/chatkit/ChatKitResources.h"
#include "app/chatkit/EaseChatToolbar.h"
#include "app/chatkit/EaseMessageReadManager.h"
#include "app/chatkit/EaseBaseMessageCell.h"
#include "app/chatkit/EaseBubbleView.h"
#include "app/chatkit/EaseChatBarMoreView.h"
#include "app/chatkit/EaseMessageModel.h"
#include "app/chatkit/EaseMessageTimeCell.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/uikit/UIAppearance.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIKeyboard.h"
#include "platform/uikit/UIWindow.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/RefreshHeader.h"
#include "platform/media/MPMoviePlayerController.h"
#include "platform/media/MPMoviePlayerViewController.h"
#include "platform/audio/AudioDevices.h"
#include "tests/support/media/MovieFixture.h"
#include "tests/app/chat/ChatFixture.h"
#include "tests/support/ui/TouchDriver.h"
#include "tests/support/ui/UIDriver.h"

namespace {

using Row = EaseMessageViewController::Row;

bool isTime(const Row& row) { return std::any_cast<std::string>(&row) != nullptr; }
IMessageModelPtr modelAt(const Row& row) {
  const auto* model = std::any_cast<IMessageModelPtr>(&row);
  return model ? *model : nullptr;
}
std::string shape(const std::vector<Row>& rows) {
  std::string out;
  for (const Row& row : rows) out += isTime(row) ? 'T' : 'M';
  return out;
}

IMMessagePtr stamped(std::int64_t ms, const std::string& from = "someone", const std::string& conversation = "c") {
  auto message = IMMessage::create(conversation, from, "me", IMMessageBody::textBody("t"), std::nullopt);
  message->setTimestamp(ms);
  message->setDirection(IMMessage::Receive);
  return message;
}

class ChatScreenTest : public ChatTest {
 protected:
  std::shared_ptr<EaseMessageViewController> open(const std::string& id, int type = IMConversation::Chat) {
    auto screen = EaseMessageViewController::initWithConversationChatter(id, type);
    if (!screen) return nullptr;
    auto navigation = UINavigationController::create(UIViewController::create());
    navigation->navigationBar().setTranslucent(false);
    driver.showInWindow(navigation);
    navigation->pushViewController(screen, false);
    sandbox.runUntilIdle();
    return screen;
  }
  void settle(const std::shared_ptr<EaseMessageViewController>& screen) {
    (void)screen->messageTimeIntervalTag();  // waits for the formatting queue
    sandbox.runUntilIdle();
  }
  // The peer sends a small picture; the chat with the peer opens on it.
  std::shared_ptr<EaseMessageViewController> openWithAPictureFromThePeer() {
    const Data png = UIImagePNGRepresentation(UIImage::imageWithColor(UIColor::greenColor(), {40, 30}));
    const std::string picture = sandbox.path("pic.png");
    if (!NSFileManager::defaultManager().createFileAtPath(picture, png)) return nullptr;
    sendFrom(peer, me.user, IMMessageBody::imageBody(picture, "pic.png"));
    if (!sandbox.runUntil([&] { return me.inbox->received.size() == 1; }, 60)) return nullptr;
    auto screen = open(peer.user);
    if (screen) settle(screen);
    return screen;
  }
  IMessageModelPtr lastModel(const std::shared_ptr<EaseMessageViewController>& screen) {
    for (auto it = screen->dataArray().rbegin(); it != screen->dataArray().rend(); ++it) {
      if (auto model = modelAt(*it)) return model;
    }
    return nullptr;
  }
  UIDriver driver;
};

TEST_F(ChatScreenTest, AnEmptyIdGivesNoScreenAndANewConversationOpensEmpty) {
  signInBoth();
  EXPECT_EQ(EaseMessageViewController::initWithConversationChatter("", 0), nullptr);
  auto screen = open("nobody-yet");
  ASSERT_TRUE(screen);
  settle(screen);
  EXPECT_TRUE(screen->dataArray().empty());
  EXPECT_TRUE(screen->messsagesSource().empty());
  EXPECT_TRUE(screen->btn_msg_tip()->isHidden());
  EXPECT_EQ(screen->messageCountOfPage(), 10);
  EXPECT_EQ(screen->timeCellHeight(), 30);
  EXPECT_EQ(UIAppearance::forClass<EaseChatBarMoreView>().get<std::optional<UIColor>>("moreViewBackgroundColor"),
            std::optional<UIColor>(UIColor::colorWithRed(240 / 255.0, 242 / 255.0, 247 / 255.0, 1)));
  EXPECT_TRUE(driver.saveScreenPNG("chat/empty.png"));
}

TEST_F(ChatScreenTest, TimeRowsFollowTheMessageThatCarriedTheLastOne) {
  signInBoth();
  auto screen = open("c");
  settle(screen);
  struct Case {
    const char* name;
    std::vector<std::int64_t> stamps;
    std::string shape;
  };
  for (const Case& c : std::vector<Case>{{"59 then 61", {0, 59'000, 61'000}, "TMMTM"},
                                         {"50 s steps", {0, 50'000, 100'000, 150'000}, "TMMTMM"},
                                         {"exactly 60", {0, 60'000}, "TMM"},
                                         {"older by more than 60", {100'000, 20'000}, "TMTM"}}) {
    SCOPED_TRACE(c.name);
    std::vector<IMMessagePtr> messages;
    for (auto ms : c.stamps) messages.push_back(stamped(ms));
    // A page load starts from -1, as every formatting of a whole list does.
    screen->tableViewDidTriggerHeaderRefresh();
    settle(screen);
    EXPECT_EQ(shape(screen->formatMessages(messages)), c.shape);
  }
}

// Holds the formatting queue at the first model it is asked for once armed, until released.
class HeldFormatting final : public EaseMessageViewControllerDataSource {
 public:
  IMessageModelPtr modelForMessage(EaseMessageViewController&, const IMMessagePtr&) override {
    if (armed.exchange(false)) {
      entered = true;
      released.wait();
    }
    return nullptr;  // the screen's own model
  }
  std::atomic<bool> armed{false};
  std::atomic<bool> entered{false};
  std::shared_future<void> released;
};

// A send's answer reformats the whole list on the queue, and the main loop turns while it waits: a
// message deleted meanwhile is neither read from the changing list nor shown again, and a second
// answer handled meanwhile shows the newer list, which the first, overtaken, leaves there.
TEST_F(ChatScreenTest, AWholeRefreshShowsTheListAsItIsOnceItHasWaited) {
  signInBoth();
  auto screen = open("c");
  settle(screen);
  auto ids = [](const std::vector<IMMessagePtr>& messages) {
    std::vector<std::string> out;
    for (const auto& m : messages) out.push_back(m->messageId());
    return out;
  };
  auto shown = [&] {
    std::vector<std::string> out;
    for (const Row& row : screen->dataArray()) {
      if (auto model = modelAt(row)) out.push_back(model->messageId());
    }
    return out;
  };
  struct Case {
    const char* name;
    bool deletes;  // else the second answer comes
  };
  for (const Case& c : {Case{"a message deleted", true}, Case{"a second answer", false}}) {
    SCOPED_TRACE(c.name);
    const std::vector<IMMessagePtr> sent = {stamped(1'000), stamped(2'000), stamped(3'000)};
    const std::vector<IMMessagePtr> earlier = screen->messsagesSource();
    for (const auto& m : earlier) screen->deleteMessage(m->messageId());
    screen->addMessagesToDataSource(sent);
    settle(screen);
    // Confirmed, each is placed after what the server had before it, as the kit stamps it.
    sent[0]->setTimestamp(4'000);
    auto held = std::make_shared<HeldFormatting>();
    std::promise<void> release;
    held->released = release.get_future().share();
    screen->setDataSource(held);
    held->armed = true;
    // Runs while the first refresh waits, once its formatting has begun at the list's first message.
    DispatchQueue::main().async([&] {
      const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!held->entered && std::chrono::steady_clock::now() < guard) std::this_thread::yield();
      if (c.deletes) {
        screen->deleteMessage(sent[2]->messageId());
        release.set_value();
      } else {
        // Released while the second refresh waits in turn.
        DispatchQueue::main().async([&] { release.set_value(); });
        sent[1]->setTimestamp(5'000);
        screen->_refreshAfterSentMessage(sent[1]);
      }
    });
    screen->_refreshAfterSentMessage(sent[0]);
    const auto expected = c.deletes ? ids({sent[1], sent[0]}) : ids({sent[2], sent[0], sent[1]});
    EXPECT_EQ(ids(screen->messsagesSource()), expected);
    EXPECT_EQ(shown(), expected);
    settle(screen);
    EXPECT_EQ(shown(), expected);
  }
}

TEST_F(ChatScreenTest, TheHistoryPageIsTheNewestTenWithATimeRowFirst) {
  signInBoth();
  for (int i = 0; i < 12; ++i) sendFrom(peer, me.user, IMMessageBody::textBody("m" + std::to_string(i)));
  ASSERT_TRUE(sandbox.runUntil([&] { return me.inbox->received.size() == 12; }, 60));
  auto screen = open(peer.user);
  settle(screen);
  ASSERT_EQ(screen->messsagesSource().size(), 10u);
  EXPECT_EQ(screen->messsagesSource().front()->body().text, "m2");
  EXPECT_EQ(screen->messsagesSource().back()->body().text, "m11");
  EXPECT_EQ(shape(screen->dataArray()), "TMMMMMMMMMM");
  EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), 11);
  // The tag is the newest message on screen once the page is in place.
  EXPECT_EQ(screen->messageTimeIntervalTag(), static_cast<double>(screen->messsagesSource().back()->timestamp()));
  auto time = std::dynamic_pointer_cast<EaseMessageTimeCell>(
      screen->tableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0)));
  EXPECT_TRUE(time || screen->tableView()->contentOffset().y > 0);
  EXPECT_TRUE(driver.saveScreenPNG("chat/history.png"));
}

// The screen installs its pull-down control (its kit leaves it off, which would leave everything
// but the newest page unreadable): each pull puts the page before the first shown above it, once.
TEST_F(ChatScreenTest, PullingDownLoadsThePreviousPageAboveTheShownOneOnce) {
  signInBoth();
  for (int i = 0; i < 25; ++i) sendFrom(peer, me.user, IMMessageBody::textBody("p" + std::to_string(i)));
  ASSERT_TRUE(sandbox.runUntil([&] { return me.inbox->received.size() == 25; }, 60));
  auto screen = open(peer.user);
  settle(screen);
  ASSERT_EQ(screen->messsagesSource().size(), 10u);
  auto header = RefreshHeader::headerOf(*screen->tableView());
  ASSERT_TRUE(header);
  const auto texts = [&] {
    std::vector<std::string> out;
    for (const auto& m : screen->messsagesSource()) out.push_back(m->body().text);
    return out;
  };
  const auto pull = [&] {
    auto& table = *screen->tableView();
    table.setContentOffset({0, table.minimumContentOffset().y});
    ASSERT_TRUE(TouchDriver::pan(table, {0, 160}, 0.4));
    settle(screen);
    ASSERT_TRUE(sandbox.runUntil([&] { return !header->isRefreshing(); }, 30));
    settle(screen);
  };
  pull();
  ASSERT_EQ(screen->messsagesSource().size(), 20u);
  EXPECT_EQ(screen->messsagesSource().front()->body().text, "p5");
  EXPECT_EQ(screen->messsagesSource().back()->body().text, "p24");
  // Two pulls before the page comes ask for it once.
  screen->tableViewDidTriggerHeaderRefresh();
  screen->tableViewDidTriggerHeaderRefresh();
  settle(screen);
  ASSERT_TRUE(sandbox.runUntil([&] { return screen->messsagesSource().size() >= 25; }, 30));
  settle(screen);
  std::vector<std::string> all;
  for (int i = 0; i < 25; ++i) all.push_back("p" + std::to_string(i));
  EXPECT_EQ(texts(), all);
  // Nothing older: a pull changes nothing.
  pull();
  EXPECT_EQ(texts(), all);
  EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), static_cast<NSInteger>(screen->dataArray().size()));
}

TEST_F(ChatScreenTest, ASentTextShowsAtOnceReachesThePeerAndIsDrawnSent) {
  signInBoth();
  auto screen = open(peer.user);
  settle(screen);
  screen->didSendText("你好");
  settle(screen);
  ASSERT_EQ(screen->messsagesSource().size(), 1u);
  auto model = lastModel(screen);
  ASSERT_TRUE(model);
  EXPECT_TRUE(model->isSender);
  ASSERT_TRUE(sandbox.runUntil([&] { return peer.inbox->received.size() == 1; }, 60));
  EXPECT_EQ(peer.inbox->received[0]->body().text, "你好");
  ASSERT_TRUE(sandbox.runUntil([&] { return lastModel(screen)->messageStatus() == IMMessage::Succeed; }, 60));
  EXPECT_EQ(shape(screen->dataArray()), "TM");
  // Empty text sends nothing.
  screen->didSendText("");
  EXPECT_EQ(screen->messsagesSource().size(), 1u);
  EXPECT_TRUE(driver.saveScreenPNG("chat/sent-text.png"));
}

TEST_F(ChatScreenTest, ReceivedMessagesJoinTheOpenConversationOnlyAndTextIsAcknowledgedAtOnce) {
  signInBoth();
  auto screen = open(peer.user);
  settle(screen);
  sendFrom(peer, me.user, IMMessageBody::textBody("看这里"));
  const Data png = UIImagePNGRepresentation(UIImage::imageWithColor(UIColor::redColor(), {20, 20}));
  const std::string picture = sandbox.path("p.png");
  ASSERT_TRUE(NSFileManager::defaultManager().createFileAtPath(picture, png));
  sendFrom(peer, me.user, IMMessageBody::imageBody(picture, "p.png"));
  ASSERT_TRUE(sandbox.runUntil([&] { return screen->messsagesSource().size() == 2; }, 60));
  settle(screen);
  // A message of another conversation does not join.
  screen->messagesDidReceive({stamped(1, "x", "other")});
  EXPECT_EQ(screen->messsagesSource().size(), 2u);

  // The text is acknowledged, the picture only once opened.
  ASSERT_TRUE(sandbox.runUntil([&] { return !peer.inbox->read.empty(); }, 60));
  sandbox.runUntilIdle();
  ASSERT_EQ(peer.inbox->read.size(), 1u);
  EXPECT_EQ(peer.inbox->read[0]->body().type, IMMessageBody::Text);
}

TEST_F(ChatScreenTest, TheSenderSeesItsMessageRead) {
  signInBoth();
  auto screen = open(peer.user);
  settle(screen);
  screen->didSendText("读了吗");
  // The row is formatted off the main thread; on a busy machine the peer can have the message first.
  settle(screen);
  ASSERT_TRUE(lastModel(screen));
  ASSERT_TRUE(sandbox.runUntil([&] { return peer.inbox->received.size() == 1; }, 60));
  ASSERT_TRUE(sandbox.runUntil([&] { return lastModel(screen)->messageStatus() == IMMessage::Succeed; }, 60));
  peer.im->chatManager().sendMessageReadAck(peer.inbox->received[0], nullptr);
  ASSERT_TRUE(sandbox.runUntil([&] { return lastModel(screen)->isMessageRead(); }, 60));
}

TEST_F(ChatScreenTest, AReadReportForAMessageNotOnScreenStillFlagsTheOnesThatAre) {
  signInBoth();
  auto screen = open(peer.user);
  settle(screen);
  screen->didSendText("one");
  settle(screen);
  const auto shown = screen->messsagesSource().back();
  auto gone = IMMessage::create(peer.user, me.user, peer.user, IMMessageBody::textBody("old"), std::nullopt);
  auto report = IMMessage::createEmpty();
  report->assignFrom(*shown);
  screen->messagesDidRead({gone, report});
  EXPECT_TRUE(lastModel(screen)->message()->isReadAcked());
  // A status report that comes after the read, on another copy of the message, keeps it read.
  auto later = IMMessage::createEmpty();
  later->assignFrom(*shown);
  later->setIsReadAcked(false);
  later->setStatus(IMMessage::Succeed);
  screen->_updateMessageStatus(later);
  EXPECT_TRUE(lastModel(screen)->isMessageRead());
}

// The failure report goes with the screen: a send whose chat has gone (a voice released just before
// the chat closed goes this way) is logged when it fails, but not reported.
TEST_F(ChatScreenTest, ASendThatFailsWithItsChatGoneIsLoggedButNotReported) {
  signInBoth();
  // A group that does not exist on the server: the send fails.
  const auto sent = EaseSDKHelper::sendTextMessage("开会", "no-such-room", IMMessage::GroupChat, std::nullopt);
  EaseMessageViewController::sendWithoutScreen(sent, IMConversation::GroupChat, "no-such-room");
  const auto logged = [&] {
    const Value events = NSUserDefaults::standardUserDefaults().objectForKey(kUdEvents);
    if (!events.is_array()) return false;
    for (const Value& event : events) {
      if (event.value("event_id", "") == "20000_98_01" && event["event_value"].value("session_id", "") == "no-such-room") {
        return true;
      }
    }
    return false;
  };
  ASSERT_TRUE(sandbox.runUntil([&] { return sent->status() == IMMessage::Failed && logged(); }, 60));
  sandbox.runUntilIdle();
  for (const Value& report : CrashReporter::recordedReports()) EXPECT_NE(report.value("name", ""), "IMException");
}

TEST_F(ChatScreenTest, AFailedSendIsReportedAndOnlyAFailedMessageIsResent) {
  signInBoth();
  // A group that does not exist on the server: the send fails.
  auto screen = open("no-such-room", IMConversation::GroupChat);
  settle(screen);
  screen->didSendText("@所有人 开会");
  settle(screen);
  ASSERT_EQ(screen->messsagesSource().size(), 1u);
  const auto sent = screen->messsagesSource()[0];
  EXPECT_EQ(sent->chatType(), IMMessage::GroupChat);
  EXPECT_EQ(sent->ext(), std::optional<Value>(Value{{"em_at_list", "all"}}));
  ASSERT_TRUE(sandbox.runUntil([&] { return sent->status() == IMMessage::Failed; }, 60));
  const auto imReports = [] {
    Value found = Value::array();
    for (const Value& report : CrashReporter::recordedReports()) {
      if (report.value("name", "") == "IMException") found.push_back(report);
    }
    return found;
  };
  // The report is written off the main thread, after the status changes.
  ASSERT_TRUE(sandbox.runUntil([&] { return !imReports().empty(); }, 60));
  sandbox.runUntilIdle();
  const Value reports = imReports();
  ASSERT_EQ(reports.size(), 1u);
  const Value reason = Values::parseJSON(reports[0].value("reason", "")).value_or(Value());
  EXPECT_EQ(reason.value("function", ""), "发送消息（API）");
  EXPECT_EQ(reason.value("to", ""), "no-such-room");
  EXPECT_EQ(reason["extra"]["message_type"], "文本");

  auto model = lastModel(screen);
  ASSERT_TRUE(model);
  auto cell = std::dynamic_pointer_cast<EaseMessageCell>(EaseBaseMessageCell::create(UITableViewCellStyleDefault, "x", model));
  // The kit's reports of failed sends: a resend fails again, possibly before the screen's next turn,
  // so its passing states cannot be watched for.
  struct FailedSends final : IMChatManagerDelegate {
    void messageStatusDidChange(const IMMessagePtr& message, const IMResult& error) override {
      if (error) ids.push_back(message->messageId());
    }
    std::vector<std::string> ids;
  };
  auto failed = std::make_shared<FailedSends>();
  me.im->chatManager().addDelegate(failed);
  // A pending message is not sent a second time.
  sent->setStatus(IMMessage::Pending);
  screen->statusButtonSelcted(model, *cell);
  sandbox.runUntilIdle();
  EXPECT_EQ(sent->status(), IMMessage::Pending);
  EXPECT_TRUE(failed->ids.empty());
  sent->setStatus(IMMessage::Failed);
  screen->statusButtonSelcted(model, *cell);
  ASSERT_TRUE(sandbox.runUntil([&] { return !failed->ids.empty(); }, 60));
  EXPECT_EQ(failed->ids, std::vector<std::string>{sent->messageId()});
  EXPECT_EQ(sent->status(), IMMessage::Failed);
}

TEST_F(ChatScreenTest, MessagesFromOthersWhileScrolledUpCountOnTheButtonAndOwnOnesScrollDown) {
  signInBoth();
  auto screen = open(peer.user);
  settle(screen);
  for (int i = 0; i < 30; ++i) screen->addMessageToDataSource(stamped(1000 + i, peer.user, peer.user));
  settle(screen);
  screen->tableView()->setContentOffset({0, 0});
  settle(screen);
  for (int n = 1; n <= 3; ++n) {
    screen->addMessageToDataSource(stamped(2000 + n, peer.user, peer.user));
    settle(screen);
    EXPECT_FALSE(screen->btn_msg_tip()->isHidden());
    EXPECT_EQ(screen->btn_msg_tip()->titleForState(UIControlStateNormal), std::to_string(n));
  }
  EXPECT_EQ(screen->tableView()->contentOffset().y, 0);
  const CGRect button = screen->btn_msg_tip()->frame();
  EXPECT_EQ(button.origin.y, UIScreen::mainScreen().bounds().size.height - 160);
  EXPECT_TRUE(driver.saveScreenPNG("chat/unseen.png"));

  // The button scrolls to the end, which hides it and resets the count.
  ASSERT_TRUE(driver.tap(screen->btn_msg_tip()));
  settle(screen);
  EXPECT_TRUE(screen->btn_msg_tip()->isHidden());
  EXPECT_EQ(screen->no_view_message_count(), 0);

  // My own message scrolls down even from the top.
  screen->tableView()->setContentOffset({0, 0});
  auto mine = stamped(3000, me.user, peer.user);
  mine->setDirection(IMMessage::Send);
  screen->addMessageToDataSource(mine);
  settle(screen);
  EXPECT_GT(screen->tableView()->contentOffset().y, 0);
}

TEST_F(ChatScreenTest, MyRenameTipRetitlesTheChatAndAStrangersDoesNot) {
  signInBoth();
  auto screen = open("g1", IMConversation::GroupChat);
  settle(screen);
  const Value ext = {{"VANTREL_TIP_MSG", true}, {"TIP_TYPE", 0}, {"GROUP_ID", "g1"}, {"GROUP_NAME", "新名字"}};
  auto mine = stamped(5, me.user, "g1");
  mine->setDirection(IMMessage::Send);
  mine->setExt(ext);
  screen->addMessageToDataSource(mine);
  EXPECT_EQ(screen->navigationItem().title(), "新名字");
  // Someone who is not one of the group's people (no group is even known here) renames nothing.
  auto forged = stamped(6, "mallory", "g1");
  Value forgedExt = ext;
  forgedExt["GROUP_NAME"] = "被改了";
  forgedExt["MODIFY_PERSON_ID"] = "mallory";
  forged->setExt(forgedExt);
  screen->addMessageToDataSource(forged);
  EXPECT_EQ(screen->navigationItem().title(), "新名字");
  settle(screen);
  // The tip row of a one-line text: 25 + 15.
  EXPECT_EQ(screen->setMsgTipCell(nullptr, *lastModel(screen)), 40);
}

TEST_F(ChatScreenTest, AStatusChangeForAMessageNotOnScreenChangesNoRow) {
  signInBoth();
  auto screen = open(peer.user);
  settle(screen);
  screen->addMessageToDataSource(stamped(10, peer.user, peer.user));
  settle(screen);
  const auto before = modelAt(screen->dataArray().back());
  screen->_updateMessageStatus(stamped(11, peer.user, peer.user));
  EXPECT_EQ(modelAt(screen->dataArray().back()), before);
  screen->_updateMessageStatus(screen->messsagesSource().back());
  EXPECT_NE(modelAt(screen->dataArray().back()), before);
}

// Every phone with the home indicator keeps its band free, the 828 x 1792 one too: the safe area
// decides, not one pixel size.
TEST_F(ChatScreenTest, EveryPhoneWithTheHomeIndicatorKeeps34PointsFree) {
  signInBoth();
  struct Case {
    UIScreenModel model;
    bool tall;
  };
  for (const Case& c : {Case{UIScreenModel::Phone375x812, true}, Case{UIScreenModel::Phone414x896, true},
                        Case{UIScreenModel::Phone320x568, false}}) {
    UIScreen::mainScreen().setModel(c.model);
    SCOPED_TRACE(UIScreen::mainScreen().bounds().size.height);
    auto screen = open(peer.user);
    settle(screen);
    const double viewHeight = screen->view()->frame().size.height;
    const double free = c.tall ? 34 : 0;
    const CGRect bar = screen->chatToolbar()->frame();
    EXPECT_EQ(bar.origin.y + bar.size.height, viewHeight - free);
    EXPECT_EQ(screen->tableView()->frame().size.height, viewHeight - bar.size.height - free);
    EXPECT_EQ(screen->btn_msg_tip()->frame().origin.y, UIScreen::mainScreen().bounds().size.height - (c.tall ? 218 : 160));
    EXPECT_TRUE(driver.saveScreenPNG("chat/screen-" + std::to_string(static_cast<int>(c.model)) + ".png"));
  }
}

TEST_F(ChatScreenTest, TheBarSitsOnTheKeyboardAndNoBlankSpaceStaysOnceItGoes) {
  signInBoth();
  // A history taller than the table, so the table scrolls.
  for (int i = 0; i < 10; ++i) sendFrom(peer, me.user, IMMessageBody::textBody("消息 " + std::to_string(i)));
  ASSERT_TRUE(sandbox.runUntil([&] { return me.inbox->received.size() == 10; }, 60));
  for (UIScreenModel model : {UIScreenModel::Phone375x812, UIScreenModel::Phone375x667}) {
    UIScreen::mainScreen().setModel(model);
    SCOPED_TRACE(UIScreen::mainScreen().bounds().size.height);
    auto screen = open(peer.user);
    settle(screen);
    auto& bar = *std::dynamic_pointer_cast<EaseChatToolbar>(screen->chatToolbar());
    bar.inputTextView()->becomeFirstResponder();
    sandbox.runUntilIdle();
    // The row lies right on the keyboard's top edge: no band between them, on the tall phone too.
    const CGRect shown = bar.convertRectToView(bar.bounds(), nullptr);
    const CGFloat keyboardTop = UIScreen::mainScreen().bounds().size.height - UIScreen::mainScreen().keyboardHeight();
    EXPECT_EQ(shown.origin.y + EaseChatToolbar::defaultHeight(), keyboardTop);
    EXPECT_TRUE(driver.saveScreenPNG("chat/keyboard-" + std::to_string(static_cast<int>(model)) + ".png"));

    // Scrolled to the last row above the keyboard, then the keyboard goes: the last row comes down
    // to the bar, with no blank space under it.
    const auto& table = screen->tableView();
    table->setContentOffset(table->maximumContentOffset(), false);
    bar.inputTextView()->resignFirstResponder();
    sandbox.runUntilIdle();
    EXPECT_EQ(bar.frame().size.height, EaseChatToolbar::defaultHeight());
    EXPECT_EQ(table->contentOffset().y, table->maximumContentOffset().y);
    EXPECT_GT(table->contentOffset().y, 0);
  }
}

TEST_F(ChatScreenTest, ALocationRowOpensTheMapAndComingBackKeepsThePlace) {
  signInBoth();
  sendFrom(peer, me.user, IMMessageBody::locationBody(31.23, 121.47, "外滩"));
  ASSERT_TRUE(sandbox.runUntil([&] { return me.inbox->received.size() == 1; }, 60));
  auto screen = open(peer.user);
  settle(screen);
  auto model = lastModel(screen);
  ASSERT_TRUE(model);
  // A location is acknowledged as soon as it is on a shown screen.
  ASSERT_TRUE(sandbox.runUntil([&] { return peer.inbox->read.size() == 1; }, 60));
  screen->messageCellSelected(model);
  sandbox.runUntilIdle();
  auto map = std::dynamic_pointer_cast<EaseLocationViewController>(driver.topViewController());
  ASSERT_TRUE(map);
  EXPECT_EQ(map->currentLocationCoordinate().latitude, 31.23);
  EXPECT_FALSE(screen->scrollToBottomWhenAppear());
  ASSERT_TRUE(driver.tap(map->navigationItem().leftBarButtonItem()->customView()));
  EXPECT_EQ(driver.topViewController(), screen);
  EXPECT_TRUE(screen->scrollToBottomWhenAppear());
}

// The more panel of this application has no location item; the screen's action is reached by a
// panel that offers one. The map it opens hands the chosen place back to this screen, which sends it.
TEST_F(ChatScreenTest, TheLocationActionOpensAMapThatSendsItsPlaceThroughThisScreen) {
  signInBoth();
  auto screen = open(peer.user);
  settle(screen);
  auto* bar = dynamic_cast<EaseChatToolbar*>(screen->chatToolbar().get());
  ASSERT_TRUE(bar);
  auto panel = std::dynamic_pointer_cast<EaseChatBarMoreView>(bar->moreView());
  ASSERT_TRUE(panel);
  screen->moreViewLocationAction(*panel);
  sandbox.runUntilIdle();
  auto map = std::dynamic_pointer_cast<EaseLocationViewController>(driver.topViewController());
  ASSERT_TRUE(map);
  EXPECT_FALSE(map->isViewMode());
  auto delegate = map->delegate();
  ASSERT_TRUE(delegate) << "the map has nowhere to send its place";
  EXPECT_EQ(dynamic_cast<EaseMessageViewController*>(delegate.get()), screen.get());
  delegate->sendLocationLatitude(31.23, 121.47, "外滩");
  ASSERT_TRUE(sandbox.runUntil([&] { return peer.inbox->received.size() == 1; }, 60));
  const IMMessageBody body = peer.inbox->received[0]->body();
  EXPECT_EQ(body.type, IMMessageBody::Location);
  EXPECT_EQ(body.address, "外滩");
  EXPECT_DOUBLE_EQ(body.latitude, 31.23);
}

TEST_F(ChatScreenTest, APictureIsAcknowledgedOnlyWhenOpened) {
  signInBoth();
  auto screen = openWithAPictureFromThePeer();
  ASSERT_TRUE(screen);
  auto model = lastModel(screen);
  ASSERT_TRUE(model);
  EXPECT_TRUE(peer.inbox->read.empty());
  // The first tap may only fetch the thumbnail; the picture opens once both are here.
  ASSERT_TRUE(sandbox.runUntil(
      [&] {
        screen->messageCellSelected(lastModel(screen));
        sandbox.runUntilIdle();
        return !peer.inbox->read.empty();
      },
      60));
  EXPECT_EQ(peer.inbox->read[0]->body().type, IMMessageBody::Image);
  EXPECT_FALSE(EaseMessageReadManager::defaultManager().photos().empty());
}

TEST_F(ChatScreenTest, OnlyAFailedRowOffersTheResendButton) {
  signInBoth();
  struct Case {
    int status;
    bool button;
  };
  for (const Case& c : {Case{IMMessage::Pending, false}, Case{IMMessage::Delivering, false},
                        Case{IMMessage::Succeed, false}, Case{IMMessage::Failed, true}}) {
    SCOPED_TRACE(c.status);
    auto message = IMMessage::create(peer.user, me.user, peer.user, IMMessageBody::textBody("x"), std::nullopt);
    message->setStatus(c.status);
    auto model = EaseMessageModel::initWithMessage(message);
    auto cell = EaseBaseMessageCell::create(UITableViewCellStyleDefault, "row", model);
    cell->setModel(model);
    EXPECT_EQ(!cell->statusButton()->isHidden(), c.button);
  }
}

// Video rows: the still first, then the movie fetched (with the progress view) or taken from the
// file already here, acknowledged as it starts playing in the movie screen.
class ChatVideoTest : public ChatScreenTest {
 protected:
  void SetUp() override {
    ChatScreenTest::SetUp();
    AudioDevices::setOutputDescription("fakesink sync=false");
  }
  void TearDown() override {
    AudioDevices::reset();
    ChatScreenTest::TearDown();
  }
  // A received video on an open screen.
  IMessageModelPtr receiveVideo() {
    signInBoth();
    const std::string movie = sandbox.path("clip.webm");
    EXPECT_TRUE(movie_fixture::write(movie, 20));
    sendFrom(peer, me.user, IMMessageBody::videoBody(movie, "clip.webm"));
    EXPECT_TRUE(sandbox.runUntil([&] { return me.inbox->received.size() == 1; }, 60));
    screen = open(peer.user);
    settle(screen);
    return lastModel(screen);
  }
  // The still is here (the sender's kit uploads none for a video).
  void giveStill(const IMessageModelPtr& model) {
    const std::string still = sandbox.path("still.png");
    ASSERT_TRUE(NSFileManager::defaultManager().createFileAtPath(
        still, UIImagePNGRepresentation(UIImage::imageWithColor(UIColor::blueColor(), {32, 24}))));
    IMMessageBody body = model->message()->body();
    body.thumbnailLocalPath = still;
    body.thumbnailDownloadStatus = IMMessageBody::Succeed;
    model->message()->setBody(body);
  }
  // A tap on the bubble of the row that shows `model`, as the user gives it.
  bool tapBubble(const IMessageModelPtr& model) {
    const auto& rows = screen->dataArray();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (modelAt(rows[i]) != model) continue;
      const auto path = NSIndexPath::indexPathForRow(static_cast<NSInteger>(i), 0);
      screen->tableView()->scrollToRowAtIndexPath(path, UITableViewScrollPositionMiddle, false);
      driver.settle();
      auto cell = std::dynamic_pointer_cast<EaseMessageCell>(screen->tableView()->cellForRowAtIndexPath(path));
      return cell && driver.tap(cell->bubbleView());
    }
    return false;
  }
  std::shared_ptr<MPMoviePlayerViewController> movieScreen() const {
    return std::dynamic_pointer_cast<MPMoviePlayerViewController>(screen->presentedViewController());
  }
  std::shared_ptr<EaseMessageViewController> screen;
};

TEST_F(ChatVideoTest, TheStillComesFirstThenTheVideoIsFetchedPlayedAndAcknowledged) {
  auto model = receiveVideo();
  ASSERT_TRUE(model);
  ASSERT_EQ(model->bodyType(), IMMessageBody::Video);
  // Loading the page tried the still, which the sender never uploaded.
  EXPECT_TRUE(model->message()->body().thumbnailLocalPath.empty());
  sandbox.runUntilIdle();
  sandbox.advance(3);  // the load's hint goes by
  screen->messageCellSelected(model);
  EXPECT_TRUE(driver.findByText("begin downloading thumbnail image, click later"));
  EXPECT_FALSE(screen->scrollToBottomWhenAppear());
  ASSERT_TRUE(sandbox.runUntil(
      [&] { return driver.findByText(ChatKitResources::localizedString("message.thumImageFail")) != nullptr; }));
  EXPECT_FALSE(movieScreen());
  EXPECT_TRUE(peer.inbox->read.empty());

  giveStill(model);
  screen->messageCellSelected(model);
  auto hud = ProgressHUD::HUDForView(*screen->view());
  ASSERT_TRUE(hud);
  EXPECT_EQ(hud->labelText(), ChatKitResources::localizedString("message.downloadingVideo"));
  ASSERT_TRUE(sandbox.runUntil([&] { return movieScreen() != nullptr; }, 60));
  EXPECT_FALSE(ProgressHUD::HUDForView(*screen->view()));
  auto player = movieScreen()->moviePlayer();
  EXPECT_EQ(player->movieSourceType(), MPMovieSourceTypeFile);
  EXPECT_EQ(player->contentURL(), MPMoviePlayerController::fileURLWithPath(model->message()->body().localPath));
  ASSERT_TRUE(sandbox.runUntil([&] { return player->framesShown() > 0; }));
  ASSERT_TRUE(sandbox.runUntil([&] { return peer.inbox->read.size() == 1; }, 60));
  EXPECT_EQ(peer.inbox->read[0]->body().type, IMMessageBody::Video);
  // The end of the movie brings the chat back.
  ASSERT_TRUE(sandbox.runUntil([&] { return screen->presentedViewController() == nullptr; }));
}

TEST_F(ChatVideoTest, AVideoAlreadyHerePlaysAtOnceWithoutTheProgressView) {
  auto model = receiveVideo();
  ASSERT_TRUE(model);
  giveStill(model);
  IMMessageBody body = model->message()->body();
  body.localPath = sandbox.path("clip.webm");
  body.downloadStatus = IMMessageBody::Succeed;
  model->message()->setBody(body);
  ASSERT_TRUE(tapBubble(model));
  EXPECT_FALSE(ProgressHUD::HUDForView(*screen->view()));
  ASSERT_TRUE(sandbox.runUntil([&] { return movieScreen() != nullptr; }));
  auto player = movieScreen()->moviePlayer();
  EXPECT_EQ(player->contentURL(), MPMoviePlayerController::fileURLWithPath(sandbox.path("clip.webm")));
  ASSERT_TRUE(sandbox.runUntil([&] { return player->framesShown() > 0; }));
  ASSERT_TRUE(sandbox.runUntil([&] { return peer.inbox->read.size() == 1; }, 60));
  ASSERT_TRUE(driver.tapText("完成"));
  ASSERT_TRUE(sandbox.runUntil([&] { return screen->presentedViewController() == nullptr; }));
}

TEST_F(ChatVideoTest, AVideoThatCannotBeHadHintsAndIsNotAcknowledged) {
  auto model = receiveVideo();
  ASSERT_TRUE(model);
  giveStill(model);
  struct Case {
    const char* name;
    std::string remote;
    bool progress;
  };
  for (const Case& c : {Case{"the fetch fails", "http://127.0.0.1:9/gone.webm", true},
                        Case{"nothing to fetch or play", "", false}}) {
    SCOPED_TRACE(c.name);
    IMMessageBody body = model->message()->body();
    body.localPath.clear();
    body.remotePath = c.remote;
    body.downloadStatus = IMMessageBody::Pending;
    model->message()->setBody(body);
    sandbox.advance(3);  // earlier hints go by
    screen->messageCellSelected(model);
    EXPECT_EQ(ProgressHUD::HUDForView(*screen->view()) != nullptr, c.progress);
    ASSERT_TRUE(sandbox.runUntil([&] { return driver.findByText(ChatKitResources::localizedString("message.videoFail")) != nullptr; }, 60));
    EXPECT_FALSE(ProgressHUD::HUDForView(*screen->view()));
    EXPECT_FALSE(movieScreen());
  }
  sandbox.runUntilIdle();
  EXPECT_TRUE(peer.inbox->read.empty());
}

}  // namespace

namespace {

// Typing, then opening a picture full screen and closing it: the keyboard comes back under the bar,
// which stayed raised for it, so typing goes on where it was (no raised bar over an empty band).
TEST_F(ChatScreenTest, ClosingThePictureViewerGivesTheKeyboardBackToTheRaisedBar) {
  signInBoth();
  auto screen = openWithAPictureFromThePeer();
  ASSERT_TRUE(screen);
  auto& bar = *std::dynamic_pointer_cast<EaseChatToolbar>(screen->chatToolbar());
  ASSERT_TRUE(driver.tap(bar.inputTextView()));
  sandbox.runUntilIdle();
  ASSERT_TRUE(bar.inputTextView()->isFirstResponder());
  const CGFloat keyboardTop = UIScreen::mainScreen().bounds().size.height - UIScreen::mainScreen().keyboardHeight();
  const auto rowBottom = [&] {
    return bar.convertRectToView(bar.bounds(), nullptr).origin.y + EaseChatToolbar::defaultHeight();
  };
  ASSERT_EQ(rowBottom(), keyboardTop);
  // The first tap may only fetch the thumbnail; the viewer opens once both are here.
  ASSERT_TRUE(sandbox.runUntil(
      [&] {
        auto cell = std::dynamic_pointer_cast<EaseMessageCell>(screen->tableView()->visibleCells().back());
        if (cell) driver.tap(cell->bubbleView());
        sandbox.runUntilIdle();
        return driver.presentedViewController() != nullptr;
      },
      60));
  EXPECT_FALSE(bar.inputTextView()->isFirstResponder()) << "the viewer covers the chat";
  ASSERT_TRUE(driver.tapText("完成"));
  sandbox.runUntilIdle();
  ASSERT_FALSE(driver.presentedViewController());
  EXPECT_TRUE(bar.inputTextView()->isFirstResponder()) << "typing goes on";
  EXPECT_TRUE(UIKeyboard::sharedKeyboard().isVisible());
  EXPECT_EQ(rowBottom(), keyboardTop) << "the bar sits on the keyboard";
  EXPECT_TRUE(driver.saveScreenPNG("chat/viewer_closed_typing.png"));
}

// The newest messages stay in sight when the keyboard or a panel takes the bottom of the screen
// while the list rests at its end; a list scrolled up keeps the place being read.
TEST_F(ChatScreenTest, TheNewestMessagesStayAboveTheKeyboardAndThePanels) {
  signInBoth();
  for (int i = 0; i < 12; ++i) sendFrom(peer, me.user, IMMessageBody::textBody("消息 " + std::to_string(i)));
  ASSERT_TRUE(sandbox.runUntil([&] { return me.inbox->received.size() == 12; }, 60));
  for (const std::string what : {"keyboard", "emotion", "more"}) {
    for (UIScreenModel model : kFourPhones) {
      const std::string name = what + "_" + usePhone(model);
      SCOPED_TRACE(name);
      auto screen = open(peer.user);
      settle(screen);
      auto& bar = *std::dynamic_pointer_cast<EaseChatToolbar>(screen->chatToolbar());
      UITableView& table = *screen->tableView();
      ASSERT_EQ(table.contentOffset().y, table.maximumContentOffset().y) << "opened at its end";
      const auto open = [&] {
        if (what == "keyboard") return driver.tap(bar.inputTextView());
        return driver.tap(what == "emotion" ? bar.faceButton() : bar.moreButton());
      };
      ASSERT_TRUE(open());
      sandbox.runUntilIdle();
      const NSIndexPath last = NSIndexPath::indexPathForRow(table.numberOfRowsInSection(0) - 1, 0);
      const CGRect row = table.convertRectToView(table.rectForRowAtIndexPath(last), nullptr);
      const CGRect barOnScreen = bar.convertRectToView(bar.bounds(), nullptr);
      EXPECT_LE(CGRectGetMaxY(row), barOnScreen.origin.y) << "the newest message is under the bar";
      EXPECT_TRUE(driver.saveScreenPNG("chat/newest_above_" + name + ".png"));
      bar.endEditing(true);
      sandbox.runUntilIdle();
      if (what == "keyboard" && model == UIScreenModel::Phone375x667) {
        // Scrolled up to read: the keyboard leaves that place alone.
        table.setContentOffset({0, 0});
        ASSERT_TRUE(driver.tap(bar.inputTextView()));
        sandbox.runUntilIdle();
        EXPECT_EQ(table.contentOffset().y, 0);
        bar.endEditing(true);
        sandbox.runUntilIdle();
      }
      screen->view()->window()->setHidden(true);  // the next size gets a window of its own
    }
  }
  UIScreen::mainScreen().setModel(UIScreenModel::Phone375x667);
}

// A pull at the top of a conversation that is all on screen finds nothing older; the next message,
// seconds after the last one, joins it without a second time row.
TEST_F(ChatScreenTest, APullThatFindsNothingOlderAddsNoTimeRowToTheNextMessage) {
  signInBoth();
  sendFrom(peer, me.user, IMMessageBody::textBody("一"));
  sendFrom(peer, me.user, IMMessageBody::textBody("二"));
  ASSERT_TRUE(sandbox.runUntil([&] { return me.inbox->received.size() == 2; }, 60));
  auto screen = open(peer.user);
  settle(screen);
  ASSERT_EQ(shape(screen->dataArray()), "TMM");
  auto header = RefreshHeader::headerOf(*screen->tableView());
  ASSERT_TRUE(header);
  ASSERT_TRUE(TouchDriver::pan(*screen->tableView(), {0, 160}, 0.4));
  settle(screen);
  ASSERT_TRUE(sandbox.runUntil([&] { return !header->isRefreshing(); }, 30));
  settle(screen);
  ASSERT_EQ(shape(screen->dataArray()), "TMM");
  sendFrom(peer, me.user, IMMessageBody::textBody("三"));
  ASSERT_TRUE(sandbox.runUntil([&] { return screen->messsagesSource().size() == 3; }, 60));
  settle(screen);
  EXPECT_EQ(shape(screen->dataArray()), "TMMM");
}

}  // namespace
