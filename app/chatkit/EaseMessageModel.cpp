#include "app/chatkit/EaseMessageModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/chatkit/EaseConvertToCommonEmoticonsHelper.h"
#include "app/chatkit/EaseMessageCell.h"
#include "app/core/Utility.h"
#include "app/im/ImManager.h"
#include "platform/uikit/ImageCodec.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIScreen.h"

namespace {

// Decoded for a square of `side` points on this screen, and no larger: a sender decides how large a
// picture is, and a row keeps its pictures for as long as it is on the list.
std::shared_ptr<UIImage> imageFromFile(const std::string& path, double side) {
  if (path.empty()) return nullptr;
  Data bytes;
  if (!image_codec::readFile(path, &bytes) || bytes.empty()) return nullptr;
  return UIImage::imageWithData(bytes, 1, UIScreen::mainScreen().pixelsOfPoints(CGSizeMake(side, side)));
}

// A thumbnail the row draws smaller than its pixels is kept at the size drawn, at the screen's
// scale: the row draws it (and its arrow) at its size in points.
std::shared_ptr<UIImage> thumbnailFromFile(const std::string& path) {
  auto thumbnail = imageFromFile(path, EaseMessageCell::kPictureSide);
  if (!thumbnail || thumbnail->scale() >= 1) return thumbnail;
  return UIImage::imageWithSurface(thumbnail->surface(), UIScreen::mainScreen().pixelsPerPoint());
}

std::string formatted(const char* format, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

// The middle part of the picture whose longer side is at most `aspect` times its shorter one.
std::shared_ptr<UIImage> centreWithinAspect(const std::shared_ptr<UIImage>& image, double aspect) {
  const CGSize size = image->size();
  if (size.width <= 0 || size.height <= 0) return image;
  CGSize kept = size;
  if (size.width > size.height * aspect) kept.width = std::round(size.height * aspect);
  if (size.height > size.width * aspect) kept.height = std::round(size.width * aspect);
  if (kept.width == size.width && kept.height == size.height) return image;
  UIGraphicsBeginImageContextWithOptions(kept, false, 1);
  image->drawAtPoint(CGPointMake((kept.width - size.width) / 2, (kept.height - size.height) / 2));
  auto cut = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  return cut ? cut : image;
}

}  // namespace

EaseMessageModel::EaseMessageModel(IMMessagePtr message) : message_(std::move(message)) {
  if (!message_) message_ = IMMessage::createEmpty();
  firstMessageBody_ = message_->body();
  bodyType_ = firstMessageBody_.type;
  nickname = message_->from();
  isSender = message_->direction() == IMMessage::Send;
  if (const auto ext = message_->ext()) {
    extMarksShareCard_ = ImManager::isImageTextMessage(*ext);
    extMarksGroupNameTip_ = ImManager::isModifyGroupNameMessage(*ext);
    extHasBigExpressionKey_ = ext->is_object() && ext->contains("em_is_big_expression");
  }

  switch (firstMessageBody_.type) {
    case IMMessageBody::Text:
      text = EaseConvertToCommonEmoticonsHelper::convertToSystemEmoticons(Value(firstMessageBody_.text));
      break;
    case IMMessageBody::Image:
      readImage();
      break;
    case IMMessageBody::Video:
      readVideo();
      break;
    case IMMessageBody::Location:
      address = firstMessageBody_.address;
      latitude = firstMessageBody_.latitude;
      longitude = firstMessageBody_.longitude;
      break;
    case IMMessageBody::Voice: {
      mediaDuration = firstMessageBody_.duration;
      const auto extension = message_->ext();
      if (extension && extension->is_object()) {
        const auto played = extension->find("isPlayed");
        isMediaPlayed = played != extension->end() && Utility::boolWithObject(*played, false);
      }
      fileURLPath = firstMessageBody_.remotePath;
      break;
    }
    case IMMessageBody::File:
      readFile();
      break;
    default:
      break;
  }
}

void EaseMessageModel::readImage() {
  // The picture itself is drawn at most as the chat's reduced copy of it.
  image = imageFromFile(firstMessageBody_.localPath, ImManager::kChatThumbnailSide);
  if (!firstMessageBody_.thumbnailLocalPath.empty()) {
    thumbnailImage = thumbnailFromFile(firstMessageBody_.thumbnailLocalPath);
  } else if (image) {
    // A panorama shows its middle part.
    const std::shared_ptr<UIImage> source = centreWithinAspect(image, kThumbnailMaxAspect);
    const CGSize size = source->size();
    const double area = size.width * size.height;
    thumbnailImage = area > kThumbnailArea ? scaleImage(source, static_cast<float>(std::sqrt(kThumbnailArea / area)))
                                           : source;
  }
  if (thumbnailImage) {
    thumbnailImageSize = thumbnailImage->size();
  } else if (image && image->size().width > 0) {
    const CGSize size = image->size();
    thumbnailImageSize = CGSizeMake(std::min<CGFloat>(size.width, 200), 200 * size.height / size.width);
  } else if (firstMessageBody_.thumbnailWidth > 0 && firstMessageBody_.thumbnailHeight > 0) {
    // Nothing here yet (a received picture): the sizes the body states give the row the picture's
    // shape at once, so the picture loaded meanwhile is not drawn stretched into a square.
    thumbnailImageSize = CGSizeMake(firstMessageBody_.thumbnailWidth, firstMessageBody_.thumbnailHeight);
  } else if (firstMessageBody_.width > 0 && firstMessageBody_.height > 0) {
    thumbnailImageSize = CGSizeMake(firstMessageBody_.width, firstMessageBody_.height);
  }
  imageSize = CGSizeMake(firstMessageBody_.width, firstMessageBody_.height);
  if (!isSender) fileURLPath = firstMessageBody_.remotePath;
}

void EaseMessageModel::readVideo() {
  thumbnailImageSize = CGSizeMake(firstMessageBody_.thumbnailWidth, firstMessageBody_.thumbnailHeight);
  thumbnailImage = thumbnailFromFile(firstMessageBody_.thumbnailLocalPath);
  image = thumbnailImage;
  fileURLPath = firstMessageBody_.remotePath;
}

void EaseMessageModel::readFile() {
  fileIconName = "chat_item_file";
  fileName = firstMessageBody_.displayName;
  fileSize = static_cast<double>(firstMessageBody_.fileLength);
  const double s = fileSize;
  if (s < 1024) {
    fileSizeDes = formatted("%fB", s);
  } else if (s < 1048576) {
    fileSizeDes = formatted("%.2fkB", s / 1024);
  } else if (s < 2014.0 * 1048576) {
    fileSizeDes = formatted("%.2fMB", s / 1048576);
  }
}

std::string EaseMessageModel::fileLocalPath() const {
  const IMMessageBody body = message_->body();
  return body.hasAttachment() ? body.localPath : std::string();
}

std::shared_ptr<UIImage> EaseMessageModel::scaleImage(const std::shared_ptr<UIImage>& image, float scale) {
  if (!image) return nullptr;
  const CGSize size = CGSizeMake(image->size().width * scale, image->size().height * scale);
  UIGraphicsBeginImageContextWithOptions(size, false, 1);
  image->drawInRect(CGRectMake(0, 0, size.width, size.height));
  auto scaled = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  return scaled;
}
