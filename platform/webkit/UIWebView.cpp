/*
 * Wraps a WebKitGTK view, kept in an offscreen GTK window, as a UIKit-style web view. Engine
 * signals arrive at static handlers with the `Impl` as their data; they update its load state and
 * ask or tell the delegate. The page's own signals come through a socket channel or as user
 * messages and meet in `receiveSignal`. Synchronous calls, such as script results and snapshots,
 * start an asynchronous engine call and pump the shared main context until it ends, so other
 * callbacks run inside them. Initialisation has to come before use, and destruction undoes it in a
 * fixed order.
 */
#include "platform/webkit/UIWebView.h"

#include <cairo.h>
#include <gio/gunixfdlist.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <optional>

#include "platform/foundation/NSError.h"
#include "platform/foundation/NSURLRequest.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/webkit/JSCValueText.h"
#include "platform/webkit/SignalChannel.h"
#include "platform/webkit/WebEngine.h"
#include "platform/webkit/UIWebViewHost.h"
#include "platform/webkit/WebExtensionProtocol.h"
#include "platform/webkit/WebURLSchemeHandler.h"

namespace {

// Key under which `initWithFrame` hangs the bare `UIWebView` pointer on the engine's view.
// `owning` reads it back; the destructor clears it, so no stale pointer can be found there.
constexpr const char* kOwnerKey = "cfn-owner";
// One host for all views, as a bare pointer that is not owned: whoever sets it must reset it
// before the host goes. Null means that views draw from snapshots.
UIWebViewHost* gHost = nullptr;

// A static inside a function is built at its first use, so the order in which other statics start
// does not matter. Empty stands for the engine's own agent.
std::string& defaultAgent() {
  static std::string agent;
  return agent;
}

UIWebViewNavigationType toNavigationType(WebKitNavigationType type) {
  switch (type) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED: return UIWebViewNavigationType::LinkClicked;
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED: return UIWebViewNavigationType::FormSubmitted;
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD: return UIWebViewNavigationType::BackForward;
    case WEBKIT_NAVIGATION_TYPE_RELOAD: return UIWebViewNavigationType::Reload;
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED: return UIWebViewNavigationType::FormResubmitted;
    default: return UIWebViewNavigationType::Other;
  }
}

// Starts from an unknown URL error and refines it by the domain of the engine's error, so a domain
// not listed here keeps `NSURLErrorUnknown` and the engine's message. For example,
// `G_IO_ERROR_TIMED_OUT` becomes `NSURLErrorTimedOut`, still with that message.
NSError toNSError(const GError* error) {
  NSError result{NSError::NSURLErrorDomain, NSURLErrorUnknown, error ? error->message : "unknown error"};
  if (!error) return result;
  if (error->domain == WEBKIT_NETWORK_ERROR) {
    switch (error->code) {
      case WEBKIT_NETWORK_ERROR_CANCELLED: result.code = NSURLErrorCancelled; break;
      case WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL: result.code = NSURLErrorUnsupportedURL; break;
      case WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST: result.code = -1100; break;
      default: result.code = NSURLErrorCannotConnectToHost; break;
    }
  } else if (error->domain == WEBKIT_POLICY_ERROR) {
    // Policy errors are the one case that changes the domain: the code stays the engine's own
    // number, which would mean something else among the URL errors.
    result.domain = "WebKitErrorDomain";
    result.code = error->code;
  } else if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_CANCELLED: result.code = NSURLErrorCancelled; break;
      case G_IO_ERROR_TIMED_OUT: result.code = NSURLErrorTimedOut; break;
      case G_IO_ERROR_CONNECTION_REFUSED: result.code = NSURLErrorCannotConnectToHost; break;
      default: result.code = NSURLErrorNetworkConnectionLost; break;
    }
  } else if (error->domain == G_RESOLVER_ERROR) {
    result.code = NSURLErrorCannotFindHost;
  } else if (error->domain == G_TLS_ERROR) {
    result.code = NSURLErrorServerCertificateUntrusted;
  }
  return result;
}

// Without a '#', `find` gives `npos` and `substr` returns the whole URL. "page.html#top" becomes
// "page.html".
std::string withoutFragment(const std::string& url) { return url.substr(0, url.find('#')); }

// A fragment change of the page shown: the page's script waits for the decision.
bool isSameDocument(WebKitWebView* view, const std::string& url) {
  // The new URL must have a '#' itself: from "a.html#1", going to "a.html#2" counts, while going
  // to plain "a.html" does not. Before a first load the current address may be null, which counts
  // as another document.
  const char* current = webkit_web_view_get_uri(view);
  return current && url.find('#') != std::string::npos && withoutFragment(url) == withoutFragment(current);
}

// Pumps the shared main context until `done`, a crash of the page's process or a real-time guard.
template <class Done>
void pumpUntil(Done done, const bool& crashed) {
  // `crashed` is taken by reference because the handler that sets it runs inside the loop below.
  // If it is set already, the loop ends before its first turn and the caller gets its empty
  // result.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The iteration below blocks until some source is ready. This timer wakes it every 50 ms, so
  // that the crash flag and the deadline are looked at even when nothing else happens.
  const guint heartbeat = g_timeout_add(50, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  while (!done() && !crashed && std::chrono::steady_clock::now() < deadline) {
    // Runs whatever is due on the context, not just the awaited callback: timers, delegate calls,
    // even code that drops the view. Callers therefore hold a reference to the view while they
    // pump.
    g_main_context_iteration(RunLoop::context(), TRUE);
  }
  g_source_remove(heartbeat);
}

}  // namespace

