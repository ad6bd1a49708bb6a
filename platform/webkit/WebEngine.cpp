/*
 * Keeps the one WebKit context that the web views share and answers the requests made for the
 * custom schemes registered with it. context() builds it on first use, and schemes named before
 * that wait in a set until it exists. A request of the internal exec scheme is unpacked into the
 * page's own request and offered to the interceptor; when that declines, the app's loader fetches
 * it and the answer returns by the main queue. Requests of other schemes go to the handler found
 * for the scheme. The shared state is plain globals without a lock, so it belongs to the main
 * thread.
 */
#include "platform/webkit/WebEngine.h"

#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/HTTPHeaderFields.h"
#include "platform/foundation/NSHTTPCookieStorage.h"
#include "platform/foundation/NSURLCache.h"
#include "platform/foundation/NSURLRequest.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/URLLoader.h"
#include "platform/foundation/URLTransfer.h"
#include "platform/webkit/UIWebView.h"
#include "platform/webkit/WebExtensionProtocol.h"
#include "platform/webkit/WebURLSchemeHandler.h"

namespace {

WebKitWebContext* g_context = nullptr;
// Set when a directory holding the extension library was found and given to the context; it does
// not prove that a web process has loaded it.
bool g_extensionLoaded = false;
WebKitWebView* g_prewarmed = nullptr;
// A function-local static is built on first use, so ensureScheme() also works when called during
// the static initialisation of another source file.
std::set<std::string>& knownSchemes() {
  static std::set<std::string> schemes;
  return schemes;
}

void finishWithResponse(WebKitURISchemeRequest* request, const WebSchemeResponse& answer) {
  // Copies the body, and the stream keeps its own reference to the copy, so `answer` may go away
  // while the engine is still reading.
  GBytes* bytes = g_bytes_new(answer.body.data(), answer.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer.body.size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.statusCode), nullptr);
  webkit_uri_scheme_response_set_content_type(response, answer.mimeType.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  bool hasOrigin = false;
  for (const auto& [name, value] : answer.headers) {
    // Appending keeps repeated names as separate headers, where replacing would leave only the
    // last one.
    soup_message_headers_append(headers, name.c_str(), value.c_str());
    if (g_ascii_strcasecmp(name.c_str(), "Access-Control-Allow-Origin") == 0) hasOrigin = true;
  }
  // The page's XHR was same-origin before it was moved to the internal scheme.
  if (!hasOrigin) soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
  // The response takes ownership of `headers`, which is why they are not released with the other
  // objects below.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

WebSchemeRequest toSchemeRequest(WebKitURISchemeRequest* request) {
  WebSchemeRequest result;
  // Empty when the engine view belongs to no UIWebView, as with the prewarmed one before a
  // UIWebView owns it.
  result.sender = UIWebView::owning(webkit_uri_scheme_request_get_web_view(request));
  result.url = webkit_uri_scheme_request_get_uri(request);
  if (const char* method = webkit_uri_scheme_request_get_http_method(request)) result.method = method;
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, headers);
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&iter, &name, &value)) result.headers.emplace_back(name, value);
  }
  return result;
}

// Decodes what the extension packed into the internal address.
WebSchemeRequest decodeExecRequest(WebKitURISchemeRequest* request) {
  WebSchemeRequest result;
  // The query must stay percent-encoded here, because the parameters are split at "&" first and
  // decoded afterwards. A packed value "a%26b" thus arrives as "a&b"; decoded earlier, it would
  // break into two parameters.
  GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED, nullptr);
  const char* query = uri ? g_uri_get_query(uri) : nullptr;
  GHashTable* params = query ? g_uri_parse_params(query, -1, "&", G_URI_PARAMS_NONE, nullptr) : nullptr;
  if (params) {
    auto get = [&](const char* key) -> std::string {
      auto* value = static_cast<const char*>(g_hash_table_lookup(params, key));
      return value ? value : "";
    };
    result.url = get(WebExtensionProtocol::kOriginalURL);
    result.method = get(WebExtensionProtocol::kMethod);
    // The key's presence alone counts; its value is not looked at.
    result.sentAhead = g_hash_table_contains(params, WebExtensionProtocol::kSentAhead);
    result.headers = WebExtensionProtocol::unpackHeaders(get(WebExtensionProtocol::kHeaders));
    g_hash_table_unref(params);
  }
  if (uri) g_uri_unref(uri);
  result.sender = UIWebView::owning(webkit_uri_scheme_request_get_web_view(request));
  // An address that does not parse, or has no query, leaves the URL empty and ends up here as a
  // GET.
  if (result.method.empty()) result.method = "GET";
  if (!result.hasHeader("User-Agent")) {
    if (WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request)) {
      result.headers.emplace_back("User-Agent", webkit_settings_get_user_agent(webkit_web_view_get_settings(view)));
    }
  }
  return result;
}

