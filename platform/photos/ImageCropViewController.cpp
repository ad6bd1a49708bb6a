/*
 * Lets the user place a picture under a square frame and cuts out what the frame holds. The state
 * is a focus point in picture pixels plus a zoom factor; the image view's frame, the crop
 * rectangle and the cropped image are derived from these through scale(). Dragging, double tapping
 * and layout each end in clamp() followed by placeImage(), so the focus is back in range before
 * the picture is placed. Choosing or cancelling finishes the screen once.
 */
#include "platform/photos/ImageCropViewController.h"

#include <algorithm>
#include <cmath>

#include "platform/uikit/CALayer.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIPanGestureRecognizer.h"
#include "platform/uikit/UITapGestureRecognizer.h"

namespace {

// Points kept free below the crop area for the two buttons.
constexpr double kBarHeight = 70;

}  // namespace

std::shared_ptr<ImageCropViewController> ImageCropViewController::create(std::shared_ptr<UIImage> image, Chosen chosen,
                                                                          std::function<void()> cancelled) {
  auto controller = std::make_shared<ImageCropViewController>();
  controller->image_ = std::move(image);
  controller->chosen_ = std::move(chosen);
  controller->cancelled_ = std::move(cancelled);
  if (controller->image_) {
    // Starts at the middle of the picture: 4000 × 3000 pixels give a focus of (2000, 1500).
    controller->focus_ = {controller->image_->pixelWidth() / 2.0, controller->image_->pixelHeight() / 2.0};
  }
  return controller;
}

CGRect ImageCropViewController::cropFrame() const {
  // Asking for the frame does not load the view; until it is loaded the result is an empty square.
  // In a 375 × 667 view the side is min(375, 597) = 375 and the top is (667 - 70 - 375) / 2 = 111.
  const auto shown = viewIfLoaded();
  const CGRect bounds = shown ? shown->bounds() : CGRectZero;
  const double side = std::min(bounds.size.width, std::max(0.0, bounds.size.height - kBarHeight));
  return {{(bounds.size.width - side) / 2, (bounds.size.height - kBarHeight - side) / 2}, {side, side}};
}

double ImageCropViewController::scale() const {
  if (!image_) return 1;
  // A 4000 × 3000 picture in a 375-point frame gives 375 / 3000 = 0.125 points per pixel, and 0.25
  // at zoom 2.
  const int shorter = std::min(image_->pixelWidth(), image_->pixelHeight());
  if (shorter <= 0) return 1;
  // At zoom 1 the picture's shorter side just fills the frame.
  return cropFrame().size.width / shorter * zoom_;
}

void ImageCropViewController::clamp() {
  if (!image_) return;
  // Half the visible side in pixels; the focus must stay at least this far from each edge. For
  // 4000 × 3000 pixels at zoom 1 it is 1500, so x may run from 1500 to 2500 while y stays at 1500.
  // The min and max with the picture's middle keep the lower bound from passing the upper one
  // through rounding, which std::clamp does not allow.
  const double half = cropFrame().size.width / scale() / 2;
  const double w = image_->pixelWidth();
  const double h = image_->pixelHeight();
  focus_.x = std::clamp(focus_.x, std::min(half, w / 2), std::max(w - half, w / 2));
  focus_.y = std::clamp(focus_.y, std::min(half, h / 2), std::max(h - half, h / 2));
}

CGRect ImageCropViewController::cropRect() const {
  if (!image_) return CGRectZero;
  const double side = cropFrame().size.width / scale();
  return {{focus_.x - side / 2, focus_.y - side / 2}, {side, side}};
}

std::shared_ptr<UIImage> ImageCropViewController::croppedImage() const {
  if (!image_) return nullptr;
  const CGRect rect = cropRect();
  // The output has whole pixels, at least one, so the factor makes up for the rounding: a crop of
  // 1500.5 pixels becomes 1501 and is drawn 1501 / 1500.5 times as large. The whole picture is
  // drawn, shifted so that the crop's corner lands on the origin, and the context cuts off the
  // rest.
  const double side = std::max(1.0, std::round(rect.size.width));
  UIGraphicsBeginImageContextWithOptions({side, side}, true, 1);
  const double factor = side / rect.size.width;
  image_->drawInRect({{-rect.origin.x * factor, -rect.origin.y * factor},
                      {image_->pixelWidth() * factor, image_->pixelHeight() * factor}});
  auto cropped = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  return cropped;
}

