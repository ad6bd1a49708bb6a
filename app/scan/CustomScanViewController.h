#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/core/VTViewController.h"

class CameraFrameStream;
class QRView;
class UIImage;
class UIImageView;
class UILabel;

// The older camera scanner: the camera picture stretched over the screen under `QRView`, codes
// read only inside the window (the rect of interest) from each frame. The first code closes the
// screen and, when it has text, posts "scan_end_web" (invokeType 2) or "scan_end" with
// {"code": 0, "message": "", "data": text}. Main thread.
class CustomScanViewController final : public VTViewController {
 public:
  static constexpr const char* kTitle = "扫一扫";
  static constexpr const char* kTip = "将二维码/条码放入框内，即可自动扫描";
  static constexpr const char* kCameraDenied = "请在iPhone的“设置－隐私－相机”选项中，允许岚拓澄帆访问你的相机。";
  static constexpr const char* kScanEnd = "scan_end";
  static constexpr const char* kScanEndWeb = "scan_end_web";

  static std::shared_ptr<CustomScanViewController> create() { return std::make_shared<CustomScanViewController>(); }
  ~CustomScanViewController() override;

  int invokeType() const { return invokeType_; }
  void setInvokeType(int type) { invokeType_ = type; }
  const std::string& strResult() const { return strResult_; }

  void viewDidLoad() override;
  void viewWillDisappear(bool animated) override;
  void defaultConfig();
  std::shared_ptr<QRView> qrView();
  void updateLayout();
  // The rect of interest as the capture takes it: (y / VH, x / VW, height / VH, width / VW).
  const CGRect& rectOfInterest() const { return rectOfInterest_; }
  // One camera frame: the picture under the overlay, then a look for a code in the window.
  void captureOutput(const std::shared_ptr<UIImage>& frame);
  // A recognised code (its text, possibly empty); nothing: the frame held no code.
  void didOutputMetadataObject(const std::optional<std::string>& text);
  void back();
  bool isRunning() const { return stream_ != nullptr; }
  const std::shared_ptr<UIImageView>& preview() const { return preview_; }

 private:
  void stopCapture();
  // The camera stopped by itself: the capture ends and the user is told (back still leaves).
  void captureEnded();

  int invokeType_ = 0;
  std::string strResult_;
  std::shared_ptr<QRView> qrView_;
  std::shared_ptr<UIImageView> preview_;
  std::shared_ptr<CameraFrameStream> stream_;
  CGRect rectOfInterest_{};
  bool finished_ = false;
};
