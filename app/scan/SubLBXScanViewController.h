#pragma once

#include <memory>

#include "platform/device/LBXScanViewStyle.h"
#include "platform/uikit/UIViewController.h"

// The code scanner screen. A scan a web page asked for (entrance 1) is answered to the page; a
// native scan's result is opened on the navigation controller of the screen that presented it.
class SubLBXScanViewController final : public UIViewController {
 public:
  static std::shared_ptr<SubLBXScanViewController> create();

  const LBXScanViewStyle& style() const { return style_; }
  void setStyle(const LBXScanViewStyle& style) { style_ = style; }
  int scanEntrance() const { return scanEntrance_; }
  void setScanEntrance(int entrance) { scanEntrance_ = entrance; }
  std::shared_ptr<UIViewController> preVC() const { return preVC_.lock(); }
  void setPreVC(std::weak_ptr<UIViewController> controller) { preVC_ = std::move(controller); }

 private:
  LBXScanViewStyle style_;
  int scanEntrance_ = 0;
  std::weak_ptr<UIViewController> preVC_;
};
