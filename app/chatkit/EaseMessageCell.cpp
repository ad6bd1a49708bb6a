/*
 * Builds a chat row once for a body kind and direction, then refills it as the table reuses it.
 * The constructor stores the model and registers look defaults; initWithFrame creates the shared
 * views and has setupBubble add those of the model's kind; setModel later puts a message's content
 * into them through fillBubble. The views follow the first model and the content the current one,
 * so a row must get models that share its cellIdentifierWithModel identifier. Taps go to the
 * weakly held delegate.
 */
#include "app/chatkit/EaseMessageCell.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/chatkit/ChatKitResources.h"
#include "app/chatkit/EaseBubbleView.h"
#include "app/chatkit/EaseEmotionEscape.h"
#include "app/core/UIColor_HexRGB.h"
#include "app/core/Utility.h"
#include "app/core/WYArrowImageTool.h"
#include "app/im/ImManager.h"
#include "platform/services/UIImageView_WebCache.h"
#include "platform/uikit/UIActivityIndicatorView.h"
#include "platform/uikit/UIAppearance.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITapGestureRecognizer.h"

namespace {

// Writes a default only where the proxy holds no value for the key, so a look set by the app
// survives and repeated calls change nothing. V is deduced from the value and is the type the
// height code must ask for under the same key.
template <class V, class Param>
void registerCellDefault(const std::string& key, const V& value, void (EaseMessageCell::*setter)(Param)) {
  auto proxy = UIAppearance::forClass<EaseMessageCell>();
  if (!proxy.get<V>(key)) proxy.set(key, value, setter);
}

// A message without ext yields a default Value, so callers need no check of the optional.
Value extValue(const IMessageModel& model) { return model.ext().value_or(Value()); }

// An ext that is not an object and a key that is absent both give an empty string, so a share card
// with missing fields still fills its labels.
std::string extText(const Value& ext, const char* key) {
  if (!ext.is_object()) return "";
  const auto it = ext.find(key);
  return it == ext.end() ? std::string() : Utility::noneNullString(*it);
}

}  // namespace

// No views are made here: initWithFrame calls shared_from_this, which works only once a shared_ptr
// owns the cell. The model has to be stored now because initWithFrame picks the bubble from it.
EaseMessageCell::EaseMessageCell(UITableViewCellStyle style, std::string reuseIdentifier, IMessageModelPtr model)
    : UITableViewCell(style, std::move(reuseIdentifier)), model_(std::move(model)) {
  initializeAppearance();
}

// The comparison is strict: a screen 320 points wide gets 200, one of 375 gets 220.
CGFloat EaseMessageCell::defaultBubbleMaxWidth() {
  return UIScreen::mainScreen().bounds().size.width > 320 ? 220 : 200;
}

// Runs for each new cell and again from the height code, which may be asked first. The keys are
// shared with the lookups in cellHeightWithModel, so a renamed key has to change in both places.
void EaseMessageCell::initializeAppearance() {
  registerCellDefault("statusSize", kStatusSize, &EaseMessageCell::setStatusSize);
  registerCellDefault("activitySize", kActivitySize, &EaseMessageCell::setActivitySize);
  registerCellDefault("bubbleMaxWidth", defaultBubbleMaxWidth(), &EaseMessageCell::setBubbleMaxWidth);
  registerCellDefault("leftBubbleMargin", kLeftBubbleMargin, &EaseMessageCell::setLeftBubbleMargin);
  registerCellDefault("rightBubbleMargin", kRightBubbleMargin, &EaseMessageCell::setRightBubbleMargin);
  registerCellDefault("bubbleMargin", kBubbleMargin, &EaseMessageCell::setBubbleMargin);
  registerCellDefault("messageTextFont", UIFont::systemFontOfSize(15), &EaseMessageCell::setMessageTextFont);
  registerCellDefault("messageTextColor", UIColor::blackColor(), &EaseMessageCell::setMessageTextColor);
  registerCellDefault("messageLocationFont", UIFont::systemFontOfSize(10), &EaseMessageCell::setMessageLocationFont);
  registerCellDefault("messageLocationColor", UIColor::whiteColor(), &EaseMessageCell::setMessageLocationColor);
  registerCellDefault("messageVoiceDurationColor", UIColor::grayColor(), &EaseMessageCell::setMessageVoiceDurationColor);
  registerCellDefault("messageVoiceDurationFont", UIFont::systemFontOfSize(12),
                  &EaseMessageCell::setMessageVoiceDurationFont);
  registerCellDefault("messageFileNameFont", UIFont::systemFontOfSize(13), &EaseMessageCell::setMessageFileNameFont);
  registerCellDefault("messageFileNameColor", UIColor::blackColor(), &EaseMessageCell::setMessageFileNameColor);
  registerCellDefault("messageFileSizeFont", UIFont::systemFontOfSize(11), &EaseMessageCell::setMessageFileSizeFont);
  registerCellDefault("messageFileSizeColor", UIColor::grayColor(), &EaseMessageCell::setMessageFileSizeColor);
}

