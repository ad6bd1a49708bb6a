// Row heights of the conversation table as reloads ask them: a look changed on the appearance proxy
// between two reloads reaches every row of the next one, while a model's known height is kept.
#include <gtest/gtest.h>

#include "app/chat/EaseMessageViewController.h"
#include "app/chatkit/EaseBaseMessageCell.h"
#include "app/chatkit/EaseMessageModel.h"
#include "platform/uikit/UIAppearance.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UITableView.h"
#include "tests/app/chat/ChatFixture.h"
#include "tests/app/chat/KitChatScreen.h"
#include "tests/support/ui/UIDriver.h"

namespace chat_row_heights {

class ChatRowHeightsTest : public ChatTest {
 protected:
  // The proxy is the process's: what this test changes goes back as it was.
  void TearDown() override {
    auto cells = UIAppearance::forClass<EaseBaseMessageCell>();
    if (avatarSize) cells.set("avatarSize", *avatarSize, &EaseBaseMessageCell::setAvatarSize);
    if (nameHeight) cells.set("messageNameHeight", *nameHeight, &EaseBaseMessageCell::setMessageNameHeight);
    ChatTest::TearDown();
  }
  std::shared_ptr<EaseMessageViewController> open(const std::string& id) {
    auto screen = EaseMessageViewController::initWithConversationChatter(id, IMConversation::Chat);
    pushOverPlainRoot(driver, screen);
    sandbox.runUntilIdle();
    return screen;
  }
  void append(const std::shared_ptr<EaseMessageViewController>& screen, std::int64_t ms) {
    auto message = IMMessage::create(screen->conversation()->conversationId(), "someone", me.user,
                                     IMMessageBody::textBody("一行"), std::nullopt);
    message->setTimestamp(ms);
    message->setDirection(IMMessage::Receive);
    screen->addMessageToDataSource(message);
    (void)screen->messageTimeIntervalTag();
    sandbox.runUntilIdle();
  }
  std::vector<CGFloat> heights(const std::shared_ptr<EaseMessageViewController>& screen) {
    std::vector<CGFloat> out;
    const NSInteger rows = screen->tableView()->numberOfRowsInSection(0);
    for (NSInteger r = 0; r < rows; ++r) {
      out.push_back(screen->tableView()->rectForRowAtIndexPath(NSIndexPath::indexPathForRow(r, 0)).size.height);
    }
    return out;
  }
  UIDriver driver;
  std::optional<CGFloat> avatarSize;
  std::optional<CGFloat> nameHeight;
};

TEST_F(ChatRowHeightsTest, AnAvatarSizeChangedBetweenReloadsReachesEveryRowOfTheNext) {
  signInBoth();
  auto screen = open("c");
  // Time row, two texts, time row, text: a one-line text is 71 high over the kit's 40-point avatar.
  append(screen, 0);
  append(screen, 10'000);
  append(screen, 200'000);
  ASSERT_EQ(heights(screen), (std::vector<CGFloat>{30, 71, 71, 30, 71}));
  auto cells = UIAppearance::forClass<EaseBaseMessageCell>();
  avatarSize = cells.get<CGFloat>("avatarSize");
  nameHeight = cells.get<CGFloat>("messageNameHeight");
  ASSERT_TRUE(avatarSize && nameHeight);
  cells.set("avatarSize", CGFloat(60), &EaseBaseMessageCell::setAvatarSize);
  screen->tableView()->reloadData();
  EXPECT_EQ(heights(screen), (std::vector<CGFloat>{30, 80, 80, 30, 80}));
  cells.set("messageNameHeight", CGFloat(40), &EaseBaseMessageCell::setMessageNameHeight);
  screen->tableView()->reloadData();
  EXPECT_EQ(heights(screen), (std::vector<CGFloat>{30, 96, 96, 30, 96}));
  // Asked out of order, a row reads the look afresh.
  cells.set("avatarSize", CGFloat(100), &EaseBaseMessageCell::setAvatarSize);
  EXPECT_EQ(screen->heightForRowAtIndexPath(*screen->tableView(), NSIndexPath::indexPathForRow(2, 0)), 120);
}

}  // namespace chat_row_heights
