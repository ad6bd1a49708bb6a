/*
 * Adds sender name, avatar, send state and direction-dependent placement to the basic message
 * cell. Building a cell registers the appearance defaults first; setModel then fills the content
 * for each message the row shows, and layoutSubviews turns the stored sizes into frames. Row
 * height and bubble width are static calculations on the model and the appearance values, usable
 * without a cell. They share their constants with the layout, so a change on one side has to be
 * carried to the other.
 */
#include "app/chatkit/EaseBaseMessageCell.h"

#include <algorithm>
#include <cmath>

#include "app/chatkit/ChatKitResources.h"
#include "app/chatkit/EaseBubbleView.h"
#include "app/contacts/VTContactManager.h"
#include "app/core/ConsoleLog.h"
#include "app/core/Utility.h"
#include "platform/services/UIImageView_WebCache.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/UIActivityIndicatorView.h"
#include "platform/uikit/UIAppearance.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"

namespace {

constexpr CGFloat kRowPadding = EaseBubbleView::kPadding;

// Sets the value only when the key has none, so a look chosen earlier by the application survives,
// and the repeated calls made by every new cell change nothing.
template <class V, class Param>
void registerBaseCellDefault(const std::string& key, const V& value, void (EaseBaseMessageCell::*setter)(Param)) {
  auto proxy = UIAppearance::forClass<EaseBaseMessageCell>();
  if (!proxy.get<V>(key)) proxy.set(key, value, setter);
}

// A missing key gives an empty text, which fillSender takes as "no name" or "no avatar".
std::string recordText(const Value& record, const char* key) {
  const auto it = record.find(key);
  return it == record.end() ? std::string() : Utility::noneNullString(*it);
}

}  // namespace

void EaseBaseMessageCell::initializeAppearance() {
  EaseMessageCell::initializeAppearance();
  registerBaseCellDefault("avatarSize", kAvatarSize, &EaseBaseMessageCell::setAvatarSize);
  registerBaseCellDefault("avatarCornerRadius", 0.0, &EaseBaseMessageCell::setAvatarCornerRadius);
  registerBaseCellDefault("messageNameColor", UIColor::grayColor(), &EaseBaseMessageCell::setMessageNameColor);
  registerBaseCellDefault("messageNameFont", UIFont::systemFontOfSize(12), &EaseBaseMessageCell::setMessageNameFont);
  registerBaseCellDefault("messageNameHeight", kMessageNameHeight, &EaseBaseMessageCell::setMessageNameHeight);
  // Written as a long so the stored type matches the parameter of the setter.
  registerBaseCellDefault("messageNameIsHidden", 0L, &EaseBaseMessageCell::setMessageNameIsHidden);
}

// The label is made after the base class is initialised, so it takes over whatever the appearance
// setters have stored in the members by then.
void EaseBaseMessageCell::initWithFrame(const CGRect& frame) {
  initializeAppearance();
  EaseMessageCell::initWithFrame(frame);
  setBackgroundColor(UIColor::clearColor());
  nameLabel_ = UILabel::create();
  nameLabel_->setBackgroundColor(UIColor::clearColor());
  nameLabel_->setFont(messageNameFont_);
  nameLabel_->setTextColor(messageNameColor_);
  nameLabel_->setHidden(messageNameIsHidden_ != 0);
  contentView()->addSubview(nameLabel_);
}

// The registered defaults are the fallbacks, so no registration pass is needed here.
EaseBaseMessageCell::HeightLook EaseBaseMessageCell::heightLook() {
  auto proxy = UIAppearance::forClass<EaseBaseMessageCell>();
  return {proxy.get<CGFloat>("avatarSize").value_or(kAvatarSize),
          proxy.get<CGFloat>("messageNameHeight").value_or(kMessageNameHeight)};
}

// The bubble part gives up one padding and gains the name band. With the default look and a
// padding of p, a base height of H becomes H - p + 15, and the row is never lower than 30 + 2p.
double EaseBaseMessageCell::cellHeightWithModel(IMessageModel& model, const HeightLook& look) {
  const double avatarRow = look.avatarSize + 2 * kRowPadding;
  const double bubbleRow = EaseMessageCell::cellHeightWithModel(model) - kRowPadding + look.messageNameHeight;
  return std::max(bubbleRow, avatarRow);
}

// Nothing means that bubbleFrame asks the bubble's own fittingWidth instead. The left bubble
// margin of the appearance is used for both directions.
std::optional<CGFloat> EaseBaseMessageCell::bubbleWidthForModel(const IMessageModel& model) {
  const UIEdgeInsets margin =
      UIAppearance::forClass<EaseMessageCell>().get<UIEdgeInsets>("leftBubbleMargin").value_or(kLeftBubbleMargin);
  switch (model.bodyType()) {
    case IMMessageBody::Text:
      if (isShareCard(model)) return kShareCardWidth;
      return std::nullopt;
    case IMMessageBody::Image: {
      const CGSize shown = displayedPictureSize(model.thumbnailImageSize);
      return shown.width + margin.left + margin.right;
    }
    case IMMessageBody::Video:
      // The still keeps its shape: as wide as the height rule shows it.
      return displayedPictureSize(model.thumbnailImageSize).width + margin.left + margin.right;
    case IMMessageBody::Voice: {
      // Fractions of a second are dropped, then the width grows from 75 to 197 between 5 and 60
      // seconds. The multiplication comes before the integer division to keep precision: 20
      // seconds give 75 + 15 * 122 / 55 = 75 + 33 = 108.
      const long seconds = static_cast<long>(model.mediaDuration);
      if (seconds <= 5) return 75;
      if (seconds >= 60) return 197;
      return static_cast<CGFloat>(75 + (seconds - 5) * 122 / 55);
    }
    default:
      return std::nullopt;
  }
}

