#pragma once

// Internal to the view layer: draws view trees and stand-alone layers with Cairo.
#include "platform/uikit/UIKitFwd.h"

class UIViewRenderer final {
 public:
  // Draws `view` and its subtree in the view's bounds coordinates.
  static void render(UIView& view, cairo_t* cr);
  // Draws a stand-alone layer in its superlayer's coordinates.
  static void renderLayer(CALayer& layer, cairo_t* cr);
  // Draws a stand-alone layer in its own bounds coordinates.
  static void renderOwnCoordinates(CALayer& layer, cairo_t* cr);

 private:
  static void renderView(UIView& view, cairo_t* cr);
  static void renderContent(UIView& view, cairo_t* cr);
};
