// What reaches an open chat when things go wrong around it, seen on the real chat screen in a
// window: a burst its device died in the middle of, a server that froze while a message was on its
// way, another device holding the account, a paste longer than the IM kit sends, a message confirmed
// only after a reconnection.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/chat/EaseMessageViewController.h"
#include "app/chatkit/EaseBaseMessageCell.h"
#include "app/chatkit/EaseChatToolbar.h"
#include "app/chatkit/EaseConvertToCommonEmoticonsHelper.h"
#include "platform/services/im/IMPayloadCodec.h"
#include "platform/services/im/IMStore.h"
#include "platform/uikit/UIActivityIndicatorView.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UITableView.h"
#include "tests/app/chat/ChatFixture.h"
#include "tests/app/chat/KitChatScreen.h"
#include "tests/platform/imkit/StanzaGate.h"
#include "tests/support/foundation/ChildTest.h"
#include "tests/support/ui/UIDriver.h"

namespace {
// Its own name: the file shares a unity batch with files that use the same helper names.
namespace chat_arrivals_test {

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> texts(const std::vector<IMMessagePtr>& messages) {
  std::vector<std::string> out;
  for (const auto& m : messages) out.push_back(m->body().text);
  return out;
}

// The message rows of the screen, top to bottom.
std::vector<IMessageModelPtr> models(const EaseMessageViewController& screen) {
  std::vector<IMessageModelPtr> out;
  for (const auto& row : screen.dataArray()) {
    if (const auto* model = std::any_cast<IMessageModelPtr>(&row)) out.push_back(*model);
  }
  return out;
}

class ChatArrivalsTest : public ChatTest {
 protected:
  std::shared_ptr<EaseMessageViewController> open(const std::string& id) { return openKitChat(sandbox, driver, id); }
  void settle(const std::shared_ptr<EaseMessageViewController>& screen) { settleChat(sandbox, driver, screen); }
  static EaseChatToolbar& bar(const std::shared_ptr<EaseMessageViewController>& screen) {
    return *dynamic_cast<EaseChatToolbar*>(screen->chatToolbar().get());
  }
  // The cell of the message's row, laid out where the table shows it (scrolled there first).
  std::shared_ptr<EaseBaseMessageCell> cellOf(const std::shared_ptr<EaseMessageViewController>& screen,
                                              const std::string& messageId, bool scroll = true) {
    const auto& rows = screen->dataArray();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const auto* model = std::any_cast<IMessageModelPtr>(&rows[i]);
      if (!model || (*model)->messageId() != messageId) continue;
      const NSIndexPath path(0, static_cast<NSInteger>(i));
      if (scroll) screen->tableView()->scrollToRowAtIndexPath(path, UITableViewScrollPositionMiddle, false);
      driver.settle();
      return std::dynamic_pointer_cast<EaseBaseMessageCell>(screen->tableView()->cellForRowAtIndexPath(path));
    }
    return nullptr;
  }
  // The kit's connections come back once the clock passes their delay: moved by the shortest one left.
  bool reconnect(const std::vector<IMClient*>& clients, const std::function<bool()>& done) {
    for (int moves = 0; moves < 30; ++moves) {
      const auto shortest = [&] {
        std::optional<double> delay;
        for (IMClient* client : clients) {
          if (auto d = client->reconnectDelayForTesting()) delay = std::min(delay.value_or(*d), *d);
        }
        return delay;
      };
      if (!sandbox.runUntil([&] { return done() || shortest(); }, 90)) return false;
      if (done()) return true;
      if (const auto delay = shortest()) sandbox.advance(*delay);
    }
    return done();
  }

  // As the device's kit has stored it; none until its thread has (a send is stored there).
  std::optional<int> storedStatus(const std::string& messageId) const {
    const IMMessagePtr stored = me.im->chatManager().getMessageWithMessageId(messageId);
    return stored ? std::optional<int>(stored->status()) : std::nullopt;
  }

