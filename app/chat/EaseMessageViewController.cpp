/*
 * Builds and drives a chat screen: it opens the conversation, sets up the table and input bar,
 * turns rows into cells and heights, and deletes messages. The conversation has to be opened
 * before viewDidLoad, which creates the formatting queue and registers with the voice device, the
 * IM client and the notification centre before it asks for the first page. Rows live in
 * dataArray() as time texts or message models, and messsagesSource_ holds the raw messages beside
 * them. Cell, height, menu and deletion code index the same array, so a change to it has to reach
 * the table too. Appearing and disappearing switch read acknowledgements, keyboard following and
 * the proximity sensor.
 */
#include "app/chat/EaseMessageViewController.h"

#include <algorithm>

#include "app/chat/EaseMessageRules.h"
#include "app/chat/EaseMessageRows.h"
#include "app/chat/MainThreadRelease.h"
#include "app/chat/EaseViewController.h"
#include "platform/uikit/UIAppearance.h"
#include "app/chat/EaseSDKHelper.h"
#include "app/chatkit/ChatKitResources.h"
#include "app/chatkit/EaseBaseMessageCell.h"
#include "app/chatkit/EaseBubbleView.h"
#include "app/chatkit/EaseCustomMessageCell.h"
#include "app/chatkit/EaseMessageModel.h"
#include "app/chatkit/EaseMessageTimeCell.h"
#include "app/chatkit/EaseMessageTipCell.h"
#include "app/chatkit/NSDate_Category.h"
#include "app/chatkit/UIViewController_HUD.h"
#include "app/core/Utility.h"
#include "app/im/ImManager.h"
#include "app/im/groups/DiscussionGroups.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/services/im/IMClient.h"
#include "platform/uikit/NSStringDrawing.h"
#include "platform/uikit/PopoverMenu.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UILongPressGestureRecognizer.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIPasteboard.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITapGestureRecognizer.h"

using namespace ease_message_rows;

namespace {

// Until the input bar's own height is known.
constexpr double kDefaultToolbarHeight = 46;

}  // namespace

// Only stores the id and type. conversation_ stays null until openConversation runs, which
// makeScreen does straight after construction.
EaseMessageViewController::EaseMessageViewController(std::string conversationChatter, int conversationType)
    : EaseRefreshTableViewController(UITableViewStylePlain),
      conversationChatter_(std::move(conversationChatter)),
      conversationType_(conversationType) {}

// Null as well when the conversation can't be opened, so callers have to check the result.
std::shared_ptr<EaseMessageViewController> EaseMessageViewController::initWithConversationChatter(
    const std::string& conversationChatter, int conversationType) {
  return makeScreen<EaseMessageViewController>(conversationChatter, conversationType);
}

// Has to succeed before the screen is handed out: makeScreen drops the new object on false.
// Marking as read here clears what was unread before the chat was opened; setIsViewDidAppear does
// the same for what arrives later.
bool EaseMessageViewController::openConversation() {
  conversation_ =
      ImManager::sharedInstance().client().chatManager().getConversation(conversationChatter_, conversationType_, true);
  if (!conversation_) return false;
  conversation_->markAllMessagesAsRead();
  return true;
}

// Also runs for a screen that makeScreen dropped or that never loaded its view, so the steps below
// check what was really set up.
EaseMessageViewController::~EaseMessageViewController() {
  NSNotificationCenter::defaultCenter().removeObserver(this);
  EMCDDeviceManager& device = EMCDDeviceManager::sharedInstance();
  // True only after viewDidLoad. Without this test, destroying a screen that was never shown would
  // stop a voice message playing for another one. Weak references to this object have already
  // expired while its destructor runs, so an empty delegate means that no other live screen has
  // taken the slot.
  if (registered_) {
    device.stopPlaying();
    // A screen opened after this one may have taken the device's reports over: it keeps them.
    if (!device.delegate()) device.setDelegate({});
  }
  if (imagePicker_) imagePicker_->dismissViewControllerAnimated(false, nullptr);
}