// The view's state behind the public class. Signal handlers, the load timer and channel receivers
// hold its bare address, so it must stay in place until the destructor has detached them.
struct UIWebView::Impl {
  UIWebView* owner = nullptr;
  GtkWidget* window = nullptr;
  // Holds a reference of our own besides the container's, so the view survives being moved from
  // one parent to another.
  WebKitWebView* view = nullptr;
  std::weak_ptr<UIWebViewDelegate> delegate;
  // What was last asked for; its URL then follows the engine through redirects and navigations.
  // The headers stay only while the load is still the one they were given for.
  NSURLRequest request;
  std::string preapprovedURL;  // a new-window navigation already allowed, loaded here instead
  std::string reloadingURL;    // a reload made as a fresh load, still reported as a reload
  bool loading = false;
  // The engine reports a load as finished after it has failed too. This flag keeps the delegate
  // from hearing of a success after the failure.
  bool failed = false;
  // Set by the timer just before it stops the load, and read by `onLoadFailed` to tell a timeout
  // from an ordinary cancellation.
  bool timedOut = false;
  bool crashed = false;
  // Unset and empty differ: unset sends a message without parameters, an empty list sends an empty
  // array.
  std::optional<std::vector<std::string>> allowedOrigins;
  struct FrameSignal {
    std::string scheme;
    std::string fetchScript;
    std::vector<std::string> fragmentPrefixes;
  };
  // Until this is set, frame and fragment signals from the page are dropped and no channel is
  // opened.
  std::optional<FrameSignal> frameSignal;
  int blockingDecisions = 0;  // decisions the page waits for synchronously (same-document navigations)
  // The bridge's signals come through sockets of the view's own, one for each page given one with the
  // frame signal (a page made in a new process asks again), so no two processes write into one.
  std::vector<std::shared_ptr<SignalChannel>> channels;
  // Asynchronous evaluations sent and finished (they finish in order), and what waits for a count.
  std::uint64_t evaluationsSent = 0;
  std::uint64_t evaluationsDone = 0;
  // Each entry carries the value of `evaluationsSent` when it was queued. That count only grows,
  // so the front entry is the first one due.
  std::deque<std::pair<std::uint64_t, std::function<void()>>> afterEvaluations;

  // Runs `then` once the page has run every asynchronous evaluation sent so far.
  void whenEvaluated(std::function<void()> then) {
    // With 5 sent and 3 done, `then` is queued under 5 and runs when the fifth finishes;
    // evaluations sent later do not delay it. With 5 done it runs at once, inside this call.
    if (evaluationsDone >= evaluationsSent) return then();
    afterEvaluations.emplace_back(evaluationsSent, std::move(then));
  }

  void evaluationFinished() {
    ++evaluationsDone;
    while (!afterEvaluations.empty() && afterEvaluations.front().first <= evaluationsDone) {
      // Taken out of the queue before it runs, since the callback may queue more work or get back
      // here through a nested loop.
      auto then = std::move(afterEvaluations.front().second);
      afterEvaluations.pop_front();
      then();
    }
  }
  // The timer's callback uses a bare `this`, so the destructor has to cancel it.
  RunLoop::TimerHandle timeout;

  // The strong pointer returned keeps the delegate alive for the length of the call made through
  // it.
  std::shared_ptr<UIWebViewDelegate> liveDelegate() const { return delegate.lock(); }

  WebKitUserMessage* allowedOriginsMessage() const {
    GVariant* params = nullptr;
    if (allowedOrigins) {
      std::vector<const char*> items;
      for (const auto& origin : *allowedOrigins) items.push_back(origin.c_str());
      // The variant copies the strings, so the borrowed pointers need to last only for this call.
      // The length is passed explicitly because the array has no null at its end.
      params = g_variant_new_strv(items.data(), static_cast<gssize>(items.size()));
    }
    return webkit_user_message_new(WebExtensionProtocol::kAllowedOriginsMessage, params);
  }

  // Not a plain getter: with a frame signal set, each call opens a new channel and puts the page's
  // end into the message. Build one for each message that is really sent.
  WebKitUserMessage* frameSignalMessage() {
    GVariant* params = nullptr;
    if (frameSignal) {
      std::vector<const char*> prefixes;
      for (const auto& prefix : frameSignal->fragmentPrefixes) prefixes.push_back(prefix.c_str());
      params = g_variant_new("(ss@as)", frameSignal->scheme.c_str(), frameSignal->fetchScript.c_str(),
                             g_variant_new_strv(prefixes.data(), static_cast<gssize>(prefixes.size())));
    }
    int pageEnd = params ? openChannel() : -1;
    // With no socket to give, the parameters go alone, and the page's signals can still arrive as
    // user messages through `onUserMessage`.
    if (pageEnd < 0) return webkit_user_message_new(WebExtensionProtocol::kFrameSignalMessage, params);
    // The list takes over the descriptor and closes it when it goes, so it must not be closed here
    // as well. The message keeps its own reference to the list, which is why ours can be dropped
    // below.
    GUnixFDList* fds = g_unix_fd_list_new_from_array(&pageEnd, 1);
    WebKitUserMessage* message = webkit_user_message_new_with_fd_list(WebExtensionProtocol::kFrameSignalMessage, params, fds);
    g_object_unref(fds);
    return message;
  }