  UIDriver driver;
};

// The device as a process of its own, so it can die as a crash does: signed in, it says so on its
// output and receives until it is killed.
TEST_F(ChatArrivalsTest, KilledDevice) {
  if (variable("CHAT_ARRIVALS_USER").empty()) GTEST_SKIP() << "started by the burst test";
  auto client = IMClient::create();
  ASSERT_FALSE(client->initializeSDKWithOptions(ProsodyServer::clientOptions(
      variable("CHAT_ARRIVALS_DOMAIN"), std::atoi(variable("CHAT_ARRIVALS_PORT").c_str()),
      variable("CHAT_ARRIVALS_FOLDER"))));
  ASSERT_FALSE(client->login(variable("CHAT_ARRIVALS_USER"), variable("CHAT_ARRIVALS_PASSWORD")));
  std::printf("READY\n");
  std::fflush(stdout);
  sandbox.runUntil([] { return false; }, 300);
}

// The device dies in the middle of a colleague's burst of 300 and starts again: the chat shows the
// burst in the order it was sent, whichever road (live before the crash, the archive's catch-up,
// live during and after it) brought each message, and the message list's row previews the last.
TEST_F(ChatArrivalsTest, AfterItsDeviceDiedMidBurstTheChatAndTheListShowTheBurstInTheOrderItWasSent) {
  ProsodyServer& server = ProsodyServer::shared();
  signIn(peer, "peer");
  me.user = "me" + std::to_string(::getpid()) + "killed";
  me.password = "pw-me";
  ASSERT_TRUE(server.createAccount(me.user, me.password)) << server.lastError();
  const std::string folder = sandbox.path("im-" + me.user);
  const std::string storePath = folder + "/" + me.user + "/messages.sqlite";
  const auto stored = [&] {
    auto store = IMStore::open(storePath);
    return store ? store->messageCount(peer.user) : 0;
  };
  const std::string output = sandbox.path("device.log");
  // The killed child cannot remove its own sandbox: it makes it inside this one.
  const std::string childTemp = sandbox.path("child-tmp");
  std::filesystem::create_directories(childTemp);
  const pid_t child = spawnChildTest("ChatArrivalsTest.KilledDevice",
                                     {"CHAT_ARRIVALS_USER=" + me.user, "CHAT_ARRIVALS_PASSWORD=" + me.password,
                                      "CHAT_ARRIVALS_DOMAIN=" + server.domain(),
                                      "CHAT_ARRIVALS_PORT=" + std::to_string(server.c2sPort()),
                                      "CHAT_ARRIVALS_FOLDER=" + folder, "TMPDIR=" + childTemp},
                                     output);
  ASSERT_GT(child, 0);
  if (!sandbox.runUntil([&] { return readFile(output).find("READY") != std::string::npos; }, 60)) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    FAIL() << readFile(output);
  }
  constexpr int kBurst = 300;
  std::vector<std::string> sent;
  int done = 0;
  for (int i = 0; i < kBurst; ++i) {
    sent.push_back("第" + std::to_string(i) + "条");
    auto message = IMMessage::create(me.user, peer.user, me.user, IMMessageBody::textBody(sent.back()), std::nullopt);
    peer.im->chatManager().sendMessage(message, nullptr, [&](const IMMessagePtr&, const IMResult& e) {
      if (!e) ++done;
    });
  }
  // Killed once part of the burst is stored: the rest is in flight to it or not yet sent.
  sandbox.runUntil([&] { return stored() >= kBurst / 10; }, 60);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  // What the dead device never answered the server confirms once the receipt wait is over.
  sandbox.advance(1);
  ASSERT_TRUE(sandbox.runUntil([&] { return done == kBurst; }, 60));

