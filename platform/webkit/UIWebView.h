#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/ValueFwd.h"
#include "platform/uikit/UIView.h"
#include "platform/webkit/UIWebViewDelegate.h"

struct NSURLRequest;
class UIWebViewHost;
typedef struct _WebKitWebView WebKitWebView;

// The web view: a WebKitGTK view in an offscreen window, on the shared web context and the main run
// loop. It also goes back in its history by a horizontal pan, which its owner can switch off.
class UIWebView final : public UIView {
 public:
  static std::shared_ptr<UIWebView> create(const CGRect& frame = CGRectMake(0, 0, 375, 667));
  UIWebView();  // use create()
  ~UIWebView() override;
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
  // The HTTP status the page shown was answered with; 0 for a page not fetched over HTTP.
  int responseStatusCode() const;
  std::string currentURL() const;
  std::string title();

  // Runs `script` in the main frame and waits for its value as text ("" for undefined, null or an
  // exception). Safe to call again from inside a navigation decision or another evaluation.
  std::string stringByEvaluatingJavaScriptFromString(const std::string& script);
  // Sends `script` to the page and returns at once; `completion` gets its value as text on the main
  // thread. Allowed inside a navigation decision: the page runs it once it goes on.
  void evaluateJavaScript(const std::string& script, std::function<void(const std::string&)> completion);
  // The page waits for the decision on one of its own fragment changes and answers no synchronous
  // script until it is given.
  bool waitsForDecision() const;

  // The agent this view sends. It takes the process-wide default when a load is started from here.
  std::string userAgent() const;
  static void setDefaultUserAgent(const std::string& userAgent);  // "" restores the engine's own
  static std::string defaultUserAgent();
  // The agent of a plain web view of this engine.
  static std::string engineUserAgent();

  // The page's text drawn at this factor of its own size (1: as the page sets it); pictures and
  // layout boxes keep theirs. Lasts for the view's later pages too.
  double textZoom() const;
  void setTextZoom(double factor);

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

  // The engine's view follows the frame's size.
  void setFrame(const CGRect& frame) override;
  void setBounds(const CGRect& bounds) override;

  // The visible page as PNG bytes; empty when the engine gives none. Rendering the view tree draws it.
  Data snapshotPNG();
  void drawRect(const CGRect& rect) override;

  // The allowed-address origins of the container that owns this view: the page's requests of a scheme
  // the list covers but to an address it refuses go to the exec interceptor instead of the network.
  void setAllowedOrigins(const std::vector<std::string>& origins);
  // A frame of the main document pointed at an address of `scheme` is the page's signal: the page's
  // process runs `fetchScript` (an expression) at once and the delegate gets its value with the signal
  // (webViewDidReceiveFrameSignal), before the navigation decision for that address; a frame whose
  // "src" is set to it is not navigated at all. The main document's fragment set to one that starts
  // with one of `fragmentPrefixes` is a signal too: it is not changed and asks no decision; once the
  // page's running script has finished the delegate gets it (webViewDidReceiveFragmentSignal), with
  // the fetch script's value when nothing follows the prefix. A container page's "/!gap_exec"
  // requests also reach the exec interceptor ahead of themselves this way (WebSchemeRequest::sentAhead);
  // an asynchronous one that the interceptor answers, or a HEAD one whose network answer the view
  // fetches, takes that answer in the page's process and is not sent.
  void setFrameSignal(const std::string& scheme, const std::string& fetchScript,
                      const std::vector<std::string>& fragmentPrefixes = {});

  // Clears cookies, caches and stored data of every web view; `done` runs on the main thread.
  static void clearCookiesAndCaches(std::function<void()> done = nullptr);

  // The view that owns the engine's `engineView`: who really sent a request. Nothing for engine views
  // not made here or whose owner is going. Main thread.
  static std::shared_ptr<UIWebView> owning(WebKitWebView* engineView);

  // The desktop window that shows pages live (none without a screen); see UIWebViewHost.
  static void setHost(UIWebViewHost* host);
  static UIWebViewHost* host();
  // The engine's view, for the desktop window to place on screen, and putting it back into this
  // view's own off-screen window when it leaves the screen.
  WebKitWebView* engineView() const;
  void returnEngineViewOffscreen();

  struct Impl;

 protected:
  void initWithFrame(const CGRect& frame) override;

 private:
  void resizeEngineView();
  std::shared_ptr<UIWebView> self() { return std::static_pointer_cast<UIWebView>(shared_from_this()); }

  std::unique_ptr<Impl> impl_;
  bool panBackEnabled_ = true;
  bool scalesPageToFit_ = false;
  bool bounces_ = true;
  bool keyboardDisplayRequiresUserAction_ = true;
  bool suppressesIncrementalRendering_ = false;
};