  // A new channel, for the page that gets the returned end (-1 when none could be made). A view has a
  // few pages at most (the one shown, one a swap replaced): a page asking again and again closes the
  // oldest rather than holding a socket each time.
  int openChannel() {
    constexpr std::size_t kMostChannels = 4;
    // Closed channels leave first, so that they do not count towards the limit and push out one
    // that still works.
    std::erase_if(channels, [](const auto& channel) { return !channel->isOpen(); });
    while (channels.size() >= kMostChannels) {
      // With four open, the front one goes and three remain before the new one is added at the
      // back. It is closed explicitly because a callback in progress may still hold a reference,
      // and erasing it here would then not end it.
      channels.front()->close();
      channels.erase(channels.begin());
    }
    const auto [ours, theirs] = SignalChannel::socketPair();
    if (ours < 0) return -1;
    // The receiver captures a bare `this`. Closing a channel drops its receiver, so
    // `closeChannels` has to run before this object goes.
    channels.push_back(SignalChannel::open(
        ours, [this](SignalChannel& from, const std::string& name, GVariant* params, std::uint32_t serial) {
          SignalChannel::Reply reply;
          // For serial 0 the reply stays an empty function: the sender expects none, and code
          // further on tests for that before calling it.
          if (serial != 0) reply = channelReply(from, serial);
          receiveSignal(name.c_str(), params, reply);
        }));
    return theirs;
  }

  // The reply to message `serial` of the channel `from`, through it. Once the channel is gone there is
  // no one to tell: the page's end, closed with it, has answered what waited with nothing.
  static SignalChannel::Reply channelReply(SignalChannel& from, std::uint32_t serial) {
    // Held weakly, so an answer that is long in coming does not keep a replaced channel alive. The
    // reply is itself a message, with the original serial inside, for the other side to match.
    return [serial, through = from.weak_from_this()](GVariant* answer) {
      GVariant* params = g_variant_new("(u@mv)", serial, SignalChannel::boxed(answer));
      if (auto channel = through.lock()) {
        // `send` takes the floating value even when it refuses the message, so nothing is left to
        // free on this path. The other path has to sink and release it itself.
        channel->send(WebExtensionProtocol::kChannelReplyMessage, params);
      } else {
        g_variant_unref(g_variant_ref_sink(params));
      }
    };
  }

  // `reply` as it goes once the page has run the scripts sent before it (the answers its message's
  // commands gave at once): the engine may hand the page a user message, and the channel always, before
  // an evaluation sent earlier.
  SignalChannel::Reply afterAnswers(SignalChannel::Reply reply) {
    // The view is held weakly: a pending answer must not prolong its life. If it has gone there is
    // no evaluation left to wait for, and the reply goes out at once.
    return [weak = std::weak_ptr<UIWebView>(owner->self()), reply = std::move(reply)](GVariant* answer) {
      // The answer may have to wait, so a floating value is sunk and kept here. A `shared_ptr`
      // given a deleter runs it for a null pointer too, hence the test inside.
      std::shared_ptr<GVariant> params(answer ? g_variant_ref_sink(answer) : nullptr, [](GVariant* value) {
        if (value) g_variant_unref(value);
      });
      auto send = [reply, params] { reply(params.get()); };
      if (auto live = weak.lock()) return live->impl_->whenEvaluated(send);
      send();
    };
  }

  void closeChannels() {
    for (auto& channel : channels) channel->close();
    channels.clear();
  }

  // The page asks for the list and the frame signal when it is created. Messages come only from this
  // view's own page, so the view is the sender.
  static gboolean onUserMessage(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const char* name = webkit_user_message_get_name(message);
    if (g_strcmp0(name, WebExtensionProtocol::kAllowedOriginsMessage) == 0) {
      // The reply is built from the stored list, so a page created after `setAllowedOrigins` gets
      // the same list as the one that was shown then.
      webkit_user_message_send_reply(message, self->allowedOriginsMessage());
      return TRUE;
    }
    if (g_strcmp0(name, WebExtensionProtocol::kFrameSignalMessage) == 0) {
      webkit_user_message_send_reply(message, self->frameSignalMessage());
      return TRUE;
    }
    // A page that has no channel (yet) reports its signals here.
    std::shared_ptr<WebKitUserMessage> held(WEBKIT_USER_MESSAGE(g_object_ref(message)), g_object_unref);
    // The reply may be sent long after this handler returns, so the closure keeps the message
    // alive. The result matters here: false tells the engine that nobody handled the message.
    return self->receiveSignal(name, webkit_user_message_get_parameters(message), [held](GVariant* params) {
      webkit_user_message_send_reply(held.get(), webkit_user_message_new(WebExtensionProtocol::kExecRequestMessage, params));
    });
  }

  // The page's signals, from the channel or as user messages.
  bool receiveSignal(const char* name, GVariant* params, const SignalChannel::Reply& reply) {
    // Returns true for a name it knows even when the parameters are dropped as unusable, and false
    // for an unknown name. A channel ignores the result.
    if (g_strcmp0(name, WebExtensionProtocol::kExecRequestMessage) == 0) {
      execRequestSentAhead(params, reply);
      return true;
    }
    if (g_strcmp0(name, WebExtensionProtocol::kFrameSignalledMessage) == 0) {
      // The type is checked before unpacking, because `g_variant_get` requires its format to match
      // the value, and these parameters come from another process.
      if (!frameSignal || !params || !g_variant_is_of_type(params, G_VARIANT_TYPE("(sb)"))) return true;
      const gchar* text = nullptr;
      gboolean navigates = FALSE;
      g_variant_get(params, "(&sb)", &text, &navigates);
      // "&s" borrows its text from `params`, which may be released before a postponed call runs.
      // The closure therefore takes a copy.
      tellDelegate([fetched = std::string(text), navigates](UIWebViewDelegate& delegate, UIWebView& view) {
        delegate.webViewDidReceiveFrameSignal(view, fetched, navigates);
      });
      return true;
    }
    if (g_strcmp0(name, WebExtensionProtocol::kFragmentSignalledMessage) == 0) {
      if (!frameSignal || !params || !g_variant_is_of_type(params, G_VARIANT_TYPE("(ss)"))) return true;
      const gchar* fragment = nullptr;
      const gchar* fetched = nullptr;
      g_variant_get(params, "(&s&s)", &fragment, &fetched);
      tellDelegate([fragment = std::string(fragment), fetched = std::string(fetched)](UIWebViewDelegate& delegate,
                                                                                            UIWebView& view) {
        delegate.webViewDidReceiveFragmentSignal(view, fragment, fetched);
      });
      return true;
    }
    return false;
  }

