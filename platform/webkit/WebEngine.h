#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/webkit/WebURLSchemeHandler.h"

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitSettings WebKitSettings;
typedef struct _GError GError;

// The one web context of the process: GTK set up once, the web-process extension loaded, the local
// schemes registered, the website data cleared together with the foundation's cookie and URL stores.
class WebEngine final {
 public:
  static WebKitWebContext* context();
  // The folder holding the web-process extension; "" when it cannot be found.
  static std::string extensionDirectory();
  // Makes sure `scheme` is registered with the context (handlers are looked up per request).
  static void ensureScheme(const std::string& scheme);
  // Clears cookies, caches and stored website data of every web view; `done` runs on the main thread.
  static void clearWebsiteData(std::function<void()> done);
  // Sends a web view's request on to the network as the page sent it (its method, address and
  // headers; no body), outside the engine; `done` gets the answer on the main thread, or nothing and
  // the error when there was none. A request whose page goes on without waiting for the answer
  // (an asynchronous one whose outcome it ignores) may go at `Idle` priority: on processor time
  // nothing else wants, so the exchange does not slow the page; one the page may be blocked on goes
  // at the app's own.
  using PassThroughDone = std::function<void(std::optional<WebSchemeResponse> answer, const GError* error)>;
  enum class Priority { App, Idle };
  static void passThrough(const WebSchemeRequest& request, PassThroughDone done, Priority priority = Priority::App);
  // Starts a web process before any page needs one: a hidden blank page of the context, kept for the
  // life of the process. Web views made afterwards share its process (each keeps settings and
  // scripts of its own), so a page does not wait for a process to start. Once per process.
  static void prewarm();
  // Turns on the engine's navigation API for a view, which tells the page's process of a fragment
  // change before the view is asked to decide it (UIWebView::setFrameSignal's pokes). Where the engine
  // does not ship it on, the extension keeps it from the pages' own scripts, which see the engine as
  // it ships.
  static void enableNavigationAPI(WebKitSettings* settings);
  // That hidden page, or null when prewarm() was not called.
  static WebKitWebView* prewarmedView();
};