// The body kind is tested first, so a share mark in the ext of a picture or file has no effect.
bool EaseMessageCell::isShareCard(const IMessageModel& model) {
  return model.bodyType() == IMMessageBody::Text && model.extMarksShareCard();
}

// Share cards get identifiers of their own because their bubble holds other views than a text
// bubble. A new body kind needs a case here and in setupBubble, fillBubble, bubbleViewTapAction
// and cellHeightWithModel.
std::optional<std::string> EaseMessageCell::cellIdentifierWithModel(const IMessageModel& model) {
  const bool send = model.isSender;
  switch (model.bodyType()) {
    case IMMessageBody::Text:
      if (isShareCard(model)) return send ? EaseMessageCellIdentifierSendImageText : EaseMessageCellIdentifierRecvImageText;
      return send ? EaseMessageCellIdentifierSendText : EaseMessageCellIdentifierRecvText;
    case IMMessageBody::Image:
      return send ? EaseMessageCellIdentifierSendImage : EaseMessageCellIdentifierRecvImage;
    case IMMessageBody::Video:
      return send ? EaseMessageCellIdentifierSendVideo : EaseMessageCellIdentifierRecvVideo;
    case IMMessageBody::Location:
      return send ? EaseMessageCellIdentifierSendLocation : EaseMessageCellIdentifierRecvLocation;
    case IMMessageBody::Voice:
      return send ? EaseMessageCellIdentifierSendVoice : EaseMessageCellIdentifierRecvVoice;
    case IMMessageBody::File:
      return send ? EaseMessageCellIdentifierSendFile : EaseMessageCellIdentifierRecvFile;
    default:
      return std::nullopt;
  }
}

// Scales the longer side to 120 and keeps the proportions, enlarging small pictures too: 240 x 180
// becomes 120 x 90, and 90 x 180 becomes 60 x 120. An unknown size, with a side of zero or less,
// becomes a 120 square, which also keeps the divisions below from dividing by zero.
CGSize EaseMessageCell::displayedPictureSize(const CGSize& size) {
  if (size.width <= 0 || size.height <= 0) return CGSizeMake(kPictureSide, kPictureSide);
  if (size.width >= size.height) return CGSizeMake(kPictureSide, kPictureSide * size.height / size.width);
  return CGSizeMake(kPictureSide * size.width / size.height, kPictureSide);
}

