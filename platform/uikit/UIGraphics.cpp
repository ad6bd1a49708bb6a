#include "platform/uikit/UIGraphics.h"

#include <cairo.h>

#include <vector>

namespace {
// One stack per thread: pictures may be drawn off the main thread.
std::vector<cairo_t*>& contexts() {
  thread_local std::vector<cairo_t*> stack;
  return stack;
}
}  // namespace

CGContextRef UIGraphicsGetCurrentContext() { return contexts().empty() ? nullptr : contexts().back(); }

void UIGraphicsPushContext(CGContextRef ctx) {
  if (ctx) cairo_reference(ctx);
  contexts().push_back(ctx);
}

void UIGraphicsPopContext() {
  if (contexts().empty()) return;
  cairo_t* ctx = contexts().back();
  contexts().pop_back();
  if (ctx) cairo_destroy(ctx);
}