// Needs the screen to be owned by a shared pointer, so it can't be used in the constructor or
// destructor.
std::shared_ptr<EaseMessageViewController> EaseMessageViewController::self() {
  return std::static_pointer_cast<EaseMessageViewController>(sharedController());
}

IMClient& EaseMessageViewController::client() const { return ImManager::sharedInstance().client(); }

// Conversations and messages have separate type enums, so the value is mapped and not cast. Any
// type that is neither group nor room is sent as a one-to-one chat.
int EaseMessageViewController::_messageTypeFromConversationType() const {
  switch (conversationType_) {
    case IMConversation::GroupChat: return IMMessage::GroupChat;
    case IMConversation::ChatRoom: return IMMessage::ChatRoom;
    default: return IMMessage::Chat;
  }
}

// --- Set-up and life cycle.

void EaseMessageViewController::viewDidLoad() {
  EaseRefreshTableViewController::viewDidLoad();
  auto me = self();
  view()->setBackgroundColor(UIColor::colorWithRed(248 / 255.0, 248 / 255.0, 248 / 255.0, 1));
  tableView()->setSeparatorStyle(UITableViewCellSeparatorStyleNone);

  const CGRect screen = UIScreen::mainScreen().bounds();
  btn_msg_tip_ = UIButton::buttonWithType(UIButtonTypeCustom);
  // Placed at the right edge, just above the input bar, in the coordinates of a view that starts
  // below the top bars. On a 375 x 812 screen with 88 of top bars and a 34 bottom band, x is 325
  // and y is 812 - 88 - 46 - 50 - 34 = 594.
  btn_msg_tip_->setFrame(CGRectMake(screen.size.width - 50,
                                    screen.size.height - SafeArea::topBars() - 46 - 50 - bottomSafeSpace(), 50, 50));
  btn_msg_tip_->setImage(UIImage::imageNamed("new_message"), UIControlStateNormal);
  btn_msg_tip_->setTitleEdgeInsets({4, -21, 0, 0});
  btn_msg_tip_->setImageEdgeInsets({10, 13, 0, 0});
  btn_msg_tip_->titleLabel()->setFont(UIFont::systemFontOfSize(10));
  btn_msg_tip_->setBackgroundColor(UIColor::clearColor());
  btn_msg_tip_->setHidden(true);
  btn_msg_tip_->addTarget(me, &EaseMessageViewController::readNoViewMessage, UIControlEventTouchUpInside);
  view()->addSubview(btn_msg_tip_);

  const double barHeight = EaseChatToolbar::defaultHeight();
  // The last argument is 0 for a one-to-one chat and 1 for groups and rooms.
  auto bar = EaseChatToolbar::create(CGRectMake(0, view()->frame().size.height - barHeight - bottomSafeSpace(),
                                                view()->frame().size.width, barHeight),
                                     conversationType_ == IMConversation::Chat ? 0 : 1);
  // The gap above the bar takes up a change in the view's height, so the bar stays at the bottom.
  bar->setAutoresizingMask(UIViewAutoresizingFlexibleTopMargin);
  // Goes through the setter because that also makes the screen the bar's delegate and shortens the
  // table to end above the bar.
  setChatToolbar(bar);

  tapRecognizer_ = UITapGestureRecognizer::create(me, &EaseMessageViewController::keyBoardHidden);
  view()->addGestureRecognizer(tapRecognizer_);
  lpgr_ = std::make_shared<UILongPressGestureRecognizer>();
  lpgr_->setMinimumPressDuration(0.5);
  lpgr_->addTarget(me, &EaseMessageViewController::handleLongPress);
  tableView()->addGestureRecognizer(lpgr_);

  // Has to exist before the first page is asked for below, since rows are formatted on it. Being
  // serial, it runs one formatting task at a time, which lets the time-row tag do without a lock.
  messageQueue_ = DispatchQueue::createSerial("chat.messages");

  // The device and the IM client get weak references, so registering doesn't keep a closed screen
  // alive.
  EMCDDeviceManager::sharedInstance().setDelegate(std::weak_ptr<EMCDDeviceManagerDelegate>(me));
  client().chatManager().addDelegate(std::weak_ptr<IMChatManagerDelegate>(me));
  registered_ = true;
  auto& center = NSNotificationCenter::defaultCenter();
  center.addObserver(me, &EaseMessageViewController::hideImagePicker, "hideImagePicker");
  center.addObserver(me, &EaseMessageViewController::didBecomeActive, "UIApplicationDidBecomeActiveNotification");

  EaseBaseMessageCell::initializeAppearance();
  auto cells = UIAppearance::forClass<EaseBaseMessageCell>();
  // The picture is stretched only between its caps: 5 points on the left and 35 at the top keep
  // their shape. Received bubbles keep 35 on both.
  cells.set("sendBubbleBackgroundImage",
            UIImage::imageNamed("TolvaneResource.bundle/chat_sender_bg")->stretchableImageWithLeftCapWidth(5, 35),
            &EaseMessageCell::setSendBubbleBackgroundImage);
  cells.set("recvBubbleBackgroundImage",
            UIImage::imageNamed("TolvaneResource.bundle/chat_receiver_bg")->stretchableImageWithLeftCapWidth(35, 35),
            &EaseMessageCell::setRecvBubbleBackgroundImage);
  const auto images = [](std::initializer_list<const char*> names) {
    EaseMessageCell::ImageList list;
    for (const char* name : names) list.push_back(UIImage::imageNamed(std::string("TolvaneResource.bundle/") + name));
    return list;
  };
  cells.set("sendMessageVoiceAnimationImages",
            images({"chat_sender_audio_playing_full", "chat_sender_audio_playing_000", "chat_sender_audio_playing_001",
                    "chat_sender_audio_playing_002", "chat_sender_audio_playing_003"}),
            &EaseMessageCell::setSendMessageVoiceAnimationImages);
  cells.set("recvMessageVoiceAnimationImages",
            images({"chat_receiver_audio_playing_full", "chat_receiver_audio_playing000",
                    "chat_receiver_audio_playing001", "chat_receiver_audio_playing002",
                    "chat_receiver_audio_playing003"}),
            &EaseMessageCell::setRecvMessageVoiceAnimationImages);
  UIAppearance::forClass<EaseChatBarMoreView>().set(
      "moreViewBackgroundColor", std::optional<UIColor>(UIColor::colorWithRed(240 / 255.0, 242 / 255.0, 247 / 255.0, 1)),
      &EaseChatBarMoreView::setMoreViewBackgroundColor);
  cells.set("avatarSize", CGFloat(40), &EaseBaseMessageCell::setAvatarSize);
  // Half of the avatar size set above, which makes the avatar a circle. Change the two together.
  cells.set("avatarCornerRadius", CGFloat(20), &EaseBaseMessageCell::setAvatarCornerRadius);

  // The pull-down control loads the previous page; without it only the newest page could ever be
  // read.
  setShowRefreshHeader(true);
  // The first page takes the same path as a pull on the header. It comes after the queue, the bar
  // and the appearance values, so the rows it brings find them ready.
  tableViewDidTriggerHeaderRefresh();
  setupEmotion();
  center.addObserver(me, &EaseMessageViewController::enterBackgroundNotify,
                     "UIApplicationDidEnterBackgroundNotification");
  // With the class registered, dequeuing by identifier and index path always gives a cell, so
  // cellForRowAtIndexPath can cast the result without a null test.
  tableView()->registerCell(EaseMessageTipCell::cellIdentifier(), [](const std::string& id) {
    return EaseMessageTipCell::create(UITableViewCellStyleDefault, id);
  });
}