// Hands a request the bridge does not take to the network, for the engine.
void passThrough(WebKitURISchemeRequest* request, const WebSchemeRequest& original) {
  // The answer comes after the scheme callback has returned, so this reference keeps the request
  // alive until the lambda has finished it and lets go.
  g_object_ref(request);
  WebEngine::passThrough(original, [request](std::optional<WebSchemeResponse> answer, const GError* error) {
    if (answer) {
      finishWithResponse(request, *answer);
    } else {
      // The engine only reads the error and does not take it over, so the cast is enough and
      // WebEngine::passThrough still frees it.
      webkit_uri_scheme_request_finish_error(request, const_cast<GError*>(error));
    }
    g_object_unref(request);
  });
}

void onSchemeRequest(WebKitURISchemeRequest* request, gpointer) {
  const std::string scheme = webkit_uri_scheme_request_get_scheme(request);
  if (scheme == WebExtensionProtocol::kExecScheme) {
    const WebSchemeRequest original = decodeExecRequest(request);
    if (auto answer = WebURLSchemeHandler::intercept(original)) {
      finishWithResponse(request, *answer);
    } else {
      passThrough(request, original);
    }
    return;
  }
  const auto* handler = WebURLSchemeHandler::handlerForScheme(scheme);
  if (!handler) {
    finishWithResponse(request, WebSchemeResponse{404, "text/plain", {}, {}});
    return;
  }
  WebSchemeResponse answer;
  // An exception must not unwind through the engine's C callers, so a handler that throws one
  // derived from std::exception gives the page an empty 500 answer.
  try {
    answer = (*handler)(toSchemeRequest(request));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "scheme handler for %s threw: %s\n", scheme.c_str(), e.what());
    answer = WebSchemeResponse{500, "text/plain", {}, {}};
  }
  finishWithResponse(request, answer);
}

// Needs g_context to be set. CORS-enabled lets pages of other origins request the scheme, and
// secure keeps an https page from blocking it as mixed content.
void registerWithContext(const std::string& scheme) {
  webkit_web_context_register_uri_scheme(g_context, scheme.c_str(), onSchemeRequest, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(g_context);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
}

bool hasExtension(const std::filesystem::path& dir) {
  // With an error code, exists() reports an unreadable path as false instead of throwing.
  std::error_code ec;
  return !dir.empty() && std::filesystem::exists(dir / "libcf_webext.so", ec);
}

// The navigation API's feature where this engine has it off by default; null where it ships it on.
WebKitFeature* navigationAPIToTurnOn() {
  // Looked up once per process; a null result is remembered as well.
  static WebKitFeature* const feature = [] {
    WebKitFeature* found = nullptr;
    WebKitFeatureList* all = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(all) && !found; ++i) {
      WebKitFeature* candidate = webkit_feature_list_get(all, i);
      if (g_strcmp0(webkit_feature_get_identifier(candidate), "NavigationAPI") == 0 &&
          !webkit_feature_get_default_value(candidate)) {
        // The list is released below, so the feature needs a reference of its own, which is then
        // kept for the life of the process.
        found = webkit_feature_ref(candidate);
      }
    }
    webkit_feature_list_unref(all);
    return found;
  }();
  return feature;
}

}  // namespace

std::string WebEngine::extensionDirectory() {
  // The environment comes first, then the build-time path, then the executable's neighbour. A
  // candidate without the library is passed over, so a wrong variable falls through to the next
  // one.
  if (const char* env = std::getenv("CHENGFAN_WEBEXT_DIR"); env && hasExtension(env)) return env;
#ifdef CHENGFAN_WEBEXT_DIR
  if (hasExtension(CHENGFAN_WEBEXT_DIR)) return CHENGFAN_WEBEXT_DIR;
#endif
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // An executable at /opt/app/bin/run looks in /opt/app/bin/webext.
  if (!ec && hasExtension(exe.parent_path() / "webext")) return (exe.parent_path() / "webext").string();
  return "";
}

// Sent by the app's own loader on its network thread: a pass-through then costs the main thread
// only its answer, where the engine's library would drive the exchange from the main loop. It uses
// neither the app's cookies nor its URL cache, as the engine would not.
void WebEngine::passThrough(const WebSchemeRequest& request, PassThroughDone done, Priority priority) {
  NSURLRequest out;
  out.url = request.url;
  out.method = request.method;
  for (const auto& [name, value] : request.headers) {
    using HTTPHeaderFields::equalsIgnoringCase;
    // Host follows from the address and Content-Length from the body really sent, so copied values
    // could contradict them.
    if (equalsIgnoringCase(name, "Host") || equalsIgnoringCase(name, "Content-Length")) continue;
    out.setValue(value, name);
  }
  // Counts as work in flight until the answer is on the main queue, as the app's own requests do.
  DispatchQueue::beginExternalWork();
  // Good for one call only, since it moves `done` and the result onward. It runs where the loader
  // finishes and leaves calling `done` to the main queue.
  auto finish = [done = std::move(done)](URLResult&& result) mutable {
    DispatchQueue::main().async([done = std::move(done), result = std::move(result)]() mutable {
      if (result.error) {
        GError* error =
            g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, result.error->localizedDescription.c_str());
        done(std::nullopt, error);
        // `done` has only borrowed the error and must copy whatever it wants to keep.
        g_error_free(error);
        return;
      }
      WebSchemeResponse answer;
      answer.statusCode = result.response.statusCode;
      // "text/html; charset=utf-8" becomes "text/html"; without a ";" the whole value is taken.
      const std::string type = result.response.valueForHTTPHeaderField("Content-Type");
      answer.mimeType =
          type.empty() ? "application/octet-stream" : HTTPHeaderFields::trim(type.substr(0, type.find(';')));
      answer.body = std::move(result.body);
      done(std::move(answer), nullptr);
    });
    // Has to follow the async call: the other way round, there would be a moment when neither the
    // count nor the main queue showed the pending answer.
    DispatchQueue::endExternalWork();
  };
  URLLoader& loader = priority == Priority::Idle ? URLLoader::background() : URLLoader::shared();
  loader.start(std::make_shared<URLTransfer>(out, std::move(finish), URLTransfer::Stores::None));
}

