/*
 * Builds chat rows from fixture messages and checks what a user would see and touch: heights,
 * bubble widths, frames, send state, sender, taps, voice marks and reuse. A message becomes a
 * model, and a cell then takes the appearance values, the model, its height and a layout pass.
 * EaseMessageCell::cellHeightWithModel gives the bubble part of a row,
 * EaseBaseMessageCell::cellHeightWithModel the whole row. Appearance, screen model and user
 * directory are shared by the process, so they are put back after each test.
 */
#include <gtest/gtest.h>

#include <memory>

#include "app/chatkit/EaseBaseMessageCell.h"
#include "app/chatkit/EaseBubbleView.h"
#include "app/contacts/VTContactManager.h"
#include "app/im/ImManager.h"
#include "platform/services/UIImageView_WebCache.h"
#include "platform/uikit/UIActivityIndicatorView.h"
#include "platform/uikit/UIAppearance.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIWindow.h"
#include "tests/app/chatkit/ChatKitFixtures.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/server/PictureHost.h"
#include "tests/support/ui/UIDriver.h"

namespace {

using namespace chatkit_fixtures;

// What the application's chat screen sets on every message row.
void applicationLook(bool group) {
  // The values go to the appearance proxy, not to a cell, so they must be set before row() applies
  // them. The whole-row height depends on them too: an avatar of 50 needs 10 + 50 + 10 = 70
  // points. A radius of 25 is half the avatar's side, which makes it a circle.
  auto proxy = UIAppearance::forClass<EaseBaseMessageCell>();
  proxy.set("avatarSize", 50.0, &EaseBaseMessageCell::setAvatarSize);
  proxy.set("avatarCornerRadius", 25.0, &EaseBaseMessageCell::setAvatarCornerRadius);
  proxy.set("messageNameIsHidden", group ? 0L : 1L, &EaseBaseMessageCell::setMessageNameIsHidden);
}

// Starts each test with the default look on a 414-point screen; a test that wants the chat
// screen's values calls applicationLook first. Appearance is reset on both sides of a test, so a
// value left by another fixture cannot change the frames measured here.
class EaseMessageCellTest : public AppSandboxTest {
 protected:
  void SetUp() override {
    UIAppearance::reset();
    UIScreen::mainScreen().setModel(UIScreenModel::Phone414x736);
  }
  void TearDown() override {
    UIAppearance::reset();
    UIScreen::mainScreen().setModel(UIScreenModel::Phone375x667);
    ImManager::sharedInstance().setArrImUsers(nullptr);
  }

