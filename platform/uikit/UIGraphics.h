#pragma once

#include <memory>

#include "platform/uikit/CGGeometry.h"
#include "platform/uikit/UIKitFwd.h"

// The current drawing context: a stack of Cairo contexts. drawRect, image contexts and rendering
// push theirs; the drawing functions of paths, images and text draw into the top one.
CGContextRef UIGraphicsGetCurrentContext();
void UIGraphicsPushContext(CGContextRef ctx);
void UIGraphicsPopContext();

// An offscreen bitmap of `size` points at `scale` pixels per point (0: the main screen's scale),
// pushed as the current context. A non-opaque context starts transparent, an opaque one white.
void UIGraphicsBeginImageContextWithOptions(const CGSize& size, bool opaque, CGFloat scale);
void UIGraphicsBeginImageContext(const CGSize& size);
// The bitmap so far, or null when the current context is not an image context.
std::shared_ptr<UIImage> UIGraphicsGetImageFromCurrentImageContext();
void UIGraphicsEndImageContext();

// Context state, in the spirit of the platform's context functions (they act on the Cairo context).
void CGContextSaveGState(CGContextRef ctx);
void CGContextRestoreGState(CGContextRef ctx);
void CGContextTranslateCTM(CGContextRef ctx, CGFloat tx, CGFloat ty);
void CGContextScaleCTM(CGContextRef ctx, CGFloat sx, CGFloat sy);
void CGContextRotateCTM(CGContextRef ctx, CGFloat angle);
void CGContextSetFillColorWithColor(CGContextRef ctx, const UIColor& color);
void CGContextSetStrokeColorWithColor(CGContextRef ctx, const UIColor& color);
void CGContextSetLineWidth(CGContextRef ctx, CGFloat width);
void CGContextFillRect(CGContextRef ctx, const CGRect& rect);
void CGContextStrokeRect(CGContextRef ctx, const CGRect& rect);
void CGContextClipToRect(CGContextRef ctx, const CGRect& rect);
void CGContextClearRect(CGContextRef ctx, const CGRect& rect);
void CGContextSetAlpha(CGContextRef ctx, CGFloat alpha);
void UIRectFill(const CGRect& rect);
