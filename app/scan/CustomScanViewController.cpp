/*
 * Runs a one-shot code scan over a live camera picture. viewDidLoad() starts the stream, then adds
 * the overlay and works out the rect of interest. Each frame goes through captureOutput(), which
 * shows it, crops it to the window and passes a decoded text to didOutputMetadataObject(). That
 * sets finished_, which is never reset, and dismisses the screen before the result is posted.
 * Leaving, losing the camera and destruction all end in stopCapture(), which may run more than
 * once.
 */
#include "app/scan/CustomScanViewController.h"

#include <nlohmann/json.hpp>


#include "app/core/ConsoleLog.h"
#include "app/core/ScreenRef.h"
#include "app/core/UIColor_HexRGB.h"
#include "app/core/Utility.h"
#include "app/core/VTCustomUI.h"
#include "app/scan/QRView.h"
#include "app/scan/SubLBXScanViewController.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/photos/CameraDevice.h"
#include "platform/photos/CameraFrameStream.h"
#include "platform/services/QRCodeDecoder.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIScreen.h"

// stopCapture() works on members alone, as it must here: a dying object can no longer be reached
// through sharedController().
CustomScanViewController::~CustomScanViewController() { stopCapture(); }

void CustomScanViewController::viewDidLoad() {
  VTViewController::viewDidLoad();
  view()->setAutoresizesSubviews(true);
  navigationItem().setTitleView(VTCustomUI::titleLabel(kTitle));
  auto self = std::static_pointer_cast<CustomScanViewController>(sharedController());
  if (backBtn()) backBtn()->addTarget(self, &CustomScanViewController::back, UIControlEventTouchUpInside);
  defaultConfig();
  view()->addSubview(qrView());
  updateLayout();
  // On a 375-point-wide screen the side is 295, the same as the window's in qrView(), and the tip
  // starts at y = 295 + 116 = 411.
  const CGFloat side = UIScreen::mainScreen().bounds().size.width - 80;
  auto tip = UILabel::create(CGRectMake(0, side + 116, UIScreen::mainScreen().bounds().size.width, 44));
  tip->setBackgroundColor(UIColor::clearColor());
  tip->setTextColor(UIColor_HexRGB::colorFromHexRGB(Value("dedede")));
  tip->setTextAlignment(NSTextAlignmentCenter);
  tip->setFont(UIFont::boldSystemFontOfSize(14));
  tip->setNumberOfLines(2);
  tip->setText(kTip);
  view()->addSubview(tip);
}

void CustomScanViewController::defaultConfig() {
  const auto status = CameraDevice::authorizationStatus();
  // Returning here leaves preview_ and stream_ null, which the later code checks for;
  // viewDidLoad() still adds the overlay and the tip.
  if (status == AVAuthorizationStatusDenied || status == AVAuthorizationStatusRestricted) {
    UIAlertView::create(kCameraDenied, "", {}, "好")->show();
    return;
  }
  // The picture is stretched to the screen, as the preview layer shows it.
  preview_ = UIImageView::create(QRUtil::screenBounds());
  preview_->setContentMode(UIViewContentModeScaleToFill);
  view()->insertSubview(preview_, 0);
  // The screen owns the stream, so callbacks holding the screen strongly could keep both alive and
  // the destructor from running.
  std::weak_ptr<CustomScanViewController> weak = std::static_pointer_cast<CustomScanViewController>(sharedController());
  stream_ = CameraFrameStream::start(
      CameraDevice::currentSource(),
      [weak](const std::shared_ptr<UIImage>& frame) {
        if (auto screen = weak.lock()) screen->captureOutput(frame);
      },
      [weak] {
        if (auto screen = weak.lock()) screen->captureEnded();
      });
}

void CustomScanViewController::captureEnded() {
  // An end reported after a finished scan or a deliberate stop raises no alert. The frame count
  // below is read before stopCapture(), which empties stream_.
  if (finished_ || !stream_) return;
  const bool hadPictures = stream_->framesCaptured() > 0;
  stopCapture();
  UIAlertView::create("", hadPictures ? SubLBXScanViewController::kCameraStopped : SubLBXScanViewController::kNoCamera,
                      {}, "好的")
      ->show();
}