// Needs a cell already owned by a shared_ptr. Without a model the row counts as received and its
// bubble gets no views of a kind.
void EaseMessageCell::initWithFrame(const CGRect& frame) {
  UITableViewCell::initWithFrame(frame);
  const IMessageModelPtr model = model_;
  bodyType_ = model ? model->bodyType() : 0;
  isSender_ = model && model->isSender;
  shareCard_ = model && isShareCard(*model);
  // The button is owned by the cell and keeps its action, so a strong pointer in the closure would
  // form a cycle and the cell would never be freed.
  auto weakSelf = std::weak_ptr<EaseMessageCell>(std::static_pointer_cast<EaseMessageCell>(shared_from_this()));

  statusButton_ = UIButton::create();
  statusButton_->setImage(UIImage::imageNamed("TolvaneResource.bundle/messageSendFail"), UIControlStateNormal);
  statusButton_->imageView()->setContentMode(UIViewContentModeScaleAspectFit);
  statusButton_->addAction(
      [weakSelf](UIControl&) {
        if (auto self = weakSelf.lock()) self->statusAction();
      },
      UIControlEventTouchUpInside);
  // This class never unhides the button, nor the read label and the spinner below; code that knows
  // the message's state does so through the accessors.
  statusButton_->setHidden(true);

  // The side's margin is chosen from isSender_, so that flag must be set before. The bubble must
  // exist before setupBubble, which dereferences it unchecked.
  bubbleView_ = EaseBubbleView::initWithMargin(isSender_ ? rightBubbleMargin_ : leftBubbleMargin_, isSender_);
  bubbleView_->setBackgroundColor(UIColor::clearColor());

  avatarView_ = UIImageView::create();
  avatarView_->setBackgroundColor(UIColor::clearColor());
  avatarView_->setClipsToBounds(true);
  // An image view ignores touches by default, so without this the tap recognizer added below would
  // not fire.
  avatarView_->setUserInteractionEnabled(true);

  hasRead_ = UILabel::create();
  hasRead_->setText(ChatKitResources::localizedString("hasRead"));
  hasRead_->setTextColor(UIColor_HexRGB::colorFromHexRGB(Value("989898")));
  hasRead_->setTextAlignment(NSTextAlignmentCenter);
  hasRead_->setFont(UIFont::systemFontOfSize(12));
  hasRead_->setHidden(true);

  activity_ = UIActivityIndicatorView::createWithStyle(UIActivityIndicatorViewStyleGray);
  activity_->setBackgroundColor(UIColor::clearColor());
  activity_->setHidden(true);

  for (const std::shared_ptr<UIView>& view : std::initializer_list<std::shared_ptr<UIView>>{
           statusButton_, bubbleView_, avatarView_, hasRead_, activity_}) {
    contentView()->addSubview(view);
  }

  // The virtual hooks are reached here rather than in the constructor, where a subclass override
  // would not be called. The shared views are in place by now, so setCustomBubbleView can use
  // them.
  if (model && isCustomBubbleView(model)) {
    setCustomBubbleView(model);
  } else if (model) {
    setupBubble(model);
  }

  bubbleView_->addGestureRecognizer(UITapGestureRecognizer::create(weakSelf.lock(), &EaseMessageCell::bubbleViewTapAction));
  avatarView_->addGestureRecognizer(UITapGestureRecognizer::create(weakSelf.lock(), &EaseMessageCell::avatarViewTapAction));
}

// Does the one-time part: creates the views of the kind and gives them the look that stays the
// same from message to message. Text, pictures and other content wait for fillBubble.
void EaseMessageCell::setupBubble(const IMessageModelPtr& model) {
  EaseBubbleView& bubble = *bubbleView_;
  switch (model->bodyType()) {
    case IMMessageBody::Text:
      if (shareCard_) {
        bubble.setupImageTextBubbleView();
      } else {
        bubble.setupTextBubbleView();
        // The look setters skip a label that does not exist yet, so values stored before this
        // point are applied to the new label here. The other kinds follow the same pattern.
        bubble.textLabel->setFont(messageTextFont_);
        bubble.textLabel->setTextColor(messageTextColor_);
      }
      break;
    case IMMessageBody::Image:
      bubble.setupImageBubbleView();
      // Stands in until fillPicture sets the message's own picture or starts its load.
      bubble.imageView->setImage(UIImage::imageNamed("TolvaneResource.bundle/imageDownloadFail"));
      break;
    case IMMessageBody::Video:
      bubble.setupVideoBubbleView();
      bubble.videoTagView->setImage(UIImage::imageNamed("TolvaneResource.bundle/messageVideo"));
      break;
    case IMMessageBody::Location: {
      bubble.setupLocationBubbleView();
      auto preview = UIImage::imageNamed("TolvaneResource.bundle/chat_location_preview");
      // The left 10 and top 10 points keep their size while the rest stretches, so the edges are
      // not distorted. A missing resource leaves the view without an image.
      bubble.locationImageView->setImage(preview ? preview->stretchableImageWithLeftCapWidth(10, 10) : nullptr);
      bubble.locationLabel->setFont(messageLocationFont_);
      bubble.locationLabel->setTextColor(messageLocationColor_);
      break;
    }
    case IMMessageBody::Voice:
      bubble.setupVoiceBubbleView();
      bubble.voiceDurationLabel->setTextColor(messageVoiceDurationColor_);
      bubble.voiceDurationLabel->setFont(messageVoiceDurationFont_);
      break;
    case IMMessageBody::File:
      bubble.setupFileBubbleView();
      bubble.fileNameLabel->setFont(messageFileNameFont_);
      bubble.fileNameLabel->setTextColor(messageFileNameColor_);
      bubble.fileSizeLabel->setFont(messageFileSizeFont_);
      break;
    default:
      break;
  }
}

