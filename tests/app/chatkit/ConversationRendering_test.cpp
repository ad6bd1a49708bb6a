/*
 * Draws whole conversations, one-to-one and group, on a narrow and a wide phone, and checks each
 * page as it scrolls. everyKind() prepares the rows, ConversationScreen turns them into table
 * cells, and renderConversation() shows the screen, scrolls it, checks the frames with
 * expectRowsInPlace() and saves a picture. User list, appearance and screen model are shared
 * state: SetUp registers the users, chatLook() sets the look before cells are made, and TearDown
 * puts all three back.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "app/chatkit/EaseBaseMessageCell.h"
#include "app/chatkit/EaseBubbleView.h"
#include "app/chatkit/EaseCustomMessageCell.h"
#include "app/chatkit/EaseMessageTimeCell.h"
#include "app/chatkit/EaseMessageTipCell.h"
#include "app/core/UIColor_HexRGB.h"
#include "app/im/ImManager.h"
#include "platform/uikit/UIActivityIndicatorView.h"
#include "platform/uikit/UIAppearance.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITableViewDataSource.h"
#include "platform/uikit/UITableViewDelegate.h"
#include "platform/uikit/UIViewController.h"
#include "tests/app/chatkit/ChatKitFixtures.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/ui/LayoutCheck.h"
#include "tests/support/ui/UIDriver.h"

namespace {

using namespace chatkit_fixtures;

// A type of its own, so that the variant can tell a tip from a time row, which is a bare string.
struct TipRow {
  std::string text;
};
using Row = std::variant<std::string, TipRow, EaseMessageModelPtr>;

// Both the row height and the cell class depend on this answer, so the two methods must go on
// asking the same function. A message without an ext, or with one that is not an object, counts as
// ordinary.
bool isEmotion(const IMessageModel& model) {
  const auto ext = model.ext();
  return ext && ext->is_object() && ext->value("em_is_big_expression", false);
}

// A bare conversation table built from the rows the way the chat screen builds it.
class ConversationScreen final : public UIViewController, public UITableViewDataSource, public UITableViewDelegate {
 public:
  explicit ConversationScreen(std::vector<Row> rows) : rows_(std::move(rows)) {}

  // The table is made here, so table() returns null until the view has loaded.
  void viewDidLoad() override {
    view()->setBackgroundColor(UIColor_HexRGB::colorFromHexRGB(Value("ebebeb")));
    table_ = UITableView::create(view()->bounds(), UITableViewStylePlain);
    table_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    table_->setBackgroundColor(UIColor::clearColor());
    table_->setSeparatorStyle(UITableViewCellSeparatorStyleNone);
    // shared_from_this needs the screen to be owned by a shared_ptr already, so create it with
    // make_shared. It returns a base type, hence the cast back to this class before the two
    // interfaces can be reached.
    auto self = std::dynamic_pointer_cast<ConversationScreen>(shared_from_this());
    table_->setDataSource(std::static_pointer_cast<UITableViewDataSource>(self));
    table_->setDelegate(std::static_pointer_cast<UITableViewDelegate>(self));
    view()->addSubview(table_);
  }

  NSInteger numberOfRowsInSection(UITableView&, NSInteger) override { return static_cast<NSInteger>(rows_.size()); }

  CGFloat heightForRowAtIndexPath(UITableView&, const NSIndexPath& path) override {
    const Row& row = rows_[path.row()];
    if (std::holds_alternative<std::string>(row)) return 30;
    // The label starts at y 10, and the 20 extra points leave the same 10 below it: a label 16
    // points high makes a row of 36.
    if (const auto* tip = std::get_if<TipRow>(&row)) return tipFrame(tip->text).size.height + 20;
    const auto& model = std::get<EaseMessageModelPtr>(row);
    return isEmotion(*model) ? EaseCustomMessageCell::cellHeightWithModel(*model)
                             : EaseBaseMessageCell::cellHeightWithModel(*model);
  }

  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& table, const NSIndexPath& path) override {
    const Row& row = rows_[path.row()];
    if (const auto* time = std::get_if<std::string>(&row)) {
      auto cell = std::dynamic_pointer_cast<EaseMessageTimeCell>(
          table.dequeueReusableCellWithIdentifier(EaseMessageTimeCell::cellIdentifier()));
      // A reused time cell needs nothing but its new text, because time rows differ in nothing
      // else here.
      if (!cell) cell = EaseMessageTimeCell::create(UITableViewCellStyleDefault, EaseMessageTimeCell::cellIdentifier());
      cell->setTitle(*time);
      return cell;
    }
    if (const auto* tip = std::get_if<TipRow>(&row)) {
      // Tip cells are created afresh and not dequeued, so no frames from an earlier tip can
      // linger.
      auto cell = EaseMessageTipCell::create(UITableViewCellStyleDefault, EaseMessageTipCell::cellIdentifier());
      cell->lblTips()->setText(tip->text);
      // The same measurement that gave the row its height, so label and row agree.
      const CGRect label = tipFrame(tip->text);
      cell->lblTips()->setFrame(label);
      // Negative insets enlarge the rectangle: the plate reaches 6 points past the label at the
      // sides and 4 above and below. With the label at y 10 it starts at y 6 and stays inside the
      // row.
      cell->vBg()->setFrame(CGRectInset(label, -6, -4));
      return cell;
    }
    const auto& model = std::get<EaseMessageModelPtr>(row);
    std::shared_ptr<EaseMessageCell> cell;
    if (isEmotion(*model)) {
      // The identifier is derived from the model, so a dequeued cell was built for the same sort
      // of row and can take this model.
      const std::string id = EaseCustomMessageCell::cellIdentifierWithModel(*model);
      cell = std::dynamic_pointer_cast<EaseMessageCell>(table.dequeueReusableCellWithIdentifier(id));
      if (!cell) cell = EaseCustomMessageCell::create(UITableViewCellStyleDefault, id, model);
    } else {
      const std::string id = EaseMessageCell::cellIdentifierWithModel(*model).value_or("");
      cell = std::dynamic_pointer_cast<EaseMessageCell>(table.dequeueReusableCellWithIdentifier(id));
      if (!cell) cell = EaseBaseMessageCell::create(UITableViewCellStyleDefault, id, model);
    }
    cell->setSelectionStyle(UITableViewCellSelectionStyleNone);
    // Needed for new and reused cells alike: a reused one would otherwise still show its former
    // message.
    cell->setModel(model);
    return cell;
  }

  const std::shared_ptr<UITableView>& table() const { return table_; }

 private:
  // Measures a tip and centres it across the screen, 10 points from the row's top. On a 320-point
  // screen the text may be 260 wide; if it measures 180.2 by 15.5, the label becomes 181 by 16 at
  // x (320 - 181) / 2 = 69.5.
  CGRect tipFrame(const std::string& text) const {
    const CGFloat room = UIScreen::mainScreen().bounds().size.width - 60;
    auto probe = UILabel::create();
    // Must be the font the tip label draws with, or the measured size will not fit the text.
    probe->setFont(UIFont::systemFontOfSize(13));
    probe->setNumberOfLines(0);
    probe->setText(text);
    // The height is practically unlimited, so the width alone decides where lines wrap.
    CGSize size = probe->sizeThatFits(CGSizeMake(room, 1e6));
    // Rounded up, since a label even a fraction too narrow could wrap again or cut its text.
    size.width = std::ceil(size.width);
    size.height = std::ceil(size.height);
    return CGRectMake((UIScreen::mainScreen().bounds().size.width - size.width) / 2, 10, size.width, size.height);
  }

  std::vector<Row> rows_;
  std::shared_ptr<UITableView> table_;
};

class ConversationRenderingTest : public AppSandboxTest {
 protected:
  void SetUp() override {
    // The ids are the ones the message fixtures use for the two parties.
    ImManager::sharedInstance().setArrImUsers(std::make_shared<const Value>(
        Value::array({Value{{"imUserId", "peer"}, {"name", "李雷"}, {"avatar", ""}},
                      Value{{"imUserId", "me"}, {"name", "韩梅梅"}, {"avatar", ""}}})));
  }
  void TearDown() override {
    ImManager::sharedInstance().setArrImUsers(nullptr);
    UIAppearance::reset();
    UIScreen::mainScreen().setModel(UIScreenModel::Phone375x667);
  }

  // The look the chat screens give the rows.
  static void chatLook(bool group) {
    auto base = UIAppearance::forClass<EaseBaseMessageCell>();
    // The caps stay unstretched and the area just past them fills the rest, so the bubble's
    // corners keep their shape at different sizes. The sender's picture stretches past 5 points
    // from the left, the receiver's past 35.
    base.set("sendBubbleBackgroundImage",
             UIImage::imageNamed("TolvaneResource.bundle/chat_sender_bg")->stretchableImageWithLeftCapWidth(5, 35),
             &EaseMessageCell::setSendBubbleBackgroundImage);
    base.set("recvBubbleBackgroundImage",
             UIImage::imageNamed("TolvaneResource.bundle/chat_receiver_bg")->stretchableImageWithLeftCapWidth(35, 35),
             &EaseMessageCell::setRecvBubbleBackgroundImage);
    EaseMessageCell::ImageList sent, received;
    for (const char* frame : {"_full", "_000", "_001", "_002", "_003"}) {
      sent.push_back(UIImage::imageNamed(std::string("TolvaneResource.bundle/chat_sender_audio_playing") + frame));
    }
    // The received frames have no underscore before their digits, unlike the sent ones, so the two
    // lists cannot share their suffixes.
    for (const char* frame : {"_full", "000", "001", "002", "003"}) {
      received.push_back(UIImage::imageNamed(std::string("TolvaneResource.bundle/chat_receiver_audio_playing") + frame));
    }
    base.set("sendMessageVoiceAnimationImages", sent, &EaseMessageCell::setSendMessageVoiceAnimationImages);
    base.set("recvMessageVoiceAnimationImages", received, &EaseMessageCell::setRecvMessageVoiceAnimationImages);
    // expectRowsInPlace() expects this size and the positions that follow from it, so change them
    // together. A radius of 25, half the side, makes the avatar round.
    base.set("avatarSize", 50.0, &EaseBaseMessageCell::setAvatarSize);
    base.set("avatarCornerRadius", 25.0, &EaseBaseMessageCell::setAvatarCornerRadius);
    base.set("messageNameIsHidden", group ? 0L : 1L, &EaseBaseMessageCell::setMessageNameIsHidden);
  }

  // Writes the state into the message and builds a new model from it. The model passed in is not
  // the one returned, although both refer to the same message.
  EaseMessageModelPtr withStatus(EaseMessageModelPtr m, int status, bool read = false) {
    m->message()->setStatus(status);
    m->message()->setIsReadAcked(read);
    return EaseMessageModel::initWithMessage(m->message());
  }

  // Builds one row list that covers the message bodies, directions and send states. The picture
  // files are written into the sandbox first, because the bodies refer to them by path.
  std::vector<Row> everyKind(int chat) {
    const std::string pictures = sandbox.path("pictures");
    // Three shapes to strain the bubble's sizing: landscape, tall (1:2) and a strip 50 times as
    // wide as it is high.
    const auto photo = pictureFile(pictures, "photo.png", 400, 300, UIColor::colorWithRed(0.35, 0.6, 0.4, 1));
    const auto portrait = pictureFile(pictures, "portrait.png", 300, 600, UIColor::colorWithRed(0.8, 0.55, 0.3, 1));
    const auto panorama = pictureFile(pictures, "panorama.png", 3000, 60, UIColor::colorWithRed(0.3, 0.45, 0.8, 1));
    IMMessageBody clip = IMMessageBody::videoBody("", "clip.mp4");
    clip.thumbnailLocalPath = pictureFile(pictures, "still.png", 160, 90, UIColor::darkGrayColor());
    // The stated size matches the still picture written above.
    clip.thumbnailWidth = 160;
    clip.thumbnailHeight = 90;
    IMMessageBody report = IMMessageBody::fileBody("", "2026年第四季度项目进度汇报（终稿）.pdf");
    report.fileLength = 1536000;
    IMMessageBody notes = IMMessageBody::fileBody("", "会议纪要.docx");
    notes.fileLength = 2048;
    const Value emotion{{"em_is_big_expression", true}, {"em_expression_id", "vantrel_anim_0"}};
    auto big = [&](bool sent) {
      auto m = withStatus(model(text("[动画表情]"), sent, chat, emotion), IMMessage::Succeed);
      // Set after withStatus(), because the model it returns is built from the message and would
      // not carry a picture set earlier.
      m->image = UIImage::imageNamed("im_share_icon")->imageByScalingToSize({64, 64});
      m->failImageName = "imageDownloadFail";
      return m;
    };
    auto unplayed = model(voice(45), false, chat);
    auto playing = model(voice(3), true, chat);
    playing->isMediaPlaying = true;
    // Named bodies such as clip are copied into each model, so the sent and the received video do
    // not share one.
    return {
        std::string("昨天 09:30"),
        withStatus(model(text("好的👌"), false, chat), IMMessage::Succeed),
        withStatus(model(text("明天上午十点在三楼会议室讨论新楼盘的开盘方案，请大家提前准备好各自负责部分的材料🙏😊"), true, chat),
                   IMMessage::Succeed, true),
        withStatus(model(text("Got it, see you at 10:00 tomorrow. 我会把上周的销售数据也带过去📊"), false, chat),
                   IMMessage::Succeed),
        withStatus(model(text("嗯"), true, chat), IMMessage::Failed),
        withStatus(model(text("正在发送…"), true, chat), IMMessage::Delivering),
        std::string("上午 10:05"),
        withStatus(model(picture(photo), true, chat), IMMessage::Succeed),
        model(picture(portrait), false, chat),
        model(picture(panorama), false, chat),
        withStatus(playing, IMMessage::Succeed),
        unplayed,
        withStatus(model(IMMessageBody::locationBody(31.23, 121.47, "上海市黄浦区南京东路步行街100号"), true, chat),
                   IMMessage::Succeed),
        model(IMMessageBody::locationBody(31.2, 121.5, "上海市浦东新区世纪大道1号东方明珠广播电视塔下沉式广场南入口旁"), false,
              chat),
        withStatus(model(report, true, chat), IMMessage::Succeed),
        model(notes, false, chat),
        withStatus(model(clip, true, chat), IMMessage::Succeed),
        model(clip, false, chat),
        TipRow{"李雷 修改群名为“新盘开盘项目组”"},
        withStatus(model(text("分享"), true, chat, shareCard("澄帆置业2026年度优秀员工评选结果公示", "点击查看详情")),
                   IMMessage::Succeed),
        // A sent card in each send state keeps its resend button, spinner or read label in sight.
        withStatus(model(text("分享"), true, chat, shareCard("开盘活动报名表", "未能发出，点按重发")), IMMessage::Failed),
        withStatus(model(text("分享"), true, chat, shareCard("楼盘价格表（第三期）", "正在发送")), IMMessage::Delivering),
        withStatus(model(text("分享"), true, chat, shareCard("本周客户到访统计", "对方已读")), IMMessage::Succeed, true),
        model(text("分享"), false, chat,
              shareCard("关于二〇二六年度第四季度项目进度汇报与下一阶段工作安排的通知，请各部门负责人务必于本周五下班前阅读并确认回复",
                        "各部门负责人请注意：本次汇报将采用新的模板，涉及销售、工程、财务三条线的数据口径统一，请提前准备。")),
        big(true),
        big(false),
    };
  }

  // The views whose text the design cuts on purpose (the address strip's two lines, a card's
  // fixed title and description, a long file name).
  static LayoutCheckOptions allowedCuts(UITableView& table) {
    // Collected from the cells on show now, so it has to be built again after each scroll. The
    // options hold plain pointers into those cells and should be used at once.
    LayoutCheckOptions options;
    for (const auto& cell : table.visibleCells()) {
      auto row = std::dynamic_pointer_cast<EaseMessageCell>(cell);
      if (!row) continue;
      const auto& bubble = *row->bubbleView();
      for (const UIView* view : {static_cast<const UIView*>(bubble.locationLabel.get()),
                                 static_cast<const UIView*>(bubble.lbl_title.get()),
                                 static_cast<const UIView*>(bubble.lbl_desc.get())}) {
        // A bubble creates the labels its kind needs, so some of these may be null.
        if (view) options.mayTruncate.push_back(view);
      }
    }
    return options;
  }

  // What every drawn message row must keep: the bubble beside the avatar, on the screen, clear of
  // the avatar, and ending 10 points above the row's bottom (centred voice bubbles end higher).
  static void expectRowsInPlace(UITableView& table, CGFloat width) {
    for (const auto& cell : table.visibleCells()) {
      auto row = std::dynamic_pointer_cast<EaseBaseMessageCell>(cell);
      // Time and tip rows fail the cast and are skipped, as they have no bubble or avatar to
      // check.
      if (!row || !row->model()) continue;
      const CGRect bubble = row->bubbleView()->frame();
      const CGRect avatar = row->avatarView()->frame();
      const bool sent = row->model()->isSender;
      // Names the direction and body type of the row in a failure, since the loop covers many
      // rows.
      SCOPED_TRACE(std::string(sent ? "sent " : "received ") + std::to_string(row->model()->bodyType()));
      EXPECT_EQ(avatar.size, CGSizeMake(50, 50));
      // A 50-point avatar stands 10 points from its edge: on a 320-point screen a sent one starts
      // at 260 and ends at 310, a received one starts at 10.
      EXPECT_EQ(avatar.origin.x, sent ? width - 60 : 10);
      EXPECT_GE(bubble.origin.x, 0);
      EXPECT_LE(bubble.origin.x + bubble.size.width, width);
      EXPECT_FALSE(CGRectIntersectsRect(bubble, avatar));
      // In a row 100 points high the bubble must end at 90 or above; the 0.001 absorbs
      // floating-point rounding.
      EXPECT_LE(bubble.origin.y + bubble.size.height, row->bounds().size.height - 10 + 0.001);
      EXPECT_GT(bubble.size.height, 0);
      // The send state (resend button, spinner, read label) stands on the screen, left of the bubble.
      for (const UIView* status : {static_cast<const UIView*>(row->statusButton().get()),
                                   static_cast<const UIView*>(row->activity().get()),
                                   static_cast<const UIView*>(row->hasRead().get())}) {
        // The direction is tested first, so the views of a received row are not touched. A sent
        // row must have all three, even when they are hidden.
        if (!sent || status->isHidden()) continue;
        EXPECT_GE(status->frame().origin.x, 0);
        EXPECT_LE(status->frame().origin.x + status->frame().size.width, bubble.origin.x);
      }
    }
  }

  // Draws one conversation on both phones. The group flag selects the chat type, the title and
  // whether names show above the bubbles.
  void renderConversation(bool group, const std::string& name) {
    for (const auto screen : {UIScreenModel::Phone320x568, UIScreenModel::Phone414x736}) {
      // A new driver for each phone, so the second conversation does not use the first one's
      // window.
      UIDriver driver;
      // Screen, look and rows come in this order: the cells take their widths and appearance from
      // what is set before they are shown.
      UIScreen::mainScreen().setModel(screen);
      UIAppearance::reset();
      chatLook(group);
      const CGFloat width = UIScreen::mainScreen().bounds().size.width;
      auto conversation = std::make_shared<ConversationScreen>(everyKind(group ? IMMessage::GroupChat : IMMessage::Chat));
      auto stack = UINavigationController::create(conversation);
      stack->navigationBar().setTranslucent(false);
      conversation->navigationItem().setTitle(group ? "新盘开盘项目组" : "李雷");
      driver.showInWindow(stack);
      UITableView& table = *conversation->table();
      // Read after the screen is in the window, when the table has its real height below the bar.
      const CGFloat page = table.bounds().size.height;
      int index = 1;
      // Pages overlap by 40 points, so a row cut at one edge shows more on the next picture. With
      // a page of 500 and 1200 points of content, last is 700 and the offsets are 0, 460 and 920,
      // the last one held to 700: three pictures.
      for (CGFloat offset = 0;; offset += page - 40, ++index) {
        // Worked out again on each pass, in case the content size changed as rows were laid out.
        // Content shorter than a page gives 0, and so a single picture.
        const CGFloat last = std::max<CGFloat>(table.contentSize().height - page, 0);
        table.setContentOffset(CGPointMake(0, std::min(offset, last)));
        // Lets the table bring in and lay out the rows at the new offset before their frames are
        // read.
        driver.settle();
        expectRowsInPlace(table, width);
        // An EXPECT, so that one bad page does not stop the rest from being drawn. The first
        // picture of the one-to-one chat is "chatkit/single-320-1.png".
        EXPECT_TRUE(driver.saveScreenPNG("chatkit/" + name + "-" + std::to_string(int(width)) + "-" +
                                             std::to_string(index) + ".png",
                                         allowedCuts(table)));
        // Tested after the picture is saved, so the bottom page is drawn before the loop ends.
        if (offset >= last) break;
      }
    }
  }
};

TEST_F(ConversationRenderingTest, EveryKindInBothDirectionsInAOneToOneChat) { renderConversation(false, "single"); }

TEST_F(ConversationRenderingTest, EveryKindInBothDirectionsInAGroupWithNames) { renderConversation(true, "group"); }

}  // namespace
