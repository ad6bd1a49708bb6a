#pragma once

#include <cairo.h>

#include <algorithm>

#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIWindow.h"

// Every shown window laid out and rendered into one screen picture, as the desktop window draws a
// frame: into a picture kept from frame to frame. (A new picture each time costs more than a frame
// of a list: on a large heap the allocator hands its pages back to the system after each one, and
// faulting them in again dominated the drawing of a table of a few rows.)
inline void drawScreen() {
  static cairo_surface_t* picture = nullptr;
  const UIScreen& screen = UIScreen::mainScreen();
  const CGSize size = screen.bounds().size;
  const int scale = std::max(1, static_cast<int>(screen.scale()));
  const int width = static_cast<int>(size.width) * scale;
  const int height = static_cast<int>(size.height) * scale;
  if (!picture || cairo_image_surface_get_width(picture) != width || cairo_image_surface_get_height(picture) != height) {
    if (picture) cairo_surface_destroy(picture);
    picture = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_surface_set_device_scale(picture, scale, scale);
  }
  cairo_t* cr = cairo_create(picture);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_paint(cr);
  for (const auto& window : UIApplication::sharedApplication().windows()) {
    if (window->isHidden()) continue;
    window->layoutIfNeeded();
    cairo_save(cr);
    cairo_translate(cr, window->frame().origin.x, window->frame().origin.y);
    window->renderInContext(cr);
    cairo_restore(cr);
  }
  cairo_surface_flush(picture);
  cairo_destroy(cr);
}
