#pragma once

#include <memory>

#include "platform/uikit/UIView.h"

class NSTimer;
class UIImageView;

// The older camera scanner's overlay: the view dimmed but for a clear window at y 110, centred
// across, outlined in light grey with blue corner marks, and a scan line that runs down the window
// at 50 points a second while shown.
class QRView final : public UIView {
 public:
  static constexpr double kQrLineanimateDuration = 0.02;
  static constexpr CGFloat kWindowTop = 110;

  static std::shared_ptr<QRView> create(const CGRect& frame) { return construct<QRView>(frame); }
  ~QRView() override;

  const CGSize& transparentArea() const { return transparentArea_; }
  void setTransparentArea(const CGSize& size);
  // The clear window in the view's coordinates.
  CGRect windowRect() const;
  const std::shared_ptr<UIImageView>& qrLine() const { return qrLine_; }
  CGFloat qrLineY() const { return qrLineY_; }
  bool isAnimating() const { return timer_ != nullptr; }

  void layoutSubviews() override;
  void initQRLine();
  void show();
  // The line stops when the scanner goes; the timer would otherwise run as long as the view lives.
  void stopAnimation();
  void drawRect(const CGRect& rect) override;

 private:
  CGSize transparentArea_{};
  std::shared_ptr<UIImageView> qrLine_;
  CGFloat qrLineY_ = kWindowTop;
  std::shared_ptr<NSTimer> timer_;
};

// Screen and orientation operations of the older scanner.
struct QRUtil {
  static CGRect screenBounds();
  // The capture orientation of the status bar's orientation (1 portrait … 4 landscape left); others 1.
  static int videoOrientationFromCurrentDeviceOrientation();
};