  me.im = IMClient::create();
  ASSERT_FALSE(me.im->initializeSDKWithOptions(server.clientOptions(folder)));
  IMResult error;
  std::thread([&] { error = me.im->login(me.user, me.password); }).join();
  ASSERT_FALSE(error);
  ASSERT_TRUE(sandbox.runUntil([&] { return stored() == kBurst; }, 60)) << readFile(output);
  auto& defaults = NSUserDefaults::standardUserDefaults();
  defaults.setObject(me.user, ImManager::kImUserIdKey);
  defaults.setObject(true, ImManager::kImEnableKey);
  ImManager::sharedInstance().setClientForTesting(me.im.get());
  ImManager::sharedInstance().setIsImInitSuccess(true);

  auto screen = open(peer.user);
  ASSERT_EQ(screen->messsagesSource().size(), 10u);
  EXPECT_EQ(texts(screen->messsagesSource()), std::vector<std::string>(sent.end() - 10, sent.end()));
  while (screen->messsagesSource().size() < sent.size()) {
    const std::size_t before = screen->messsagesSource().size();
    screen->tableViewDidTriggerHeaderRefresh();
    ASSERT_TRUE(sandbox.runUntil([&] { return screen->messsagesSource().size() > before; }, 60));
    settle(screen);
  }
  EXPECT_EQ(texts(screen->messsagesSource()), sent);
  std::vector<std::string> shown;
  for (const auto& model : models(*screen)) shown.push_back(model->text);
  EXPECT_EQ(shown, sent);
  const Value rows = ImManager::sharedInstance().getAllConversation(nullptr, 0);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["last_msg_content"], sent.back());
  EXPECT_EQ(rows[0]["new_msg_count"], 0) << "the chat was read";
}

// A message written while the server is frozen may have reached it: its row spins (on its way,
// fate unknown) past the send time-out instead of offering a resend; once the server answers
// again, the archive settles it and the row shows it sent, and the colleague has it once.
TEST_F(ChatArrivalsTest, AMessageWrittenToAFrozenServerSpinsUntilTheArchiveSettlesIt) {
  ProsodyServer server;
  // Continued before the server object stops it (a stopped process takes no SIGTERM).
  struct Thaw {
    pid_t pid;
    ~Thaw() { ::kill(pid, SIGCONT); }
  } thaw{server.pid()};
  const auto signInHere = [&](ChatAccount& account, const std::string& base) {
    account.user = base;
    account.password = "pw-" + base;
    ASSERT_TRUE(server.createAccount(account.user, account.password)) << server.lastError();
    account.im = IMClient::create();
    ASSERT_FALSE(account.im->initializeSDKWithOptions(server.clientOptions(sandbox.path("im-" + base))));
    account.im->chatManager().addDelegate(account.inbox);
    IMResult error;
    std::thread([&] { error = account.im->login(account.user, account.password); }).join();
    ASSERT_FALSE(error);
  };
  signInHere(me, "me");
  signInHere(peer, "peer");
  auto& defaults = NSUserDefaults::standardUserDefaults();
  defaults.setObject(me.user, ImManager::kImUserIdKey);
  defaults.setObject(true, ImManager::kImEnableKey);
  ImManager::sharedInstance().setClientForTesting(me.im.get());
  ImManager::sharedInstance().setIsImInitSuccess(true);
  const IMOptions bounds = me.im->options();
  auto screen = open(peer.user);

  ASSERT_EQ(::kill(server.pid(), SIGSTOP), 0);
  ASSERT_TRUE(driver.type(bar(screen).inputTextView(), "冻住了吗\n"));
  ASSERT_TRUE(sandbox.runUntil([&] { return screen->messsagesSource().size() == 1; }, 60));
  const std::string id = screen->messsagesSource()[0]->messageId();
  const auto status = [&] { return storedStatus(id); };
  ASSERT_TRUE(sandbox.runUntil([&] { return status() == IMMessage::Delivering; }, 60));
  sandbox.advance(bounds.sendTimeoutSeconds + 1);
  sandbox.advance(bounds.deadConnectionSeconds);
  settle(screen);
  EXPECT_EQ(status(), IMMessage::Delivering) << "not known to have failed";
  auto cell = cellOf(screen, id);
  ASSERT_TRUE(cell);
  EXPECT_FALSE(cell->activity()->isHidden()) << "it spins";
  EXPECT_TRUE(cell->statusButton()->isHidden()) << "no resend offered";
  EXPECT_TRUE(driver.saveScreenPNG("chat/unknown_fate.png"));

  ASSERT_EQ(::kill(server.pid(), SIGCONT), 0);
  ASSERT_TRUE(reconnect({me.im.get(), peer.im.get()}, [&] { return status() == IMMessage::Succeed; }))
      << server.log();
  // The kit stores the outcome before its report reaches the screen on the main queue.
  ASSERT_TRUE(sandbox.runUntil([&] {
    const auto shownCell = cellOf(screen, id, false);
    return shownCell && shownCell->activity()->isHidden();
  }, 60));
  settle(screen);
  cell = cellOf(screen, id);
  ASSERT_TRUE(cell);
  EXPECT_TRUE(cell->activity()->isHidden());
  EXPECT_TRUE(cell->statusButton()->isHidden());
  ASSERT_TRUE(sandbox.runUntil([&] { return !peer.inbox->received.empty(); }, 60));
  EXPECT_TRUE(sandbox.runUntilIdle());
  EXPECT_EQ(texts(peer.inbox->received), std::vector<std::string>{"冻住了吗"});
  // Signed out here, while the server still runs.
  me.im->logout(false);
  peer.im->logout(false);
}

