#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/chatkit/IMessageModel.h"
#include "platform/foundation/Value.h"
#include "platform/services/im/IMMessage.h"
#include "platform/uikit/CGGeometry.h"
#include "platform/uikit/NSAttributedString.h"

class UIImage;

// The view model of one chat message: what the rows, the voice player and the taps read, taken
// once from the IM message and its first body. Never refreshed in place: a changed message gets a
// new model, which also drops the cached row height. Made on any queue, then used on the main one.
class EaseMessageModel final {
 public:
  explicit EaseMessageModel(IMMessagePtr message);
  static std::shared_ptr<EaseMessageModel> initWithMessage(IMMessagePtr message) {
    return std::make_shared<EaseMessageModel>(std::move(message));
  }
  // Redrawn at width × scale by height × scale, one pixel per point.
  static std::shared_ptr<UIImage> scaleImage(const std::shared_ptr<UIImage>& image, float scale);

  // Read through to the message.
  std::optional<Value> ext() const { return message_->ext(); }
  std::string messageId() const { return message_->messageId(); }
  int messageStatus() const { return message_->status(); }
  int bodyType() const { return bodyType_; }
  bool isMessageRead() const { return message_->isReadAcked(); }
  int messageType() const { return message_->chatType(); }
  // The attachment's local path for image, video, voice and file bodies, "" otherwise: asked of the
  // message at every call, as the kit names a received file only once it has fetched it.
  std::string fileLocalPath() const;

  const IMMessagePtr& message() const { return message_; }
  const IMMessageBody& firstMessageBody() const { return firstMessageBody_; }

  // What the row's kind reads from the ext, taken when the model is made: those keys come with the
  // message and never change afterwards, and the table's height pass, which asks every row on each
  // reload, then copies no ext.
  // The ext marks a share card ("VANTREL_SHARE_MSG"); only text messages are shown as one.
  bool extMarksShareCard() const { return extMarksShareCard_; }
  // The ext marks a group-rename tip.
  bool extMarksGroupNameTip() const { return extMarksGroupNameTip_; }
  // The ext has the big-emotion key "em_is_big_expression" (whatever its value).
  bool extHasBigExpressionKey() const { return extHasBigExpressionKey_; }
  // The measured title of a share card, in points; below 0 until measured (the title never changes).
  double shareCardTitleHeight = -1;

 private:
  // What the table's height pass reads of every row, together at the front of the object.
  int bodyType_ = 0;
  bool extMarksShareCard_ = false;
  bool extMarksGroupNameTip_ = false;
  bool extHasBigExpressionKey_ = false;

 public:
  // -1 until the height rule stores a value; above 0 counts as cached.
  double cellHeight = -1;
  bool isSender = false;
  std::string nickname;
  std::string avatarURLPath;
  std::shared_ptr<UIImage> avatarImage;
  std::string text;
  // Left empty: the rows draw `text`.
  std::optional<NSMutableAttributedString> attrBody;
  std::string failImageName;
  CGSize imageSize{0, 0};
  CGSize thumbnailImageSize{0, 0};
  std::shared_ptr<UIImage> image;
  std::shared_ptr<UIImage> thumbnailImage;
  std::string address;
  double latitude = 0;
  double longitude = 0;
  bool isMediaPlaying = false;
  bool isMediaPlayed = false;
  double mediaDuration = 0;
  std::string fileIconName;
  std::string fileName;
  // Nothing for files of 2,111,832,064 bytes or more.
  std::optional<std::string> fileSizeDes;
  float progress = 0;
  std::string thumbnailFileLocalPath;
  std::string fileURLPath;
  std::string thumbnailFileURLPath;
  double fileSize = 0;

  // Thumbnails of pictures without one of their own cover about this many square points...
  static constexpr double kThumbnailArea = 40000;
  // ...and show at most this many times wider than high (or the other way round): the row's
  // picture is never lower than its avatar allows, so a longer strip would be drawn stretched.
  static constexpr double kThumbnailMaxAspect = 3;

 private:
  void readImage();
  void readVideo();
  void readFile();

  IMMessagePtr message_;
  IMMessageBody firstMessageBody_;
};

using EaseMessageModelPtr = std::shared_ptr<EaseMessageModel>;
