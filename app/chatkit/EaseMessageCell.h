#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/chatkit/EaseMessageCellDelegate.h"
#include "app/chatkit/EaseMessageModel.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UITableViewCell.h"

class EaseBubbleView;
class UIActivityIndicatorView;
class UIButton;
class UIImage;
class UIImageView;
class UILabel;
class UITapGestureRecognizer;

// Reuse identifiers of the message rows, by direction and kind.
inline constexpr const char* EaseMessageCellIdentifierSendText = "EaseMessageCellSendText";
inline constexpr const char* EaseMessageCellIdentifierRecvText = "EaseMessageCellRecvText";
inline constexpr const char* EaseMessageCellIdentifierSendImageText = "EaseMessageCellSendImageText";
inline constexpr const char* EaseMessageCellIdentifierRecvImageText = "EaseMessageCellRecvImageText";
inline constexpr const char* EaseMessageCellIdentifierSendImage = "EaseMessageCellSendImage";
inline constexpr const char* EaseMessageCellIdentifierRecvImage = "EaseMessageCellRecvImage";
inline constexpr const char* EaseMessageCellIdentifierSendVideo = "EaseMessageCellSendVideo";
inline constexpr const char* EaseMessageCellIdentifierRecvVideo = "EaseMessageCellRecvVideo";
inline constexpr const char* EaseMessageCellIdentifierSendLocation = "EaseMessageCellSendLocation";
inline constexpr const char* EaseMessageCellIdentifierRecvLocation = "EaseMessageCellRecvLocation";
inline constexpr const char* EaseMessageCellIdentifierSendVoice = "EaseMessageCellSendVoice";
inline constexpr const char* EaseMessageCellIdentifierRecvVoice = "EaseMessageCellRecvVoice";
inline constexpr const char* EaseMessageCellIdentifierSendFile = "EaseMessageCellSendFile";
inline constexpr const char* EaseMessageCellIdentifierRecvFile = "EaseMessageCellRecvFile";

// The table row of one chat message: the bubble of the message's kind, the avatar, the resend
// button, the sending spinner and the read receipt. Made for one kind and one direction and only
// reused for rows of the same identifier. Look defaults live on the class's appearance proxy.
// Subclasses with a bubble of their own answer the custom-bubble hooks.
class EaseMessageCell : public UITableViewCell {
 public:
  EaseMessageCell(UITableViewCellStyle style, std::string reuseIdentifier, IMessageModelPtr model);

  // Nothing for kinds without a row of this class.
  static std::optional<std::string> cellIdentifierWithModel(const IMessageModel& model);
  // The bubble part of the row; cached in the model except for share cards.
  static double cellHeightWithModel(IMessageModel& model);
  // A text message whose ext marks it as a share card.
  static bool isShareCard(const IMessageModel& model);
  // Registers the look defaults on the appearance proxy where a value is missing.
  static void initializeAppearance();

  virtual void setModel(IMessageModelPtr model);
  const IMessageModelPtr& model() const { return model_; }
  std::weak_ptr<EaseMessageCellDelegate> delegate;

  bool canBecomeFirstResponder() const override { return true; }
  void layoutSubviews() override;

  // Hooks of a row with a bubble of its own; by default the bubble follows the body kind.
  virtual bool isCustomBubbleView(const IMessageModelPtr& model) { (void)model; return false; }
  virtual void setCustomBubbleView(const IMessageModelPtr& model) { (void)model; }
  virtual void setCustomModel(const IMessageModelPtr& model) { (void)model; }
  virtual void updateCustomBubbleViewMargin(const UIEdgeInsets& margin, const IMessageModelPtr& model) {
    (void)margin;
    (void)model;
  }

  const std::shared_ptr<UIButton>& statusButton() const { return statusButton_; }
  const std::shared_ptr<EaseBubbleView>& bubbleView() const { return bubbleView_; }
  const std::shared_ptr<UIImageView>& avatarView() const { return avatarView_; }
  const std::shared_ptr<UILabel>& nameLabel() const { return nameLabel_; }
  const std::shared_ptr<UILabel>& hasRead() const { return hasRead_; }
  const std::shared_ptr<UIActivityIndicatorView>& activity() const { return activity_; }

