/*
 * Fills the row of a big emotion. The bubble starts with a failure picture; the model's own image
 * then replaces it, or a load from the model's file address does. The avatar is chosen in a
 * similar way, and margin changes go straight to the bubble.
 */
#include "app/chatkit/EaseCustomMessageCell.h"

#include "app/chatkit/EaseBubbleView.h"
#include "platform/services/UIImageView_WebCache.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"

void EaseCustomMessageCell::setCustomBubbleView(const IMessageModelPtr& model) {
  (void)model;
  bubbleView()->setupGifBubbleView();
  bubbleView()->imageView->setImage(UIImage::imageNamed("imageDownloadFail"));
}

void EaseCustomMessageCell::setCustomModel(const IMessageModelPtr& model) {
  const auto& picture = bubbleView()->imageView;
  if (model->image) {
    // A reused row may still be loading an earlier picture, which would otherwise arrive late and
    // cover this one.
    UIImageView_WebCache::cancelCurrentImageLoad(*picture);
    picture->setImage(model->image);
  } else {
    UIImageView_WebCache::setImageWithURL(
        picture, model->fileURLPath, UIImage::imageNamed(model->failImageName), nullptr,
        CGSizeMake(EaseBubbleView::kGifMaxWidth, EaseBubbleView::kGifMaxWidth));
  }
  // The base row sets the avatar again by its own rule right after this.
  if (!model->avatarURLPath.empty()) {
    UIImageView_WebCache::setImageWithURL(avatarView(), model->avatarURLPath, model->avatarImage);
  } else {
    avatarView()->setImage(model->avatarImage);
  }
}

void EaseCustomMessageCell::updateCustomBubbleViewMargin(const UIEdgeInsets& margin, const IMessageModelPtr& model) {
  (void)model;
  bubbleView()->updateGifMargin(margin);
}
