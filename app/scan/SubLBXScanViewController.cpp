/*
 * Runs a scan from the delayed camera start to the delivery of the text. viewDidAppear lays out
 * the overlay and schedules startCamera; frames then pass through cameraFrame, cropToWindow and
 * scanImage to scanResultWithArray, which posts the text for a web page or opens it natively, and
 * dismisses the screen. scanning_ pauses the reading while a result is handled or its alert is
 * open, whereas ended_ is set once and stays set. stream_ is non-null just while the camera runs,
 * and startSerial_ voids starts that are still pending.
 */
#include "app/scan/SubLBXScanViewController.h"

#include <nlohmann/json.hpp>


#include "app/core/ConsoleLog.h"
#include "app/core/UIColor_HexRGB.h"
#include "app/scan/LBXScanView.h"
#include "app/scan/QRResultViewController.h"
#include "app/scan/ScanRoute.h"
#include "app/scan/VantrelWebViewController.h"
#include "app/web/MainViewController.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/photos/CameraDevice.h"
#include "platform/photos/CameraFrameStream.h"
#include "platform/uikit/UIActivityIndicatorView.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/services/QRCodeDecoder.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIScreen.h"

namespace {
constexpr const char* kScanEndWeb = "scan_end_web";
constexpr const char* kDrawScanRectFinish = "drawScanRectFinish";
}  // namespace

std::shared_ptr<SubLBXScanViewController> SubLBXScanViewController::create() {
  return std::make_shared<SubLBXScanViewController>();
}

SubLBXScanViewController::~SubLBXScanViewController() {
  // The observer is registered under this object's address, so it must go before the address
  // becomes invalid.
  NSNotificationCenter::defaultCenter().removeObserver(this);
  stopCamera();
}

std::shared_ptr<UIImage> SubLBXScanViewController::cropToWindow(const std::shared_ptr<UIImage>& frame,
                                                                const CGRect& window, const CGSize& viewSize) {
  // Scales the window from view to frame coordinates, each axis on its own because the frame is
  // stretched. A 640 by 480 frame in a 320 by 480 view gives sx 2 and sy 1, so the window (60,
  // 140, 200, 200) becomes the crop (120, 140, 400, 200).
  if (!frame || viewSize.width <= 0 || viewSize.height <= 0) return nullptr;
  const CGSize size = frame->size();
  const CGFloat sx = size.width / viewSize.width;
  const CGFloat sy = size.height / viewSize.height;
  const CGRect crop = CGRectMake(window.origin.x * sx, window.origin.y * sy, window.size.width * sx, window.size.height * sy);
  if (crop.size.width < 1 || crop.size.height < 1) return nullptr;
  UIGraphicsBeginImageContextWithOptions(crop.size, true, 1);
  // The whole frame is drawn shifted left and up, so that the crop's corner lands on the origin;
  // the context cuts off what lies outside its size.
  frame->drawInRect(CGRectMake(-crop.origin.x, -crop.origin.y, size.width, size.height));
  auto picture = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  return picture;
}

void SubLBXScanViewController::viewDidLoad() {
  VTViewController::viewDidLoad();
  navigationItem().setTitle(kTitle);
  setEdgesForExtendedLayout(UIRectEdgeNone);
  view()->setBackgroundColor(UIColor::blackColor());
  auto self = std::static_pointer_cast<SubLBXScanViewController>(shared_from_this());
  std::weak_ptr<SubLBXScanViewController> weak = self;
  // Registered here because viewDidAppear posts this name and the tip label is drawn in answer.
  // The weak pointer keeps the notification center from holding the screen alive.
  NSNotificationCenter::defaultCenter().addObserver(this, kDrawScanRectFinish, [weak](const NSNotification&) {
    if (auto strong = weak.lock()) strong->drawTipLabel();
  });
  if (backBtn()) backBtn()->addTarget(self, &SubLBXScanViewController::scanback, UIControlEventTouchUpInside);
}

