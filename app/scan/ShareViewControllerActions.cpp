/*
 * Handles the taps on the share sheet's items and its cancel button. Both tap handlers pick an
 * action by the tapped view's tag and end in cancel_share, so the sheet asks its delegate to close
 * whether or not the action succeeded. WeChat and QQ messages are built here from the owner's
 * fields, while other actions go to the delegate once answering() confirms that it takes them.
 * shareEntry_ decides both which usage event recordShare sends and where the WeChat thumbnail
 * comes from.
 */
#include "app/scan/ShareViewController.h"

#include <nlohmann/json.hpp>

#include <cctype>

#include "app/core/NSURL_extentsion.h"
#include "app/core/ShareManager.h"
#include "app/core/Utility.h"
#include "app/core/VTViewController.h"
#include "platform/services/ImageCache.h"
#include "platform/services/QQClient.h"
#include "platform/services/WeChatClient.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIPasteboard.h"
#include "platform/uikit/UITapGestureRecognizer.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/UIWindow.h"

namespace {

// share_type of the usage events.
constexpr int kEventWeChatFriend = 1;
constexpr int kEventQQ = 3;
constexpr int kEventCopy = 4;
constexpr int kEventChengfan = 5;

// A recognizer without a view gives -1, which matches no Item, so the handlers fall to their
// default branch and just close the sheet.
long tappedTag(const UITapGestureRecognizer& recognizer) {
  const auto item = recognizer.view();
  return item ? item->tag() : -1;
}

// The browser item opens web pages only: the address comes from the page, and any other scheme
// would hand it to whatever application answers that scheme.
bool shareActionIsWebAddress(const std::string& address) {
  auto startsWith = [&address](const std::string& prefix) {
    if (address.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
      if (std::tolower(static_cast<unsigned char>(address[i])) != prefix[i]) return false;
    }
    return true;
  };
  return startsWith("http://") || startsWith("https://");
}

}  // namespace

std::string ShareViewController::urlText() const { return url_.value_or(""); }

// The delegate is held weakly, so the returned strong pointer keeps it alive for the length of the
// call.
std::shared_ptr<ShareVCDelegate> ShareViewController::answering(ShareVCDelegate::Operation operation) const {
  auto delegate = delegate_shareVC();
  return delegate && delegate->respondsToShareOperation(operation) ? delegate : nullptr;
}

void ShareViewController::recordShare(int shareType) const {
  // Entry 0 reports the share type alone; the other entries add the page's title and address.
  if (shareEntry_ == 0) {
    Utility::saveEvens(kRecommendEvent, Value{{"share_type", shareType}}, 0, 0, 0);
    return;
  }
  Utility::saveEvens(kPageShareEvent, Value{{"share_type", shareType}, {"title", shareTitle_}, {"url", urlText()}}, 0,
                     0, 0);
}

void ShareViewController::shareView_click1(UITapGestureRecognizer& recognizer) {
  switch (tappedTag(recognizer)) {
    case Chengfan:
      // The event is recorded only when a delegate took the share.
      if (auto delegate = answering(ShareVCDelegate::Operation::shareByChengfna)) {
        delegate->shareByChengfna(shareTitle_, desc_, shareImageUrl_, urlText());
        recordShare(kEventChengfan);
      }
      break;
    case WeChatFriend:
      shareToWeiXin(WeChatSceneSession);
      break;
    case WeChatTimeline:
      shareToWeiXin(WeChatSceneTimeline);
      break;
    case QQFriend:
      shareToQQ();
      break;
    case Browser:
      // An address that is refused opens nothing, yet the sheet still closes.
      if (shareActionIsWebAddress(urlText())) UIApplication::sharedApplication().openURL(urlText());
      break;
    default:
      break;
  }
  // Comes after the action, so the delegate gets shareByChengfna before it is asked to dismiss the
  // sheet.
  cancel_share();
}

