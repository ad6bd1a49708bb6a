// Loaded into every web process: moves the page's "/!gap_exec" requests, and a container page's requests
// its allowed-address list refuses, to the internal scheme so the UI process sees them with every header
// the page set, and can answer them or let them through; a container page's "/!gap_exec" request also
// goes ahead to the view as a message, which arrives sooner, and an asynchronous one is held until the
// view has acted on it. It also sees a container page point a frame at its signal address and sends the
// page's queued commands to the view with the signal, so the view need not ask for them in another
// round trip; a frame's "src" set to that address starts no navigation at all. Signals go through the
// view's own socket once the view has given the page its end.
#include <gio/gunixfdlist.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/hybrid/Whitelist.h"
#include "platform/webkit/JSCValueText.h"
#include "platform/webkit/SignalChannel.h"
#include "platform/webkit/WebExtensionProtocol.h"

namespace {

std::string escape(const char* text) {
  char* escaped = g_uri_escape_string(text ? text : "", nullptr, FALSE);
  std::string result(escaped);
  g_free(escaped);
  return result;
}

bool isExecRequest(const char* uri) {
  if (!uri) return false;
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr);
  if (!parsed) return false;
  const char* path = g_uri_get_path(parsed);
  const bool match = path && std::string(path) == WebExtensionProtocol::kExecPath;
  g_uri_unref(parsed);
  return match;
}

constexpr const char* kWhitelistKey = "cfn-whitelist";

// Only pages of a container have a list; a message without one leaves the page unchecked.
void storeWhitelist(WebKitWebPage* page, WebKitUserMessage* message) {
  GVariant* params = message ? webkit_user_message_get_parameters(message) : nullptr;
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE_STRING_ARRAY)) {
    g_object_set_data(G_OBJECT(page), kWhitelistKey, nullptr);
    return;
  }
  std::vector<std::string> origins;
  gsize count = 0;
  const gchar** items = g_variant_get_strv(params, &count);
  for (gsize i = 0; i < count; ++i) origins.emplace_back(items[i]);
  g_free(items);
  g_object_set_data_full(G_OBJECT(page), kWhitelistKey, new Whitelist(origins),
                         [](gpointer list) { delete static_cast<Whitelist*>(list); });
}

bool isRefused(WebKitWebPage* page, const char* uri) {
  const auto* list = static_cast<const Whitelist*>(g_object_get_data(G_OBJECT(page), kWhitelistKey));
  if (!list || !uri) return false;
  char* scheme = g_uri_parse_scheme(uri);
  const bool covered = scheme && list->schemeIsAllowed(scheme);
  g_free(scheme);
  return covered && !list->URLIsAllowed(uri);
}

// The frame signal of a container page: the scheme of its signal address, the script whose value is
// the page's queued commands and the prefixes of the fragments that signal.
struct FrameSignal {
  std::string scheme;
  std::string fetchScript;
  std::vector<std::string> fragmentPrefixes;
};

constexpr const char* kFrameSignalKey = "cfn-frame-signal";
constexpr const char* kChannelKey = "cfn-signal-channel";

SignalChannel* channelOf(WebKitWebPage* page) {
  auto* channel = static_cast<std::shared_ptr<SignalChannel>*>(g_object_get_data(G_OBJECT(page), kChannelKey));
  return channel && (*channel)->isOpen() ? channel->get() : nullptr;
}

// The view's reply "(umv)" to a message of the page's that came through `channel`.
void takeChannelReply(SignalChannel& channel, GVariant* params) {
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE("(umv)"))) return;
  guint32 serial = 0;
  GVariant* maybe = nullptr;
  g_variant_get(params, "(u@mv)", &serial, &maybe);
  GVariant* answer = SignalChannel::unboxed(maybe);
  g_variant_unref(maybe);
  channel.receiveReply(serial, answer);
  if (answer) g_variant_unref(answer);
}

// The page's end of its view's socket, which comes with the frame signal; the first one stays.
void storeChannel(WebKitWebPage* page, WebKitUserMessage* message) {
  GUnixFDList* fds = message ? webkit_user_message_get_fd_list(message) : nullptr;
  if (!fds || g_unix_fd_list_get_length(fds) != 1) return;
  const int fd = g_unix_fd_list_get(fds, 0, nullptr);
  if (fd < 0) return;
  if (channelOf(page)) {
    close(fd);
    return;
  }
  // The view sends only replies.
  auto receiver = [](SignalChannel& from, const std::string& name, GVariant* params, std::uint32_t) {
    if (name == WebExtensionProtocol::kChannelReplyMessage) takeChannelReply(from, params);
  };
  g_object_set_data_full(G_OBJECT(page), kChannelKey, new std::shared_ptr<SignalChannel>(SignalChannel::open(fd, receiver)),
                         [](gpointer channel) { delete static_cast<std::shared_ptr<SignalChannel>*>(channel); });
}

