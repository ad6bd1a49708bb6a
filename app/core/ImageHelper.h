#pragma once

#include <memory>

#include "platform/foundation/ValueFwd.h"
#include "platform/uikit/UIInterface.h"
#include "platform/uikit/UIKitFwd.h"

// A screenshot of everything the application's windows show, in their order, later windows over
// earlier ones. Main thread.
class ImageHelper final {
 public:
  // PNG of the screenshot at the device's scale; the screen's bounds, width and height swapped
  // while the status bar is in a landscape orientation.
  static Data dataWithScreenshotInPNGFormat();
  static Data dataWithScreenshotInPNGFormat(UIInterfaceOrientation statusBarOrientation);
  // The same, decoded again as a picture.
  static std::shared_ptr<UIImage> imageWithScreenshot();

  ImageHelper() = delete;
};
