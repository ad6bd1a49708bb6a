/*
 * Lets the user take one picture, which goes to taken_ with its metadata, or leave through
 * cancelled_. While the screen shows, a CameraFrameStream feeds the preview and lastFrame_. The
 * shutter hands over that frame if there is one, and otherwise asks CameraDevice for a still,
 * which arrives later on the main queue. finished_ is shared by both routes and by cancel(), so at
 * most one of the two callbacks runs, and it runs once.
 */
#include "platform/photos/CameraCaptureViewController.h"

#include <algorithm>

#include "platform/foundation/NSDate.h"
#include "platform/foundation/Value.h"
#include "platform/foundation/NSDateFormatter.h"
#include "platform/photos/CameraDevice.h"
#include "platform/photos/CameraFrameStream.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"

std::shared_ptr<CameraCaptureViewController> CameraCaptureViewController::create(Taken taken,
                                                                                  std::function<void()> cancelled) {
  auto controller = std::make_shared<CameraCaptureViewController>();
  controller->taken_ = std::move(taken);
  controller->cancelled_ = std::move(cancelled);
  return controller;
}

Value CameraCaptureViewController::metadataFor(const UIImage& image, const std::string& deviceName) {
  // EXIF writes its times as "yyyy:MM:dd HH:mm:ss" in the device's local time.
  const NSDateFormatter formatter("yyyy:MM:dd HH:mm:ss");
  // The time is the clock at this call, not a time stored in the picture. The pixel sizes come
  // from the image itself, so a picture of 640 by 480 pixels gives 640 and 480.
  Value exif = {{"DateTimeOriginal", formatter.stringFromDate(NSDate::date())},
                {"LensMake", ""},
                {"LensModel", deviceName},
                {"PixelXDimension", image.pixelWidth()},
                {"PixelYDimension", image.pixelHeight()}};
  return Value{{"{Exif}", exif}};
}

void CameraCaptureViewController::viewDidLoad() {
  setTitle("拍照");
  view()->setBackgroundColor(UIColor::blackColor());
  auto self = std::static_pointer_cast<CameraCaptureViewController>(sharedController());
  previewView_ = UIImageView::create();
  previewView_->setContentMode(UIViewContentModeScaleAspectFit);
  previewView_->setBackgroundColor(UIColor::blackColor());
  previewView_->setAccessibilityIdentifier("camera.preview");
  view()->addSubview(previewView_);
  shutter_ = UIButton::create();
  shutter_->setTitle("拍照", UIControlStateNormal);
  shutter_->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
  shutter_->titleLabel()->setFont(UIFont::boldSystemFontOfSize(18));
  shutter_->setAccessibilityIdentifier("camera.shutter");
  shutter_->addTarget(self, &CameraCaptureViewController::takePicture, UIControlEventTouchUpInside);
  cancelButton_ = UIButton::create();
  cancelButton_->setTitle("取消", UIControlStateNormal);
  cancelButton_->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
  cancelButton_->setAccessibilityIdentifier("camera.cancel");
  cancelButton_->addTarget(self, &CameraCaptureViewController::cancel, UIControlEventTouchUpInside);
  view()->addSubview(shutter_);
  view()->addSubview(cancelButton_);
}

void CameraCaptureViewController::viewDidLayoutSubviews() {
  const CGRect bounds = view()->bounds();
  // The lowest 100 points are kept for the buttons. A height of 480 gives a preview 380 high and a
  // shutter from 390 to 450; a height of 80 gives a preview of 0 instead of -20.
  previewView_->setFrame({{0, 0}, {bounds.size.width, std::max(0.0, bounds.size.height - 100)}});
  shutter_->setFrame({{bounds.size.width / 2 - 50, bounds.size.height - 90}, {100, 60}});
  cancelButton_->setFrame({{16, bounds.size.height - 90}, {70, 60}});
}

// Releasing preview_ here also ends a stream that is still running, because its own destructor
// stops it and joins its thread.
CameraCaptureViewController::~CameraCaptureViewController() = default;

void CameraCaptureViewController::viewWillAppear(bool animated) {
  UIViewController::viewWillAppear(animated);
  // The screen may appear more than once: a running preview is kept, and a screen that has given
  // its result does not open the camera again.
  if (preview_ || finished_) return;
  // Only a device gives a live picture; a source of stills is asked at the shutter.
  auto source = std::dynamic_pointer_cast<GStreamerCameraSource>(CameraDevice::currentSource());
  // With no camera or another kind of source preview_ stays null, which sends takePicture() down
  // the still route.
  if (!source) return;
  std::weak_ptr<CameraCaptureViewController> weak =
      std::static_pointer_cast<CameraCaptureViewController>(sharedController());
  // Frames are delivered through the main queue, so preview_ is already assigned when the first
  // one reaches the handler. The weak pointer keeps the stream, which this screen owns, from
  // keeping the screen alive.
  preview_ = CameraFrameStream::start(source, [weak](const std::shared_ptr<UIImage>& frame) {
    auto self = weak.lock();
    if (!self || !self->preview_) return;
    self->lastFrame_ = frame;
    self->previewView_->setImage(frame);
  });
}

void CameraCaptureViewController::viewDidDisappear(bool animated) {
  UIViewController::viewDidDisappear(animated);
  // The device is free again for whoever comes next.
  stopPreview();
}

// This drops the screen's hold on the stream, whose destructor waits for its thread. That thread
// looks for a stop between pulls of up to 100 ms, so the call can block for about that long.
// Calling it without a preview does nothing.
void CameraCaptureViewController::stopPreview() { preview_.reset(); }

void CameraCaptureViewController::takePicture() {
  if (capturing_ || finished_) return;
  if (preview_ && lastFrame_) {
    // The moment the user saw; the running camera cannot be opened a second time for a still.
    auto source = CameraDevice::currentSource();
    auto image = lastFrame_;
    stopPreview();
    // Set before the callback, so a tap or cancel() that comes from inside taken_ finds the screen
    // finished and returns.
    finished_ = true;
    if (taken_) taken_(image, metadataFor(*image, source ? source->deviceName() : std::string()));
    return;
  }
  // A preview without a frame yet may already hold the device. The stop returns after its pipeline
  // is shut down, so the still can open the device afterwards.
  stopPreview();
  capturing_ = true;
  shutter_->setEnabled(false);
  std::weak_ptr<CameraCaptureViewController> weak =
      std::static_pointer_cast<CameraCaptureViewController>(sharedController());
  // The answer comes later, when the screen may be gone or cancelled. The weak pointer covers the
  // first case, and finished_ drops the picture in the second.
  CameraDevice::captureStill([weak](std::shared_ptr<UIImage> image, std::string deviceName) {
    auto self = weak.lock();
    if (!self || self->finished_) return;
    // Undone before the image is checked, so a failed try leaves the shutter usable.
    self->capturing_ = false;
    self->shutter_->setEnabled(true);
    // No frame came (the device went or is busy): the user may try again or leave.
    if (!image) return;
    self->finished_ = true;
    if (self->taken_) self->taken_(image, metadataFor(*image, deviceName));
  });
}

void CameraCaptureViewController::cancel() {
  if (finished_) return;
  // Also settles a still that is under way: its completion sees finished_ and does not call
  // taken_.
  finished_ = true;
  stopPreview();
  if (cancelled_) cancelled_();
}