// While another device holds the account, what is typed fails (for that reason, in the kit) and
// offers its resend; a tap on it fails again and leaves the list where the reader had it, however
// often it is tapped.
TEST_F(ChatArrivalsTest, WhileAnotherDeviceHoldsTheAccountATappedResendFailsAndTheListStaysWhereItWas) {
  signInBoth();
  for (int i = 0; i < 20; ++i) sendFrom(peer, me.user, IMMessageBody::textBody("来信 " + std::to_string(i)));
  auto screen = open(peer.user);
  ASSERT_TRUE(sandbox.runUntil([&] { return screen->messsagesSource().size() == 10; }, 60));
  auto other = IMClient::create();
  IMOptions options = me.im->options();
  options.storeDirectory = sandbox.path("other-device");
  ASSERT_FALSE(other->initializeSDKWithOptions(options));
  IMResult error;
  std::thread([&] { error = other->login(me.user, me.password); }).join();
  ASSERT_FALSE(error);
  ASSERT_TRUE(sandbox.runUntil([&] { return !me.im->isLoggedIn(); }, 60));

  std::vector<std::string> typed;
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(driver.type(bar(screen).inputTextView(), "写了 " + std::to_string(i) + "\n"));
    ASSERT_TRUE(sandbox.runUntil([&] { return screen->messsagesSource().size() == 11u + typed.size(); }, 60));
    typed.push_back(screen->messsagesSource().back()->messageId());
  }
  ASSERT_TRUE(sandbox.runUntil([&] {
    return std::all_of(typed.begin(), typed.end(), [&](const std::string& id) {
      return storedStatus(id) == IMMessage::Failed;
    });
  }, 60));
  settle(screen);
  for (const std::string& id : {typed[1], typed[3], typed[1]}) {
    auto cell = cellOf(screen, id);
    ASSERT_TRUE(cell);
    ASSERT_FALSE(cell->statusButton()->isHidden());
    const CGPoint where = screen->tableView()->contentOffset();
    ASSERT_LT(where.y, screen->tableView()->maximumContentOffset().y) << "not at the bottom";
    const IMMessagePtr shown = cell->model()->message();
    ASSERT_TRUE(driver.tap(cell->statusButton()));
    // Sent again (pending), and failed again once the kit answered. The kit marks the message
    // before its report reaches the screen on the main queue: wait for the row to show it.
    ASSERT_TRUE(sandbox.runUntil([&] {
      if (shown->status() != IMMessage::Failed) return false;
      const auto shownCell = cellOf(screen, id, false);
      return shownCell && !shownCell->statusButton()->isHidden();
    }, 60));
    settle(screen);
    EXPECT_EQ(screen->tableView()->contentOffset().y, where.y) << "the list stays where it was";
    EXPECT_EQ(storedStatus(id), IMMessage::Failed);
    cell = cellOf(screen, id, false);
    ASSERT_TRUE(cell);
    EXPECT_FALSE(cell->statusButton()->isHidden()) << "offered again";
  }
  EXPECT_TRUE(peer.inbox->received.empty()) << "nothing went";
  other->logout(false);
}

