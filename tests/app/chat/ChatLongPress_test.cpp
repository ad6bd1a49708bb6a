// A long press on a chat row: nothing unless the data source allows it; the data source's own
// handling; otherwise the kit's menu over the bubble, whose copy puts a text on the pasteboard and
// whose delete takes the message out of the conversation, the screen and the table (with a time row
// left without messages). The application's chat screen allows no long press.
#include <gtest/gtest.h>

#include "app/chat/ChatViewController.h"
#include "app/chat/EaseMessageViewController.h"
#include "app/chatkit/EaseBubbleView.h"
#include "app/chatkit/EaseMessageCell.h"
#include "app/chatkit/EaseMessageModel.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/Reachability.h"
#include "platform/uikit/PopoverMenu.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIPasteboard.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UIWindow.h"
#include "tests/app/chat/ChatFixture.h"
#include "tests/app/chat/KitChatScreen.h"
#include "tests/support/ui/UIDriver.h"

namespace chat_long_press {

using Row = EaseMessageViewController::Row;

// Writes one letter a row: T for a row that holds a string, M for whatever else it holds. A time
// row with two messages under it reads "TMM", so the length is also the number of rows the table
// should have.
std::string shape(const std::vector<Row>& rows) {
  std::string out;
  for (const Row& row : rows) out += std::any_cast<std::string>(&row) ? 'T' : 'M';
  return out;
}

// Null for an index past the end and for a time row, since any_cast on a pointer gives null
// instead of throwing. Tests that use the result without a check compare the shape first, so that
// the index is known to be a message.
IMessageModelPtr modelAt(const std::vector<Row>& rows, std::size_t index) {
  const auto* model = index < rows.size() ? std::any_cast<IMessageModelPtr>(&rows[index]) : nullptr;
  return model ? *model : nullptr;
}

// Answers the long-press questions as a test sets them, and records what it was asked.
class LongPressSource final : public EaseMessageViewControllerDataSource {
 public:
  // The row is recorded before the answer is given, so a question answered NO, or not answered at
  // all, still counts as asked.
  std::optional<bool> canLongPressRowAtIndexPath(EaseMessageViewController&, const NSIndexPath& indexPath) override {
    asked.push_back(indexPath.row());
    return allow;
  }
  // With handles off this gives no answer and records nothing, which leaves the press to the kit's
  // own menu.
  std::optional<bool> didLongPressRowAtIndexPath(EaseMessageViewController&, const NSIndexPath& indexPath) override {
    if (!handles) return std::nullopt;
    handled.push_back(indexPath.row());
    return true;
  }
  // With these defaults a press is allowed and not handled here, so a test that sets nothing gets
  // the kit's menu.
  std::optional<bool> allow = true;
  bool handles = false;
  std::vector<NSInteger> asked;
  std::vector<NSInteger> handled;
};

// In milliseconds, like the timestamps built on it: a message appended at 120 seconds is stamped
// 1767225720000.
constexpr std::int64_t kBase = 1767225600000;

class ChatLongPressTest : public ChatTest {
 protected:
  // The general pasteboard is shared by the whole process. It is emptied first so that a string
  // found later was put there by this test.
  void SetUp() override {
    ChatTest::SetUp();
    UIPasteboard::generalPasteboard().reset();
  }
  // Runs even when an assertion ends a test early, so neither copied text nor a forced network
  // state reaches the next test.
  void TearDown() override {
    UIPasteboard::generalPasteboard().reset();
    Reachability::setOverride(std::nullopt);
    ChatTest::TearDown();
  }