  // Now, or once the page no longer waits for a decision, when it could answer no script.
  void tellDelegate(std::function<void(UIWebViewDelegate&, UIWebView&)> tell) {
    if (blockingDecisions == 0) {
      // The delegate may drop the last outside reference to the view while it is being told.
      auto keep = owner->self();
      if (auto live = liveDelegate()) tell(*live, *owner);
      return;
    }
    // View and delegate are looked up again when the posted call runs; if either has gone
    // meanwhile, the signal is dropped.
    RunLoop::post([weak = std::weak_ptr<UIWebView>(owner->self()), tell = std::move(tell)] {
      auto view = weak.lock();
      auto live = view ? view->impl_->liveDelegate() : nullptr;
      if (live) tell(*live, *view);
    });
  }

  // A "/!gap_exec" request as its page's process sent it, ahead of the request itself: the bridge
  // takes its commands now. The reply follows the answers they gave at once, and carries the request's
  // local answer; for a page that waits for it, the network's answer to a request the bridge lets go.
  void execRequestSentAhead(GVariant* params, const SignalChannel::Reply& transport) {
    // An empty transport must stay empty. Wrapped by `afterAnswers` it would look like a usable
    // reply, pass the test in `replyToExecCopy` and then call an empty function.
    const SignalChannel::Reply reply = transport ? afterAnswers(transport) : nullptr;
    if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE("(sssmsb)"))) return replyToExecCopy(reply, std::nullopt);
    const gchar* url = nullptr;
    const gchar* method = nullptr;
    const gchar* headers = nullptr;
    const gchar* fetched = nullptr;
    gboolean waits = FALSE;
    // "m&s" leaves `fetched` null when the page sent none, which is not the same as an empty text.
    // All these pointers borrow from `params`, so they are copied into the request.
    g_variant_get(params, "(&s&s&sm&sb)", &url, &method, &headers, &fetched, &waits);
    WebSchemeRequest request;
    request.url = url;
    request.method = method;
    request.headers = WebExtensionProtocol::unpackHeaders(headers);
    if (fetched) request.fetched = fetched;
    request.sender = owner->self();
    // The copy is sent before the engine has built the real request, so a missing agent is filled
    // in from the view's settings.
    if (!request.hasHeader("User-Agent")) {
      request.headers.emplace_back("User-Agent", webkit_settings_get_user_agent(webkit_web_view_get_settings(view)));
    }
    auto answer = WebURLSchemeHandler::intercept(request);
    // Three outcomes: an answer from the bridge is returned now; no answer for a page that does
    // not wait is reported at once without parameters; no answer for a page that waits goes on to
    // the network below.
    if (answer || !waits) return replyToExecCopy(reply, answer);
    // Held, so asynchronous: the page went on, and it ignores what the network answers.
    WebEngine::passThrough(
        request, [reply](std::optional<WebSchemeResponse> answer, const GError*) { replyToExecCopy(reply, answer); },
        WebEngine::Priority::Idle);
  }

  // The answer's status and reason when the page's process can give it to the request (an empty
  // body); no parameters when the request itself must go.
  static void replyToExecCopy(const SignalChannel::Reply& reply, const std::optional<WebSchemeResponse>& answer) {
    if (!reply) return;
    GVariant* params = nullptr;
    // An empty 200 goes back as (200, "OK"). A 200 with a body goes back without parameters, since
    // a body has no place in this reply. The range check also makes the narrowing to 16 bits
    // lossless.
    if (answer && answer->body.empty() && answer->statusCode > 0 && answer->statusCode < 600) {
      const auto status = static_cast<guint16>(answer->statusCode);
      const char* reason = soup_status_get_phrase(status);
      params = g_variant_new("(qs)", status, reason ? reason : "");
    }
    reply(params);
  }

  // Called at the start of `loadRequest` and `loadHTMLString`, so a changed default takes effect
  // with the next of these. A null agent puts the engine's own back.
  void applyDefaultAgent() {
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_user_agent(settings, defaultAgent().empty() ? nullptr : defaultAgent().c_str());
  }

  // Replaces any timer still running from an earlier load. Zero or less means no limit.
  void armTimeout(double seconds) {
    timeout.cancel();
    timedOut = false;
    if (seconds <= 0) return;
    timeout = RunLoop::schedule(Clock::current().now() + Clock::seconds(seconds), [this] {
      if (!loading) return;
      // Set before stopping, because stopping makes the engine report a cancelled load, which
      // `onLoadFailed` then turns into a timeout.
      timedOut = true;
      webkit_web_view_stop_loading(view);
    });
  }

  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer data) {
    auto* self = static_cast<Impl*>(data);
    // A response decision is of another class, so it has to leave before the cast below. FALSE
    // lets the engine decide it.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* uriRequest = webkit_navigation_action_get_request(action);
    NSURLRequest request;
    request.url = webkit_uri_request_get_uri(uriRequest);
    if (const char* method = webkit_uri_request_get_http_method(uriRequest)) request.method = method;
    // Second pass of a new window's navigation that now loads in place: the delegate has allowed
    // it already and is not asked twice. The permission is used up here, so a later visit to the
    // same URL is asked about again.
    if (!self->preapprovedURL.empty() && self->preapprovedURL == request.url) {
      self->preapprovedURL.clear();
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    WebKitNavigationType navigationType = webkit_navigation_action_get_navigation_type(action);
    if (!self->reloadingURL.empty() && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      // The mark is cleared by the next navigation whatever its URL, so it cannot turn a later
      // visit into a reload.
      if (self->reloadingURL == request.url) navigationType = WEBKIT_NAVIGATION_TYPE_RELOAD;
      self->reloadingURL.clear();
    }
    bool allow = true;
    if (auto delegate = self->liveDelegate()) {
      auto keep = self->owner->self();
      // While this is counted, `stringByEvaluatingJavaScriptFromString` refuses to run and
      // `tellDelegate` postpones its calls: the page is stopped until the delegate returns. A
      // new-window action does not count.
      const bool blocking = type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && isSameDocument(self->view, request.url);
      if (blocking) ++self->blockingDecisions;
      allow = delegate->webViewShouldStartLoad(*self->owner, request, toNavigationType(navigationType));
      if (blocking) --self->blockingDecisions;
    }
    if (!allow) {
      webkit_policy_decision_ignore(decision);
    } else if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      // One view per screen: a page's new window opens in place.
      self->preapprovedURL = request.url;
      webkit_policy_decision_ignore(decision);
      // This load comes back to `onDecidePolicy`, where the URL stored above lets it through.
      webkit_web_view_load_uri(self->view, request.url.c_str());
    } else {
      webkit_policy_decision_use(decision);
    }
    return TRUE;
  }

  static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    // A delegate may release the view from inside any of the calls below, and the handler still
    // uses `self` after them.
    auto keep = self->owner->self();
    const char* uri = webkit_web_view_get_uri(view);
    switch (event) {
      case WEBKIT_LOAD_STARTED:
        self->loading = true;
        self->failed = false;
        // A load begun by `loadRequest` has stored its URL already, so its headers stay, and
        // `reload` can tell that the page came with some.
        if (uri && self->request.url != uri) self->request.headers.clear();  // they went with another load
        if (uri) self->request.url = uri;
        if (auto delegate = self->liveDelegate()) delegate->webViewDidStartLoad(*self->owner);
        break;
      case WEBKIT_LOAD_REDIRECTED:
      case WEBKIT_LOAD_COMMITTED:
        // Follows redirects, so that the stored URL matches the page shown when `reload` compares
        // the two.
        if (uri) self->request.url = uri;
        break;
      case WEBKIT_LOAD_FINISHED:
        self->loading = false;
        self->timeout.cancel();
        if (!self->failed) {
          if (auto delegate = self->liveDelegate()) delegate->webViewDidFinishLoad(*self->owner);
        }
        break;
    }
  }

  static void onProgress(WebKitWebView* view, GParamSpec*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (!self->loading) return;
    auto keep = self->owner->self();
    const double progress = webkit_web_view_get_estimated_load_progress(view);
    if (auto delegate = self->liveDelegate()) delegate->webViewDidChangeProgress(*self->owner, progress);
  }

  static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    auto keep = self->owner->self();
    // Set before the delegate is told, and before the engine's finish event for the same load
    // arrives.
    self->failed = true;
    self->loading = false;
    self->timeout.cancel();
    NSError nsError = toNSError(error);
    // The engine only knows that the load was cancelled. The flag is cleared once used, so that a
    // later failure keeps its own error.
    if (self->timedOut) {
      nsError = NSError{NSError::NSURLErrorDomain, NSURLErrorTimedOut, "The request timed out."};
      self->timedOut = false;
    }
    if (auto delegate = self->liveDelegate()) delegate->webViewDidFailLoad(*self->owner, nsError);
    return TRUE;  // no engine error page: the owner shows its own
  }

  static void onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    std::fprintf(stderr, "web view: the page's web process ended\n");
    // Ends a `pumpUntil` in progress, since a dead process sends no result. It stays set until the
    // next load or reload; until then scripts and snapshots waited for give an empty result at
    // once.
    self->crashed = true;
    self->loading = false;
  }
};