// A null model is stored but the views keep what they showed before. Otherwise the row is refilled
// and laid out again, since a reused row may now have a different height.
void EaseMessageCell::setModel(IMessageModelPtr model) {
  model_ = std::move(model);
  if (!model_) return;
  if (isCustomBubbleView(model_)) {
    setCustomModel(model_);
  } else {
    fillBubble(model_);
  }
  setNeedsLayout();
}

// Overwrites what the previous message left in the reused views. The switch goes by the new
// model's kind, and the view checks skip the fill when the bubble was not built with those views.
void EaseMessageCell::fillBubble(const IMessageModelPtr& model) {
  EaseBubbleView& bubble = *bubbleView_;
  switch (model->bodyType()) {
    case IMMessageBody::Text:
      // Asks how the bubble was built, not what the new message's ext says, because the share
      // views exist only in a bubble set up for them.
      if (bubble.kind() == EaseBubbleView::Kind::ImageText) {
        const Value ext = extValue(*model);
        UIImageView_WebCache::setImageWithURL(bubble.shareIconView, extText(ext, "VANTREL_SHARE_MSG_ICON"),
                                              UIImage::imageNamed("vantrel_im_share"));
        bubble.lbl_title->setText(extText(ext, "VANTREL_SHARE_MSG_TITLE"));
        bubble.lbl_desc->setText(extText(ext, "VANTREL_SHARE_MSG_DESCR"));
      } else if (bubble.textLabel) {
        // The height code measures the string this same call returns, so a change to the
        // conversion or font on one side alone makes rows too tall or cuts their text.
        bubble.textLabel->setAttributedText(
            EaseEmotionEscape::sharedInstance().attStringFromTextForChatting(model->text, messageTextFont_));
      }
      break;
    case IMMessageBody::Image:
      fillPicture(model);
      break;
    case IMMessageBody::Video: {
      if (!bubble.videoImageView) break;
      // A sent video prefers its full image and a received one its thumbnail, with the full image
      // as second choice. Only when neither is at hand is a load started.
      auto still = model->isSender ? model->image : model->thumbnailImage;
      if (!still) still = model->image;
      if (still) {
        // A load the reused row started for an earlier message must not land here later.
        UIImageView_WebCache::cancelCurrentImageLoad(*bubble.videoImageView);
        bubble.videoImageView->setImage(still);
      } else {
        UIImageView_WebCache::setImageWithURL(bubble.videoImageView, model->fileURLPath,
                                              UIImage::imageNamed(model->failImageName), nullptr,
                                              CGSizeMake(kPictureSide, kPictureSide));
      }
      break;
    }
    case IMMessageBody::Location:
      if (bubble.locationLabel) bubble.locationLabel->setText(model->address);
      break;
    case IMMessageBody::Voice:
      fillVoice(model);
      break;
    case IMMessageBody::File:
      // Only the icon is tested, so the code relies on both labels existing whenever the icon view
      // does.
      if (!bubble.fileIconView) break;
      bubble.fileIconView->setImage(UIImage::imageNamed(model->fileIconName));
      bubble.fileNameLabel->setText(model->fileName);
      bubble.fileSizeLabel->setText(model->fileSizeDes.value_or(""));
      break;
    default:
      break;
  }
}