// Through the channel, or as a user message while the page has none; `answered` gets the reply's
// parameters (nullptr when there is none).
void sendToView(WebKitWebPage* page, const char* name, GVariant* params, SignalChannel::Reply answered = nullptr) {
  g_variant_ref_sink(params);
  SignalChannel* channel = channelOf(page);
  if (!channel || !channel->send(name, params, answered)) {
    GAsyncReadyCallback done = nullptr;
    gpointer data = nullptr;
    if (answered) {
      done = [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<SignalChannel::Reply> answered(static_cast<SignalChannel::Reply*>(data));
        WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, nullptr);
        (*answered)(reply ? webkit_user_message_get_parameters(reply) : nullptr);
        if (reply) g_object_unref(reply);
      };
      data = new SignalChannel::Reply(std::move(answered));
    }
    webkit_web_page_send_message_to_view(page, webkit_user_message_new(name, params), nullptr, done, data);
  }
  g_variant_unref(params);
}

void storeFrameSignal(WebKitWebPage* page, WebKitUserMessage* message) {
  storeChannel(page, message);
  GVariant* params = message ? webkit_user_message_get_parameters(message) : nullptr;
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE("(ssas)"))) {
    g_object_set_data(G_OBJECT(page), kFrameSignalKey, nullptr);
    return;
  }
  const gchar* scheme = nullptr;
  const gchar* script = nullptr;
  GVariantIter* prefixes = nullptr;
  g_variant_get(params, "(&s&sas)", &scheme, &script, &prefixes);
  auto* signal = new FrameSignal{scheme, script, {}};
  const gchar* prefix = nullptr;
  while (g_variant_iter_next(prefixes, "&s", &prefix)) signal->fragmentPrefixes.emplace_back(prefix);
  g_variant_iter_free(prefixes);
  g_object_set_data_full(G_OBJECT(page), kFrameSignalKey, signal,
                         [](gpointer signal) { delete static_cast<FrameSignal*>(signal); });
}

// The page's frame signal; nothing for a page (or no page) whose frames signal nothing.
const FrameSignal* frameSignalOf(WebKitWebPage* page) {
  return page ? static_cast<const FrameSignal*>(g_object_get_data(G_OBJECT(page), kFrameSignalKey)) : nullptr;
}

// Per page: the last request number of a poke whose commands the page's process took, back to 0
// with every new main document (as the view's count goes back to 0 when a page starts loading), that
// document's frame, and the fetch script made into a function of the current document's script
// context once, so a signal does not compile it again.
struct PokeState {
  std::int64_t last = 0;
  GWeakRef mainFrame;
  JSCValue* fetch = nullptr;
  std::string fetchSource;
  JSCValue* settle = nullptr;  // gives the current document's held requests the view's answers
  bool releasing = false;      // a held request is being sent: its copy has gone already

  void forgetSettle() {
    if (settle) g_object_unref(settle);
    settle = nullptr;
  }

  void forgetFetch() {
    if (fetch) g_object_unref(fetch);
    fetch = nullptr;
    fetchSource.clear();
  }
};

constexpr const char* kPokeStateKey = "cfn-poke-state";

PokeState* pokeState(WebKitWebPage* page) {
  auto* state = static_cast<PokeState*>(g_object_get_data(G_OBJECT(page), kPokeStateKey));
  if (!state) {
    state = new PokeState;
    g_weak_ref_init(&state->mainFrame, nullptr);
    g_object_set_data_full(G_OBJECT(page), kPokeStateKey, state, [](gpointer p) {
      auto* s = static_cast<PokeState*>(p);
      g_weak_ref_clear(&s->mainFrame);
      s->forgetFetch();
      s->forgetSettle();
      delete s;
    });
  }
  return state;
}

std::optional<std::int64_t> requestNumber(const std::string& text) {
  if (text.empty() || text.size() > 18) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  return std::stoll(text);
}

// The value of the signal's fetch script (an expression) in the page's own script world of `frame`,
// the main frame of the page's current document.
std::string takeCommands(WebKitWebPage* page, WebKitFrame* frame, const std::string& script) {
  PokeState* state = pokeState(page);
  JSCContext* context = webkit_frame_get_js_context(frame);
  // A document restored from the history brings back its own script context without a new window
  // object: the function must belong to the context answering now.
  if (!state->fetch || state->fetchSource != script || jsc_value_get_context(state->fetch) != context) {
    state->forgetFetch();
    JSCValue* fetch = jsc_context_evaluate(context, ("(function () { return (" + script + "); })").c_str(), -1);
    if (fetch && jsc_value_is_function(fetch)) {
      state->fetch = fetch;
      state->fetchSource = script;
    } else if (fetch) {
      g_object_unref(fetch);
    }
  }
  std::string text;
  if (state->fetch) text = takeJSCValueText(jsc_value_function_call(state->fetch, G_TYPE_NONE));
  jsc_context_clear_exception(context);
  g_object_unref(context);
  return text;
}

