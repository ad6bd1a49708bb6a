#pragma once

#include <memory>

#include "platform/uikit/CGContext.h"
#include "platform/uikit/CGGeometry.h"
#include "platform/uikit/UIKitFwd.h"

// The current drawing context: a stack of Cairo contexts. drawRect, image contexts and rendering
// push theirs; the drawing functions of paths, images and text draw into the top one.
CGContextRef UIGraphicsGetCurrentContext();
void UIGraphicsPushContext(CGContextRef ctx);
void UIGraphicsPopContext();

// An offscreen bitmap of `size` points at `scale` pixels per point (0: the main screen's scale),
// pushed as the current context. A non-opaque context starts transparent, an opaque one black.
void UIGraphicsBeginImageContextWithOptions(const CGSize& size, bool opaque, CGFloat scale);
void UIGraphicsBeginImageContext(const CGSize& size);
// The bitmap so far, or null when the current context is not an image context.
std::shared_ptr<UIImage> UIGraphicsGetImageFromCurrentImageContext();
void UIGraphicsEndImageContext();