// Tries the thumbnail, then a reduced copy of the full image, and last a load from fileURLPath.
// Whichever picture wins gets the arrow of the message's side.
void EaseMessageCell::fillPicture(const IMessageModelPtr& model) {
  // A picture draws its own arrow, so the bubble has no background.
  sendBubbleBackgroundImage_ = nullptr;
  recvBubbleBackgroundImage_ = nullptr;
  const auto imageView = bubbleView_->imageView;
  if (!imageView) return;
  const bool send = model->isSender;
  // The direction is captured by value because the load callback uses this after the method has
  // returned. The picture must not be null, as its size is read at once.
  auto withArrow = [send](const std::shared_ptr<UIImage>& picture) {
    return send ? WYArrowImageTool::arrowRightImage(picture, picture->size())
                : WYArrowImageTool::arrowLeftImage(picture, picture->size());
  };
  std::shared_ptr<UIImage> picture = model->thumbnailImage;
  if (!picture && model->image) picture = ImManager::getChatThumbnailImage(model->image);
  if (picture) {
    // A load the reused row started for an earlier message must not land here later.
    UIImageView_WebCache::cancelCurrentImageLoad(*imageView);
    imageView->setImage(withArrow(picture));
    return;
  }
  // The load may outlast the row, so the callback holds the view weakly and does not keep it
  // alive.
  std::weak_ptr<UIImageView> weakView = imageView;
  UIImageView_WebCache::setImageWithURL(
      imageView, model->fileURLPath, UIImage::imageNamed(model->failImageName),
      [weakView, withArrow](const std::shared_ptr<UIImage>& loaded, const std::optional<NSError>&,
                            ImageCacheType, const std::string&) {
        auto view = weakView.lock();
        // A failed load brings no image, and the view is then left as it is.
        if (!view || !loaded) return;
        // The arrow is drawn after the reduction, as in the path above; the other way round it
        // would shrink along with a large picture.
        if (auto reduced = ImManager::getChatThumbnailImage(loaded)) view->setImage(withArrow(reduced));
      },
      // The row shows no more of it, whatever the size it gets reduced to first.
      CGSizeMake(kPictureSide, kPictureSide));
}

void EaseMessageCell::fillVoice(const IMessageModelPtr& model) {
  EaseBubbleView& bubble = *bubbleView_;
  if (!bubble.voiceImageView) return;
  const bool send = model->isSender;
  // Custom frames are used only when both directions have some, so setting one list alone keeps
  // the bundled image on both sides. The test also makes front() valid.
  if (!sendVoiceImages_.empty() && !recvVoiceImages_.empty()) {
    const ImageList& frames = send ? sendVoiceImages_ : recvVoiceImages_;
    bubble.voiceImageView->setImage(frames.front());
    bubble.voiceImageView->setAnimationImages(frames);
  } else {
    bubble.voiceImageView->setImage(UIImage::imageNamed(send ? "TolvaneResource.bundle/chat_sender_audio_playing_full"
                                                             : "TolvaneResource.bundle/chat_receiver_audio_playing_full"));
  }
  // The unread mark concerns received messages only; a sent row leaves isReadView alone.
  if (!send) bubble.isReadView->setHidden(model->isMediaPlayed);
  // Both branches are needed: a reused row may still be animating for the message it showed
  // before.
  if (model->isMediaPlaying) {
    bubble.voiceImageView->startAnimating();
  } else {
    bubble.voiceImageView->stopAnimating();
  }
  char duration[32];
  // The cast drops a fraction, so 7.9 seconds reads 7''. An int needs at most 11 characters, which
  // with the two marks and the terminator fits well within 32.
  std::snprintf(duration, sizeof duration, "%d''", static_cast<int>(model->mediaDuration));
  bubble.voiceDurationLabel->setText(duration);
}

// Centres the three views vertically: in a content height of 60, a status size of 20 gives y = 30
// - 10 = 20. The base layout runs first so that the content view's bounds are current.
void EaseMessageCell::layoutSubviews() {
  UITableViewCell::layoutSubviews();
  const CGFloat middle = contentView()->bounds().size.height / 2;
  statusButton_->setFrame(CGRectMake(0, middle - statusSize_ / 2, statusSize_, statusSize_));
  activity_->setFrame(CGRectMake(0, middle - activitySize_ / 2, activitySize_, activitySize_));
  hasRead_->setFrame(CGRectMake(0, middle - statusSize_ / 2, 40, statusSize_));
}

void EaseMessageCell::setStatusSize(CGFloat size) {
  statusSize_ = size;
  setNeedsLayout();
}

void EaseMessageCell::setActivitySize(CGFloat size) {
  activitySize_ = size;
  setNeedsLayout();
}

// The height rule takes this width from the appearance proxy, so a value set on a single row does
// not change its measured height.
void EaseMessageCell::setBubbleMaxWidth(CGFloat width) {
  bubbleMaxWidth_ = width;
  setNeedsLayout();
}