// A poke of a container page that the view would act on (the same request-number rule) takes the
// page's commands here, as the view would with the fetch script one round trip later. A poke the
// rule refuses takes nothing, so its commands stay in the page for the next one.
std::optional<std::string> fetchForPoke(WebKitWebPage* page, const std::string& cmds, const std::string& rcText) {
  const FrameSignal* signal = frameSignalOf(page);
  const auto rc = requestNumber(rcText);
  if (!signal || !cmds.empty() || !rc) return std::nullopt;
  PokeState* state = pokeState(page);
  if (!((state->last != 0 || *rc == 1) && state->last < *rc)) return std::nullopt;
  auto* frame = static_cast<WebKitFrame*>(g_weak_ref_get(&state->mainFrame));
  if (!frame) return std::nullopt;
  state->last = *rc;
  std::string commands = takeCommands(page, frame, signal->fetchScript);
  g_object_unref(frame);
  return commands;
}

// Sends a container page's "/!gap_exec" request to its view as a message, which arrives much sooner
// than the request through the loader; a poke takes the page's commands with it. `answered` gets the
// view's reply once it has acted on it.
void sendExecAhead(WebKitWebPage* page, const char* uri, const char* method,
                   const std::vector<std::pair<std::string, std::string>>& headers, const std::string& packedHeaders,
                   bool waits, SignalChannel::Reply answered = nullptr) {
  std::string cmds;
  std::string rc;
  for (const auto& [name, value] : headers) {
    if (g_ascii_strcasecmp(name.c_str(), "cmds") == 0) cmds = value;
    if (g_ascii_strcasecmp(name.c_str(), "rc") == 0) rc = value;
  }
  const auto fetched = fetchForPoke(page, cmds, rc);
  sendToView(page, WebExtensionProtocol::kExecRequestMessage,
             g_variant_new("(sssmsb)", uri, method, packedHeaders.c_str(), fetched ? fetched->c_str() : nullptr, waits),
             std::move(answered));
}

gboolean onSendRequest(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse*, gpointer) {
  const char* uri = webkit_uri_request_get_uri(request);
  const bool isExec = isExecRequest(uri);
  if (!isExec && !isRefused(page, uri)) return FALSE;

  std::vector<std::pair<std::string, std::string>> headers;
  if (SoupMessageHeaders* h = webkit_uri_request_get_http_headers(request)) {
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, h);
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&iter, &name, &value)) headers.emplace_back(name, value);
  }
  const std::string packed = WebExtensionProtocol::packHeaders(headers);
  const char* method = webkit_uri_request_get_http_method(request);
  if (!method) method = "GET";
  // The page waits for the message: it goes before the internal address is built. A request whose
  // page's script sent it ahead already is only answered.
  const bool sentAhead = isExec && frameSignalOf(page);
  if (sentAhead && !pokeState(page)->releasing) sendExecAhead(page, uri, method, headers, packed, false);
  std::string target = std::string(WebExtensionProtocol::kExecScheme) + "://bridge/?" +
                       WebExtensionProtocol::kOriginalURL + "=" + escape(uri) + "&" +
                       WebExtensionProtocol::kMethod + "=" + escape(method) + "&" +
                       WebExtensionProtocol::kHeaders + "=" + escape(packed.c_str());
  if (sentAhead) target += std::string("&") + WebExtensionProtocol::kSentAhead + "=1";
  webkit_uri_request_set_uri(request, target.c_str());
  return FALSE;
}

WebKitWebExtension* gExtension = nullptr;
WebKitScriptWorld* gSignalWorld = nullptr;  // the page's scripts cannot see or stop the watcher

// Whom a watcher reports to: looked up at each report, since either may go first.
struct WatchedFrame {
  guint64 pageId = 0;
  GWeakRef frame;
};

// The signal of the watched frame's page when `address` is of its scheme.
const FrameSignal* signalFor(WatchedFrame& watched, const char* address, WebKitWebPage** page) {
  *page = webkit_web_extension_get_page(gExtension, watched.pageId);
  const FrameSignal* signal = frameSignalOf(*page);
  if (!signal || !address) return nullptr;
  char* scheme = g_uri_parse_scheme(address);
  const bool isSignal = scheme && g_ascii_strcasecmp(scheme, signal->scheme.c_str()) == 0;
  g_free(scheme);
  return isSignal ? signal : nullptr;
}

// The page's queued commands, from the page's own script world as it would answer the view's fetch;
// nothing when the watched frame is gone.
std::optional<std::string> watchedCommands(WebKitWebPage* page, const FrameSignal& signal, WatchedFrame& watched) {
  auto* frame = static_cast<WebKitFrame*>(g_weak_ref_get(&watched.frame));
  if (!frame) return std::nullopt;
  std::string commands = takeCommands(page, frame, signal.fetchScript);
  g_object_unref(frame);
  return commands;
}