  std::shared_ptr<EaseMessageViewController> open(const std::string& id) {
    return openKitChat(sandbox, driver, id, source);
  }
  void settle(const std::shared_ptr<EaseMessageViewController>& screen) { settleChat(sandbox, driver, screen); }
  // A received message at `seconds` after kBase, appended as one that arrives.
  IMMessagePtr append(const std::shared_ptr<EaseMessageViewController>& screen, int seconds,
                      IMMessageBody body = IMMessageBody::textBody("t")) {
    // The message goes straight to the screen and not through the server, so time, direction and
    // status are set by hand. The time must be set before the message is added, because time rows
    // are decided from it.
    auto message = IMMessage::create(screen->conversation()->conversationId(), "someone", me.user, std::move(body),
                                     std::nullopt);
    message->setTimestamp(kBase + seconds * 1000LL);
    message->setDirection(IMMessage::Receive);
    message->setStatus(IMMessage::Succeed);
    screen->addMessageToDataSource(message);
    // Settled before returning, so callers can read the rows at once and messages appended in a
    // loop are placed one by one.
    settle(screen);
    return message;
  }
  // UIKit gives a cell only for a row on screen, so the row is scrolled to the middle and the
  // screen settled before the cell is asked for.
  std::shared_ptr<UITableViewCell> cellAt(const std::shared_ptr<EaseMessageViewController>& screen, std::size_t row) {
    const auto path = NSIndexPath::indexPathForRow(static_cast<NSInteger>(row), 0);
    screen->tableView()->scrollToRowAtIndexPath(path, UITableViewScrollPositionMiddle, false);
    driver.settle();
    return screen->tableView()->cellForRowAtIndexPath(path);
  }
  // False when the row has no cell. Tests assert the result, so a press that never took place is
  // not mistaken for one that showed no menu.
  bool longPressRow(const std::shared_ptr<EaseMessageViewController>& screen, std::size_t row) {
    auto cell = cellAt(screen, row);
    return cell && driver.longPress(cell, 0.6);
  }
  std::shared_ptr<PopoverMenu> menu() const { return PopoverMenu::visibleMenu(*driver.keyWindow()); }
  // Empty when no menu is up, so comparing the titles with a list that has entries also checks
  // that the menu is there.
  std::vector<std::string> menuTitles() const {
    std::vector<std::string> titles;
    if (auto shown = menu()) {
      for (const auto& item : shown->items()) titles.push_back(item.title);
    }
    return titles;
  }
  // Taps the middle of the first item with this title, as a finger would, instead of calling its
  // action. False when no menu is up or no item has the title.
  bool tapMenu(const std::string& title) {
    auto shown = menu();
    if (!shown) return false;
    for (std::size_t i = 0; i < shown->items().size(); ++i) {
      if (shown->items()[i].title != title) continue;
      // A null target view converts to window coordinates, which the tap at a point needs.
      const CGRect frame = shown->convertRectToView(shown->frameOfItem(i), nullptr);
      const bool tapped = driver.tapAt(CGPointMake(CGRectGetMidX(frame), CGRectGetMidY(frame)));
      // Lets the work started by the tap finish, so the caller can check rows, pasteboard and
      // store straight away.
      sandbox.runUntilIdle();
      return tapped;
    }
    return false;
  }
  // Reads the conversation back through the chat manager, independently of what the screen holds,
  // up to 50 messages. The load answers through a callback, so the loop runs until it has come; a
  // wait that runs out fails the test.
  std::vector<std::string> storedTexts(const std::string& conversationId) {
    std::vector<std::string> texts;
    bool done = false;
    me.im->chatManager().getConversation(conversationId, IMConversation::Chat, false)
        ->loadMessagesStartFromId("", 50, IMConversation::Up,
                                  [&](const std::vector<IMMessagePtr>& messages, const IMResult&) {
                                    for (const auto& m : messages) texts.push_back(m->body().text);
                                    done = true;
                                  });
    EXPECT_TRUE(sandbox.runUntil([&] { return done; }, 30));
    return texts;
  }