// Written while the connection is down (IM not usable, so no IM user name to compare with), the
// message is still the user's own: from up in the history it takes them down to its row, and the
// unseen-messages button does not count it.
TEST_F(ChatArrivalsTest, AMessageWrittenOfflineFromUpInTheHistoryTakesTheWriterDownToIt) {
  ProsodyServer& server = ProsodyServer::shared();
  signIn(peer, "peer");
  StanzaGate gate(ProsodyServer::host(), server.c2sPort());
  signIn(me, "me", gate.port());
  makeDeviceMine();
  for (int i = 0; i < 12; ++i) sendFrom(peer, me.user, IMMessageBody::textBody("来信 " + std::to_string(i)));
  auto screen = open(peer.user);
  ASSERT_TRUE(sandbox.runUntil([&] { return screen->messsagesSource().size() == 10; }, 60));
  settle(screen);
  screen->tableView()->setContentOffset({0, 0});
  settle(screen);
  ASSERT_GT(screen->tableView()->maximumContentOffset().y, 0);

  gate.cut();
  ASSERT_TRUE(sandbox.runUntil([&] { return !me.im->isConnected(); }, 60));
  ASSERT_EQ(ImManager::sharedInstance().getCurrentUsername(), "");
  ASSERT_TRUE(driver.type(bar(screen).inputTextView(), "离线写的\n"));
  ASSERT_TRUE(sandbox.runUntil([&] { return screen->messsagesSource().size() == 11; }, 60));
  settle(screen);
  EXPECT_EQ(screen->messsagesSource().back()->from(), me.user);
  EXPECT_TRUE(screen->btn_msg_tip()->isHidden());
  EXPECT_EQ(screen->no_view_message_count(), 0);
  EXPECT_EQ(screen->tableView()->contentOffset().y, screen->tableView()->maximumContentOffset().y);
}

// A paste longer than the IM kit sends goes as the kit cuts it (its own bound, with the marker):
// the bubble and the sender's store keep exactly that, which is also what the colleague gets. A
// paste of emoji goes as their codes, cut between two whole ones: the bubble shows no half code.
TEST_F(ChatArrivalsTest, APasteLongerThanTheKitSendsIsShownAndKeptAsItWent) {
  signInBoth();
  auto screen = open(peer.user);
  std::string letters;
  for (int i = 0; i < 40013; ++i) letters += i % 2 ? "长" : "文";
  std::string emoji;
  while (emoji.size() < 40000) emoji += "\xF0\x9F\x98\x83";  // goes as "[:D]"
  const std::string marker = IMPayloadCodec::kCutMarker;
  for (const std::string& pasted : {letters, emoji}) {
    const std::size_t before = peer.inbox->received.size();
    // Pasted as the desktop window pastes: the text goes into the editing input at once.
    ASSERT_TRUE(driver.tap(bar(screen).inputTextView()));
    bar(screen).inputTextView()->insertText(pasted);
    ASSERT_EQ(bar(screen).inputTextView()->text(), pasted);
    ASSERT_TRUE(driver.type(bar(screen).inputTextView(), "\n"));
    ASSERT_TRUE(sandbox.runUntil([&] { return peer.inbox->received.size() == before + 1; }, 60));
    settle(screen);
    const std::string went = peer.inbox->received.back()->body().text;
    const std::string coded = EaseConvertToCommonEmoticonsHelper::convertToCommonEmoticons(pasted);
    ASSERT_LT(went.size(), coded.size());
    EXPECT_EQ(went.substr(went.size() - marker.size()), marker);
    EXPECT_EQ(coded.compare(0, went.size() - marker.size(), went, 0, went.size() - marker.size()), 0);
    const std::string shown = EaseConvertToCommonEmoticonsHelper::convertToSystemEmoticons(Value(went));
    EXPECT_EQ(shown.find('['), std::string::npos) << shown.substr(shown.size() - marker.size() - 12);
    const auto rows = models(*screen);
    ASSERT_EQ(rows.size(), before + 1);
    EXPECT_EQ(rows.back()->text, shown) << "the bubble shows what went";
    EXPECT_EQ(me.im->chatManager().getMessageWithMessageId(rows.back()->messageId())->body().text, went)
        << "the store keeps what went";
  }
}

