#pragma once

#include <memory>
#include <string>

#include "app/core/VTViewController.h"
#include "platform/webkit/UIWebViewDelegate.h"

class UIWebView;

// The application's download page of the tenant server in a plain web view, titled with the page's
// own title once a load finishes. A failed load shows nothing particular. The opener sets the
// address before pushing the screen. Main thread.
class VantrelWebViewController final : public VTViewController, public UIWebViewDelegate {
 public:
  static constexpr const char* kDownloadPage = "%@/bmrdownload/jump.html";

  static std::shared_ptr<VantrelWebViewController> create() { return std::make_shared<VantrelWebViewController>(); }

  const std::string& strUrl() const { return strUrl_; }
  void setStrUrl(const std::string& url) { strUrl_ = url; }

  void viewDidLoad() override;
  void webViewDidFinishLoad(UIWebView& webView) override;
  // The back button: back to the root of the stack, past whatever opened this screen.
  void backRoot();

  const std::shared_ptr<UIWebView>& webView() const { return webView_; }

 private:
  std::string strUrl_;
  std::shared_ptr<UIWebView> webView_;
};