  // Shared with the screens opened by this fixture, so a test can change the answers between two
  // presses on the same screen.
  std::shared_ptr<LongPressSource> source = std::make_shared<LongPressSource>();
  UIDriver driver;
};

// Runs the three cases on one screen. The second has handling switched on but the press refused,
// which shows that permission decides before the source's own handling is called.
TEST_F(ChatLongPressTest, WithoutAYesOrWithTheSourcesOwnHandlingNoMenuShows) {
  signInBoth();
  auto screen = open("c");
  append(screen, 0);
  ASSERT_EQ(shape(screen->dataArray()), "TM");
  struct Case {
    const char* name;
    std::optional<bool> allow;
    bool handles;
  };
  for (const Case& c : std::vector<Case>{{"not answered", std::nullopt, false},
                                         {"answered NO", false, true},
                                         {"YES, handled by the source", true, true}}) {
    SCOPED_TRACE(c.name);
    source->allow = c.allow;
    source->handles = c.handles;
    // Both records start empty in each round, so the exact comparisons below cover one press only.
    source->asked.clear();
    source->handled.clear();
    ASSERT_TRUE(longPressRow(screen, 1));
    EXPECT_EQ(source->asked, std::vector<NSInteger>{1});
    // No answer counts as NO here: value_or(false) expects an empty list for both, and row 1 only
    // for YES.
    EXPECT_EQ(source->handled, c.allow.value_or(false) ? std::vector<NSInteger>{1} : std::vector<NSInteger>{});
    EXPECT_FALSE(menu());
  }
  EXPECT_EQ(shape(screen->dataArray()), "TM");
  EXPECT_FALSE(UIPasteboard::generalPasteboard().string());
}

TEST_F(ChatLongPressTest, TheMenuOverATextBubbleCopiesItsTextAndAPictureRowOffersOnlyDelete) {
  signInBoth();
  auto screen = open("c");
  // The emoji code at the end makes the stored text differ from the shown one, so the pasteboard
  // check can tell which of them was copied.
  append(screen, 0, IMMessageBody::textBody("会议改到三楼[):]"));
  const Data png = UIImagePNGRepresentation(UIImage::imageWithColor(UIColor::redColor(), {40, 30}));
  const std::string picture = sandbox.path("p.png");
  ASSERT_TRUE(NSFileManager::defaultManager().createFileAtPath(picture, png));
  // Ten seconds after the text, so it shares the text's time row: the text is row 1 and the
  // picture row 2.
  append(screen, 10, IMMessageBody::imageBody(picture, "p.png"));
  ASSERT_EQ(shape(screen->dataArray()), "TMM");

  ASSERT_TRUE(longPressRow(screen, 1));
  ASSERT_EQ(menuTitles(), (std::vector<std::string>{"复制", "删除"}));
  auto cell = std::dynamic_pointer_cast<EaseMessageCell>(cellAt(screen, 1));
  ASSERT_TRUE(cell);
  EXPECT_TRUE(cell->isFirstResponder());
  // The menu points at the bubble: centred on it where the window allows, right below or above it.
  const CGRect bubble = cell->bubbleView()->convertRectToView(cell->bubbleView()->bounds(), nullptr);
  // Converted to window coordinates like the bubble, since the two frames belong to different
  // views and could not be compared otherwise.
  const CGRect box = menu()->convertRectToView(menu()->menuFrame(), nullptr);
  EXPECT_TRUE(CGRectGetMinX(box) <= CGRectGetMidX(bubble) && CGRectGetMidX(bubble) <= CGRectGetMaxX(box));
  EXPECT_TRUE(CGRectGetMinY(box) == CGRectGetMaxY(bubble) + PopoverMenu::kArrowHeight ||
              CGRectGetMaxY(box) == CGRectGetMinY(bubble) - PopoverMenu::kArrowHeight);
  EXPECT_TRUE(driver.saveScreenPNG("chat/long-press-menu.png"));
  ASSERT_TRUE(tapMenu("复制"));
  EXPECT_FALSE(menu());
  // The text as the row shows it: emoji codes turned into emoji.
  EXPECT_EQ(UIPasteboard::generalPasteboard().string(), std::optional<std::string>("会议改到三楼\xF0\x9F\x98\x8A"));
  EXPECT_EQ(shape(screen->dataArray()), "TMM");

  ASSERT_TRUE(longPressRow(screen, 2));
  EXPECT_EQ(menuTitles(), std::vector<std::string>{"删除"});
}

// A time row goes only when the deleted message leaves it directly above another time row or at
// the end. In "TMMTM", deleting row 4 leaves the time row 3 with nothing under it, so both go and
// "TMM" stays; deleting row 1 leaves row 2 under time row 0, giving "TMTM".
TEST_F(ChatLongPressTest, DeleteTakesTheTimeRowAlongOnlyWhenNoMessageIsLeftUnderIt) {
  signInBoth();
  struct Case {
    const char* name;
    std::vector<int> seconds;  // received messages, in order
    std::size_t pressed;       // the row long-pressed
    std::string before;
    std::string after;
  };
  // A new time row comes for a message more than 60 s after the one that carried the last.
  int opened = 0;
  for (const Case& c : std::vector<Case>{
           {"the last message, alone under its time row", {0, 10, 120}, 4, "TMMTM", "TMM"},
           {"a message followed by another under the same time row", {0, 10, 120}, 1, "TMMTM", "TMTM"},
           {"the second of two under a time row", {0, 10, 120}, 2, "TMMTM", "TMTM"},
           {"a message alone under its time row, with one below", {0, 120, 130}, 1, "TMTMM", "TMM"},
           {"the only message", {0}, 1, "TM", ""}}) {
    SCOPED_TRACE(c.name);
    // Each case opens a conversation with an id of its own, so messages left by an earlier case
    // cannot change its shape.
    auto screen = open("c" + std::to_string(++opened));
    std::vector<IMMessagePtr> messages;
    for (int s : c.seconds) messages.push_back(append(screen, s));
    ASSERT_EQ(shape(screen->dataArray()), c.before);
    // The id is taken before the delete, because afterwards the same index stands for another row
    // or for none.
    const std::string gone = modelAt(screen->dataArray(), c.pressed)->messageId();
    ASSERT_TRUE(longPressRow(screen, c.pressed));
    ASSERT_TRUE(tapMenu("删除"));
    EXPECT_EQ(shape(screen->dataArray()), c.after);
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), static_cast<NSInteger>(c.after.size()));
    // The message list and the rows are separate, so each is checked for the deleted id; a message
    // left in the list could come back when the rows are built again.
    EXPECT_EQ(screen->messsagesSource().size(), c.seconds.size() - 1);
    for (const auto& m : screen->messsagesSource()) EXPECT_NE(m->messageId(), gone);
    for (std::size_t i = 0; i < screen->dataArray().size(); ++i) {
      if (auto model = modelAt(screen->dataArray(), i)) {
        EXPECT_NE(model->messageId(), gone);
      }
    }
  }
}

