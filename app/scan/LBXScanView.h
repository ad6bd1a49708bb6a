#pragma once

#include <memory>

#include "platform/device/LBXScanViewStyle.h"
#include "platform/uikit/UIView.h"

class NSTimer;
class UIImageView;

// The scanner's overlay over the camera picture: the surround dimmed, the window outlined with its
// corner marks, and the line that runs down the window while scanning.
class LBXScanView final : public UIView {
 public:
  static std::shared_ptr<LBXScanView> create(const CGRect& frame, const LBXScanViewStyle& style, const CGRect& window);
  ~LBXScanView() override;

  const CGRect& scanWindow() const { return window_; }
  void startScanAnimation();
  void stopScanAnimation();
  bool isAnimating() const { return timer_ != nullptr; }
  const std::shared_ptr<UIImageView>& scanLine() const { return line_; }

  void drawRect(const CGRect& rect) override;

  LBXScanViewStyle style_;
  CGRect window_{};

 private:
  void step();

  std::shared_ptr<UIImageView> line_;
  std::shared_ptr<NSTimer> timer_;
};
