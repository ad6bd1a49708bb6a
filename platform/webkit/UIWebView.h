#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/ValueFwd.h"
#include "platform/webkit/UIWebViewDelegate.h"

struct NSURLRequest;

// The web view: a WebKitGTK view in an offscreen window, on the shared web context and the main run
// loop. It also goes back in its history by a horizontal pan, which its owner can switch off.
class UIWebView final : public std::enable_shared_from_this<UIWebView> {
 public:
  static std::shared_ptr<UIWebView> create(double width = 375, double height = 667);
  ~UIWebView();
  UIWebView(const UIWebView&) = delete;
  UIWebView& operator=(const UIWebView&) = delete;

  void setDelegate(std::weak_ptr<UIWebViewDelegate> delegate);

  // Headers of the request go with this load only; its time-out fails the load with
  // NSURLErrorTimedOut when the page has not finished by then.
  void loadRequest(const NSURLRequest& request);
  void loadHTMLString(const std::string& html, const std::string& baseURL);
  void reload();
  void stopLoading();
  bool canGoBack() const;
  bool canGoForward() const;
  void goBack();
  void goForward();
  bool isLoading() const;

  // The request of the last load this view was asked for (or that a navigation started), with the
  // address it now shows.
  const NSURLRequest& request() const;
  std::string currentURL() const;
  std::string title();

  // Runs `script` in the main frame and waits for its value as text ("" for undefined, null or an
  // exception). Safe to call again from inside a navigation decision or another evaluation.
  std::string stringByEvaluatingJavaScriptFromString(const std::string& script);

  // The agent this view sends. It takes the process-wide default when a load is started from here.
  std::string userAgent() const;
  static void setDefaultUserAgent(const std::string& userAgent);  // "" restores the engine's own
  static std::string defaultUserAgent();
  // The agent of a plain web view of this engine.
  static std::string engineUserAgent();

  bool panBackEnabled() const { return panBackEnabled_; }
  void setPanBackEnabled(bool enabled) { panBackEnabled_ = enabled; }
  // The horizontal pan: goes back when switched on and there is history; true when it went back.
  bool panBack();

  bool scalesPageToFit() const { return scalesPageToFit_; }
  void setScalesPageToFit(bool value) { scalesPageToFit_ = value; }
  bool allowsInlineMediaPlayback() const;
  void setAllowsInlineMediaPlayback(bool value);
  bool mediaPlaybackRequiresUserAction() const;
  void setMediaPlaybackRequiresUserAction(bool value);
  bool bounces() const { return bounces_; }
  void setBounces(bool value) { bounces_ = value; }
  bool keyboardDisplayRequiresUserAction() const { return keyboardDisplayRequiresUserAction_; }
  void setKeyboardDisplayRequiresUserAction(bool value) { keyboardDisplayRequiresUserAction_ = value; }
  bool suppressesIncrementalRendering() const { return suppressesIncrementalRendering_; }
  void setSuppressesIncrementalRendering(bool value) { suppressesIncrementalRendering_ = value; }

  double width() const;
  double height() const;
  void setSize(double width, double height);

  // The visible page as PNG bytes; empty when the engine gives none.
  Data snapshotPNG();

  // Clears cookies, caches and stored data of every web view; `done` runs on the main thread.
  static void clearCookiesAndCaches(std::function<void()> done = nullptr);

  struct Impl;

 private:
  UIWebView();
  std::unique_ptr<Impl> impl_;
  bool panBackEnabled_ = true;
  bool scalesPageToFit_ = false;
  bool bounces_ = true;
  bool keyboardDisplayRequiresUserAction_ = true;
  bool suppressesIncrementalRendering_ = false;
};