void ImageCropViewController::viewDidLoad() {
  UIViewController::viewDidLoad();
  setTitle("移动和缩放");
  view()->setBackgroundColor(UIColor::blackColor());
  view()->setClipsToBounds(true);
  auto self = std::static_pointer_cast<ImageCropViewController>(sharedController());
  imageView_ = UIImageView::create();
  imageView_->setImage(image_);
  imageView_->setUserInteractionEnabled(false);
  view()->addSubview(imageView_);
  // Subviews stack in the order they are added: picture, shades, frame line, then buttons. The
  // first three take no touches, so drags and taps on them reach the recognizers of the view.
  for (auto& shade : shades_) {
    shade = UIView::create();
    shade->setBackgroundColor(UIColor(0, 0, 0, 0.55));
    shade->setUserInteractionEnabled(false);
    view()->addSubview(shade);
  }
  frameView_ = UIView::create();
  frameView_->setBackgroundColor(UIColor::clearColor());
  frameView_->layer().setBorderColor(UIColor::whiteColor());
  frameView_->layer().setBorderWidth(1);
  frameView_->setUserInteractionEnabled(false);
  view()->addSubview(frameView_);

  // The gesture handlers hold the controller weakly, as the view keeps the recognizers and the
  // controller keeps the view; a strong capture would close a cycle.
  std::weak_ptr<ImageCropViewController> weak = self;
  auto pan = UIPanGestureRecognizer::create([weak](UIGestureRecognizer& recognizer) {
    auto screen = weak.lock();
    auto* drag = dynamic_cast<UIPanGestureRecognizer*>(&recognizer);
    if (!screen || !drag) return;
    // The translation counts from the start of the drag, so only the difference to the last one is
    // applied: readings of 10 and 25 move the picture by 10 and then 15. Without the reset a new
    // drag would first jump back by the length of the previous one.
    if (drag->state() == UIGestureRecognizerStateBegan) screen->lastTranslation_ = {0, 0};
    const CGPoint now = drag->translationInView(screen->view().get());
    screen->moveBy({now.x - screen->lastTranslation_.x, now.y - screen->lastTranslation_.y});
    screen->lastTranslation_ = now;
  });
  view()->addGestureRecognizer(pan);
  auto doubleTap = UITapGestureRecognizer::create([weak](UIGestureRecognizer&) {
    if (auto screen = weak.lock()) screen->toggleZoom();
  });
  doubleTap->setNumberOfTapsRequired(2);
  view()->addGestureRecognizer(doubleTap);

  chooseButton_ = UIButton::create();
  chooseButton_->setTitle("选取", UIControlStateNormal);
  chooseButton_->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
  chooseButton_->titleLabel()->setFont(UIFont::boldSystemFontOfSize(18));
  chooseButton_->setAccessibilityIdentifier("crop.choose");
  chooseButton_->addTarget(self, &ImageCropViewController::choose, UIControlEventTouchUpInside);
  cancelButton_ = UIButton::create();
  cancelButton_->setTitle("取消", UIControlStateNormal);
  cancelButton_->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
  cancelButton_->titleLabel()->setFont(UIFont::systemFontOfSize(18));
  cancelButton_->setAccessibilityIdentifier("crop.cancel");
  cancelButton_->addTarget(self, &ImageCropViewController::cancel, UIControlEventTouchUpInside);
  view()->addSubview(chooseButton_);
  view()->addSubview(cancelButton_);
}

void ImageCropViewController::viewDidLayoutSubviews() {
  UIViewController::viewDidLayoutSubviews();
  const CGRect bounds = view()->bounds();
  const CGRect frame = cropFrame();
  frameView_->setFrame(frame);
  const double bottom = frame.origin.y + frame.size.height;
  // Top, bottom, left and right of the frame, in this order. The bottom shade reaches down behind
  // the buttons; in a 375 × 667 view it starts at 486 and the side shades have no width.
  shades_[0]->setFrame({{0, 0}, {bounds.size.width, frame.origin.y}});
  shades_[1]->setFrame({{0, bottom}, {bounds.size.width, std::max(0.0, bounds.size.height - bottom)}});
  shades_[2]->setFrame({{0, frame.origin.y}, {frame.origin.x, frame.size.height}});
  shades_[3]->setFrame({{frame.origin.x + frame.size.width, frame.origin.y},
                        {std::max(0.0, bounds.size.width - frame.origin.x - frame.size.width), frame.size.height}});
  cancelButton_->setFrame({{16, bounds.size.height - kBarHeight + 5}, {70, 60}});
  chooseButton_->setFrame({{bounds.size.width - 86, bounds.size.height - kBarHeight + 5}, {70, 60}});
  // A new view size changes the frame and with it the scale, so the focus is checked again before
  // the picture is placed.
  clamp();
  placeImage();
}

void ImageCropViewController::placeImage() {
  if (!image_ || !imageView_) return;
  const CGRect frame = cropFrame();
  const double points = scale();
  const CGPoint centre = {frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2};
  // Puts the focus pixel on the frame's centre. With the frame centred at (187.5, 298.5), a scale
  // of 0.125 and a focus of (2000, 1500), the picture starts at (-62.5, 111) and measures 500 ×
  // 375.
  imageView_->setFrame({{centre.x - focus_.x * points, centre.y - focus_.y * points},
                        {image_->pixelWidth() * points, image_->pixelHeight() * points}});
}

void ImageCropViewController::moveBy(const CGPoint& translation) {
  const double points = scale();
  // Dragging the picture right shows more of its left.
  focus_.x -= translation.x / points;
  // Screen points become picture pixels: at 0.125 points per pixel a drag of 10 points moves the
  // focus by 80 pixels.
  focus_.y -= translation.y / points;
  clamp();
  placeImage();
}

void ImageCropViewController::toggleZoom() {
  // With a limit of 3 the zoom goes 1, 2, 1, since 4 would exceed it. Zooming out narrows the
  // range of the focus, so clamp() may have to pull it back from an edge.
  zoom_ = zoom_ * 2 > kMaxZoom ? 1 : zoom_ * 2;
  clamp();
  placeImage();
}

void ImageCropViewController::choose() {
  if (finished_) return;
  // Set before the callback, so a second tap or a call from inside the callback does nothing;
  // cancel() shares the flag.
  finished_ = true;
  if (chosen_) chosen_(croppedImage());
}

void ImageCropViewController::cancel() {
  if (finished_) return;
  finished_ = true;
  if (cancelled_) cancelled_();
}
