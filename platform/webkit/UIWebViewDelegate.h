#pragma once

#include <string>

struct NSError;
struct NSURLRequest;
class UIWebView;

enum class UIWebViewNavigationType {
  LinkClicked,
  FormSubmitted,
  BackForward,
  Reload,
  FormResubmitted,
  Other,
};

// Told about every navigation (sub-frames and fragment changes included) and every main-frame load.
// All calls come on the main thread.
class UIWebViewDelegate {
 public:
  virtual ~UIWebViewDelegate() = default;

  virtual bool webViewShouldStartLoad(UIWebView&, const NSURLRequest&, UIWebViewNavigationType) { return true; }
  virtual void webViewDidStartLoad(UIWebView&) {}
  virtual void webViewDidFinishLoad(UIWebView&) {}
  // A load that was replaced or stopped fails with NSURLErrorCancelled.
  virtual void webViewDidFailLoad(UIWebView&, const NSError&) {}
  // The engine's estimate of how far the main-frame load has come (0 … 1) moved.
  virtual void webViewDidChangeProgress(UIWebView&, double progress) { (void)progress; }
  // The page pointed a frame at its signal address (UIWebView::setFrameSignal); `fetched` is what the
  // fetch script gave, already taken from the page. `navigates`: the frame's navigation to it follows
  // and will be decided (webViewShouldStartLoad); a frame whose "src" was set to it is not navigated.
  virtual void webViewDidReceiveFrameSignal(UIWebView&, const std::string& fetched, bool navigates) {
    (void)fetched;
    (void)navigates;
  }
  // The page set its main document's fragment to a signal (UIWebView::setFrameSignal), which was
  // neither made nor decided; `fetched` is the fetch script's value when nothing followed the prefix.
  virtual void webViewDidReceiveFragmentSignal(UIWebView&, const std::string& fragment, const std::string& fetched) {
    (void)fragment;
    (void)fetched;
  }
};