// Takes the page's commands and sends them to the view with the signal; `navigates` tells whether the
// engine goes on to navigate the frame (and so asks the view to decide).
void sendFrameSignal(WebKitWebPage* page, const FrameSignal& signal, WatchedFrame& watched, bool navigates) {
  const auto commands = watchedCommands(page, signal, watched);
  if (!commands) return;
  sendToView(page, WebExtensionProtocol::kFrameSignalledMessage, g_variant_new("(sb)", commands->c_str(), navigates));
}

// Called by the watcher with the address a frame of the main document was pointed at.
void onFrameAddress(const char* address, gpointer data) {
  auto& watched = *static_cast<WatchedFrame*>(data);
  WebKitWebPage* page = nullptr;
  if (const FrameSignal* signal = signalFor(watched, address, &page)) sendFrameSignal(page, *signal, watched, true);
}

// Asked by the page's "src" setter of frames whether an address is the page's signal.
gboolean isFrameSignal(const char* address, gpointer data) {
  WebKitWebPage* page = nullptr;
  return signalFor(*static_cast<WatchedFrame*>(data), address, &page) != nullptr;
}

enum class FragmentKind { None = 0, Poke = 1, Batch = 2 };

// What a fragment is to the watched frame's page: a signal's prefix alone (a poke), a prefix with the
// batch it carries, or neither.
FragmentKind fragmentKind(WatchedFrame& watched, const char* fragment, WebKitWebPage** page) {
  *page = webkit_web_extension_get_page(gExtension, watched.pageId);
  const FrameSignal* signal = frameSignalOf(*page);
  if (!signal || !fragment) return FragmentKind::None;
  const std::string_view text = fragment;
  for (const auto& prefix : signal->fragmentPrefixes) {
    if (text.substr(0, prefix.size()) == prefix) return text.size() == prefix.size() ? FragmentKind::Poke : FragmentKind::Batch;
  }
  return FragmentKind::None;
}

// Asked by the watcher what a fragment the main document is about to take is.
int fragmentKindOf(const char* fragment, gpointer data) {
  WebKitWebPage* page = nullptr;
  return static_cast<int>(fragmentKind(*static_cast<WatchedFrame*>(data), fragment, &page));
}

// Called by the watcher, in order, with the signal fragments the script that set them left, once it
// has finished; a poke takes the page's commands then.
void onFragmentSignal(const char* fragment, gpointer data) {
  auto& watched = *static_cast<WatchedFrame*>(data);
  WebKitWebPage* page = nullptr;
  const FragmentKind kind = fragmentKind(watched, fragment, &page);
  if (kind == FragmentKind::None) return;
  std::string fetched;
  if (kind == FragmentKind::Poke) {
    const auto commands = watchedCommands(page, *frameSignalOf(page), watched);
    if (!commands) return;
    fetched = *commands;
  }
  sendToView(page, WebExtensionProtocol::kFragmentSignalledMessage, g_variant_new("(ss)", fragment, fetched.c_str()));
}

// Called by the "src" setter once the script that set the signal address has finished.
void onFrameSignalSet(gpointer data) {
  auto& watched = *static_cast<WatchedFrame*>(data);
  WebKitWebPage* page = webkit_web_extension_get_page(gExtension, watched.pageId);
  if (const FrameSignal* signal = frameSignalOf(page)) sendFrameSignal(page, *signal, watched, false);
}

// Called by the page's request object around sending a held request, whose copy went ahead already.
void onSendingHeld(gboolean sending, gpointer data) {
  WebKitWebPage* page = webkit_web_extension_get_page(gExtension, static_cast<WatchedFrame*>(data)->pageId);
  if (page) pokeState(page)->releasing = sending;
}

// Gives a held request the view's reply to its copy: its status and reason, or none (0), when the
// request itself goes.
void settleHeld(JSCValue* settle, guint number, GVariant* params) {
  guint16 status = 0;
  const char* reason = "";
  if (params && g_variant_is_of_type(params, G_VARIANT_TYPE("(qs)"))) g_variant_get(params, "(q&s)", &status, &reason);
  if (JSCValue* value = jsc_value_function_call(settle, G_TYPE_UINT, number, G_TYPE_UINT, static_cast<guint>(status),
                                                G_TYPE_STRING, reason, G_TYPE_NONE)) {
    g_object_unref(value);
  }
  jsc_context_clear_exception(jsc_value_get_context(settle));
}

// Asked by the page's request object as its script sends an asynchronous "/!gap_exec" request: a
// container page's goes ahead to the view now, and the request itself is held until the view has
// acted on it, so the engine's work on the request comes after the answers rather than before them.
// Only the wrapper can call it, and only for an address whose path it found to be the exec path.
gboolean holdExecRequest(const char* url, const char* method, const char* packedHeaders, guint number, gboolean waits,
                         gpointer data) {
  auto& watched = *static_cast<WatchedFrame*>(data);
  WebKitWebPage* page = webkit_web_extension_get_page(gExtension, watched.pageId);
  JSCValue* settle = page ? pokeState(page)->settle : nullptr;
  if (!frameSignalOf(page) || !settle) return FALSE;
  const std::string packed = packedHeaders ? packedHeaders : "";
  std::shared_ptr<JSCValue> held(static_cast<JSCValue*>(g_object_ref(settle)), g_object_unref);
  sendExecAhead(page, url, method ? method : "GET", WebExtensionProtocol::unpackHeaders(packed), packed, waits,
                [held, number](GVariant* params) { settleHeld(held.get(), number, params); });
  return TRUE;
}