// There is no engine view yet; `initWithFrame` makes it. That is why the destructor allows for a
// null one.
UIWebView::UIWebView() : impl_(std::make_unique<Impl>()) {}

std::shared_ptr<UIWebView> UIWebView::create(const CGRect& frame) { return construct<UIWebView>(frame); }

void UIWebView::initWithFrame(const CGRect& frame) {
  Impl& impl = *impl_;
  impl.owner = this;
  // A related view shares the running view's process and its web context, so no context is passed
  // in this case.
  if (WebKitWebView* running = WebEngine::prewarmedView()) {
    // In the process already started (a new one takes about a second to come up).
    impl.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", running, nullptr));
  } else {
    impl.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", WebEngine::context(), nullptr));
  }
  // Sinking the floating reference makes it ours; the container added below takes one more. The
  // destructor gives ours back.
  g_object_ref_sink(impl.view);
  g_object_set_data(G_OBJECT(impl.view), kOwnerKey, this);
  impl.window = gtk_offscreen_window_new();
  gtk_container_add(GTK_CONTAINER(impl.window), GTK_WIDGET(impl.view));
  WebKitSettings* settings = webkit_web_view_get_settings(impl.view);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, TRUE);
  webkit_settings_set_media_playback_requires_user_gesture(settings, TRUE);
  WebEngine::enableNavigationAPI(settings);
  // The handlers get the address of the `Impl`, and the destructor disconnects them by that same
  // pointer. A handler connected with other data would be missed there.
  g_signal_connect(impl.view, "decide-policy", G_CALLBACK(Impl::onDecidePolicy), &impl);
  g_signal_connect(impl.view, "load-changed", G_CALLBACK(Impl::onLoadChanged), &impl);
  g_signal_connect(impl.view, "load-failed", G_CALLBACK(Impl::onLoadFailed), &impl);
  g_signal_connect(impl.view, "notify::estimated-load-progress", G_CALLBACK(Impl::onProgress), &impl);
  g_signal_connect(impl.view, "web-process-terminated", G_CALLBACK(Impl::onWebProcessTerminated), &impl);
  g_signal_connect(impl.view, "user-message-received", G_CALLBACK(Impl::onUserMessage), &impl);
  UIView::initWithFrame(frame);
  // Comes after the base class has stored the frame, because the size is read from `bounds()`.
  resizeEngineView();
  gtk_widget_show_all(impl.window);
}