// Reads the left and right margins as they stand now, so a side margin changed later reaches the
// bubble only when this is called again.
void EaseMessageCell::setBubbleMargin(UIEdgeInsets margin) {
  (void)margin;  // only the height rule reads the given value, from the proxy
  bubbleMargin_ = isSender_ ? rightBubbleMargin_ : leftBubbleMargin_;
  if (model_ && isCustomBubbleView(model_)) {
    updateCustomBubbleViewMargin(bubbleMargin_, model_);
  } else if (bubbleView_) {
    bubbleView_->updateTextMargin(bubbleMargin_);  // one update serves every kind
  }
  setNeedsLayout();
}

// Stores the font even when there is no label, since setupBubble and fillBubble read it later. The
// setters below work the same way for the labels of their kinds.
void EaseMessageCell::setMessageTextFont(UIFont font) {
  messageTextFont_ = font;
  if (bubbleView_ && bubbleView_->textLabel) bubbleView_->textLabel->setFont(font);
}

void EaseMessageCell::setMessageTextColor(UIColor color) {
  messageTextColor_ = color;
  if (bubbleView_ && bubbleView_->textLabel) bubbleView_->textLabel->setTextColor(color);
}

void EaseMessageCell::setMessageLocationFont(UIFont font) {
  messageLocationFont_ = font;
  if (bubbleView_ && bubbleView_->locationLabel) bubbleView_->locationLabel->setFont(font);
}

void EaseMessageCell::setMessageLocationColor(UIColor color) {
  messageLocationColor_ = color;
  if (bubbleView_ && bubbleView_->locationLabel) bubbleView_->locationLabel->setTextColor(color);
}

void EaseMessageCell::setMessageVoiceDurationColor(UIColor color) {
  messageVoiceDurationColor_ = color;
  if (bubbleView_ && bubbleView_->voiceDurationLabel) bubbleView_->voiceDurationLabel->setTextColor(color);
}

void EaseMessageCell::setMessageVoiceDurationFont(UIFont font) {
  messageVoiceDurationFont_ = font;
  if (bubbleView_ && bubbleView_->voiceDurationLabel) bubbleView_->voiceDurationLabel->setFont(font);
}

void EaseMessageCell::setMessageFileNameFont(UIFont font) {
  messageFileNameFont_ = font;
  if (bubbleView_ && bubbleView_->fileNameLabel) bubbleView_->fileNameLabel->setFont(font);
}

void EaseMessageCell::setMessageFileNameColor(UIColor color) {
  messageFileNameColor_ = color;
  if (bubbleView_ && bubbleView_->fileNameLabel) bubbleView_->fileNameLabel->setTextColor(color);
}

void EaseMessageCell::setMessageFileSizeFont(UIFont font) {
  messageFileSizeFont_ = font;
  if (bubbleView_ && bubbleView_->fileSizeLabel) bubbleView_->fileSizeLabel->setFont(font);
}

void EaseMessageCell::setMessageFileSizeColor(UIColor color) {
  messageFileSizeColor_ = color;
  if (bubbleView_ && bubbleView_->fileSizeLabel) bubbleView_->fileSizeLabel->setTextColor(color);
}

void EaseMessageCell::statusAction() {
  if (auto target = delegate.lock()) target->statusButtonSelcted(model_, *this);
}

void EaseMessageCell::bubbleViewTapAction(UITapGestureRecognizer& recognizer) {
  // A recognizer can report several states for one gesture; acting on the end alone gives one
  // selection per tap.
  if (recognizer.state() != UIGestureRecognizerStateEnded) return;
  auto target = delegate.lock();
  if (!target || !model_) return;
  // A custom bubble reports its tap whatever the body kind, so this comes before the switch, which
  // would drop a plain text message.
  if (isCustomBubbleView(model_)) {
    target->messageCellSelected(model_);
    return;
  }
  switch (model_->bodyType()) {
    case IMMessageBody::Text:
      // Plain text does not react to a tap; only a share card has something to open.
      if (isShareCard(*model_)) target->messageCellSelected(model_);
      break;
    case IMMessageBody::Image:
    case IMMessageBody::Video:
    case IMMessageBody::Location:
    case IMMessageBody::Voice:
    case IMMessageBody::File:
      target->messageCellSelected(model_);
      break;
    default:
      break;
  }
}

// Goes to the delegate for any body kind, custom bubbles included; once the delegate is gone the
// tap does nothing.
void EaseMessageCell::avatarViewTapAction(UITapGestureRecognizer& recognizer) {
  (void)recognizer;
  if (auto target = delegate.lock()) target->avatarViewSelcted(model_);
}