// Runs in the isolated world at each new main document: a frame pointed at an address, by a changed
// "src" or by an added frame that has one, is reported once per batch of changes; one fetch takes
// every command queued so far. A change of the document's fragment to a signal is not made, so the
// engine asks the view no decision for it (which holds the page until answered; a poke's commands
// would still have to be fetched after it): the fragments go in order once the running script has
// finished, as the frame setter's signal does, and a poke right after a poke is the same poke.
constexpr const char* kWatcherScript = R"((function (report, kindOf, signalled) {
  if (typeof navigation === 'object' && navigation) {
    var fragments = [], lastKind = 0;
    navigation.addEventListener('navigate', function (e) {
      if (!e.hashChange || !e.cancelable) return;
      var url = e.destination.url, at = url.indexOf('#');
      var fragment = at < 0 ? '' : url.substring(at + 1), kind = at < 0 ? 0 : kindOf(fragment);
      if (!kind) return;
      e.preventDefault();
      if (kind === 1 && lastKind === 1) return;
      lastKind = kind;
      if (fragments.push(fragment) > 1) return;
      queueMicrotask(function () {
        var taken = fragments;
        fragments = [];
        lastKind = 0;
        taken.forEach(function (f) { signalled(f); });
      });
    });
  }
  function address(node) {
    return node && node.nodeName === 'IFRAME' && node.hasAttribute('src') ? node.src : '';
  }
  new MutationObserver(function (records) {
    var seen = {};
    for (var i = 0; i < records.length; ++i) {
      var r = records[i];
      var nodes = r.type === 'attributes' ? [r.target] : r.addedNodes;
      for (var j = 0; j < nodes.length; ++j) {
        var a = address(nodes[j]);
        if (a && !seen[a]) { seen[a] = true; report(a); }
      }
    }
  }).observe(document, { subtree: true, childList: true, attributes: true, attributeFilter: ['src'] });
}))";

// Runs in the page's own script world at each new main document, before the page's scripts: a frame of
// the main document whose "src" is set to the signal address is not navigated (the engine's navigation
// of it costs the page far more than the signal itself, and the answer would wait behind it). The
// commands go once the running script has finished, as the watcher's would, so a page that queues
// after pointing its frame loses nothing; one report takes every command queued by then. Other
// addresses, and every other way of pointing a frame, are the engine's as before.
constexpr const char* kFrameSetterScript = R"((function (isSignal, signalled) {
  var proto = HTMLIFrameElement.prototype;
  var d = Object.getOwnPropertyDescriptor(proto, 'src');
  if (!d || !d.set || !d.configurable) return;
  var set = d.set, apply = Reflect.apply, later = queueMicrotask, doc = document, pending = false;
  Object.defineProperty(proto, 'src', {
    configurable: true, enumerable: d.enumerable, get: d.get,
    set: function (value) {
      var address = `${value}`;
      if (!this || this.ownerDocument !== doc || !isSignal(address)) return apply(set, this, [address]);
      if (pending) return;
      pending = true;
      later(function () { pending = false; signalled(); });
    }
  });
}))";

