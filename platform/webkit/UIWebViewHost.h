#pragma once

#include "platform/uikit/CGGeometry.h"
#include "platform/uikit/UIKitFwd.h"

class UIWebView;

// The desktop window's side of web views. While it draws the screen it shows each web view's live,
// interactive page in place of the picture drawn without a screen. Installed by the desktop window;
// absent in headless runs and tests.
class UIWebViewHost {
 public:
  virtual ~UIWebViewHost() = default;
  // Drawing the view tree reached `view` in `ctx` (the view's bounds coordinates). True when the
  // host shows the live page there, so nothing is drawn for it.
  virtual bool presentLivePage(UIWebView& view, CGContextRef ctx) = 0;
  // `view` is going away: the host lets go of its engine view first.
  virtual void webViewWillGo(UIWebView& view) = 0;
};