void UIWebView::setAllowedOrigins(const std::vector<std::string>& origins) {
  // Stored and sent: the message reaches the page that exists now, the stored list answers a page
  // that asks later.
  impl_->allowedOrigins = origins;
  webkit_web_view_send_message_to_page(impl_->view, impl_->allowedOriginsMessage(), nullptr, nullptr, nullptr);
}

void UIWebView::setFrameSignal(const std::string& scheme, const std::string& fetchScript,
                               const std::vector<std::string>& fragmentPrefixes) {
  impl_->frameSignal = Impl::FrameSignal{scheme, fetchScript, fragmentPrefixes};
  // Building the message opens a new channel each time, so repeated calls push the oldest ones out
  // once four are open.
  webkit_web_view_send_message_to_page(impl_->view, impl_->frameSignalMessage(), nullptr, nullptr, nullptr);
}

void UIWebView::setFrame(const CGRect& frame) {
  UIView::setFrame(frame);
  resizeEngineView();
}

void UIWebView::setBounds(const CGRect& bounds) {
  UIView::setBounds(bounds);
  resizeEngineView();
}

void UIWebView::resizeEngineView() {
  if (!impl_->window) return;
  const CGSize size = bounds().size;
  // Fractions are cut off and the size never falls below one pixel: 320.7 gives 320, and an empty
  // view gives 1.
  const int width = std::max(1, static_cast<int>(size.width));
  const int height = std::max(1, static_cast<int>(size.height));
  gtk_widget_set_size_request(GTK_WIDGET(impl_->view), width, height);
  gtk_window_resize(GTK_WINDOW(impl_->window), width, height);
}

UIWebView::~UIWebView() {
  impl_->timeout.cancel();
  // Closing also answers the replies still awaited with nothing, so it happens while the `Impl` is
  // whole.
  impl_->closeChannels();
  if (!impl_->view) return;
  // From here `owning` returns null for this engine view, so no one can get hold of a view that is
  // being destroyed.
  g_object_set_data(G_OBJECT(impl_->view), kOwnerKey, nullptr);
  if (gHost) gHost->webViewWillGo(*this);
  // Comes after the host has been told and before the window is destroyed, so that the engine view
  // goes down with its own window and not inside someone else's.
  returnEngineViewOffscreen();
  // Has to come before the load is stopped: stopping can emit "load-failed", and its handler would
  // call the delegate with a view that is half destroyed.
  g_signal_handlers_disconnect_by_data(impl_->view, impl_.get());
  webkit_web_view_stop_loading(impl_->view);
  gtk_widget_destroy(impl_->window);
  g_object_unref(impl_->view);
}

void UIWebView::setDelegate(std::weak_ptr<UIWebViewDelegate> delegate) { impl_->delegate = std::move(delegate); }

void UIWebView::loadRequest(const NSURLRequest& request) {
  impl_->applyDefaultAgent();
  // Stored before the load starts, because `onLoadChanged` compares the starting URL with it to
  // decide whether the headers still apply.
  impl_->request = request;
  WebKitURIRequest* uriRequest = webkit_uri_request_new(request.url.c_str());
  // Null for a URL that is not HTTP; such a request goes without extra headers. `replace` means
  // that the last value wins when a name is given twice.
  if (SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(uriRequest)) {
    for (const auto& [name, value] : request.headers) soup_message_headers_replace(headers, name.c_str(), value.c_str());
    if (request.cachePolicy == NSURLRequestCachePolicy::ReloadIgnoringLocalCacheData) {
      soup_message_headers_replace(headers, "Cache-Control", "no-cache");
      soup_message_headers_replace(headers, "Pragma", "no-cache");
    }
  }
  impl_->crashed = false;
  webkit_web_view_load_request(impl_->view, uriRequest);
  g_object_unref(uriRequest);
  impl_->armTimeout(request.timeoutInterval);
}

void UIWebView::loadHTMLString(const std::string& html, const std::string& baseURL) {
  impl_->applyDefaultAgent();
  impl_->request = NSURLRequest{};
  // An empty base is recorded as "about:blank", which is also what the engine uses when it is
  // given null.
  impl_->request.url = baseURL.empty() ? "about:blank" : baseURL;
  impl_->crashed = false;
  webkit_web_view_load_html(impl_->view, html.c_str(), baseURL.empty() ? nullptr : baseURL.c_str());
}