  // A row as a table reuses it: made for the model, given the look, filled, and given its height.
  std::shared_ptr<EaseBaseMessageCell> row(const EaseMessageModelPtr& m, CGFloat width = 414) {
    auto cell = EaseBaseMessageCell::create(UITableViewCellStyleDefault,
                                            EaseMessageCell::cellIdentifierWithModel(*m).value_or(""), m);
    // The look goes on before the model and the height. cellHeightWithModel is static and takes
    // the avatar size from the appearance values, so a size set on one cell by hand would not
    // change the height used here. The closing layoutIfNeeded gives the subviews the frames that
    // the tests read.
    UIAppearance::applyTo(*cell);
    cell->setModel(m);
    cell->setFrame(CGRectMake(0, 0, width, EaseBaseMessageCell::cellHeightWithModel(*m)));
    cell->layoutIfNeeded();
    return cell;
  }
};

// Picture rows are 36 points plus the picture fitted into 120 x 120: 200 x 100 becomes 120 x 60
// and gives 96, while 100 x 200 becomes 60 x 120 and gives 156. The video follows the same rule
// from the size in its body: 160 x 90 becomes 120 x 67.5, so 103.5. Without a size the full 120 is
// taken.
TEST_F(EaseMessageCellTest, TheBubblePartOfEachKindFollowsItsHeightRule) {
  const std::string pictures = sandbox.path("pictures");
  struct Case {
    const char* name;
    EaseMessageModelPtr model;
    double bubblePart;
  };
  auto wide = model(picture(pictureFile(pictures, "wide.png", 200, 100)), true);
  auto tall = model(picture(pictureFile(pictures, "tall.png", 100, 200)), false);
  auto none = model(picture(pictures + "/missing.png"), false);
  IMMessageBody clip = IMMessageBody::videoBody("", "clip.mp4");
  clip.thumbnailWidth = 160;
  clip.thumbnailHeight = 90;
  const Case cases[] = {
      {"one-line text, single chat", model(text("好的"), true), 66},
      {"one-line text, group chat", model(text("好的"), false, IMMessage::GroupChat), 71},
      {"text whose ext holds other keys", model(text("好的"), true, IMMessage::Chat, Value{{"em_at_list", {"a"}}}), 66},
      {"voice", model(voice(12), false), 59},
      {"location", model(IMMessageBody::locationBody(31, 121, "上海"), true), 131},
      {"picture 200 x 100", wide, 36 + 60},
      {"picture 100 x 200", tall, 36 + 120},
      {"picture without a size", none, 36 + 120},
      {"video 160 x 90", model(clip, false), 36 + 67.5},
      {"share card without title", model(text("card"), true, IMMessage::Chat, shareCard("")), 94},
      // In groups the bubble starts 15 lower, below the name; cards and files keep their room.
      {"share card without title, group", model(text("card"), true, IMMessage::GroupChat, shareCard("")), 94 + 15},
      {"file, one-to-one", model(IMMessageBody::fileBody("", "a.pdf"), true), 10 + 16 + 20 + 15 + 10},
      {"file, group", model(IMMessageBody::fileBody("", "a.pdf"), true, IMMessage::GroupChat), 10 + 16 + 20 + 15 + 10 + 15},
      {"share card with a long title",
       model(text("card"), false, IMMessage::Chat, shareCard(std::string(40 * 3, 'x') + "关于二〇二六年度第四季度项目进度汇报与下一阶段工作安排的通知，请各部门负责人务必于本周五下班前阅读并确认回复")),
       174},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(EaseMessageCell::cellHeightWithModel(*c.model), c.bubblePart) << c.name;
  }
}

// A cellHeight of -1 means not measured yet. The first call measures the text and stores the
// result in the model; later calls return the stored number without measuring, which the made-up
// 500 proves.
TEST_F(EaseMessageCellTest, TheHeightIsMeasuredOnceAndKeptInTheModelExceptForShareCards) {
  auto words = model(text("第一行\n第二行\n第三行"), true);
  const double first = EaseMessageCell::cellHeightWithModel(*words);
  EXPECT_GT(first, 66) << "three lines are taller than one";
  EXPECT_EQ(words->cellHeight, first);
  words->cellHeight = 500;
  EXPECT_EQ(EaseMessageCell::cellHeightWithModel(*words), 500) << "a cached height is returned as it is";

  auto card = model(text("card"), true, IMMessage::Chat, shareCard(""));
  // The result is dropped: the call is made to see that it leaves the model at -1, so a card
  // stores no height.
  EaseMessageCell::cellHeightWithModel(*card);
  EXPECT_EQ(card->cellHeight, -1);
}

// The whole row is the larger of two numbers: the bubble part plus 5, and the avatar plus 10
// points above and below. With an avatar of 50 the second is 70. Text takes 66 + 5 = 71, the
// location 131 + 5 = 136 and the card 94 + 5 = 99, while voice, at 59 + 5 = 64, is lifted to 70.
TEST_F(EaseMessageCellTest, WholeRowsAreAtLeastTheAvatarWithItsPadding) {
  applicationLook(false);
  const std::pair<EaseMessageModelPtr, double> withApplicationLook[] = {
      {model(text("好"), true), 71},
      {model(voice(3), true), 70},
      {model(IMMessageBody::locationBody(31, 121, "上海"), false), 136},
      {model(text("card"), true, IMMessage::Chat, shareCard("")), 99},
  };
  for (const auto& [m, height] : withApplicationLook) {
    EXPECT_DOUBLE_EQ(EaseBaseMessageCell::cellHeightWithModel(*m), height) << m->bodyType();
  }
  UIAppearance::reset();
  // An avatar of 30 asks for just 50 points, so the voice row falls back to its own 59 + 5 = 64.
  EXPECT_DOUBLE_EQ(EaseBaseMessageCell::cellHeightWithModel(*model(voice(3), true)), 64) << "the default avatar of 30";
}

// Tables reuse rows by these names, so kinds with different contents must not share one. A share
// card is a text body that its ext turns into ImageText, which is why the cases carry an ext. A
// command yields no identifier, and row() would replace that with an empty string.
TEST_F(EaseMessageCellTest, IdentifiersNameTheDirectionAndTheKind) {
  IMMessageBody clip = IMMessageBody::videoBody("", "clip.mp4");
  const std::tuple<IMMessageBody, std::optional<Value>, const char*, const char*> cases[] = {
      {text("hi"), std::nullopt, "EaseMessageCellSendText", "EaseMessageCellRecvText"},
      {text("card"), shareCard("t"), "EaseMessageCellSendImageText", "EaseMessageCellRecvImageText"},
      {picture(""), std::nullopt, "EaseMessageCellSendImage", "EaseMessageCellRecvImage"},
      {clip, std::nullopt, "EaseMessageCellSendVideo", "EaseMessageCellRecvVideo"},
      {IMMessageBody::locationBody(0, 0, ""), std::nullopt, "EaseMessageCellSendLocation",
       "EaseMessageCellRecvLocation"},
      {voice(1), std::nullopt, "EaseMessageCellSendVoice", "EaseMessageCellRecvVoice"},
      {IMMessageBody::fileBody("", "f"), std::nullopt, "EaseMessageCellSendFile", "EaseMessageCellRecvFile"},
  };
  for (const auto& [body, ext, sent, received] : cases) {
    EXPECT_EQ(EaseMessageCell::cellIdentifierWithModel(*model(body, true, IMMessage::Chat, ext)), sent);
    EXPECT_EQ(EaseMessageCell::cellIdentifierWithModel(*model(body, false, IMMessage::Chat, ext)), received);
  }
  EXPECT_EQ(EaseMessageCell::cellIdentifierWithModel(*model(IMMessageBody::commandBody("x"), true)), std::nullopt);
}

TEST_F(EaseMessageCellTest, BubbleWidthsOfVoicePicturesAndShareCards) {
  // The widths fit a straight line from 75 at 5 seconds to 197 at 60, with fractions dropped: 30
  // seconds gives 75 + 25 x 122 / 55 = 130.45, so 130. Outside that range the end values hold, so
  // 600 seconds is as wide as 60.
  const std::pair<int, double> voiceWidths[] = {{1, 75},   {5, 75},   {6, 77},   {10, 86},
                                                {30, 130}, {59, 194}, {60, 197}, {600, 197}};
  for (const auto& [seconds, width] : voiceWidths) {
    auto cell = row(model(voice(seconds), false));
    EXPECT_EQ(cell->bubbleView()->frame().size.width, width) << seconds << " s";
  }
  const std::string pictures = sandbox.path("pictures");
  // The bubble adds 25 points to the width of the fitted picture: 120 + 25 = 145 for the wide one,
  // 60 + 25 = 85 for the tall one.
  EXPECT_EQ(row(model(picture(pictureFile(pictures, "w.png", 200, 100)), true))->bubbleView()->frame().size.width, 145);
  EXPECT_EQ(row(model(picture(pictureFile(pictures, "t.png", 100, 200)), true))->bubbleView()->frame().size.width, 85);
  // A share card is 250 wide whatever its texts. Deviation: a sent one is narrower where 250 would
  // push its send state (the 40-point read label, 10 points from the bubble) off the screen: with
  // the default 30-point avatar at 320, 320 - 10 - 30 - 5 - 10 - 40 = 225.
  const struct {
    // At 414 the sum above leaves 319, more than 250, so a sent card keeps its full width. A
    // received card has no send state beside it, and 10 + 30 + 5 + 250 = 295 fits into 320.
    UIScreenModel screen;
    bool sent;
    CGFloat width;
  } cards[] = {{UIScreenModel::Phone320x568, true, 225},
               {UIScreenModel::Phone320x568, false, 250},
               {UIScreenModel::Phone414x736, true, 250},
               {UIScreenModel::Phone414x736, false, 250}};
  for (const auto& c : cards) {
    UIScreen::mainScreen().setModel(c.screen);
    UIAppearance::reset();
    const CGFloat width = UIScreen::mainScreen().bounds().size.width;
    SCOPED_TRACE(std::to_string(int(width)) + (c.sent ? " sent" : " received"));
    // Qualified because the new variable already hides the function of the same name inside its
    // own initialiser.
    auto message = chatkit_fixtures::message(text("card"), c.sent, IMMessage::Chat, shareCard("标题", "描述"));
    message->setStatus(IMMessage::Succeed);
    message->setIsReadAcked(true);
    auto card = row(EaseMessageModel::initWithMessage(message), width);
    EXPECT_EQ(card->bubbleView()->frame().size.width, c.width);
    EXPECT_GE(card->bubbleView()->frame().origin.x, 0) << "still on the screen";
    EXPECT_LE(card->bubbleView()->frame().origin.x + card->bubbleView()->frame().size.width, width);
    if (c.sent) {
      // At 320 the sum comes out even: the bubble starts at 275 - 225 = 50 and the label at 50 -
      // 10 - 40 = 0.
      EXPECT_GE(card->hasRead()->frame().origin.x, 0) << "the read label on the screen";
    }
  }
}

// Sent rows are measured from the right edge, received ones from the left. The sent avatar starts
// at 414 - 10 - 50 = 354; the bubble ends 5 points before it, at 349, and the name 15 before it,
// at 339.
TEST_F(EaseMessageCellTest, AvatarNameAndBubbleStandOnTheRowsSide) {
  applicationLook(true);
  auto sent = row(model(text("你好👋"), true, IMMessage::GroupChat));
  EXPECT_EQ(sent->avatarView()->frame(), CGRectMake(414 - 10 - 50, 10, 50, 50));
  const CGRect name = sent->nameLabel()->frame();
  EXPECT_EQ(name.origin.x + name.size.width, 414 - 10 - 50 - 15);
  EXPECT_EQ(name.origin.y, 10);
  const CGRect bubble = sent->bubbleView()->frame();
  EXPECT_EQ(bubble.origin.x + bubble.size.width, 414 - 10 - 50 - 5);
  EXPECT_EQ(bubble.origin.y, 25) << "below the name in a group";
  EXPECT_EQ(bubble.origin.y + bubble.size.height, sent->bounds().size.height - 10);

  // The look set for groups is still in force, yet this bubble starts at 10 instead of 25: the
  // message's chat type moves it, not the name setting.
  auto received = row(model(text("你好👋"), false, IMMessage::Chat));
  EXPECT_EQ(received->avatarView()->frame(), CGRectMake(10, 10, 50, 50));
  EXPECT_EQ(received->bubbleView()->frame().origin.x, 65);
  EXPECT_EQ(received->bubbleView()->frame().origin.y, 10) << "level with the hidden name in a single chat";

  auto talk = row(model(voice(3), true));
  // The row is 70 high, which leaves 50 between the two 10-point margins. The 65 is margin, avatar
  // and gap: 10 + 50 + 5.
  EXPECT_EQ(talk->bubbleView()->frame(), CGRectMake(414 - 65 - 75, 10, 75, 50)) << "a voice bubble is centred";
}

// Each state is tried in both directions, and the expected flags are combined with sent, so a
// received row must hide the three views whatever its status. Pending spins just as Delivering
// does, and a message that arrived but was not read shows none of them.
TEST_F(EaseMessageCellTest, ASentMessageShowsItsSendStateAReceivedOneNever) {
  struct Case {
    int status;
    bool read;
    bool spinner, resend, readLabel;
  };
  const Case cases[] = {
      {IMMessage::Delivering, false, true, false, false}, {IMMessage::Succeed, true, false, false, true},
      {IMMessage::Succeed, false, false, false, false},   {IMMessage::Pending, false, true, false, false},
      {IMMessage::Failed, false, false, true, false},
  };
  for (const Case& c : cases) {
    for (const bool sent : {true, false}) {
      auto message = chatkit_fixtures::message(text("hi"), sent);
      message->setStatus(c.status);
      message->setIsReadAcked(c.read);
      auto cell = row(EaseMessageModel::initWithMessage(message));
      SCOPED_TRACE(std::to_string(c.status) + (sent ? " sent" : " received"));
      EXPECT_EQ(!cell->activity()->isHidden(), sent && c.spinner);
      EXPECT_EQ(!cell->statusButton()->isHidden(), sent && c.resend);
      EXPECT_EQ(!cell->hasRead()->isHidden(), sent && c.readLabel);
      if (sent) {
        const CGRect button = cell->statusButton()->frame();
        EXPECT_EQ(button.origin.x + button.size.width, cell->bubbleView()->frame().origin.x - 10);
      }
    }
  }
  EXPECT_EQ(row(model(text("hi"), true))->hasRead()->text(), "已读");
}

// The directory is searched by imUserId, and peer is the sender the fixture gives a received
// message. An entry with an empty avatar still leads to a picture made from the name; a sender
// without an entry gets the stock picture.
TEST_F(EaseMessageCellTest, TheSenderComesFromTheDirectoryOrFallsBackToTheDefault) {
  ImManager::sharedInstance().setArrImUsers(std::make_shared<const Value>(Value::array(
      {Value{{"imUserId", "peer"}, {"name", "李雷"}, {"avatar", ""}, {"userId", "7"}}})));
  auto known = row(model(text("hi"), false, IMMessage::GroupChat));
  EXPECT_EQ(known->nameLabel()->text(), "李雷");
  auto expected = VTContactManager::getHeaderImage("李雷", CGSizeMake(100, 100));
  ASSERT_TRUE(known->avatarView()->image());
  // Compares the colour of one pixel, so two separately drawn pictures may pass. The stock picture
  // is compared by pointer instead, which relies on imageNamed returning the same object for the
  // same name.
  EXPECT_EQ(known->avatarView()->image()->colorAtPixel(5, 100), expected->colorAtPixel(5, 100))
      << "the name-coloured default avatar";

  ImManager::sharedInstance().setArrImUsers(nullptr);
  auto unknown = row(model(text("hi"), false, IMMessage::GroupChat));
  EXPECT_EQ(unknown->nameLabel()->text(), "peer") << "the raw IM user name";
  EXPECT_EQ(unknown->avatarView()->image(), UIImage::imageNamed("im_user_default_100"));

  // A group message whose sender the room did not name: shown as unknown, not as nobody.
  auto message = chatkit_fixtures::message(text("hi"), false, IMMessage::GroupChat);
  message->setFrom("");
  auto nameless = row(EaseMessageModel::initWithMessage(message));
  EXPECT_EQ(nameless->nameLabel()->text(), "未知成员");
  EXPECT_EQ(nameless->avatarView()->image(), UIImage::imageNamed("im_user_default_100"));
}

class RecordingDelegate : public EaseMessageCellDelegate {
 public:
  void messageCellSelected(const IMessageModelPtr& model) override { selected.push_back(model); }
  void avatarViewSelcted(const IMessageModelPtr& model) override { avatars.push_back(model); }
  void statusButtonSelcted(const IMessageModelPtr& model, EaseMessageCell&) override { resends.push_back(model); }
  std::vector<IMessageModelPtr> selected, avatars, resends;
};

TEST_F(EaseMessageCellTest, TapsReachTheDelegateOnlyWhereTheRowReacts) {
  // The driver comes first because it starts on the default phone: a screen model chosen before it
  // would be lost.
  UIDriver driver;  // a fresh application on the default phone
  UIScreen::mainScreen().setModel(UIScreenModel::Phone414x736);
  auto delegate = std::make_shared<RecordingDelegate>();
  auto window = UIWindow::create(UIScreen::mainScreen().bounds());
  window->makeKeyAndVisible();
  // The row is taken out again after the tap. The rows share the window's origin, so one left
  // behind would overlap the next and could take its tap.
  auto tapBubble = [&](const EaseMessageModelPtr& m, bool withDelegate) {
    auto cell = row(m);
    if (withDelegate) cell->delegate = delegate;
    window->addSubview(cell);
    driver.tap(cell->bubbleView());
    cell->removeFromSuperview();
    return cell;
  };
  tapBubble(model(text("plain"), false), true);
  EXPECT_TRUE(delegate->selected.empty()) << "a plain text does nothing";
  auto card = model(text("card"), false, IMMessage::Chat, shareCard("标题"));
  tapBubble(card, true);
  ASSERT_EQ(delegate->selected.size(), 1u);
  EXPECT_EQ(delegate->selected.front(), card);
  tapBubble(model(voice(3), false), false);
  EXPECT_EQ(delegate->selected.size(), 1u) << "nobody to tell";

  auto failed = chatkit_fixtures::message(text("hi"), true);
  failed->setStatus(IMMessage::Failed);
  auto cell = row(EaseMessageModel::initWithMessage(failed));
  cell->delegate = delegate;
  window->addSubview(cell);
  EXPECT_TRUE(driver.tap(cell->statusButton()));
  EXPECT_TRUE(driver.tap(cell->avatarView()));
  EXPECT_EQ(delegate->resends.size(), 1u);
  EXPECT_EQ(delegate->avatars.size(), 1u);
}

// The setters differ in reach. The spinner's size leaves the resend button at its own 20 points,
// and the font passes straight to the bubble's label. The margin given here does not reach the
// bubble, which keeps the constant for the sent side.
TEST_F(EaseMessageCellTest, AppearanceValuesChangeOnlyTheirOwnView) {
  auto cell = row(model(text("hi"), true));
  cell->setActivitySize(30);
  cell->layoutIfNeeded();
  EXPECT_EQ(cell->activity()->frame().size, CGSizeMake(30, 30));
  EXPECT_EQ(cell->statusButton()->frame().size, CGSizeMake(20, 20));

  cell->setMessageTextFont(UIFont::systemFontOfSize(20));
  EXPECT_EQ(cell->bubbleView()->textLabel->font(), UIFont::systemFontOfSize(20));
  cell->setBubbleMargin(UIEdgeInsetsMake(1, 2, 3, 4));
  EXPECT_EQ(cell->bubbleView()->margin(), EaseMessageCell::kRightBubbleMargin) << "the margin of the row's side";
}

// The dot stands for a received voice not yet played, so a played one and a sent one both hide it.
// The animation depends on isMediaPlaying, which must be set before the row is filled.
TEST_F(EaseMessageCellTest, AReceivedVoiceHidesItsDotOncePlayedAndAnimatesWhilePlaying) {
  auto unplayed = row(model(voice(4), false));
  EXPECT_FALSE(unplayed->bubbleView()->isReadView->isHidden());
  EXPECT_EQ(unplayed->bubbleView()->voiceDurationLabel->text(), "4''");

  const std::vector<std::shared_ptr<UIImage>> frames{UIImage::imageWithColor(UIColor::grayColor(), {20, 20}),
                                                    UIImage::imageWithColor(UIColor::darkGrayColor(), {20, 20})};
  // Set before row() makes the cell, because row() is what applies the proxy values; the animation
  // needs these frames to run through.
  auto proxy = UIAppearance::forClass<EaseMessageCell>();
  proxy.set("sendMessageVoiceAnimationImages", frames, &EaseMessageCell::setSendMessageVoiceAnimationImages);
  proxy.set("recvMessageVoiceAnimationImages", frames, &EaseMessageCell::setRecvMessageVoiceAnimationImages);
  auto playedModel = model(voice(4), false, IMMessage::Chat, Value{{"isPlayed", true}});
  playedModel->isMediaPlaying = true;
  auto played = row(playedModel);
  EXPECT_TRUE(played->bubbleView()->isReadView->isHidden());
  EXPECT_TRUE(played->bubbleView()->voiceImageView->isAnimating());
  EXPECT_TRUE(row(model(voice(4), true))->bubbleView()->isReadView->isHidden());
}

}  // namespace