// Runs in the page's own script world at each new main document, before the page's scripts: an
// asynchronous request to the exec path asks `hold`, with a number, as its script sends it. Once the
// view has acted on its copy, the returned function gets that number and the view's answer: its local
// one, or for a HEAD request that it let go, the network's. A request without a body whose answer is
// read as text then takes that answer here, with the events, states and headers the request object
// would show for it, and is never sent: the engine's work on a request costs the page more than the
// whole signal. Any other held request goes to the loader then, inside `sending(true)` and
// `sending(false)`, and one aborted meanwhile goes at once, so the page sees the abort as it would.
// Headers are recorded as the request object combines them; every other request, and every check and
// error of the request object, is its own.
constexpr const char* kRequestHoldScript = R"((function (path, hold, sending) {
  // What it uses is taken now, before the page's scripts could replace it.
  var proto = XMLHttpRequest.prototype, apply = Reflect.apply, doc = document, from = Array.from;
  var Address = URL, Failure = DOMException, Progress = ProgressEvent, Plain = Event;
  var describe = Object.getOwnPropertyDescriptor, define = Object.defineProperty;
  var dispatch = EventTarget.prototype.dispatchEvent;
  var open = proto.open, setHeader = proto.setRequestHeader, send = proto.send, abort = proto.abort;
  var override = proto.overrideMimeType, getHeader = proto.getResponseHeader;
  var getHeaders = proto.getAllResponseHeaders, typeOf = describe(proto, 'responseType').get;
  var timeoutOf = describe(proto, 'timeout').get;
  var opened = new WeakMap(), held = new Map(), numbered = new Map(), answered = new WeakMap(), count = 0;
  var methods = ['DELETE', 'GET', 'HEAD', 'OPTIONS', 'POST', 'PUT'];
  var forbidden = /^(accept-charset|accept-encoding|access-control-request-(headers|method)|connection|content-length|cookie2?|date|dnt|expect|host|keep-alive|origin|referer|set-cookie|te|trailer|transfer-encoding|upgrade|user-agent|via|proxy-.*|sec-.*)$/i;
  // Of the view's answers the request object shows this header alone.
  var shownName = 'access-control-allow-origin', shown = shownName + ': *\r\n';
  var nothing = { lengthComputable: false, loaded: 0, total: 0 };
  function invalid() { return new Failure('The object is in an invalid state.', 'InvalidStateError'); }
  function textual(x) { var t = apply(typeOf, x, []); return t === '' || t === 'text'; }
  function fire(x, type, progress) { apply(dispatch, x, [progress ? new Progress(type, nothing) : new Plain(type)]); }
  function wrap(name, f) {
    var d = describe(proto, name);
    if (d && d.configurable) define(proto, name, { configurable: true, enumerable: d.enumerable, writable: true, value: f });
  }
  // An answered request's own values; every other request's are the request object's.
  function wrapGet(name, f) {
    var d = describe(proto, name);
    if (d && d.get && d.configurable) {
      define(proto, name, { configurable: true, enumerable: d.enumerable, set: d.set,
        get: function () { var a = answered.get(this); return a ? f(a, this) : apply(d.get, this, []); } });
    }
  }
  function wrapSet(name, refused) {
    var d = describe(proto, name);
    if (d && d.set && d.configurable) {
      define(proto, name, { configurable: true, enumerable: d.enumerable, get: d.get,
        set: function (v) { if (refused(this)) throw invalid(); return apply(d.set, this, [v]); } });
    }
  }
  function go(x, args) {
    sending(true);
    try { apply(send, x, args); } catch (e) {}
    sending(false);
  }
  // The answer goes as the engine would give it; a page's handler that opens the request again or
  // aborts it ends it there.
  function settle(number, status, reason) {
    var x = numbered.get(number);
    numbered.delete(number);
    var h = x && held.get(x);
    if (!h || h.number !== number) return;
    held.delete(x);
    // The network's answer that the view fetched is given even if the page has since asked for
    // another response type or a time-out: sending the request again would reach the server twice.
    if (!status || (!h.waits && (!h.plain || !textual(x) || apply(timeoutOf, x, []) !== 0))) return go(x, h.args);
    var a = { state: 1, status: 0, reason: '', url: '' };
    answered.set(x, a);
    fire(x, 'loadstart', true);
    if (answered.get(x) !== a || a.state !== 1) return;
    a.state = 2; a.status = status; a.reason = reason; a.url = h.url;
    fire(x, 'readystatechange');
    if (answered.get(x) !== a || a.state !== 2) return;
    a.state = 4;
    // Once done, neither aborting nor opening it again stops its last events.
    fire(x, 'readystatechange');
    fire(x, 'load', true);
    fire(x, 'loadend', true);
  }
  wrap('open', function (method, url) {
    var a = answered.get(this), result = apply(open, this, arguments);
    held.delete(this);
    answered.delete(this);
    opened.delete(this);
    var u = null;
    try { u = new Address(`${url}`, doc.baseURI); } catch (e) {}
    // A synchronous request (an "async" given and false) is sent as the page asks.
    if (u && u.pathname === path && (arguments.length < 3 || arguments[2])) {
      var m = `${method}`, upper = m.toUpperCase();
      u.hash = '';
      opened.set(this, { url: u.href, method: methods.indexOf(upper) < 0 ? m : upper, headers: new Map() });
    }
    // The request object, never sent, was open all along: the page sees it open anew.
    if (a && a.state !== 1) fire(this, 'readystatechange');
    return result;
  });
  wrap('setRequestHeader', function (name, value) {
    if (held.has(this) || answered.has(this)) throw invalid();
    var result = apply(setHeader, this, arguments);
    var r = opened.get(this);
    // Names the request object drops without a word are left out of the copy too.
    if (r && !forbidden.test(`${name}`)) {
      var key = `${name}`.toLowerCase(), text = `${value}`.replace(/^[\t\n\r ]+|[\t\n\r ]+$/g, '');
      var h = r.headers.get(key);
      if (h) h.value += ', ' + text; else r.headers.set(key, { name: `${name}`, value: text });
    }
    return result;
  });
  wrap('send', function () {
    if (held.has(this) || answered.has(this)) throw invalid();
    var r = opened.get(this);
    if (!r) return apply(send, this, arguments);
    opened.delete(this);
    var packed = '';
    r.headers.forEach(function (h) { packed += h.name + '\n' + h.value + '\n'; });
    count = count < 4294967295 ? count + 1 : 1;
    // The view fetches the network's answer itself only for a HEAD request, whose answer has no body.
    var waits = r.method === 'HEAD' && textual(this) && apply(timeoutOf, this, []) === 0;
    if (!hold(r.url, r.method, packed, count, waits)) return apply(send, this, arguments);
    var args = from(arguments);
    var plain = r.method === 'GET' || r.method === 'HEAD' || args.length === 0 || args[0] == null;
    held.set(this, { number: count, args: args, plain: plain, waits: waits, url: r.url });
    numbered.set(count, this);
  });
  wrap('abort', function () {
    var h = held.get(this), a = answered.get(this);
    if (h) {
      held.delete(this);
      go(this, h.args);
    } else if (a) {
      // Aborted from a handler while its answer was given: the request ends as aborted. Its address
      // stays, as the request object's does.
      if (a.state === 1 || a.state === 2) {
        a.state = 4; a.status = 0; a.reason = '';
        fire(this, 'readystatechange');
        fire(this, 'abort', true);
        fire(this, 'loadend', true);
      }
      a.state = 0; a.status = 0; a.reason = '';
      return;
    }
    return apply(abort, this, arguments);
  });
  wrap('overrideMimeType', function () {
    var a = answered.get(this);
    if (a && a.state === 4) throw invalid();
    return apply(override, this, arguments);
  });
  wrapSet('responseType', function (x) { var a = answered.get(x); return !!a && a.state === 4; });
  wrapSet('withCredentials', function (x) { var a = answered.get(x); return held.has(x) || (!!a && a.state !== 0); });
  wrapGet('readyState', function (a) { return a.state; });
  wrapGet('status', function (a) { return a.status; });
  wrapGet('statusText', function (a) { return a.reason; });
  wrapGet('responseURL', function (a) { return a.url; });
  wrapGet('response', function (a, x) { return textual(x) ? '' : null; });
  wrapGet('responseText', function (a, x) { if (!textual(x)) throw invalid(); return ''; });
  wrapGet('responseXML', function (a, x) { var t = apply(typeOf, x, []); if (t !== '' && t !== 'document') throw invalid(); return null; });
  wrap('getResponseHeader', function (name) {
    var a = answered.get(this);
    if (!a) return apply(getHeader, this, arguments);
    return a.state >= 2 && a.status && `${name}`.toLowerCase() === shownName ? '*' : null;
  });
  wrap('getAllResponseHeaders', function () {
    var a = answered.get(this);
    if (!a) return apply(getHeaders, this, arguments);
    return a.state >= 2 && a.status ? shown : '';
  });
  return settle;
}))";