// Deleting the last time row must also take back the time that the next message is measured from.
// Were it still 120, the message at 150 would be only 30 s later and the shape would be "TMM".
TEST_F(ChatLongPressTest, AMessageAfterADeletedLastOneGetsATimeRowOfItsOwn) {
  signInBoth();
  auto screen = open("c");
  append(screen, 0);
  append(screen, 120);
  ASSERT_EQ(shape(screen->dataArray()), "TMTM");
  ASSERT_TRUE(longPressRow(screen, 3));
  ASSERT_TRUE(tapMenu("删除"));
  ASSERT_EQ(shape(screen->dataArray()), "TM");
  // 30 s after the deleted message but two and a half minutes after the time row left on screen.
  append(screen, 150);
  EXPECT_EQ(shape(screen->dataArray()), "TMTM");
}

TEST_F(ChatLongPressTest, ADeletedMessageIsGoneFromTheStoredConversation) {
  signInBoth();
  // Sent by the peer, not appended, so the messages pass through the IM client and there is a
  // stored conversation to delete from.
  for (const char* text : {"一", "二", "三"}) sendFrom(peer, me.user, IMMessageBody::textBody(text));
  // All three must have arrived before the chat opens, so that its first page holds them and "二"
  // is row 2.
  ASSERT_TRUE(sandbox.runUntil([&] { return me.inbox->received.size() == 3; }, 60));
  auto screen = open(peer.user);
  ASSERT_EQ(shape(screen->dataArray()), "TMMM");
  ASSERT_EQ(modelAt(screen->dataArray(), 2)->text, "二");
  ASSERT_TRUE(longPressRow(screen, 2));
  ASSERT_TRUE(tapMenu("删除"));
  EXPECT_EQ(shape(screen->dataArray()), "TMM");
  EXPECT_EQ(storedTexts(peer.user), (std::vector<std::string>{"一", "三"}));

  // Opened again, the chat shows the two that are left.
  screen->navigationController()->popViewControllerAnimated(false);
  // The first screen is popped and let go before the chat is opened again, so the rows checked
  // next come from a new screen's own load.
  screen.reset();
  sandbox.runUntilIdle();
  auto again = open(peer.user);
  ASSERT_EQ(shape(again->dataArray()), "TMM");
  EXPECT_EQ(modelAt(again->dataArray(), 1)->text, "一");
  EXPECT_EQ(modelAt(again->dataArray(), 2)->text, "三");
}

TEST_F(ChatLongPressTest, TheApplicationsChatScreenIgnoresALongPress) {
  signInBoth();
  // Affects only what asks Reachability: the message sent next still arrives. TearDown lifts it.
  Reachability::setOverride(Reachability::Status::NotReachable);
  sendFrom(peer, me.user, IMMessageBody::textBody("长按我"));
  ASSERT_TRUE(sandbox.runUntil([&] { return me.inbox->received.size() == 1; }, 60));
  // Must come before openChat, which is expected to push this application's screen and not
  // another.
  ChatViewController::registerChatScreen();
  auto root = UIViewController::create();
  auto navigation = UINavigationController::create(root);
  navigation->navigationBar().setTranslucent(false);
  driver.showInWindow(navigation);
  ImManager::sharedInstance().openChat(root, "同事", peer.user, IMConversation::Chat, 0, Value());
  auto chat = std::dynamic_pointer_cast<ChatViewController>(navigation->topViewController());
  ASSERT_TRUE(chat);
  (void)chat->messageTimeIntervalTag();
  // The call above has waited for the rows to be formatted; turning the loop then puts them on
  // screen before the shape is read.
  sandbox.runUntilIdle();
  driver.settle();
  ASSERT_EQ(shape(chat->dataArray()), "TM");
  auto cell = chat->tableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(1, 0));
  ASSERT_TRUE(cell);
  ASSERT_TRUE(driver.longPress(cell, 0.6));
  EXPECT_FALSE(menu());
  // The kit's menu makes the pressed cell first responder, as the copy test shows, so this checks
  // that the kit's handling did not even begin.
  EXPECT_FALSE(cell->isFirstResponder());
  EXPECT_EQ(shape(chat->dataArray()), "TM");
  EXPECT_EQ(chat->messsagesSource().size(), 1u);
}

}  // namespace chat_long_press
