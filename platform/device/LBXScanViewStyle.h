#pragma once

#include <memory>

#include "platform/uikit/CGGeometry.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIKitFwd.h"

// The look of the code scanner's camera screen: the scan window, its corner marks and the moving
// line over it.
struct LBXScanViewStyle {
  // How far the scan window sits above the screen's centre.
  CGFloat centerUpOffset = 44;
  bool isNeedShowRetangle = true;
  // 0 corners outside the frame line, 1 on it, 2 inside it.
  int photoframeAngleStyle = 0;
  CGFloat photoframeLineW = 6;
  CGFloat photoframeAngleW = 24;
  CGFloat photoframeAngleH = 24;
  UIColor colorAngle = UIColor(0, 167.0 / 255, 231.0 / 255, 1);
  // 0 a line moving down, 1 a grid, 2 none.
  int anmiationStyle = 0;
  std::shared_ptr<UIImage> animationImage;
};