// Takes any view or null. The old bar leaves the view first, so two bars are never stacked.
void EaseMessageViewController::setChatToolbar(std::shared_ptr<UIView> toolbar) {
  if (chatToolbar_) chatToolbar_->removeFromSuperview();
  chatToolbar_ = std::move(toolbar);
  if (chatToolbar_) view()->addSubview(chatToolbar_);
  // Only a toolbar of the kit's own kind reports back to the screen and supplies the three panels.
  if (auto* bar = dynamic_cast<EaseChatToolbar*>(chatToolbar_.get())) {
    bar->setDelegate(std::weak_ptr<EMChatToolbarDelegate>(self()));
    chatBarMoreView_ = bar->moreView();
    faceView_ = bar->faceView();
    recordView_ = bar->recordView();
  }
  // The table gets what the bar and the bottom band leave: in a view 724 high with a 46 bar and a
  // 34 band it is 644 high. Without a bar only the band is kept free.
  const double barHeight = chatToolbar_ ? chatToolbar_->frame().size.height : 0;
  CGRect frame = tableView()->frame();
  frame.size.height = view()->frame().size.height - barHeight - bottomSafeSpace();
  tableView()->setFrame(frame);
}

void EaseMessageViewController::setDataSource(std::weak_ptr<EaseMessageViewControllerDataSource> dataSource) {
  dataSource_ = std::move(dataSource);
  // viewDidLoad ran this with whatever source was set by then, so a source given later needs it
  // run again.
  setupEmotion();
}

