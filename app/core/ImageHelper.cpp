/*
 * Draws the application's windows one after another into a single bitmap context and encodes the
 * result as PNG. Each window is placed by its centre, transform and anchor point, then turned to
 * suit the status bar orientation. The picture variant goes through the same PNG bytes and decodes
 * them.
 */
#include "app/core/ImageHelper.h"

#include <cmath>

#include "platform/uikit/CALayer.h"
#include "platform/uikit/CGContext.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIWindow.h"

namespace {

// Everything but the two landscape values counts as portrait, upside down and unknown included.
bool isPortrait(UIInterfaceOrientation orientation) {
  return orientation != UIInterfaceOrientationLandscapeLeft && orientation != UIInterfaceOrientationLandscapeRight;
}

}  // namespace

Data ImageHelper::dataWithScreenshotInPNGFormat() {
  return dataWithScreenshotInPNGFormat(UIApplication::sharedApplication().statusBarOrientation());
}

Data ImageHelper::dataWithScreenshotInPNGFormat(UIInterfaceOrientation statusBarOrientation) {
  const CGSize screen = UIScreen::mainScreen().bounds().size;
  // A screen of 375 by 667 gives a canvas of 667 by 375 in landscape.
  const CGSize size = isPortrait(statusBarOrientation) ? screen : CGSizeMake(screen.height, screen.width);
  // Scale 0 means the device's own scale, and false keeps the canvas transparent where no window
  // draws.
  UIGraphicsBeginImageContextWithOptions(size, false, 0);
  CGContextRef context = UIGraphicsGetCurrentContext();
  for (const auto& window : UIApplication::sharedApplication().windows()) {
    // Saved and restored around each window so that one window's placement does not carry over to
    // the next.
    CGContextSaveGState(context);
    const CGPoint centre = window->center();
    const CGRect bounds = window->bounds();
    const CGPoint anchor = window->layer().anchorPoint();
    CGContextTranslateCTM(context, centre.x, centre.y);
    CGContextConcatCTM(context, window->transform());
    // Steps back from the centre to the window's corner. For a 320 by 480 window centred at (160,
    // 240) with anchor 0.5 the two moves cancel and it starts at (0, 0).
    CGContextTranslateCTM(context, -bounds.size.width * anchor.x, -bounds.size.height * anchor.y);
    switch (statusBarOrientation) {
      case UIInterfaceOrientationLandscapeLeft:
        // The last change to the matrix acts on points first. With a size of 667 by 375, (x, y)
        // lands at (667 - y, x), so a 375 by 667 window exactly fills the canvas.
        CGContextRotateCTM(context, M_PI_2);
        CGContextTranslateCTM(context, 0, -size.width);
        break;
      case UIInterfaceOrientationLandscapeRight:
        CGContextRotateCTM(context, -M_PI_2);
        CGContextTranslateCTM(context, -size.height, 0);
        break;
      case UIInterfaceOrientationPortraitUpsideDown:
        CGContextRotateCTM(context, M_PI);
        CGContextTranslateCTM(context, -size.width, -size.height);
        break;
      default:
        break;
    }
    // Rendering the layer is the fallback for when the view hierarchy reports that it could not be
    // drawn.
    if (!window->drawViewHierarchyInRect(bounds)) window->layer().renderInContext(context);
    CGContextRestoreGState(context);
  }
  auto image = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  return UIImagePNGRepresentation(image);
}

std::shared_ptr<UIImage> ImageHelper::imageWithScreenshot() {
  const Data png = dataWithScreenshotInPNGFormat();
  // Scale 1 makes one point of the picture one pixel of the PNG: 375 points captured at scale 2
  // come back 750 wide.
  return png.empty() ? nullptr : UIImage::imageWithData(png, 1);
}
