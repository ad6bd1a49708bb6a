/*
 * Carries a tap through three steps: tapToShowOriginalImage consults the delegate,
 * showOriginalInImage builds the large picture and grows it from the thumbnail's place, and
 * imageTapped shrinks it back and removes it. The last two share orgImageView_, which stays set
 * after the picture has left the window. The status bar is hidden while the picture shows, so both
 * ways of closing it bring the bar back.
 */
#include "app/core/VTThumImageView.h"

#include <optional>

#include <nlohmann/json.hpp>

#include "app/core/NSURL_extentsion.h"
#include "app/core/Utility.h"
#include "platform/services/UIImageView_WebCache.h"
#include "platform/uikit/UIActivityIndicatorView.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIInterface.h"
#include "platform/uikit/UITapGestureRecognizer.h"
#include "platform/uikit/UIWindow.h"

std::shared_ptr<VTThumImageView> VTThumImageView::createWithOriginalPath(const std::string& originalPath) {
  auto view = create(CGRectZero);
  view->setOriginalPath(originalPath);
  return view;
}

void VTThumImageView::initWithFrame(const CGRect& frame) {
  UIImageView::initWithFrame(frame);
  setBackgroundColor(UIColor::clearColor());
  setUserInteractionEnabled(true);
  // The view owns the recognizer and the recognizer owns this closure, so a strong pointer here
  // would keep the thumbnail alive for good.
  std::weak_ptr<VTThumImageView> weak = std::static_pointer_cast<VTThumImageView>(shared());
  addGestureRecognizer(UITapGestureRecognizer::create([weak](UIGestureRecognizer&) {
    if (auto self = weak.lock()) self->tapToShowOriginalImage();
  }));
}

void VTThumImageView::tapToShowOriginalImage() {
  // Holds the thumbnail until the method ends, even if the delegate drops the last other reference
  // to it.
  auto keep = shared();
  auto owner = delegate();
  if (originalPath_.empty()) {
    if (owner) owner->thumImageView(*this, nullptr);
    return;
  }
  // Without a delegate the picture enlarges unasked.
  if (owner && !owner->thumImageView(*this, orgImageView_)) return;
  showOriginalInImage();
}

void VTThumImageView::showOriginalInImage() {
  const auto windows = UIApplication::sharedApplication().windows();
  if (windows.empty()) return;
  // A null target view means window coordinates, so the picture starts exactly over the thumbnail
  // wherever that sits in the hierarchy.
  const CGRect start = convertRectToView(bounds(), nullptr);
  auto enlarged = UIImageView::create(start);
  enlarged->setUserInteractionEnabled(true);
  orgImageView_ = enlarged;

  std::shared_ptr<UIActivityIndicatorView> busy;
  // A picture already at hand needs neither spinner nor request.
  if (originalImage_) {
    enlarged->setImage(originalImage_);
  } else {
    busy = UIActivityIndicatorView::createWithStyle(UIActivityIndicatorViewStyleWhite);
    enlarged->addSubview(busy);
    busy->startAnimating();
    const std::string address = NSURL_extentsion::cfn_URLWithString(Value(originalPath_)).value_or("");
    std::weak_ptr<UIActivityIndicatorView> weakBusy = busy;
    // The completion ignores its arguments, so the spinner stops after a failed load too.
    UIImageView_WebCache::setImageWithURL(enlarged, address, image(),
                                          [weakBusy](const std::shared_ptr<UIImage>&, const std::optional<NSError>&,
                                                     ImageCacheType, const std::string&) {
                                            if (auto spinner = weakBusy.lock()) spinner->stopAnimating();
                                          });
  }
  enlarged->setContentMode(UIViewContentModeScaleAspectFit);
  windows.back()->addSubview(enlarged);

  const CGRect full = CGRectMake(0, 0, kEnlargedWidth, Utility::getCurrentScreenHeight());
  std::weak_ptr<VTThumImageView> weak = std::static_pointer_cast<VTThumImageView>(shared());
  UIView::animateWithDuration(
      kAnimationDuration,
      [enlarged, busy, full] {
        enlarged->setFrame(full);
        // With a height of 568 the spinner moves to (160, 284).
        if (busy) busy->setCenter(CGPointMake(full.size.width / 2, full.size.height / 2));
      },
      [enlarged, weak](bool) {
        // Added only when the growing has ended, so a tap during the animation does not start the
        // shrinking.
        enlarged->addGestureRecognizer(UITapGestureRecognizer::create([weak](UIGestureRecognizer& tap) {
          if (auto self = weak.lock()) return self->imageTapped();
          // The thumbnail went with its screen: there is nothing to shrink into, but the picture
          // must not stay over the window with the status bar hidden.
          UIApplication::sharedApplication().setStatusBarHidden(false, UIStatusBarAnimationSlide);
          if (auto view = tap.view()) view->removeFromSuperview();
        }));
      });
  UIApplication::sharedApplication().setStatusBarHidden(true, UIStatusBarAnimationSlide);
}

void VTThumImageView::imageTapped() {
  UIApplication::sharedApplication().setStatusBarHidden(false, UIStatusBarAnimationSlide);
  auto enlarged = orgImageView_;
  if (!enlarged) return;
  // Measured anew at the tap, so the picture shrinks to where the thumbnail is now, not to where
  // it was when enlarged.
  const CGRect end = convertRectToView(bounds(), nullptr);
  UIView::animateWithDuration(
      kAnimationDuration, [enlarged, end] { enlarged->setFrame(end); },
      [enlarged](bool) { enlarged->removeFromSuperview(); });
}