void EaseMessageViewController::viewWillAppear(bool animated) {
  EaseRefreshTableViewController::viewWillAppear(animated);
  // Does more than set a flag: it also sends the read acknowledgements that fell due while the
  // screen was hidden.
  setIsViewDidAppear(true);
  if (auto* bar = dynamic_cast<EaseChatToolbar*>(chatToolbar_.get())) {
    bar->setIsViewAppear(true);
    bar->followShownKeyboard();
  }
  EaseSDKHelper::shareHelper().setIsShowingimagePicker(false);
  // A false value skips the scroll for one appearance only. The next line sets it back to true, so
  // a caller has to clear it again before each return that should keep the scroll position.
  if (scrollToBottomWhenAppear_) _scrollViewToBottom(false);
  scrollToBottomWhenAppear_ = true;
}

void EaseMessageViewController::viewWillDisappear(bool animated) {
  EaseRefreshTableViewController::viewWillDisappear(animated);
  setIsViewDidAppear(false);
  if (auto* bar = dynamic_cast<EaseChatToolbar*>(chatToolbar_.get())) bar->setIsViewAppear(false);
  // The sensor belongs to the shared device manager and would otherwise stay on after the chat has
  // left the screen.
  EMCDDeviceManager::sharedInstance().disableProximitySensor();
}

// Going out of view only clears the flag. Coming into view goes through the whole message list,
// sends the acknowledgements due as one batch, then marks the conversation read.
void EaseMessageViewController::setIsViewDidAppear(bool appeared) {
  isViewDidAppear_ = appeared;
  if (!appeared) return;
  std::vector<IMMessagePtr> due;
  for (const auto& message : messsagesSource_) {
    if (shouldSendHasReadAckForMessage(message, false)) due.push_back(message);
  }
  if (!due.empty()) _sendHasReadResponseForMessages(due, true);
  if (conversation_) conversation_->markAllMessagesAsRead();
}

void EaseMessageViewController::_scrollViewToBottom(bool animated) {
  const auto& table = tableView();
  const double content = table->contentSize().height;
  const double height = table->frame().size.height;
  // The offset puts the end of the content at the table's lower edge: content 1000 high in a table
  // of 600 scrolls to 400. Shorter content stays where it is, as the offset would be negative.
  if (content > height) table->setContentOffset({0, content - height}, animated);
}