// Calls context() before reading g_extensionLoaded, because building the context is what sets that
// flag. Settings stay as they are when the engine lacks the feature or has it on by default.
void WebEngine::enableNavigationAPI(WebKitSettings* settings) {
  // Only the extension uses it, and only it can keep it from the pages.
  if (!context() || !g_extensionLoaded) return;
  if (WebKitFeature* feature = navigationAPIToTurnOn()) webkit_settings_set_feature_enabled(settings, feature, TRUE);
}

WebKitWebContext* WebEngine::context() {
  if (g_context) return g_context;
  RunLoop::context();  // our main-queue source joins the default context before the engine runs on it
  if (!gtk_init_check(nullptr, nullptr)) std::fprintf(stderr, "web engine: no display for GTK\n");
  // Ephemeral: cookies, caches and page storage stay in memory and end with the process.
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
  g_context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  const std::string extensions = extensionDirectory();
  if (extensions.empty()) {
    std::fprintf(stderr, "web engine: web-process extension not found; \"/!gap_exec\" requests go to the network\n");
  } else {
    // The directory and the start-up data must be in place before the context starts a web
    // process, as the extension is loaded when that process starts.
    webkit_web_context_set_web_extensions_directory(g_context, extensions.c_str());
    g_extensionLoaded = true;
    // Tells the extension whether the navigation API is one that enableNavigationAPI() turns on,
    // rather than one the engine ships enabled or does not have.
    webkit_web_context_set_web_extensions_initialization_user_data(
        g_context, g_variant_new_boolean(navigationAPIToTurnOn() != nullptr));
  }
  registerWithContext(WebExtensionProtocol::kExecScheme);
  // Catches up on the schemes named before the context existed; later ones are registered by
  // ensureScheme() itself.
  for (const auto& scheme : knownSchemes()) registerWithContext(scheme);
  // Emptying the app's cookie store or URL cache empties the web views' own stores too. Observers may
  // be told on any thread; the engine is cleared on the main one.
  auto clearFromAnyThread = [] { RunLoop::post([] { clearWebsiteData(nullptr); }); };
  // Reached once, since later calls return at the top, so each store gets a single observer.
  NSHTTPCookieStorage::sharedHTTPCookieStorage().addClearObserver(clearFromAnyThread);
  NSURLCache::sharedURLCache().addClearObserver(clearFromAnyThread);
  return g_context;
}

void WebEngine::ensureScheme(const std::string& scheme) {
  // A scheme already in the set is either registered or waiting for context(), so it is not
  // registered twice.
  if (!knownSchemes().insert(scheme).second) return;
  if (g_context) registerWithContext(scheme);
}

void WebEngine::clearWebsiteData(std::function<void()> done) {
  // The C callback takes only a plain pointer, so `done` travels on the heap and the callback
  // deletes it after use.
  auto* holder = new std::function<void()>(std::move(done));
  webkit_website_data_manager_clear(
      webkit_web_context_get_website_data_manager(context()), WEBKIT_WEBSITE_DATA_ALL, 0, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* callback = static_cast<std::function<void()>*>(data);
        // The outcome is ignored, so `done` runs even when the clearing failed.
        webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, nullptr);
        if (callback && *callback) (*callback)();
        delete callback;
      },
      holder);
}

void WebEngine::prewarm() {
  // Later calls do nothing, so there is one prewarmed view at most.
  if (g_prewarmed) return;
  WebKitWebContext* webContext = context();
  g_prewarmed = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", webContext, nullptr));
  // GTK itself holds a top-level window until it is destroyed, and the window holds the view, so
  // neither needs a reference here.
  GtkWidget* window = gtk_offscreen_window_new();
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(g_prewarmed));
  gtk_widget_show_all(window);
  // Even a blank page makes the engine start a web process, so that start-up is under way before a
  // real page is asked for.
  webkit_web_view_load_uri(g_prewarmed, "about:blank");
}

// Null until prewarm() has run; the caller gets a borrowed pointer.
WebKitWebView* WebEngine::prewarmedView() { return g_prewarmed; }