WatchedFrame* newWatchedFrame(WebKitWebPage* page, WebKitFrame* frame) {
  auto* watched = new WatchedFrame{webkit_web_page_get_id(page), {}};
  g_weak_ref_init(&watched->frame, frame);
  return watched;
}

void forgetWatchedFrame(gpointer data) {
  auto* watched = static_cast<WatchedFrame*>(data);
  g_weak_ref_clear(&watched->frame);
  delete watched;
}

// Evaluates `script` (a function) in `context` and calls it with `arguments`, which it consumes; the
// call's value, or nothing.
JSCValue* install(JSCContext* context, const char* script, std::vector<JSCValue*> arguments) {
  JSCValue* result = nullptr;
  JSCValue* function = jsc_context_evaluate(context, script, -1);
  if (function && jsc_value_is_function(function)) {
    result = jsc_value_function_callv(function, static_cast<unsigned>(arguments.size()), arguments.data());
  }
  jsc_context_clear_exception(context);
  for (JSCValue* argument : arguments) g_object_unref(argument);
  if (function) g_object_unref(function);
  return result;
}

// Whether the views turned on the engine's navigation API, which it does not ship on: only the watcher
// uses it.
bool gHideNavigationAPI = false;

// Runs in the page's own script world of every frame, before the page's scripts: what the navigation
// API adds to a window, gone, so that pages see the engine as it ships.
constexpr const char* kHideNavigationScript = R"((function () {
  ['navigation', 'Navigation', 'NavigateEvent', 'NavigationCurrentEntryChangeEvent', 'NavigationDestination',
   'NavigationHistoryEntry', 'NavigationTransition'].forEach(function (name) { delete window[name]; });
}))";