void EaseMessageViewController::readNoViewMessage() {
  const NSInteger rows = tableView()->numberOfRowsInSection(0);
  // An empty table has no last row; rows - 1 would give index -1.
  if (rows > 0) {
    tableView()->scrollToRowAtIndexPath(NSIndexPath::indexPathForRow(rows - 1, 0), UITableViewScrollPositionBottom, true);
  }
}

void EaseMessageViewController::scrollViewDidScroll(UIScrollView&) {
  // Scroll events can arrive before viewDidLoad has made the button.
  if (!tableView() || !btn_msg_tip_) return;
  // Reaching the end by any route counts as having seen the new messages, so the scroll started by
  // readNoViewMessage also clears the counter and hides the button.
  if (Utility::isTableBottom(*tableView())) {
    no_view_message_count_ = 0;
    btn_msg_tip_->setHidden(true);
  }
}

void EaseMessageViewController::hideImagePicker(const NSNotification&) {
  // The flag is shared through EaseSDKHelper, not kept by this screen, so the screen's own picker
  // has to exist too before it is closed.
  if (imagePicker_ && EaseSDKHelper::shareHelper().isShowingimagePicker()) closePicker(false);
}

void EaseMessageViewController::enterBackgroundNotify(const NSNotification&) {
  if (auto* bar = dynamic_cast<EaseChatToolbar*>(chatToolbar_.get())) bar->endEditing(true);
}

void EaseMessageViewController::keyBoardHidden(UITapGestureRecognizer& recognizer) {
  if (recognizer.state() != UIGestureRecognizerStateEnded) return;
  if (auto* bar = dynamic_cast<EaseChatToolbar*>(chatToolbar_.get())) bar->endEditing(true);
}

void EaseMessageViewController::showHint(const std::string& text) { UIViewControllerHUD::showHint(text); }

bool EaseMessageViewController::isEmotionRow(const IMessageModelPtr& model) {
  auto source = dataSource();
  // No data source, or one that gives no answer, means an ordinary row.
  return source && source->isEmotionMessage(*this, model).value_or(false);
}

NSInteger EaseMessageViewController::numberOfSectionsInTableView(UITableView&) { return 1; }

NSInteger EaseMessageViewController::numberOfRowsInSection(UITableView&, NSInteger) {
  // One table row for each entry, time texts included, so an index path's row is directly an index
  // into dataArray().
  return static_cast<NSInteger>(dataArray().size());
}

