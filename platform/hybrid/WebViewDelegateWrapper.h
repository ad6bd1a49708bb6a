#pragma once

#include <memory>

#include "platform/webkit/UIWebViewDelegate.h"

// Stands between a web view and its container: the view holds the wrapper, the wrapper holds the
// container weakly, so a container that has gone away is never called. It also keeps the start and
// finish events paired, so a stray finish or failure without a start reaches nobody.
class WebViewDelegateWrapper final : public UIWebViewDelegate {
 public:
  explicit WebViewDelegateWrapper(std::weak_ptr<UIWebViewDelegate> target);

  bool webViewShouldStartLoad(UIWebView& webView, const NSURLRequest& request, UIWebViewNavigationType type) override;
  void webViewDidStartLoad(UIWebView& webView) override;
  void webViewDidFinishLoad(UIWebView& webView) override;
  void webViewDidFailLoad(UIWebView& webView, const NSError& error) override;
  void webViewDidChangeProgress(UIWebView& webView, double progress) override;
  void webViewDidReceiveFrameSignal(UIWebView& webView, const std::string& fetched, bool navigates) override;
  void webViewDidReceiveFragmentSignal(UIWebView& webView, const std::string& fragment,
                                       const std::string& fetched) override;

  int loadCount() const { return loadCount_; }

 private:
  std::weak_ptr<UIWebViewDelegate> target_;
  int loadCount_ = 0;  // loads started and not yet finished or failed
};