void EaseBaseMessageCell::setModel(IMessageModelPtr model) {
  EaseMessageCell::setModel(model);
  // A null model goes to the base class only, since both fill steps read the message.
  if (!model) return;
  fillSender(*model);
  fillSendState(*model);
}

// The nickname serves as the id of the user lookup and as the shown name when the record has none.
// The picture is chosen in order: the record's avatar address, an image made from its name, the
// default picture.
void EaseBaseMessageCell::fillSender(const IMessageModel& model) {
  const auto& avatar = avatarView();
  // A reused row must not receive the picture an earlier sender asked for.
  UIImageView_WebCache::cancelCurrentImageLoad(*avatar);
  const auto record = model.nickname.empty() ? std::nullopt : Utility::getImUserInfoById(model.nickname);
  if (!record || !record->is_object()) {
    avatar->setImage(UIImage::imageNamed("im_user_default_100"));
    // A sender the room did not name is shown as unknown, never as anybody in particular.
    nameLabel_->setText(model.nickname.empty() ? ChatKitResources::localizedString("message.unknownSender")
                                               : model.nickname);
    return;
  }
  const std::string name = recordText(*record, "name");
  const std::string address = recordText(*record, "avatar");
  if (!address.empty()) {
    // A reused row is laid out already; a new one learns its avatar's size only when laid out.
    UIImageView_WebCache::setImageWithURL(avatar, address, UIImage::imageNamed("avatar"), nullptr,
                                          CGSizeMake(avatarSize_, avatarSize_));
  } else if (!name.empty()) {
    avatar->setImage(VTContactManager::getHeaderImage(name, CGSizeMake(100, 100)));
  } else {
    avatar->setImage(UIImage::imageNamed("im_user_default_100"));
  }
  nameLabel_->setText(name.empty() ? model.nickname : name);
}

// Received rows leave at once. For sent ones the read label is hidden first and comes back only
// for a delivered message that was read, so a reused row doesn't keep the label of an earlier
// message.
void EaseBaseMessageCell::fillSendState(const IMessageModel& model) {
  if (!model.isSender) return;
  hasRead()->setHidden(true);
  switch (model.messageStatus()) {
    // A pending message is still on its way: it spins like a delivering one; only a failed one
    // offers to be sent again.
    case IMMessage::Pending:
    case IMMessage::Delivering:
      statusButton()->setHidden(true);
      // The failed branch hides the spinner, so it must be shown again here, or a message being
      // resent would spin unseen.
      activity()->setHidden(false);
      activity()->startAnimating();
      break;
    case IMMessage::Succeed:
      statusButton()->setHidden(true);
      activity()->stopAnimating();
      hasRead()->setHidden(!model.isMessageRead());
      break;
    case IMMessage::Failed:
      activity()->stopAnimating();
      activity()->setHidden(true);
      statusButton()->setHidden(false);
      break;
    default:
      break;
  }
}

// Any conversation type other than Chat counts as a group, where the bubble starts below the name
// band. The height is settled before the width because a bubble that sizes itself needs it.
CGRect EaseBaseMessageCell::bubbleFrame(const CGRect& content, const CGRect& avatar) {
  const IMessageModelPtr& current = model();
  const bool group = current && current->messageType() != IMMessage::Chat;
  const CGFloat nameBottom = kRowPadding + messageNameHeight_;
  const CGFloat bottom = content.size.height - 10;
  // With the default name height of 15 this equals kRowPadding, level with the top of the avatar,
  // so outside groups the bubble also covers the name band's height.
  CGFloat top = nameBottom - 15;
  if (group) {
    top = nameBottom;
  } else if (bodyType() == IMMessageBody::Voice) {
    // Centred at its own height; with the application's avatar this also leaves 10 below.
    top = (content.size.height - kVoiceBubbleHeight) / 2;
  }
  // Only a voice bubble outside a group has the fixed height; in a group it stretches from the
  // name band to 10 above the bottom, like the other kinds. In a row 70 high, the fixed one spans
  // 10 to 60.
  const CGFloat height = (!group && bodyType() == IMMessageBody::Voice) ? kVoiceBubbleHeight : std::max<CGFloat>(bottom - top, 0);

  const bool custom = current && isCustomBubbleView(current);
  // Custom bubble views skip the width rules by message kind and are measured by the bubble
  // itself.
  std::optional<CGFloat> width = (current && !custom) ? bubbleWidthForModel(*current) : std::nullopt;
  if (!width) width = bubbleView()->fittingWidth(height, bubbleMaxWidth());
  // Share cards keep their own width where the general maximum is narrower, but a sent one leaves
  // its send state (resend button, spinner or read label) room on the screen of the narrow phone.
  if (!isShareCardRow()) {
    width = std::min(*width, bubbleMaxWidth());
  } else if (builtAsSender()) {
    // The three views share one place beside the bubble, so the widest decides. With the avatar at
    // 280, a padding of p and a status 20 wide, the width is at most 255 - p; the bubble then
    // starts at p + 20, and layoutSubviews puts the status exactly at 0.
    const CGFloat statusRoom = std::max({statusButton()->frame().size.width, activity()->frame().size.width,
                                         hasRead()->frame().size.width});
    width = std::min(*width, std::max<CGFloat>(avatar.origin.x - 5 - kRowPadding - statusRoom, 0));
  }
  // The edge facing the avatar stays 5 away from it, so a wider sent bubble grows to the left and
  // a received one to the right.
  const CGFloat x = builtAsSender() ? avatar.origin.x - 5 - *width : avatar.origin.x + avatar.size.width + 5;
  return CGRectMake(x, top, *width, height);
}