// The first match wins: time text, the delegate's own cell, emotion, group name tip, then the
// standard bubble. heightForRowAtIndexPath tests in the same order; if the two differ, a row gets
// the height of another kind.
std::shared_ptr<UITableViewCell> EaseMessageViewController::cellForRowAtIndexPath(UITableView& tableView,
                                                                                  const NSIndexPath& indexPath) {
  const Row& row = dataArray().at(static_cast<std::size_t>(indexPath.row()));
  auto me = self();
  if (const std::string* text = timeText(row)) {
    const std::string identifier = EaseMessageTimeCell::cellIdentifier();
    // The cast gives null both when nothing is waiting for reuse and when the cell is of another
    // class. Either way a new one is made.
    auto cell = std::dynamic_pointer_cast<EaseMessageTimeCell>(tableView.dequeueReusableCellWithIdentifier(identifier));
    if (!cell) {
      cell = EaseMessageTimeCell::create(UITableViewCellStyleDefault, identifier);
      cell->setSelectionStyle(UITableViewCellSelectionStyleNone);
    }
    cell->setTitle(*text);
    return cell;
  }
  const IMessageModelPtr* found = modelOf(row);
  // A row without a model still has to return a cell. The base class supplies it, and its height
  // is 0.
  if (!found || !*found) return EaseRefreshTableViewController::cellForRowAtIndexPath(tableView, indexPath);
  const IMessageModelPtr& model = *found;
  if (auto delegate = this->delegate()) {
    if (auto cell = delegate->cellForMessageModel(tableView, model)) {
      // The screen steps in only when the cell has no live delegate, so one chosen by whoever made
      // the cell is kept.
      if (auto messageCell = std::dynamic_pointer_cast<EaseMessageCell>(cell); messageCell && !messageCell->delegate.lock()) {
        messageCell->delegate = std::weak_ptr<EaseMessageCellDelegate>(me);
      }
      return cell;
    }
  }
  if (isEmotionRow(model)) {
    const std::string identifier = EaseCustomMessageCell::cellIdentifierWithModel(*model);
    auto cell = std::dynamic_pointer_cast<EaseCustomMessageCell>(tableView.dequeueReusableCellWithIdentifier(identifier));
    if (!cell) {
      cell = EaseCustomMessageCell::create(UITableViewCellStyleDefault, identifier, model);
      cell->setSelectionStyle(UITableViewCellSelectionStyleNone);
    }
    // The picture and its address are written to the model before setModel, so the cell is handed
    // complete data.
    if (auto source = dataSource()) {
      if (auto emotion = source->emotionURLForMessage(*this, model)) {
        // An emotion known only by its id has no picture to load.
        if (!emotion->emotionOriginal.empty()) model->image = UIImage::imageNamed(emotion->emotionOriginal);
        model->fileURLPath = emotion->emotionOriginalURL;
      }
    }
    cell->setModel(model);
    cell->delegate = std::weak_ptr<EaseMessageCellDelegate>(me);
    return cell;
  }
  if (model->extMarksGroupNameTip()) {
    auto cell = std::static_pointer_cast<EaseMessageTipCell>(
        tableView.dequeueReusableCellWithIdentifier(EaseMessageTipCell::cellIdentifier(), indexPath));
    cell->setSelectionStyle(UITableViewCellSelectionStyleNone);
    if (model->bodyType() == IMMessageBody::Text) setMsgTipCell(cell.get(), *model);
    return cell;
  }
  // A model without an identifier of its own shares one fallback, so its cells can still be
  // reused.
  const std::string identifier = EaseMessageCell::cellIdentifierWithModel(*model).value_or("EaseMessageCellUnknown");
  auto cell = std::dynamic_pointer_cast<EaseBaseMessageCell>(tableView.dequeueReusableCellWithIdentifier(identifier));
  if (!cell) {
    cell = EaseBaseMessageCell::create(UITableViewCellStyleDefault, identifier, model);
    cell->setSelectionStyle(UITableViewCellSelectionStyleNone);
    cell->delegate = std::weak_ptr<EaseMessageCellDelegate>(me);
  }
  // Needed for new and reused cells alike: a reused one still shows the message it had before.
  cell->setModel(model);
  const bool shareCard = model->bodyType() == IMMessageBody::Text && model->extMarksShareCard();
  // This value belongs to the whole cell class, not to one cell. Rows that aren't share cards
  // therefore have to put the normal picture back after a card has set the white one.
  UIAppearance::forClass<EaseBaseMessageCell>().set(
      "sendBubbleBackgroundImage",
      UIImage::imageNamed(shareCard ? "TolvaneResource.bundle/chat_sender_bg_white"
                                    : "TolvaneResource.bundle/chat_sender_bg")
          ->stretchableImageWithLeftCapWidth(5, 35),
      &EaseMessageCell::setSendBubbleBackgroundImage);
  return cell;
}

CGFloat EaseMessageViewController::heightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) {
  const Row& row = dataArray().at(static_cast<std::size_t>(indexPath.row()));
  if (timeText(row)) return timeCellHeight_;
  const IMessageModelPtr* found = modelOf(row);
  if (!found || !*found) return 0;
  const IMessageModelPtr& model = *found;
  if (auto delegate = this->delegate()) {
    const auto height = delegate->heightForMessageModel(*this, model, tableView.frame().size.width);
    // No answer or 0 means the delegate leaves the height to the kit, and the tests below go on.
    if (height && *height != 0) return *height;
  }
  if (isEmotionRow(model)) return EaseCustomMessageCell::cellHeightWithModel(*model);
  // A null cell asks for the measurement alone, so the height comes from the same code that lays
  // the tip out.
  if (model->extMarksGroupNameTip()) return setMsgTipCell(nullptr, *model);
  // The look is read again only after an appearance value changed, not once per row.
  if (!heightLook_ || heightLookGeneration_ != UIAppearance::generation()) {
    heightLook_ = EaseBaseMessageCell::heightLook();
    heightLookGeneration_ = UIAppearance::generation();
  }
  return EaseBaseMessageCell::cellHeightWithModel(*model, *heightLook_);
}

