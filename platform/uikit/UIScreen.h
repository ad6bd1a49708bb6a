#pragma once

#include <algorithm>

#include "platform/uikit/CGGeometry.h"

// The phones the system is laid out for. The bounds are in points; the scale turns them into pixels.
enum class UIScreenModel {
  Phone320x480,  // 3.5-inch, scale 2 (the oldest phones the system still runs on)
  Phone320x568,  // 4-inch, scale 2
  Phone375x667,  // 4.7-inch, scale 2 (the default)
  Phone414x736,  // 5.5-inch, scale 3
  Phone375x812,  // 5.8-inch with the sensor housing and home indicator, scale 3 (1125 x 2436 pixels)
  Phone414x896,  // 6.1-inch with the sensor housing and home indicator, scale 2 (828 x 1792 pixels)
};

struct UIScreenMode {
  CGSize size;  // in pixels
};

// The main screen. Tests choose among the phone sizes; views take its scale for snapshots.
class UIScreen final {
 public:
  static UIScreen& mainScreen();

  CGRect bounds() const { return {{0, 0}, size_}; }
  CGFloat scale() const { return scale_; }
  UIScreenMode currentMode() const { return {{size_.width * scale_, size_.height * scale_}}; }
  UIScreenModel model() const { return model_; }

  // The height of the status bar when shown, and the insets the hardware keeps free.
  CGFloat statusBarHeight() const;
  UIEdgeInsets safeAreaInsets() const;
  // The simulated keyboard's height on this screen.
  CGFloat keyboardHeight() const;

  // Switches the simulated phone (tests); the default is Phone375x667.
  void setModel(UIScreenModel model);

  // Device pixels per point of the surface the screen is drawn on (the desktop window's), which need
  // not be the phone's scale; 0 until a window has said.
  CGFloat drawingScale() const { return drawingScale_; }
  void setDrawingScale(CGFloat scale) { drawingScale_ = scale; }
  // Device pixels per point of what is drawn: the phone's scale, or the drawing surface's when that
  // is finer; and the whole device pixels a size in points covers.
  CGFloat pixelsPerPoint() const { return std::max(scale_, drawingScale_); }
  CGSize pixelsOfPoints(const CGSize& points) const;

 private:
  UIScreen();

  UIScreenModel model_ = UIScreenModel::Phone375x667;
  CGSize size_{375, 667};
  CGFloat scale_ = 2;
  CGFloat drawingScale_ = 0;
};
