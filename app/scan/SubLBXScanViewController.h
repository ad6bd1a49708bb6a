#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/VTViewController.h"
#include "platform/device/LBXScanViewStyle.h"
#include "platform/foundation/ValueFwd.h"

class CameraFrameStream;
class LBXScanView;
class UIActivityIndicatorView;
class UIImageView;
class UILabel;

// One recognition of the scanner: the decoded text (none when the code held none), the picture it
// was read from and the code type.
struct LBXScanResult {
  std::optional<std::string> strScanned;
  std::shared_ptr<UIImage> imgScanned;
  std::string strBarCodeType;
};

// The code scanner screen, presented in a navigation controller of its own. A scan a web page asked
// for (entrance 1) ends by posting "scan_end_web" with {"code": 0, "message": "", "data": text}, the
// text empty when the user went back; a native scan's result is opened on the navigation controller
// of the screen that presented it. The camera's frames show behind the overlay and are read inside
// the scan window only; scanImage() takes one picture.
class SubLBXScanViewController final : public VTViewController {
 public:
  static constexpr const char* kTitle = "扫一扫";
  static constexpr const char* kTip = "将二维码/条码放入框内，即可自动扫描";
  static constexpr const char* kResultAlertTitle = "扫码内容";
  static constexpr const char* kResultAlertFailure = "识别失败";
  static constexpr const char* kResultAlertButton = "知道了";
  static constexpr const char* kCameraStarting = "相机启动中";
  static constexpr const char* kCameraDenied = "请在iPhone的“设置－隐私－相机”选项中，允许岚拓澄帆访问你的相机。";
  // Said at once when the device has no camera to scan with (the user leaves by the back button).
  static constexpr const char* kNoCamera = "没有可用的相机，无法扫码";
  // Said when the camera stops giving pictures after it had started (unplugged, taken by another
  // program); scanning stops and the back button leaves.
  static constexpr const char* kCameraStopped = "相机已停止工作，无法继续扫码";
  static constexpr double kStartDelay = 0.2;
  static constexpr long kCameraAlertTag = 7;
  static constexpr CGFloat kWindowInset = 60;

  static std::shared_ptr<SubLBXScanViewController> create();
  ~SubLBXScanViewController() override;

  // The part of a camera frame under the scan window, the frame being stretched over the view.
  static std::shared_ptr<UIImage> cropToWindow(const std::shared_ptr<UIImage>& frame, const CGRect& window,
                                               const CGSize& viewSize);

  const LBXScanViewStyle& style() const { return style_; }
  void setStyle(const LBXScanViewStyle& style) { style_ = style; }
  int scanEntrance() const { return scanEntrance_; }
  void setScanEntrance(int entrance) { scanEntrance_ = entrance; }
  std::shared_ptr<UIViewController> preVC() const { return preVC_.lock(); }
  void setPreVC(std::weak_ptr<UIViewController> controller) { preVC_ = std::move(controller); }
  std::shared_ptr<UILabel> tipLabel() const { return tipLabel_.lock(); }
  // Whether the screen takes pictures (false from a result until the result alert closes).
  bool isScanning() const { return scanning_; }

  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  // A camera frame: shown, and read inside the scan window while scanning.
  void cameraFrame(const std::shared_ptr<UIImage>& frame);
  // Opens a native result on the presenting screen's stack.
  void doScanResultNative(const Value& result);
  bool isCameraRunning() const { return stream_ != nullptr; }
  // Camera frames the screen has taken (shown, and read while scanning).
  unsigned long framesRead() const { return framesRead_; }
  const std::shared_ptr<LBXScanView>& scanView() const { return scanView_; }
  const std::shared_ptr<UIImageView>& previewView() const { return previewView_; }
  // The scan window in the view's coordinates: a square 60 points in from the sides, centred and
  // raised by the style's offset.
  CGRect scanRect() const;
  // Decodes a picture of the camera; the first code found ends the scan.
  void scanImage(const std::shared_ptr<UIImage>& picture);
  void scanResultWithArray(const std::vector<LBXScanResult>& results);
  void popAlertMsgWithScanResult(const std::optional<std::string>& text);
  // The back button: a page's scan hears that nothing was scanned.
  void scanback();
  void drawTipLabel();
  void alertViewClickedButtonAtIndex(UIAlertView& alertView, long buttonIndex) override;

 private:
  LBXScanViewStyle style_;
  int scanEntrance_ = 0;
  std::weak_ptr<UIViewController> preVC_;
  std::weak_ptr<UILabel> tipLabel_;
  bool scanning_ = true;
  bool ended_ = false;
  void startCamera();
  void stopCamera();
  void showNoCamera();
  void cameraEnded();
  std::shared_ptr<UIImageView> previewView_;
  std::shared_ptr<LBXScanView> scanView_;
  std::shared_ptr<UILabel> startingLabel_;
  std::shared_ptr<UIActivityIndicatorView> startingIndicator_;
  std::shared_ptr<CameraFrameStream> stream_;
  unsigned long startSerial_ = 0;
  unsigned long framesRead_ = 0;
};