double EaseMessageViewController::setMsgTipCell(EaseMessageTipCell* cell, const IMessageModel& model) {
  // A tip whose body is not text is measured as an empty text.
  const std::string text = model.bodyType() == IMMessageBody::Text ? model.firstMessageBody().text : std::string();
  const double screenWidth = UIScreen::mainScreen().bounds().size.width;
  const double maxWidth = screenWidth - 70;
  NSAttributeDictionary attributes;
  attributes.font = UIFont::systemFontOfSize(13);
  // The height limit is in effect none, so long text wraps at maxWidth and is measured over all
  // its lines.
  const CGRect measured = NSStringDrawing::boundingRectWithSize(text, CGSizeMake(maxWidth, 1e9),
                                                                NSStringDrawingUsesLineFragmentOrigin, attributes);
  // Short text gets a minimum of 25, longer text 6 extra: measured 16 gives 25, measured 40 gives
  // 46.
  const double h = measured.size.height < 25 ? 25 : measured.size.height + 6;
  if (cell) {
    cell->lblTips()->setText(text);
    const double w = std::min(static_cast<double>(measured.size.width), maxWidth);
    // Label and background are centred separately, the background 20 wider. With a 375 screen and
    // w = 200 the label starts at 87.5 and the background at 77.5, leaving 10 on each side.
    cell->lblTips()->setFrame(CGRectMake((screenWidth - w) / 2, 0, w, h));
    cell->vBg()->setFrame(CGRectMake((screenWidth - (w + 20)) / 2, 0, w + 20, h));
  }
  // Both frames start at the top of the row, so the extra 15 becomes the gap below the tip: h = 25
  // makes a row of 40.
  return h + 15;
}

void EaseMessageViewController::handleLongPress(UILongPressGestureRecognizer& recognizer) {
  // The recognizer reports several states during one press. Acting on the first alone opens one
  // menu per press.
  if (recognizer.state() != UIGestureRecognizerStateBegan || dataArray().empty()) return;
  const auto indexPath = tableView()->indexPathForRowAtPoint(recognizer.locationInView(tableView().get()));
  // The press landed where there is no row.
  if (!indexPath) return;
  auto source = dataSource();
  // The menu needs the source's consent: with no source, or no answer from it, nothing happens.
  if (!source || !source->canLongPressRowAtIndexPath(*this, *indexPath).value_or(false)) return;
  // Any answer, even false, means the source dealt with the press itself. The kit's menu appears
  // only when it gave none.
  if (source->didLongPressRowAtIndexPath(*this, *indexPath).has_value()) return;
  showMessageMenu(*indexPath);
}