// Taken by the server just as the network went, the question is confirmed only after the
// reconnection, once the archive has been asked; the colleague's answers of the outage came after it
// there and are shown below it as they are caught up. The confirmation leaves its row where it is:
// the open chat shows what the store (a reopened chat) and the colleague show.
TEST_F(ChatArrivalsTest, AMessageConfirmedAfterAReconnectionKeepsItsRowAboveTheAnswersCaughtUp) {
  ProsodyServer& server = ProsodyServer::shared();
  signIn(peer, "peer");
  StanzaGate gate(ProsodyServer::host(), server.c2sPort());
  signIn(me, "me", gate.port());
  makeDeviceMine();
  auto screen = open(peer.user);

  // The server takes the question and hands it on; nothing it writes back arrives any more.
  gate.silenceServer();
  ASSERT_TRUE(driver.type(bar(screen).inputTextView(), "问题\n"));
  ASSERT_TRUE(sandbox.runUntil([&] { return peer.inbox->received.size() == 1; }, 60));
  const std::string id = screen->messsagesSource().at(0)->messageId();
  std::vector<std::string> expected = {"问题"};
  for (const char* text : {"答一", "答二"}) {
    expected.push_back(text);
    bool taken = false;
    peer.im->chatManager().sendMessage(IMMessage::create(me.user, peer.user, me.user, IMMessageBody::textBody(text),
                                                         std::nullopt),
                                       nullptr, [&](const IMMessagePtr&, const IMResult& e) { taken = !e; });
    // No receipt comes from a device cut off: the server is asked once the receipt wait is over.
    sandbox.advance(0.5);
    ASSERT_TRUE(sandbox.runUntil([&] { return taken; }, 60));
  }
  EXPECT_EQ(storedStatus(id), IMMessage::Delivering);

  gate.cut();
  ASSERT_TRUE(reconnect({me.im.get()}, [&] {
    return storedStatus(id) == IMMessage::Succeed && screen->messsagesSource().size() == expected.size();
  }));
  // The kit stores the outcome before its report reaches the screen on the main queue.
  ASSERT_TRUE(sandbox.runUntil([&] {
    const auto shownCell = cellOf(screen, id, false);
    return shownCell && shownCell->activity()->isHidden();
  }, 60));
  settle(screen);
  std::vector<std::string> shown;
  for (const auto& model : models(*screen)) shown.push_back(model->message()->body().text);
  EXPECT_EQ(shown, expected) << "the open chat";
  const auto stored = [](IMClient& client, const std::string& with) {
    auto conversation = client.chatManager().getConversation(with, IMConversation::Chat, false);
    return conversation ? texts(conversation->loadMessagesSync("", 100)) : std::vector<std::string>();
  };
  EXPECT_EQ(stored(*me.im, peer.user), expected) << "the store";
  EXPECT_EQ(stored(*peer.im, me.user), expected) << "the colleague";
}

}  // namespace chat_arrivals_test
}  // namespace