void SubLBXScanViewController::viewDidAppear(bool animated) {
  VTViewController::viewDidAppear(animated);
  const CGRect bounds = view()->bounds();
  if (!previewView_) {
    previewView_ = UIImageView::create(bounds);
    // The camera picture fills the view, as the preview layer stretches it.
    previewView_->setContentMode(UIViewContentModeScaleToFill);
    view()->insertSubview(previewView_, 0);
  }
  // The screen can appear more than once. The overlay is rebuilt each time for the current bounds,
  // while the preview is kept and stays at the back.
  if (scanView_) scanView_->removeFromSuperview();
  scanView_ = LBXScanView::create(bounds, style_, scanRect());
  view()->addSubview(scanView_);
  // The scan window is placed once the screen has its size.
  NSNotificationCenter::defaultCenter().postNotificationName(kDrawScanRectFinish);

  const auto status = CameraDevice::authorizationStatus();
  // Only a refusal stops here; a permission not yet asked for goes on to the camera start.
  if (status == AVAuthorizationStatusDenied || status == AVAuthorizationStatusRestricted) {
    auto alert = UIAlertView::create("", kCameraDenied,
                                     std::static_pointer_cast<SubLBXScanViewController>(shared_from_this()), "好的",
                                     {"设置"});
    // The tag lets alertViewClickedButtonAtIndex tell this alert from the result alert, whose
    // closing resumes scanning.
    alert->setTag(kCameraAlertTag);
    alert->show();
    return;
  }
  // Label and indicator are created together, so code that finds the label may use the indicator
  // too. Both are added again on each appearance, because the first frame takes them off the view.
  if (!startingLabel_) {
    startingIndicator_ = UIActivityIndicatorView::createWithStyle(UIActivityIndicatorViewStyleWhiteLarge);
    startingIndicator_->setCenter(CGPointMake(CGRectGetMidX(scanRect()), CGRectGetMidY(scanRect()) - 20));
    startingLabel_ = UILabel::create(CGRectMake(scanRect().origin.x, CGRectGetMidY(scanRect()) + 10, scanRect().size.width, 24));
    startingLabel_->setText(kCameraStarting);
    startingLabel_->setTextColor(UIColor::whiteColor());
    startingLabel_->setTextAlignment(NSTextAlignmentCenter);
  }
  view()->addSubview(startingIndicator_);
  view()->addSubview(startingLabel_);
  startingIndicator_->startAnimating();
  // Each appearance takes a new serial, and the delayed block acts only if it is still current.
  // Appearing gives 1, leaving raises it to 2, and the block holding 1 then does nothing; the next
  // appearance starts with 3.
  const unsigned long serial = ++startSerial_;
  std::weak_ptr<SubLBXScanViewController> weak = std::static_pointer_cast<SubLBXScanViewController>(shared_from_this());
  DispatchQueue::main().after(kStartDelay, [weak, serial] {
    auto screen = weak.lock();
    if (screen && screen->startSerial_ == serial) screen->startCamera();
  });
}

void SubLBXScanViewController::viewWillDisappear(bool animated) {
  VTViewController::viewWillDisappear(animated);
  ++startSerial_;  // a pending start is cancelled
  stopCamera();
}

void SubLBXScanViewController::startCamera() {
  // One stream at a time: a start while the camera runs changes nothing.
  if (stream_) return;
  std::weak_ptr<SubLBXScanViewController> weak = std::static_pointer_cast<SubLBXScanViewController>(shared_from_this());
  // The callbacks hold the screen weakly, since the screen owns the stream and a strong pointer
  // would form a cycle.
  stream_ = CameraFrameStream::start(
      CameraDevice::currentSource(),
      [weak](const std::shared_ptr<UIImage>& frame) {
        if (auto screen = weak.lock()) screen->cameraFrame(frame);
      },
      [weak] {
        if (auto screen = weak.lock()) screen->cameraEnded();
      });
  if (!stream_) {
    showNoCamera();
    return;
  }
  if (scanView_) scanView_->startScanAnimation();
}