void EaseMessageViewController::showMessageMenu(const NSIndexPath& indexPath) {
  const auto index = static_cast<std::size_t>(indexPath.row());
  // The row may have gone since the index path was made.
  if (index >= dataArray().size()) return;
  const IMessageModelPtr* found = modelOf(dataArray()[index]);
  if (!found || !*found) return;
  // Held by value, so the model lives on even if its row leaves the list.
  const IMessageModelPtr model = *found;
  auto cell = std::dynamic_pointer_cast<EaseMessageCell>(tableView()->cellForRowAtIndexPath(indexPath));
  // The table returns no cell for a row that is off screen, and the menu needs a bubble to point
  // at.
  if (!cell || !cell->bubbleView()) return;
  // Closes the keyboard, as taking the menu's target does.
  cell->becomeFirstResponder();
  std::vector<PopoverMenuItem> items;
  if (model->bodyType() == IMMessageBody::Text) {
    // The text is copied into the action, which runs after this method has returned.
    items.push_back({nullptr, ChatKitResources::localizedString("copy"),
                     [text = model->text] { UIPasteboard::generalPasteboard().setString(text); }});
  }
  // By id when tapped: rows above may have moved meanwhile (a page inserted, a row deleted).
  items.push_back({nullptr, ChatKitResources::localizedString("delete"),
                   [weak = std::weak_ptr<EaseMessageViewController>(self()), id = model->messageId()] {
                     // The menu holds the screen weakly: if the chat has closed before the tap,
                     // nothing is deleted. The id is the item's own copy, so it stays valid while
                     // deleteMessage removes the model it came from.
                     if (auto me = weak.lock()) me->deleteMessage(id);
                   }});
  PopoverMenu::showFromView(cell->bubbleView(), std::move(items), PopoverMenuStyleDark, false);
}

// Works from the store outwards: stored message, message list, rows, then the table. A failure at
// the first step leaves the rest untouched.
bool EaseMessageViewController::deleteMessage(const std::string& messageId) {
  if (!conversation_) return false;
  // A message the store no longer holds is gone all the same; any other failure keeps the row, so
  // the screen never shows a message deleted that comes back when the chat is opened again.
  if (const IMResult error = conversation_->deleteMessageWithId(messageId);
      error && error->code != IMError::MessageNotFound) {
    return false;
  }
  std::erase_if(messsagesSource_, [&](const IMMessagePtr& m) { return m->messageId() == messageId; });
  auto& rows = dataArray();
  std::size_t index = 0;
  while (index < rows.size()) {
    const IMessageModelPtr* model = modelOf(rows[index]);
    if (model && *model && (*model)->messageId() == messageId) break;
    ++index;
  }
  // The message is deleted although it had no row here, so this still counts as success and the
  // table needs no change.
  if (index == rows.size()) return true;
  // Index paths refer to positions before the deletion, as the table expects, so they are
  // collected while the old numbering holds.
  std::vector<NSIndexPath> gone{NSIndexPath::indexPathForRow(static_cast<NSInteger>(index), 0)};
  // The time row above goes too when no message row is left under it.
  const bool timeAbove = index > 0 && timeText(rows[index - 1]);
  // Decided before the erase shifts the rows. In [time, A, time, B], B is last and A is followed
  // by a time row, so deleting either one takes its own time row along.
  const bool aloneUnderIt = index + 1 == rows.size() || timeText(rows[index + 1]);
  bool lastTimeRowGone = false;
  rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(index));
  if (timeAbove && aloneUnderIt) {
    gone.insert(gone.begin(), NSIndexPath::indexPathForRow(static_cast<NSInteger>(index - 1), 0));
    rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(index - 1));
    // Looks only at what followed the removed time row. Deleting B from [time, A, time, B] leaves
    // nothing there, so the tag is reset; deleting A leaves B's time row, so the tag still fits.
    // The reset is queued because the tag may be touched only on the formatting queue.
    lastTimeRowGone = std::none_of(rows.begin() + static_cast<std::ptrdiff_t>(index - 1), rows.end(),
                                   [](const Row& row) { return timeText(row) != nullptr; });
  }
  // The next message would otherwise be measured against a message no longer shown and could
  // land under an older time row without one of its own.
  if (lastTimeRowGone) messageQueue_->async([me = releasedOnMain(self())] { me->messageTimeIntervalTag_ = -1; });
  // Comes after the rows are erased: the table checks its new row count against
  // numberOfRowsInSection when the updates end, and a mismatch is an error. One batch removes the
  // message and its time row together.
  tableView()->beginUpdates();
  tableView()->deleteRowsAtIndexPaths(gone, UITableViewRowAnimationFade);
  tableView()->endUpdates();
  return true;
}