// The order matters: the base class lays out first and its frames are replaced here, the bubble is
// placed from the avatar, and the status views from the finished bubble.
void EaseBaseMessageCell::layoutSubviews() {
  EaseMessageCell::layoutSubviews();
  const CGRect content = contentView()->bounds();
  const CGFloat a = avatarSize_;
  const bool send = builtAsSender();
  const CGRect avatar = CGRectMake(send ? content.size.width - kRowPadding - a : kRowPadding, kRowPadding, a, a);
  avatarView()->setFrame(avatar);

  // The name keeps 15 from the avatar and one padding from the far edge. In a row 320 wide with
  // the default avatar both directions leave 275 - 2p. The text width is rounded up so that a
  // fraction doesn't truncate the name.
  const CGFloat nameRoom = send ? avatar.origin.x - 15 - kRowPadding : content.size.width - kRowPadding - (avatar.origin.x + a + 15);
  const CGFloat nameWidth = std::min<CGFloat>(std::ceil(nameLabel_->intrinsicContentSize().width), std::max<CGFloat>(nameRoom, 0));
  const CGFloat nameX = send ? avatar.origin.x - 15 - nameWidth : avatar.origin.x + a + 15;
  nameLabel_->setFrame(CGRectMake(nameX, kRowPadding, nameWidth, messageNameHeight_));

  const auto& bubble = bubbleView();
  const bool picture = bodyType() == IMMessageBody::Image && !isCustomBubbleView(model());
  const auto& background = send ? sendBubbleBackgroundImage() : recvBubbleBackgroundImage();
  // A picture is shown without a balloon. Only the image is removed; hiding the background view
  // would hide the picture too, which is its subview.
  bubble->backgroundImageView()->setImage(picture ? nullptr : background);
  if (isShareCardRow()) ConsoleLog::write("图文消息");
  bubble->setFrame(bubbleFrame(content, avatar));

  const CGFloat statusRight = bubble->frame().origin.x - kRowPadding;
  for (UIView* view : {static_cast<UIView*>(statusButton().get()), static_cast<UIView*>(activity().get()),
                       static_cast<UIView*>(hasRead().get())}) {
    // Only the horizontal position changes. The sizes must stay, because bubbleFrame reads them in
    // the next pass.
    CGRect frame = view->frame();
    frame.origin.x = send ? statusRight - frame.size.width : 0;  // hidden in received rows
    view->setFrame(frame);
  }
}

// Moves this cell's views only. The row height comes from the appearance proxy through heightLook,
// so a size set on a single cell doesn't alter its row.
void EaseBaseMessageCell::setAvatarSize(CGFloat size) {
  avatarSize_ = size;
  setNeedsLayout();
}

void EaseBaseMessageCell::setAvatarCornerRadius(CGFloat radius) {
  avatarCornerRadius_ = radius;
  avatarView()->layer().setCornerRadius(radius);
}

// The colour is stored even while there is no label; initWithFrame hands it over later. The font
// and the hidden flag work the same way.
void EaseBaseMessageCell::setMessageNameColor(UIColor color) {
  messageNameColor_ = color;
  if (nameLabel_) nameLabel_->setTextColor(color);
}

void EaseBaseMessageCell::setMessageNameFont(UIFont font) {
  messageNameFont_ = font;
  if (nameLabel_) nameLabel_->setFont(font);
}

// As with the avatar size, the row height follows the appearance value and not this member.
void EaseBaseMessageCell::setMessageNameHeight(CGFloat height) {
  messageNameHeight_ = height;
  setNeedsLayout();
}

void EaseBaseMessageCell::setMessageNameIsHidden(long hidden) {
  messageNameIsHidden_ = hidden;
  if (nameLabel_) nameLabel_->setHidden(hidden != 0);
}