std::shared_ptr<QRView> CustomScanViewController::qrView() {
  if (!qrView_) {
    const CGFloat side = UIScreen::mainScreen().bounds().size.width - 80;
    qrView_ = QRView::create(Utility::screenBounds());
    qrView_->setTransparentArea(CGSizeMake(side, side));
    qrView_->setBackgroundColor(UIColor::clearColor());
  }
  return qrView_;
}

void CustomScanViewController::updateLayout() {
  const CGRect screen = QRUtil::screenBounds();
  qrView()->setCenter(CGPointMake(CGRectGetMidX(screen), CGRectGetMidY(screen)));
  const CGSize size = view()->bounds().size;
  const CGSize area = qrView()->transparentArea();
  const CGRect window = CGRectMake((size.width - area.width) / 2, QRView::kWindowTop, area.width, area.height);
  // The axes are swapped and scaled to fractions of the view. In a 375-point-wide view with a
  // 295-point window, x = 40 becomes origin.y = 40 / 375 ≈ 0.107 and the width becomes size.height
  // = 295 / 375 ≈ 0.787; captureOutput() multiplies them back to 40 and 295.
  rectOfInterest_ = CGRectMake(window.origin.y / size.height, window.origin.x / size.width,
                               window.size.height / size.height, window.size.width / size.width);
}

void CustomScanViewController::captureOutput(const std::shared_ptr<UIImage>& frame) {
  if (finished_ || !frame) return;
  preview_->setImage(frame);
  // The rect of interest names the window in the capture's turned axes: y, x, height, width.
  const CGSize size = view()->bounds().size;
  const CGRect window = CGRectMake(rectOfInterest_.origin.y * size.width, rectOfInterest_.origin.x * size.height,
                                   rectOfInterest_.size.height * size.width, rectOfInterest_.size.width * size.height);
  const auto part = SubLBXScanViewController::cropToWindow(frame, window, size);
  // This scanner's capture recognises QR, EAN-13, EAN-8 and Code 128 codes only.
  const auto text = QRCodeDecoder::decodeImage(part, QRCodeDecoder::Kinds::QrAndRetail);
  if (text) didOutputMetadataObject(text);
}

void CustomScanViewController::didOutputMetadataObject(const std::optional<std::string>& text) {
  // An empty text still counts as a code: it closes the screen, but the completion returns before
  // posting anything.
  if (finished_ || !text) return;
  // Set before the dismissal, so that frames arriving meanwhile cannot report a second code.
  finished_ = true;
  const std::string scanned = *text;
  const ScreenRef<CustomScanViewController> screen(std::static_pointer_cast<CustomScanViewController>(sharedController()));
  // Whom the result goes to is fixed now: the page that asked gets it whether or not the scanner is
  // still there once it has been dismissed.
  const bool web = invokeType_ == 2;
  dismissViewControllerAnimated(false, [screen, scanned, web] {
    screen.update([](CustomScanViewController& shown) { shown.stopCapture(); });
    ConsoleLog::write("scanResult:" + scanned);
    if (scanned.empty()) return;
    screen.update([&](CustomScanViewController& shown) { shown.strResult_ = scanned; });
    NSNotificationCenter::defaultCenter().postNotificationName(web ? kScanEndWeb : kScanEnd,
                                                              Value{{"code", 0}, {"message", ""}, {"data", scanned}});
  });
}

void CustomScanViewController::back() {
  // A web caller gets an empty data string as its answer when the user leaves; for other types
  // nothing is posted.
  if (invokeType_ == 2) {
    NSNotificationCenter::defaultCenter().postNotificationName(kScanEndWeb, Value{{"code", 0}, {"message", ""}, {"data", ""}});
  }
  dismissViewControllerAnimated(true);
}

void CustomScanViewController::viewWillDisappear(bool animated) {
  VTViewController::viewWillDisappear(animated);
  if (preview_) preview_->removeFromSuperview();
  stopCapture();
}

void CustomScanViewController::stopCapture() {
  // Moved out first, so a captureEnded() arriving while stop() runs finds stream_ null and shows
  // no alert, and a repeated call has nothing left to stop.
  auto stream = std::move(stream_);
  if (stream) stream->stop();
  // Tests the member instead of calling qrView(), which would create the overlay just to stop it.
  if (qrView_) qrView_->stopAnimation();
}