namespace {

// What the first message set must go, even where the second has nothing to put in its place, such
// as an avatar address. The first width is 75 + 40 x 122 / 55 = 163.7, so 163; two seconds fall
// back to the minimum of 75.
TEST_F(EaseMessageCellTest, AReusedRowShowsOnlyItsNewMessage) {
  ImManager::sharedInstance().setArrImUsers(std::make_shared<const Value>(
      Value::array({Value{{"imUserId", "peer"}, {"name", "李雷"}, {"avatar", "http://127.0.0.1:9/a.png"}}})));
  auto first = model(voice(45), false);
  auto cell = row(first);
  EXPECT_EQ(cell->bubbleView()->frame().size.width, 163);
  EXPECT_EQ(cell->nameLabel()->text(), "李雷");

  auto second = chatkit_fixtures::message(voice(2), false);
  second->setFrom("stranger");
  second->setExt(Value{{"isPlayed", true}});
  auto next = EaseMessageModel::initWithMessage(second);
  cell->setModel(next);
  cell->setFrame(CGRectMake(0, 0, 414, EaseBaseMessageCell::cellHeightWithModel(*next)));
  cell->layoutIfNeeded();
  EXPECT_EQ(cell->bubbleView()->frame().size.width, 75);
  EXPECT_EQ(cell->bubbleView()->voiceDurationLabel->text(), "2''");
  EXPECT_TRUE(cell->bubbleView()->isReadView->isHidden());
  EXPECT_EQ(cell->nameLabel()->text(), "stranger");
  EXPECT_EQ(UIImageView_WebCache::imageURL(*cell->avatarView()), "") << "the earlier sender's picture is not awaited";
  EXPECT_EQ(cell->avatarView()->image(), UIImage::imageNamed("im_user_default_100"));
}

}  // namespace