  // Appearance values.
  CGFloat statusSize() const { return statusSize_; }
  void setStatusSize(CGFloat size);
  CGFloat activitySize() const { return activitySize_; }
  void setActivitySize(CGFloat size);
  CGFloat bubbleMaxWidth() const { return bubbleMaxWidth_; }
  void setBubbleMaxWidth(CGFloat width);
  const UIEdgeInsets& leftBubbleMargin() const { return leftBubbleMargin_; }
  void setLeftBubbleMargin(UIEdgeInsets margin) { leftBubbleMargin_ = margin; }
  const UIEdgeInsets& rightBubbleMargin() const { return rightBubbleMargin_; }
  void setRightBubbleMargin(UIEdgeInsets margin) { rightBubbleMargin_ = margin; }
  // Stores the margin of the row's side, not the given one, and hands it to the bubble.
  const UIEdgeInsets& bubbleMargin() const { return bubbleMargin_; }
  void setBubbleMargin(UIEdgeInsets margin);
  const std::shared_ptr<UIImage>& sendBubbleBackgroundImage() const { return sendBubbleBackgroundImage_; }
  void setSendBubbleBackgroundImage(std::shared_ptr<UIImage> image) { sendBubbleBackgroundImage_ = std::move(image); }
  const std::shared_ptr<UIImage>& recvBubbleBackgroundImage() const { return recvBubbleBackgroundImage_; }
  void setRecvBubbleBackgroundImage(std::shared_ptr<UIImage> image) { recvBubbleBackgroundImage_ = std::move(image); }
  const UIFont& messageTextFont() const { return messageTextFont_; }
  void setMessageTextFont(UIFont font);
  const UIColor& messageTextColor() const { return messageTextColor_; }
  void setMessageTextColor(UIColor color);
  void setMessageLocationFont(UIFont font);
  void setMessageLocationColor(UIColor color);
  using ImageList = std::vector<std::shared_ptr<UIImage>>;
  const ImageList& sendMessageVoiceAnimationImages() const { return sendVoiceImages_; }
  void setSendMessageVoiceAnimationImages(ImageList images) { sendVoiceImages_ = std::move(images); }
  const ImageList& recvMessageVoiceAnimationImages() const { return recvVoiceImages_; }
  void setRecvMessageVoiceAnimationImages(ImageList images) { recvVoiceImages_ = std::move(images); }
  void setMessageVoiceDurationColor(UIColor color);
  void setMessageVoiceDurationFont(UIFont font);
  void setMessageFileNameFont(UIFont font);
  void setMessageFileNameColor(UIColor color);
  void setMessageFileSizeFont(UIFont font);
  void setMessageFileSizeColor(UIColor color);

  // Defaults of the proxy.
  static constexpr CGFloat kStatusSize = 20;
  static constexpr CGFloat kActivitySize = 20;
  static constexpr UIEdgeInsets kLeftBubbleMargin{8, 15, 8, 10};
  static constexpr UIEdgeInsets kRightBubbleMargin{8, 10, 8, 15};
  static constexpr UIEdgeInsets kBubbleMargin{8, 0, 8, 0};
  static CGFloat defaultBubbleMaxWidth();
  // Share cards are this wide; their texts are measured in this font at this width.
  static constexpr CGFloat kShareCardWidth = 250;
  static constexpr CGFloat kShareTitleFontSize = 14;
  static constexpr CGFloat kShareTitleMeasureWidth = 200 - 16;
  // The shown size of a picture or video still: its longer side is this long.
  static constexpr CGFloat kPictureSide = 120;
  static CGSize displayedPictureSize(const CGSize& thumbnailSize);

 protected:
  void initWithFrame(const CGRect& frame) override;
  // The kind the row was built for.
  int bodyType() const { return bodyType_; }
  bool isShareCardRow() const { return shareCard_; }
  bool builtAsSender() const { return isSender_; }

 private:
  void setupBubble(const IMessageModelPtr& model);
  void fillBubble(const IMessageModelPtr& model);
  void fillPicture(const IMessageModelPtr& model);
  void fillVoice(const IMessageModelPtr& model);
  void statusAction();
  void bubbleViewTapAction(UITapGestureRecognizer& recognizer);
  void avatarViewTapAction(UITapGestureRecognizer& recognizer);

  IMessageModelPtr model_;
  int bodyType_ = 0;
  bool isSender_ = false;
  bool shareCard_ = false;

  std::shared_ptr<UIButton> statusButton_;
  std::shared_ptr<EaseBubbleView> bubbleView_;
  std::shared_ptr<UIImageView> avatarView_;
  std::shared_ptr<UILabel> hasRead_;
  std::shared_ptr<UIActivityIndicatorView> activity_;

  CGFloat statusSize_ = kStatusSize;
  CGFloat activitySize_ = kActivitySize;
  CGFloat bubbleMaxWidth_ = defaultBubbleMaxWidth();
  UIEdgeInsets leftBubbleMargin_ = kLeftBubbleMargin;
  UIEdgeInsets rightBubbleMargin_ = kRightBubbleMargin;
  UIEdgeInsets bubbleMargin_ = kBubbleMargin;
  std::shared_ptr<UIImage> sendBubbleBackgroundImage_;
  std::shared_ptr<UIImage> recvBubbleBackgroundImage_;
  UIFont messageTextFont_ = UIFont::systemFontOfSize(15);
  UIColor messageTextColor_ = UIColor::blackColor();
  UIFont messageLocationFont_ = UIFont::systemFontOfSize(10);
  UIColor messageLocationColor_ = UIColor::whiteColor();
  ImageList sendVoiceImages_;
  ImageList recvVoiceImages_;
  UIColor messageVoiceDurationColor_ = UIColor::grayColor();
  UIFont messageVoiceDurationFont_ = UIFont::systemFontOfSize(12);
  UIFont messageFileNameFont_ = UIFont::systemFontOfSize(13);
  UIColor messageFileNameColor_ = UIColor::blackColor();
  UIFont messageFileSizeFont_ = UIFont::systemFontOfSize(11);
  UIColor messageFileSizeColor_ = UIColor::grayColor();

 protected:
  // Declared here for the base cell, which makes and places it.
  std::shared_ptr<UILabel> nameLabel_;
};
