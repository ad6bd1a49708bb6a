#include "platform/photos/PhotoBrowser.h"

#include "platform/services/UIImageView_WebCache.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UITapGestureRecognizer.h"

std::shared_ptr<PhotoBrowser> PhotoBrowser::create(std::weak_ptr<PhotoBrowserDelegate> delegate) {
  auto browser = std::make_shared<PhotoBrowser>();
  browser->delegate_ = std::move(delegate);
  return browser;
}

std::size_t PhotoBrowser::numberOfPhotos() {
  auto source = delegate_.lock();
  return source ? source->numberOfPhotosInPhotoBrowser(*this) : 0;
}

void PhotoBrowser::setCurrentPhotoIndex(std::size_t index) {
  const std::size_t count = numberOfPhotos();
  currentIndex_ = count == 0 ? 0 : std::min(index, count - 1);
  if (isViewLoaded()) showCurrent();
}

void PhotoBrowser::showNextPhotoAnimated(bool) {
  if (currentIndex_ + 1 < numberOfPhotos()) setCurrentPhotoIndex(currentIndex_ + 1);
}

void PhotoBrowser::showPreviousPhotoAnimated(bool) {
  if (currentIndex_ > 0) setCurrentPhotoIndex(currentIndex_ - 1);
}

void PhotoBrowser::reloadData() { setCurrentPhotoIndex(currentIndex_); }

void PhotoBrowser::done() {
  if (presentingViewController()) {
    dismissViewControllerAnimated(true);
  } else if (auto stack = navigationController()) {
    stack->popViewControllerAnimated(true);
  }
}

void PhotoBrowser::toggleControls() {
  if (alwaysShowControls) return;
  controlsVisible_ = !controlsVisible_;
  if (auto stack = navigationController()) stack->setNavigationBarHidden(!controlsVisible_, true);
  view()->setNeedsLayout();
}

void PhotoBrowser::viewDidLoad() {
  view()->setBackgroundColor(UIColor::blackColor());
  imageView_ = UIImageView::create();
  imageView_->setContentMode(zoomPhotosToFill ? UIViewContentModeScaleAspectFill : UIViewContentModeScaleAspectFit);
  imageView_->setClipsToBounds(true);
  imageView_->setUserInteractionEnabled(true);
  imageView_->setAccessibilityIdentifier("browser.photo");
  std::weak_ptr<PhotoBrowser> weak = std::static_pointer_cast<PhotoBrowser>(sharedController());
  imageView_->addGestureRecognizer(UITapGestureRecognizer::create([weak](UIGestureRecognizer&) {
    if (auto self = weak.lock()) self->toggleControls();
  }));
  view()->addSubview(imageView_);
  navigationItem().setLeftBarButtonItem(UIBarButtonItem::createWithTitle("完成", UIBarButtonItemStyleDone, [weak](UIBarButtonItem&) {
    if (auto self = weak.lock()) self->done();
  }));
  if (displayNavArrows) {
    auto self = std::static_pointer_cast<PhotoBrowser>(sharedController());
    previousButton_ = UIButton::create();
    previousButton_->setTitle("‹", UIControlStateNormal);
    previousButton_->setAccessibilityIdentifier("browser.previous");
    previousButton_->addAction([weak](UIControl&) {
      if (auto s = weak.lock()) s->showPreviousPhotoAnimated(true);
    }, UIControlEventTouchUpInside);
    nextButton_ = UIButton::create();
    nextButton_->setTitle("›", UIControlStateNormal);
    nextButton_->setAccessibilityIdentifier("browser.next");
    nextButton_->addAction([weak](UIControl&) {
      if (auto s = weak.lock()) s->showNextPhotoAnimated(true);
    }, UIControlEventTouchUpInside);
    for (auto& button : {previousButton_, nextButton_}) {
      button->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
      button->setTitleColor(UIColor::darkGrayColor(), UIControlStateDisabled);
      button->titleLabel()->setFont(UIFont::boldSystemFontOfSize(34));
      view()->addSubview(button);
    }
  }
}

void PhotoBrowser::viewWillAppear(bool animated) {
  UIViewController::viewWillAppear(animated);
  showCurrent();
}

void PhotoBrowser::viewDidLayoutSubviews() {
  const CGRect bounds = view()->bounds();
  imageView_->setFrame(bounds);
  if (previousButton_) {
    previousButton_->setFrame({{10, bounds.size.height - 60}, {50, 50}});
    nextButton_->setFrame({{bounds.size.width - 60, bounds.size.height - 60}, {50, 50}});
    previousButton_->setHidden(!controlsVisible_);
    nextButton_->setHidden(!controlsVisible_);
  }
}

void PhotoBrowser::showCurrent() {
  const std::size_t count = numberOfPhotos();
  auto source = delegate_.lock();
  std::optional<PhotoBrowserPhoto> photo;
  if (source && currentIndex_ < count) photo = source->photoBrowserPhotoAtIndex(*this, currentIndex_);
  setTitle(count == 0 ? "" : std::to_string(currentIndex_ + 1) + " / " + std::to_string(count));
  UIImageView_WebCache::cancelCurrentImageLoad(*imageView_);
  if (photo && !photo->url.empty()) {
    UIImageView_WebCache::setImageWithURL(imageView_, photo->url, nullptr);
  } else {
    imageView_->setImage(photo ? photo->image : nullptr);
  }
  if (previousButton_) {
    previousButton_->setEnabled(currentIndex_ > 0);
    nextButton_->setEnabled(currentIndex_ + 1 < count);
  }
}