namespace {

// A load started for one message must not end up in the row once it shows another. The test starts
// a load, reuses the row before the run loop gets a turn, then lets the loop run and checks that
// the view still holds the second message's picture.
TEST_F(EaseMessageCellTest, AReusedPictureRowNeverShowsTheEarlierMessagesPictureLater) {
  PictureHost host;
  const std::string folder = sandbox.path("pictures");
  for (int kind : {IMMessageBody::Image, IMMessageBody::Video}) {
    SCOPED_TRACE(kind);
    // A picture of its own per case, so none comes from the loader's memory.
    const std::string path = "/red" + std::to_string(kind) + ".png";
    host.setPicture(path, UIImagePNGRepresentation(UIImage::imageWithColor(UIColor::redColor(), {80, 80}, 1)));
    // The first message has nothing here yet: the row loads its picture from the network.
    IMMessageBody remote = kind == IMMessageBody::Image ? picture("") : IMMessageBody::videoBody("", "clip.mp4");
    // With an address and no local file the row has to start a load. The assertion on imageURL
    // below confirms that one is pending; without it the test would prove nothing.
    remote.localPath.clear();
    remote.remotePath = host.url(path);
    auto cell = row(model(remote, false));
    const auto view = kind == IMMessageBody::Image ? cell->bubbleView()->imageView : cell->bubbleView()->videoImageView;
    ASSERT_TRUE(view);
    ASSERT_EQ(UIImageView_WebCache::imageURL(*view), host.url(path));

    // Reused at once for a message whose picture is here.
    IMMessageBody here = kind == IMMessageBody::Image ? picture(pictureFile(folder, "blue.png", 60, 40))
                                                      : IMMessageBody::videoBody("", "clip.mp4");
    if (kind == IMMessageBody::Video) here.thumbnailLocalPath = pictureFile(folder, "still.png", 60, 40);
    // The second message has an address too, so the row must prefer the file at hand and leave no
    // load waiting.
    here.remotePath = "http://127.0.0.1:9/none";
    auto next = model(here, false);
    cell->setModel(next);
    const auto shown = view->image();
    ASSERT_TRUE(shown);
    sandbox.runUntilIdle();
    EXPECT_EQ(view->image(), shown) << "the earlier load was cancelled";
    EXPECT_EQ(UIImageView_WebCache::imageURL(*view), "");
  }
}

}  // namespace
