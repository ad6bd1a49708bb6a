#pragma once

#include "app/chatkit/EaseMessageCell.h"

// The row every ordinary chat message gets: the message cell plus the sender's name and avatar,
// avatar and bubble placed for the direction, the send state of the user's own messages and the
// bubble width of pictures, voice messages and share cards.
class EaseBaseMessageCell : public EaseMessageCell {
 public:
  static std::shared_ptr<EaseBaseMessageCell> create(UITableViewCellStyle style, const std::string& reuseIdentifier,
                                                     IMessageModelPtr model) {
    return construct<EaseBaseMessageCell>(CGRectMake(0, 0, 320, 44), style, reuseIdentifier, std::move(model));
  }
  using EaseMessageCell::EaseMessageCell;

  // The whole row: the bubble part and the name band, at least the avatar with its padding.
  static double cellHeightWithModel(IMessageModel& model) { return cellHeightWithModel(model, heightLook()); }
  // The two appearance values the row height reads, for callers that size many rows at once.
  struct HeightLook {
    CGFloat avatarSize;
    CGFloat messageNameHeight;
  };
  static HeightLook heightLook();
  static double cellHeightWithModel(IMessageModel& model, const HeightLook& look);
  static void initializeAppearance();
  // The bubble width the row gives a kind; nothing when the bubble sizes itself.
  static std::optional<CGFloat> bubbleWidthForModel(const IMessageModel& model);

  void setModel(IMessageModelPtr model) override;
  void layoutSubviews() override;

  CGFloat avatarSize() const { return avatarSize_; }
  void setAvatarSize(CGFloat size);
  CGFloat avatarCornerRadius() const { return avatarCornerRadius_; }
  void setAvatarCornerRadius(CGFloat radius);
  void setMessageNameColor(UIColor color);
  void setMessageNameFont(UIFont font);
  CGFloat messageNameHeight() const { return messageNameHeight_; }
  void setMessageNameHeight(CGFloat height);
  long messageNameIsHidden() const { return messageNameIsHidden_; }
  void setMessageNameIsHidden(long hidden);

  static constexpr CGFloat kAvatarSize = 30;
  static constexpr CGFloat kMessageNameHeight = 15;
  static constexpr CGFloat kVoiceBubbleHeight = 50;

 protected:
  void initWithFrame(const CGRect& frame) override;

 private:
  void fillSender(const IMessageModel& model);
  void fillSendState(const IMessageModel& model);
  CGRect bubbleFrame(const CGRect& content, const CGRect& avatar);

  CGFloat avatarSize_ = kAvatarSize;
  CGFloat avatarCornerRadius_ = 0;
  UIColor messageNameColor_ = UIColor::grayColor();
  UIFont messageNameFont_ = UIFont::systemFontOfSize(12);
  CGFloat messageNameHeight_ = kMessageNameHeight;
  long messageNameIsHidden_ = 0;
};