void UIWebView::reload() {
  impl_->crashed = false;
  // The engine's reload sends the page's original request again, extra headers included; those
  // were meant for that one request, so a page loaded with them is reloaded by a plain request.
  const gchar* current = webkit_web_view_get_uri(impl_->view);
  if (current && !impl_->request.headers.empty() && impl_->request.url == current) {
    impl_->request.headers.clear();
    // The engine would report this load as an ordinary one; `onDecidePolicy` uses the mark to
    // present it to the delegate as a reload. The headers are already cleared, so the next reload
    // takes the engine's own path.
    impl_->reloadingURL = current;
    webkit_web_view_load_uri(impl_->view, current);
    return;
  }
  webkit_web_view_reload(impl_->view);
}

void UIWebView::stopLoading() { webkit_web_view_stop_loading(impl_->view); }

// A zoom level set without the text-only mode scales the whole page, so it is not reported as text
// zoom.
double UIWebView::textZoom() const {
  return webkit_settings_get_zoom_text_only(webkit_web_view_get_settings(impl_->view))
             ? webkit_web_view_get_zoom_level(impl_->view)
             : 1.0;
}

void UIWebView::setTextZoom(double factor) {
  // Written this way round so that NaN is refused as well as zero and negative factors.
  if (!(factor > 0)) return;
  webkit_settings_set_zoom_text_only(webkit_web_view_get_settings(impl_->view), TRUE);
  webkit_web_view_set_zoom_level(impl_->view, factor);
}

bool UIWebView::canGoBack() const { return webkit_web_view_can_go_back(impl_->view); }
bool UIWebView::canGoForward() const { return webkit_web_view_can_go_forward(impl_->view); }
void UIWebView::goBack() { webkit_web_view_go_back(impl_->view); }
void UIWebView::goForward() { webkit_web_view_go_forward(impl_->view); }
bool UIWebView::isLoading() const { return impl_->loading; }
bool UIWebView::waitsForDecision() const { return impl_->blockingDecisions > 0; }
// A reference to the live field, which changes as loads proceed; copy it to keep a value.
const NSURLRequest& UIWebView::request() const { return impl_->request; }

// 0 when there is no main resource or it has no response yet.
int UIWebView::responseStatusCode() const {
  WebKitWebResource* main = webkit_web_view_get_main_resource(impl_->view);
  WebKitURIResponse* response = main ? webkit_web_resource_get_response(main) : nullptr;
  return response ? static_cast<int>(webkit_uri_response_get_status_code(response)) : 0;
}

std::string UIWebView::currentURL() const {
  const char* uri = webkit_web_view_get_uri(impl_->view);
  return uri ? uri : "";
}

// Runs a script and waits for it, so it pumps the main context like any synchronous evaluation,
// and gives "" while the page waits for a decision.
std::string UIWebView::title() {
  // The engine's title property trails the load events; the document has it already.
  return stringByEvaluatingJavaScriptFromString("document.title");
}

namespace {

// An evaluation's value as text: "" for undefined, null or an exception.
std::string evaluationText(GObject* source, GAsyncResult* result) {
  GError* error = nullptr;
  // On failure the value is null and the error is ours to free; the text then comes out as "".
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (error) g_error_free(error);
  return takeJSCValueText(value);
}

}  // namespace

std::string UIWebView::stringByEvaluatingJavaScriptFromString(const std::string& script) {
  struct State {
    bool done = false;
    std::string result;
  };
  // The page can run no script until the decision is made, and the decision waits for this call to
  // return. Pumping would just last until the time limit.
  if (waitsForDecision()) {
    std::fprintf(stderr, "web view: no script while the page waits for a navigation decision\n");
    return "";
  }
  // Shared with the callback, which may come after this function has given up on the time limit or
  // a crash. It then writes into a state that it keeps alive itself.
  auto state = std::make_shared<State>();
  auto keep = self();
  webkit_web_view_evaluate_javascript(
      impl_->view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::shared_ptr<State>> holder(static_cast<std::shared_ptr<State>*>(data));
        (*holder)->result = evaluationText(source, result);
        (*holder)->done = true;
      },
      new std::shared_ptr<State>(state));
  pumpUntil([&] { return state->done; }, impl_->crashed);
  return state->result;
}

void UIWebView::evaluateJavaScript(const std::string& script, std::function<void(const std::string&)> completion) {
  struct Pending {
    std::weak_ptr<UIWebView> view;
    std::function<void(const std::string&)> completion;
  };
  // Counted before it is sent, so that a `whenEvaluated` called right afterwards waits for it.
  // Synchronous evaluations are not counted.
  ++impl_->evaluationsSent;
  webkit_web_view_evaluate_javascript(
      impl_->view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        const std::string text = evaluationText(source, result);
        if (pending->completion) pending->completion(text);
        // Counted as finished even when the script failed, or what waits for it would never run.
        // It comes after the completion, so waiting replies follow what the completion did.
        if (auto view = pending->view.lock()) view->impl_->evaluationFinished();
      },
      new Pending{self(), std::move(completion)});
}

std::string UIWebView::userAgent() const {
  const char* agent = webkit_settings_get_user_agent(webkit_web_view_get_settings(impl_->view));
  return agent ? agent : "";
}

void UIWebView::setDefaultUserAgent(const std::string& userAgent) { defaultAgent() = userAgent; }
std::string UIWebView::defaultUserAgent() { return defaultAgent().empty() ? engineUserAgent() : defaultAgent(); }