void ShareViewController::shareView_click2(UITapGestureRecognizer& recognizer) {
  switch (tappedTag(recognizer)) {
    case CopyLink: {
      // Recorded before the address is looked at, so a tap without an address counts as well.
      recordShare(kEventCopy);
      const std::string address = urlText();
      // Without an address nothing is copied, and the delegate hears so rather than a success.
      if (!address.empty()) UIPasteboard::generalPasteboard().setString(address);
      if (auto delegate = answering(ShareVCDelegate::Operation::check_result)) {
        delegate->check_result(!address.empty(), address.empty() ? kCopyFailure : kCopySuccess);
      }
      break;
    }
    case FontSize:
      if (auto delegate = answering(ShareVCDelegate::Operation::openAdjustFontSize)) delegate->openAdjustFontSize();
      break;
    case Feedback:
      if (auto delegate = answering(ShareVCDelegate::Operation::feedback_click)) delegate->feedback_click();
      break;
    case Refresh:
      if (auto delegate = answering(ShareVCDelegate::Operation::refresh_click)) delegate->refresh_click();
      break;
    default:
      break;
  }
  cancel_share();
}

void ShareViewController::btnCancel_TouchUpInside(UIButton& sender) {
  (void)sender;
  cancel_share();
}

void ShareViewController::cancel_share() {
  if (auto delegate = answering(ShareVCDelegate::Operation::cancel_share_click)) delegate->cancel_share_click();
}

void ShareViewController::shareToWeiXin(int scene) {
  WeChatClient& wechat = WeChatClient::sharedInstance();
  // Like the other share panels the sheet says nothing itself: WeChat's own answer tells the user.
  if (!wechat.isWXAppInstalled() || !wechat.isWXAppSupportApi()) return;
  // The scene is added to 1: scene 0 (a chat) records 1 and scene 1 (the timeline) records 2, just
  // below the 3 of QQ.
  recordShare(kEventWeChatFriend + scene);

  WeChatSendMessageRequest request;
  request.bText = false;
  request.scene = scene;
  request.message.title = shareTitle_;
  request.message.description = desc_;
  request.message.mediaObject = WeChatMediaMessage::WebpageObject{urlText()};
  // Either branch replaces image_, so a picture set earlier by the owner is not the one sent. For
  // entry 1 the picture is taken from the disk cache under its address; nothing is downloaded
  // here.
  if (shareEntry_ == 1) {
    setImage(shareImageUrl_.empty() ? nullptr : ImageCache::sharedImageCache().imageFromDiskCacheForKey(shareImageUrl_));
  } else {
    setImage(UIImage::imageNamed(kOtherThumb));
  }
  // The kit's own thumbnail limit; a missing picture gives no thumbnail.
  request.message.thumbData = ShareManager::comrepssImage(ShareManager::kWeChatThumbLimit, image_);
  wechat.sendReq(request);
}

void ShareViewController::shareToQQ() {
  QQClient& qq = QQClient::sharedInstance();
  // Without QQ its install address opens instead, and no share is recorded.
  if (!qq.isQQInstalled()) {
    UIApplication::sharedApplication().openURL(qq.getQQInstallUrl());
    return;
  }
  recordShare(kEventQQ);
  QQSendMessageRequest request;
  request.content = QQSendMessageRequest::NewsObject{
      urlText(), shareTitle_, desc_, NSURL_extentsion::cfn_URLWithString(Value(shareImageUrl_)).value_or("")};
  qq.sendReq(request);
}

void ShareViewController::setImage(const std::shared_ptr<UIImage>& image) {
  if (!image) {
    image_ = nullptr;
    return;
  }
  // Both sides must fit: 114 by 114 is kept, while 115 by 60 is redrawn as 144 by 144.
  const CGSize size = image->size();
  if (size.width <= kThumbLimit && size.height <= kThumbLimit) {
    image_ = image;
    return;
  }
  // Stretched to fill: the proportions are not kept.
  UIGraphicsBeginImageContextWithOptions({kThumbSide, kThumbSide}, false, 1);
  image->drawInRect(CGRectMake(0, 0, kThumbSide, kThumbSide));
  // The picture has to be fetched before the context ends, since ending it discards the drawing.
  image_ = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
}