void SubLBXScanViewController::showNoCamera() {
  if (startingLabel_) {
    startingLabel_->removeFromSuperview();
    startingIndicator_->stopAnimating();
    startingIndicator_->removeFromSuperview();
  }
  UIAlertView::create("", kNoCamera, {}, "好的")->show();
}

void SubLBXScanViewController::cameraEnded() {
  // An end reported after the screen stopped the camera itself, or after the scan was over, raises
  // no alert.
  if (!stream_ || ended_) return;
  // A camera that never gave a picture is as good as none.
  const bool hadPictures = stream_->framesCaptured() > 0;
  // Releases the stream, which is why the frame count is read first.
  stopCamera();
  if (hadPictures) {
    UIAlertView::create("", kCameraStopped, {}, "好的")->show();
  } else {
    showNoCamera();
  }
}

void SubLBXScanViewController::stopCamera() {
  // Moving the stream out leaves stream_ null before stop() runs, so a frame or end callback
  // arriving during or after the stop returns at its first check. A repeated call finds no stream
  // to stop.
  auto stream = std::move(stream_);
  if (stream) stream->stop();
  if (scanView_) scanView_->stopScanAnimation();
}

void SubLBXScanViewController::cameraFrame(const std::shared_ptr<UIImage>& frame) {
  // Drops frames that arrive once the camera has been stopped.
  if (!stream_ || !frame) return;
  if (startingLabel_) {
    startingLabel_->removeFromSuperview();
    startingIndicator_->stopAnimating();
    startingIndicator_->removeFromSuperview();
  }
  // The preview goes on moving while reading is paused, for instance behind the result alert.
  previewView_->setImage(frame);
  ++framesRead_;
  if (!scanning_ || ended_) return;
  // Only what lies inside the scan window counts.
  scanImage(cropToWindow(frame, scanRect(), view()->bounds().size));
}

CGRect SubLBXScanViewController::scanRect() const {
  // The const_cast is there because view() is not callable on a const screen. For a 320 by 480
  // view and an offset of 40 the side is 320 - 120 = 200 and the top (480 - 200) / 2 - 40 = 100,
  // giving (60, 100, 200, 200).
  const CGRect bounds = const_cast<SubLBXScanViewController*>(this)->view()->bounds();
  const CGFloat side = bounds.size.width - 2 * kWindowInset;
  return CGRectMake(kWindowInset, (bounds.size.height - side) / 2 - style_.centerUpOffset, side, side);
}

void SubLBXScanViewController::drawTipLabel() {
  // The notification is posted on every appearance; this check keeps a single label. The view owns
  // the label and tipLabel_ only watches it.
  if (tipLabel()) return;
  auto label = UILabel::create(CGRectMake(0, CGRectGetMaxY(scanRect()) + 5, UIScreen::mainScreen().bounds().size.width, 30));
  label->setBackgroundColor(UIColor::clearColor());
  label->setTextColor(UIColor_HexRGB::colorFromHexRGB("dedede"));
  label->setTextAlignment(NSTextAlignmentCenter);
  label->setFont(UIFont::boldSystemFontOfSize(14));
  label->setNumberOfLines(2);
  label->setText(kTip);
  view()->addSubview(label);
  tipLabel_ = label;
}

void SubLBXScanViewController::scanImage(const std::shared_ptr<UIImage>& picture) {
  if (!scanning_ || ended_) return;
  const auto text = QRCodeDecoder::decodeImage(picture);
  // Pictures without a code are passed over; scanning goes on.
  if (!text || text->empty()) return;
  // Cleared before the result is passed on, so a following frame with the same code cannot deliver
  // it twice.
  scanning_ = false;
  scanResultWithArray({LBXScanResult{text, picture, "QRCode"}});
}