std::string UIWebView::engineUserAgent() {
  // Read once from fresh settings, so a view's changed agent cannot show up here. The text is
  // copied before the settings that own it are released.
  static const std::string agent = [] {
    WebKitSettings* settings = webkit_settings_new();
    std::string value = webkit_settings_get_user_agent(settings);
    g_object_unref(settings);
    return value;
  }();
  return agent;
}

bool UIWebView::panBack() {
  if (!panBackEnabled_ || !canGoBack()) return false;
  goBack();
  return true;
}

bool UIWebView::allowsInlineMediaPlayback() const {
  return webkit_settings_get_media_playback_allows_inline(webkit_web_view_get_settings(impl_->view));
}
void UIWebView::setAllowsInlineMediaPlayback(bool value) {
  webkit_settings_set_media_playback_allows_inline(webkit_web_view_get_settings(impl_->view), value);
}
bool UIWebView::mediaPlaybackRequiresUserAction() const {
  return webkit_settings_get_media_playback_requires_user_gesture(webkit_web_view_get_settings(impl_->view));
}
void UIWebView::setMediaPlaybackRequiresUserAction(bool value) {
  webkit_settings_set_media_playback_requires_user_gesture(webkit_web_view_get_settings(impl_->view), value);
}

// Same pattern as the synchronous evaluation. The data is empty when the snapshot fails, the
// process ends or the time limit passes.
Data UIWebView::snapshotPNG() {
  struct State {
    bool done = false;
    Data png;
  };
  auto state = std::make_shared<State>();
  auto keep = self();
  webkit_web_view_get_snapshot(
      impl_->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::shared_ptr<State>> holder(static_cast<std::shared_ptr<State>*>(data));
        cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        if (surface) {
          cairo_surface_write_to_png_stream(
              surface,
              [](void* closure, const unsigned char* bytes, unsigned int length) -> cairo_status_t {
                // Cairo hands over the PNG in pieces, in order; each is appended to what came
                // before.
                auto* png = static_cast<Data*>(closure);
                png->insert(png->end(), bytes, bytes + length);
                return CAIRO_STATUS_SUCCESS;
              },
              &(*holder)->png);
          cairo_surface_destroy(surface);
        }
        (*holder)->done = true;
      },
      new std::shared_ptr<State>(state));
  pumpUntil([&] { return state->done; }, impl_->crashed);
  return state->png;
}

void UIWebView::drawRect(const CGRect& rect) {
  (void)rect;
  CGContextRef ctx = UIGraphicsGetCurrentContext();
  if (!ctx) return;
  // A host that presents the live page itself spares the snapshot. Otherwise drawing pumps the
  // main context, so other callbacks can run in the middle of it.
  if (gHost && gHost->presentLivePage(*this, ctx)) return;
  const Data png = snapshotPNG();
  if (png.empty()) return;
  struct Reader {
    const Data* data;
    std::size_t offset;
  } reader{&png, 0};
  cairo_surface_t* image = cairo_image_surface_create_from_png_stream(
      [](void* closure, unsigned char* out, unsigned int length) -> cairo_status_t {
        auto* r = static_cast<Reader*>(closure);
        // Cairo asks for exact lengths, so a request past the end is an error: with 10 bytes left,
        // asking for 16 fails the whole image instead of giving a part of it.
        if (r->offset + length > r->data->size()) return CAIRO_STATUS_READ_ERROR;
        std::copy_n(r->data->begin() + static_cast<std::ptrdiff_t>(r->offset), length, out);
        r->offset += length;
        return CAIRO_STATUS_SUCCESS;
      },
      &reader);
  // Cairo reports failure through the surface's status and not by returning null, so the surface
  // is destroyed in both cases.
  if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS) {
    cairo_save(ctx);
    cairo_set_source_surface(ctx, image, 0, 0);
    cairo_rectangle(ctx, 0, 0, bounds().size.width, bounds().size.height);
    cairo_fill(ctx);
    cairo_restore(ctx);
  }
  cairo_surface_destroy(image);
}

std::shared_ptr<UIWebView> UIWebView::owning(WebKitWebView* engineView) {
  if (!engineView) return nullptr;
  // Null for an engine view that was not made here, or whose owner is already being destroyed.
  auto* owner = static_cast<UIWebView*>(g_object_get_data(G_OBJECT(engineView), kOwnerKey));
  return owner ? owner->self() : nullptr;
}

void UIWebView::clearCookiesAndCaches(std::function<void()> done) { WebEngine::clearWebsiteData(std::move(done)); }

void UIWebView::setHost(UIWebViewHost* host) { gHost = host; }
UIWebViewHost* UIWebView::host() { return gHost; }

// Borrowed: the caller gets no reference and must take its own to keep the view beyond this
// object's life.
WebKitWebView* UIWebView::engineView() const { return impl_->view; }

void UIWebView::returnEngineViewOffscreen() {
  GtkWidget* widget = GTK_WIDGET(impl_->view);
  GtkWidget* parent = gtk_widget_get_parent(widget);
  // Already in its own window: nothing to move. This makes a repeated call harmless, as when the
  // destructor makes one after the host has returned the view.
  if (!widget || parent == impl_->window) return;
  // The engine view keeps our own reference while it moves.
  if (parent) gtk_container_remove(GTK_CONTAINER(parent), widget);
  // Opacity and size may have been changed while the view was elsewhere; both are put back here,
  // and the view is shown again.
  gtk_widget_set_opacity(widget, 1);
  gtk_container_add(GTK_CONTAINER(impl_->window), widget);
  resizeEngineView();
  gtk_widget_show(widget);
}