void onWindowObjectCleared(WebKitScriptWorld*, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (gHideNavigationAPI) {
    JSCContext* context = webkit_frame_get_js_context(frame);
    if (JSCValue* none = install(context, kHideNavigationScript, {})) g_object_unref(none);
    g_object_unref(context);
  }
  if (!webkit_frame_is_main_frame(frame)) return;
  PokeState* pokes = pokeState(page);
  pokes->last = 0;
  pokes->forgetFetch();
  pokes->forgetSettle();
  g_weak_ref_set(&pokes->mainFrame, frame);

  JSCContext* watcherContext = webkit_frame_get_js_context_for_script_world(frame, gSignalWorld);
  if (JSCValue* none = install(watcherContext, kWatcherScript,
                               {jsc_value_new_function(watcherContext, nullptr, G_CALLBACK(onFrameAddress),
                                                       newWatchedFrame(page, frame), forgetWatchedFrame, G_TYPE_NONE,
                                                       1, G_TYPE_STRING),
                                jsc_value_new_function(watcherContext, nullptr, G_CALLBACK(fragmentKindOf),
                                                       newWatchedFrame(page, frame), forgetWatchedFrame, G_TYPE_INT,
                                                       1, G_TYPE_STRING),
                                jsc_value_new_function(watcherContext, nullptr, G_CALLBACK(onFragmentSignal),
                                                       newWatchedFrame(page, frame), forgetWatchedFrame, G_TYPE_NONE,
                                                       1, G_TYPE_STRING)})) {
    g_object_unref(none);
  }
  g_object_unref(watcherContext);

  JSCContext* pageContext = webkit_frame_get_js_context(frame);
  JSCValue* isSignal = jsc_value_new_function(pageContext, nullptr, G_CALLBACK(isFrameSignal),
                                              newWatchedFrame(page, frame), forgetWatchedFrame, G_TYPE_BOOLEAN, 1,
                                              G_TYPE_STRING);
  JSCValue* signalled = jsc_value_new_function(pageContext, nullptr, G_CALLBACK(onFrameSignalSet),
                                               newWatchedFrame(page, frame), forgetWatchedFrame, G_TYPE_NONE, 0);
  if (JSCValue* none = install(pageContext, kFrameSetterScript, {isSignal, signalled})) g_object_unref(none);
  JSCValue* hold = jsc_value_new_function(pageContext, nullptr, G_CALLBACK(holdExecRequest), newWatchedFrame(page, frame),
                                          forgetWatchedFrame, G_TYPE_BOOLEAN, 5, G_TYPE_STRING, G_TYPE_STRING,
                                          G_TYPE_STRING, G_TYPE_UINT, G_TYPE_BOOLEAN);
  JSCValue* sending = jsc_value_new_function(pageContext, nullptr, G_CALLBACK(onSendingHeld), newWatchedFrame(page, frame),
                                             forgetWatchedFrame, G_TYPE_NONE, 1, G_TYPE_BOOLEAN);
  JSCValue* settle = install(pageContext, kRequestHoldScript,
                             {jsc_value_new_string(pageContext, WebExtensionProtocol::kExecPath), hold, sending});
  if (settle && jsc_value_is_function(settle)) {
    pokes->settle = settle;
  } else if (settle) {
    g_object_unref(settle);
  }
  g_object_unref(pageContext);
}

gboolean onUserMessage(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  const char* name = webkit_user_message_get_name(message);
  if (g_strcmp0(name, WebExtensionProtocol::kAllowedOriginsMessage) == 0) {
    storeWhitelist(page, message);
    return TRUE;
  }
  if (g_strcmp0(name, WebExtensionProtocol::kFrameSignalMessage) == 0) {
    storeFrameSignal(page, message);
    return TRUE;
  }
  return FALSE;
}

void onAllowedOriginsReply(GObject* source, GAsyncResult* result, gpointer) {
  WebKitWebPage* page = WEBKIT_WEB_PAGE(source);
  if (WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(page, result, nullptr)) {
    storeWhitelist(page, reply);
    g_object_unref(reply);
  }
}

void onFrameSignalReply(GObject* source, GAsyncResult* result, gpointer) {
  WebKitWebPage* page = WEBKIT_WEB_PAGE(source);
  if (WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(page, result, nullptr)) {
    storeFrameSignal(page, reply);
    g_object_unref(reply);
  }
}

void onPageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "send-request", G_CALLBACK(onSendRequest), nullptr);
  g_signal_connect(page, "user-message-received", G_CALLBACK(onUserMessage), nullptr);
  // A page made in a new web process (after a process swap) has missed what the view sent before.
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(WebExtensionProtocol::kAllowedOriginsMessage, nullptr),
                                       nullptr, onAllowedOriginsReply, nullptr);
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(WebExtensionProtocol::kFrameSignalMessage, nullptr),
                                       nullptr, onFrameSignalReply, nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                             const GVariant* data) {
  gExtension = extension;
  auto* flag = const_cast<GVariant*>(data);
  gHideNavigationAPI = flag && g_variant_is_of_type(flag, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(flag);
  gSignalWorld = webkit_script_world_new();
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(onWindowObjectCleared), nullptr);
  g_signal_connect(extension, "page-created", G_CALLBACK(onPageCreated), nullptr);
}
