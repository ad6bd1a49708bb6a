/*
 * Forwards web view events to a target that may already be gone, locking the weak pointer for each
 * call so the target stays alive until that call returns. A count of open loads, raised by a start
 * and lowered by a finish or failure, decides whether finish, failure and progress events go
 * through.
 */
#include "platform/hybrid/WebViewDelegateWrapper.h"

WebViewDelegateWrapper::WebViewDelegateWrapper(std::weak_ptr<UIWebViewDelegate> target) : target_(std::move(target)) {}

bool WebViewDelegateWrapper::webViewShouldStartLoad(UIWebView& webView, const NSURLRequest& request,
                                                    UIWebViewNavigationType type) {
  auto target = target_.lock();
  // With the target gone, the answer is false, so the load is refused.
  return target ? target->webViewShouldStartLoad(webView, request, type) : false;
}

void WebViewDelegateWrapper::webViewDidStartLoad(UIWebView& webView) {
  ++loadCount_;
  if (auto target = target_.lock()) target->webViewDidStartLoad(webView);
}

void WebViewDelegateWrapper::webViewDidFinishLoad(UIWebView& webView) {
  // Keeps the count from going below 0. Start, finish, finish gives 1, 0, and the second finish is
  // dropped.
  if (loadCount_ == 0) return;
  --loadCount_;
  if (auto target = target_.lock()) target->webViewDidFinishLoad(webView);
}

void WebViewDelegateWrapper::webViewDidFailLoad(UIWebView& webView, const NSError& error) {
  if (loadCount_ == 0) return;
  --loadCount_;
  if (auto target = target_.lock()) target->webViewDidFailLoad(webView, error);
}

void WebViewDelegateWrapper::webViewDidChangeProgress(UIWebView& webView, double progress) {
  // Only a load the target was told of has a progress to show.
  if (loadCount_ == 0) return;
  if (auto target = target_.lock()) target->webViewDidChangeProgress(webView, progress);
}

// Frame and fragment signals pass whatever the load count is.
void WebViewDelegateWrapper::webViewDidReceiveFrameSignal(UIWebView& webView, const std::string& fetched,
                                                          bool navigates) {
  if (auto target = target_.lock()) target->webViewDidReceiveFrameSignal(webView, fetched, navigates);
}

void WebViewDelegateWrapper::webViewDidReceiveFragmentSignal(UIWebView& webView, const std::string& fragment,
                                                             const std::string& fetched) {
  if (auto target = target_.lock()) target->webViewDidReceiveFragmentSignal(webView, fragment, fetched);
}