void SubLBXScanViewController::scanResultWithArray(const std::vector<LBXScanResult>& results) {
  // An empty list, or a first result without text, shows the failure alert and leaves the screen
  // open. All results are logged, but only the first is used.
  if (results.empty()) return popAlertMsgWithScanResult(std::nullopt);
  for (const auto& result : results) ConsoleLog::write("scanResult:" + result.strScanned.value_or(""));
  const auto& first = results.front().strScanned;
  if (!first) return popAlertMsgWithScanResult(std::nullopt);
  // An empty text neither shows an alert nor ends the scan.
  if (first->empty()) return;
  const Value result = {{"code", 0}, {"message", ""}, {"data", *first}};
  // Set before the camera stops and the result goes out, so that a back tap from here on does
  // nothing and a page gets one answer.
  ended_ = true;
  stopCamera();
  if (scanEntrance_ == 1) {
    NSNotificationCenter::defaultCenter().postNotificationName(kScanEndWeb, result);
  } else {
    // The result screen is pushed beneath this one, on the presenter's stack, and comes into view
    // when the scanner is dismissed.
    doScanResultNative(result);
  }
  dismissViewControllerAnimated(true);
}

void SubLBXScanViewController::doScanResultNative(const Value& result) {
  const std::string text = result.value("data", "");
  std::shared_ptr<UIViewController> screen;
  // The route picks one of three screens: the download page, the web page, or a plain display of
  // the text for whatever is left.
  const ScanRoute::Kind route = ScanRoute::classify(text);
  if (route == ScanRoute::kDownloadPage) {
    auto download = VantrelWebViewController::create();
    download->setStrUrl(text);
    screen = download;
  } else if (route == ScanRoute::kWebPage) {
    // Opened exactly as scanned: a scanned address is not decorated with the user's identity.
    auto page = MainViewController::create();
    page->setStartPage(text);
    // A code may name any host: the identity headers go only to the tenant's own.
    page->setSendsIdentity(CDVViewController::isTenantAddress(text));
    page->setIsBackRoot(true);
    page->setShareType(0);
    screen = page;
  } else {
    auto shown = QRResultViewController::create();
    shown->setResult(text);
    screen = shown;
  }
  screen->setHidesBottomBarWhenPushed(true);
  auto presenter = preVC();
  // The presenter may be a navigation controller itself, in which case it is used directly;
  // otherwise the one containing it is. With no presenter left, or none that has a stack, nothing
  // is pushed.
  auto navigation = presenter ? (std::dynamic_pointer_cast<UINavigationController>(presenter)
                                     ? std::dynamic_pointer_cast<UINavigationController>(presenter)
                                     : presenter->navigationController())
                              : nullptr;
  if (navigation) navigation->pushViewController(screen, true);
}

void SubLBXScanViewController::popAlertMsgWithScanResult(const std::optional<std::string>& text) {
  // Reading stays paused until the alert's button brings control to alertViewClickedButtonAtIndex.
  scanning_ = false;
  auto alert = UIAlertView::create(kResultAlertTitle, text.value_or(kResultAlertFailure),
                                   std::static_pointer_cast<SubLBXScanViewController>(shared_from_this()),
                                   kResultAlertButton);
  alert->show();
}

void SubLBXScanViewController::alertViewClickedButtonAtIndex(UIAlertView& alertView, long buttonIndex) {
  if (alertView.tag() == kCameraAlertTag) {
    auto& application = UIApplication::sharedApplication();
    // Index 0 is the cancel button, so 1 is the settings button of the camera alert.
    if (buttonIndex == 1 && application.canOpenURL(UIApplicationOpenSettingsURLString)) {
      application.openURL(UIApplicationOpenSettingsURLString);
    }
    return;
  }
  // Closing the result alert lets the next frame be read again.
  scanning_ = true;
}

void SubLBXScanViewController::scanback() {
  // A second tap, or one after a result, must not post another answer or dismiss again.
  if (ended_) return;
  ended_ = true;
  stopCamera();
  if (scanEntrance_ == 1) {
    // The code is 0 here as it is for a real result, so the empty data is what tells the page that
    // nothing was scanned.
    NSNotificationCenter::defaultCenter().postNotificationName(kScanEndWeb,
                                                              Value{{"code", 0}, {"message", ""}, {"data", ""}});
  }
  dismissViewControllerAnimated(true);
}
