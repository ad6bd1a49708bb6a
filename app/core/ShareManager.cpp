/*
 * Sends pictures to WeChat and QQ as JPEG data reduced towards each service's size limits. The
 * WeChat entry points differ only in the scene they pass to a common method. Picture and thumbnail
 * are compressed separately, and a request goes out only when both gave data.
 */
#include "app/core/ShareManager.h"

#include "platform/services/QQClient.h"
#include "platform/services/WeChatClient.h"
#include "platform/uikit/UIImage.h"

ShareManager& ShareManager::sharedInstance() {
  // Created on first use; the language makes that initialization happen once even with several
  // threads.
  static ShareManager manager;
  return manager;
}

void ShareManager::shareImageWxFriend(const std::shared_ptr<UIImage>& image,
                                      const std::shared_ptr<UIImage>& thumbImage) {
  share_wx_image(image, thumbImage, WeChatSceneSession);
}

void ShareManager::shareImageWxTimeline(const std::shared_ptr<UIImage>& image,
                                        const std::shared_ptr<UIImage>& thumbImage) {
  share_wx_image(image, thumbImage, WeChatSceneTimeline);
}

void ShareManager::share_wx_image(const std::shared_ptr<UIImage>& image, const std::shared_ptr<UIImage>& thumbImage,
                                  std::int32_t scene) {
  const Data thumb = comrepssImage(kWeChatThumbLimit, thumbImage);
  const Data picture = comrepssImage(kWeChatImageLimit, image);
  // Empty data means an image was missing or could not be encoded. The share then ends here
  // without telling the caller.
  if (thumb.empty() || picture.empty()) return;
  WeChatSendMessageRequest request;
  request.bText = false;
  request.scene = scene;
  request.message.thumbData = thumb;
  request.message.mediaObject = WeChatMediaMessage::ImageObject{picture};
  WeChatClient::sharedInstance().sendReq(request);
}

void ShareManager::shareImageQQ(const std::shared_ptr<UIImage>& image, const std::shared_ptr<UIImage>& thumbImage,
                                const std::string& title, const std::string& desc) {
  const Data thumb = comrepssImage(kQQThumbLimit, thumbImage);
  const Data picture = comrepssImage(kQQImageLimit, image);
  if (thumb.empty() || picture.empty()) return;
  QQSendMessageRequest request;
  request.content = QQSendMessageRequest::ImageObject{picture, thumb, title, desc};
  QQClient::sharedInstance().sendReq(request);
}

// Encodes at full quality first and lowers it by 0.1 until the data fits, so an image within the
// limit costs one encoding and a stubborn one up to twelve. The last encoding is returned whatever
// its size.
Data ShareManager::comrepssImage(std::size_t limit, const std::shared_ptr<UIImage>& image) {
  if (!image) return {};
  double quality = 1.0;
  Data data = UIImageJPEGRepresentation(image, quality);
  // Repeated subtraction, as the qualities tried end just above and just below 0.
  while (data.size() > limit && quality > 0) {
    quality -= 0.1;
    data = UIImageJPEGRepresentation(image, quality);
  }
  return data;
}
