/*
 * Keeps one XMPP client connection on libstrophe and offers blocking calls over it. It has no
 * thread of its own: network work happens while `runUntil` or `poll` turns the loop, and the
 * callbacks run inside that turn. `onConnection` moves `state_`, which the waits watch; `onStanza`
 * sorts what arrives into `answers_`, which `request` searches, and `inbox_`, which `waitFor`
 * searches. `connect` must succeed before `send` or `request` does anything. libstrophe holds
 * `this` as callback data, so the object must stay at its address while a connection exists.
 */
#include "server/XmppLink.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>

#include <csignal>
#include <cstring>
#include <mutex>
#include <sstream>

namespace cfserver {

namespace {

// When the inbox outgrows this, the oldest stanza is dropped, so a link nobody reads from stays
// bounded.
constexpr std::size_t kInboxLimit = 1000;

// Stanzas are small and answered at once: without TCP_NODELAY a stanza written in two pieces waits
// for the peer's delayed acknowledgement, tens of milliseconds a request.
int tuneSocket(xmpp_conn_t* conn, void* socket) {
  const int fd = *static_cast<int*>(socket);
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  // A connection has one socket callback, so libstrophe's keepalive setup is chained here, and its
  // result is the one reported.
  return xmpp_sockopt_cb_keepalive(conn, socket);
}

// Decides between plain XMPP and TLS in `connect`. Names are not resolved: a name other than
// "localhost" counts as remote even if it points to this machine.
bool isLoopback(const std::string& host) {
  if (host == "localhost") return true;
  in_addr v4{};
  if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (::inet_pton(AF_INET6, host.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

}  // namespace

std::string Stanza::xml() const {
  std::ostringstream out;
  // Raw format adds no whitespace between elements; the declaration is left out because a stanza
  // stands in the middle of an open stream.
  document->save(out, "", pugi::format_raw | pugi::format_no_declaration);
  return out.str();
}

// Searches all descendants depth first, the root itself excluded. A null `xmlns` accepts any
// namespace; otherwise the attribute must be written on the node itself, as an inherited one is
// not seen.
pugi::xml_node Stanza::find(const char* name, const char* xmlns) const {
  return root().find_node([&](const pugi::xml_node& node) {
    return std::strcmp(node.name(), name) == 0 &&
           (!xmlns || std::strcmp(node.attribute("xmlns").as_string(), xmlns) == 0);
  });
}

// The condition is an element's name, such as "service-unavailable". The optional "text" element
// shares its namespace and is passed over. Without an error the result is "".
std::string Stanza::errorCondition() const {
  const pugi::xml_node error = root().child("error");
  for (const pugi::xml_node child : error.children()) {
    if (std::strcmp(child.attribute("xmlns").as_string(), "urn:ietf:params:xml:ns:xmpp-stanzas") == 0 &&
        std::strcmp(child.name(), "text") != 0) {
      return child.name();
    }
  }
  return {};
}

Stanza makeStanza(const char* name, const std::string& type, const std::string& to) {
  Stanza stanza;
  pugi::xml_node root = stanza.document->append_child(name);
  root.append_attribute("xmlns") = "jabber:client";
  if (!type.empty()) root.append_attribute("type") = type.c_str();
  if (!to.empty()) root.append_attribute("to") = to.c_str();
  return stanza;
}

XmppLink::XmppLink() {
  static std::once_flag once;
  std::call_once(once, [] {
    xmpp_initialize();
    // libstrophe writes with plain send(): a peer that hung up must not end the process.
    struct sigaction current {};
    if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
      std::signal(SIGPIPE, SIG_IGN);
  });
}

XmppLink::~XmppLink() { disconnect(); }

// The connection goes before the context it was made from. The nulls make a second call harmless.
void XmppLink::release() {
  if (conn_) xmpp_conn_release(conn_);
  if (ctx_) xmpp_ctx_free(ctx_);
  conn_ = nullptr;
  ctx_ = nullptr;
}

// Drops any earlier connection first. The timeout spans everything up to sign-in, and on failure
// `error` is filled and the link is idle again.
bool XmppLink::connect(const Endpoint& endpoint, std::chrono::milliseconds timeout, std::string& error) {
  disconnect();
  // No logger: libstrophe's debug log would carry the authentication exchange.
  ctx_ = xmpp_ctx_new(nullptr, nullptr);
  conn_ = xmpp_conn_new(ctx_);
  if (!ctx_ || !conn_) {
    release();
    error = "out of memory";
    return false;
  }
  xmpp_conn_set_jid(conn_, endpoint.jid.c_str());
  xmpp_conn_set_pass(conn_, endpoint.password.c_str());
  xmpp_conn_set_sockopt_callback(conn_, tuneSocket);
  // Plain XMPP only on this machine; elsewhere TLS whose certificate libstrophe verifies.
  xmpp_conn_set_flags(conn_,
                      isLoopback(endpoint.host) ? XMPP_CONN_FLAG_DISABLE_TLS : XMPP_CONN_FLAG_MANDATORY_TLS);
  // Set before the connection starts, since `onConnection` reads the state to tell a failed
  // sign-in from a lost connection.
  state_ = State::Connecting;
  failure_.clear();
  inbox_.clear();
  answers_.clear();
  if (xmpp_connect_client(conn_, endpoint.host.c_str(), static_cast<unsigned short>(endpoint.port),
                          onConnection, this) != XMPP_EOK) {
    release();
    state_ = State::Idle;
    error = "cannot connect to " + endpoint.host + ":" + std::to_string(endpoint.port);
    return false;
  }
  runUntil([this] { return state_ != State::Connecting; }, timeout);
  if (state_ == State::Connected) return true;
  // Still Connecting means the time ran out; otherwise `onConnection` left the reason. Read before
  // `disconnect`, which resets the state.
  error = state_ == State::Connecting
              ? "no answer from " + endpoint.host + ":" + std::to_string(endpoint.port)
              : failure_;
  disconnect();
  return false;
}

// Only an established stream is closed politely, with up to two seconds for the peer to finish;
// then everything is released regardless.
void XmppLink::disconnect() {
  if (conn_ && state_ == State::Connected) {
    xmpp_disconnect(conn_);
    runUntil([this] { return state_ != State::Connected; }, std::chrono::milliseconds(2000));
  }
  release();
  state_ = State::Idle;
}

std::string XmppLink::boundJid() const {
  const char* jid = conn_ ? xmpp_conn_get_bound_jid(conn_) : nullptr;
  return jid ? jid : "";
}

void XmppLink::onConnection(xmpp_conn_t* conn, xmpp_conn_event_t event, int error,
                            xmpp_stream_error_t* streamError, void* self) {
  auto* link = static_cast<XmppLink*>(self);
  if (event == XMPP_CONN_CONNECT) {
    // The three null filters (namespace, name, type) let every stanza through to `onStanza`.
    xmpp_handler_add(conn, onStanza, nullptr, nullptr, nullptr, link);
    link->state_ = State::Connected;
    return;
  }
  if (event != XMPP_CONN_DISCONNECT && event != XMPP_CONN_FAIL) return;
  if (link->state_ == State::Connecting) {
    if (streamError && streamError->text) {
      link->failure_ = std::string("refused: ") + streamError->text;
    } else if (error != 0) {
      link->failure_ = "connection failed (" + std::string(std::strerror(error)) + ")";
    } else {
      link->failure_ = "not signed in (wrong password or no such account)";
    }
  } else {
    link->failure_ = "connection lost";
  }
  link->state_ = State::Failed;
}

// Returns 1 on every path, even for a stanza it cannot parse: 0 would make libstrophe remove the
// handler.
int XmppLink::onStanza(xmpp_conn_t* conn, xmpp_stanza_t* raw, void* self) {
  auto* link = static_cast<XmppLink*>(self);
  char* text = nullptr;
  std::size_t length = 0;
  if (xmpp_stanza_to_text(raw, &text, &length) != XMPP_EOK) return 1;
  Stanza stanza;
  const bool parsed =
      stanza.document->load_buffer(text, length, pugi::parse_default).status == pugi::status_ok;
  // pugixml parsed its own copy, so the text can be freed now, whether or not parsing succeeded.
  xmpp_free(link->ctx_, text);
  if (!parsed || !stanza.root()) return 1;
  const std::string name = stanza.name();
  const std::string type = stanza.attribute("type");
  if (name == "iq") {
    if (type == "result" || type == "error") {
      link->answers_.push_back(std::move(stanza));
    } else if (type == "get" || type == "set") {
      // Nothing is offered to others; say so rather than leave the asker waiting.
      Stanza answer = makeStanza("iq", "error", stanza.attribute("from"));
      // The asker matches the reply by this id.
      answer.root().append_attribute("id") = stanza.attribute("id").c_str();
      pugi::xml_node condition = answer.root().append_child("error");
      condition.append_attribute("type") = "cancel";
      condition.append_child("service-unavailable").append_attribute("xmlns") =
          "urn:ietf:params:xml:ns:xmpp-stanzas";
      xmpp_stanza_t* out = xmpp_stanza_new_from_string(link->ctx_, answer.xml().c_str());
      if (out) {
        xmpp_send(conn, out);
        xmpp_stanza_release(out);
      }
    }
    return 1;
  }
  if (name == "message" || name == "presence") {
    link->inbox_.push_back(std::move(stanza));
    if (link->inbox_.size() > kInboxLimit) link->inbox_.pop_front();
  }
  return 1;
}

// Does nothing when not connected. The flush turns the loop, so stanzas may arrive and be queued
// before this returns.
void XmppLink::send(const Stanza& stanza) {
  if (!connected()) return;
  xmpp_stanza_t* out = xmpp_stanza_new_from_string(ctx_, stanza.xml().c_str());
  if (!out) return;
  xmpp_send(conn_, out);
  xmpp_stanza_release(out);
  // libstrophe writes only inside its loop: flush now, so a caller that waits elsewhere is heard.
  runUntil([this] { return xmpp_conn_send_queue_len(conn_) == 0 || !connected(); },
           std::chrono::milliseconds(10000));
}

std::optional<Stanza> XmppLink::request(const Stanza& iq, std::chrono::milliseconds timeout) {
  if (!connected()) return std::nullopt;
  // The counter is not reset by a reconnect, so a late answer to a request that timed out cannot
  // be taken for a later one's.
  const std::string id = "cf" + std::to_string(nextId_++);
  Stanza copy;
  // Works on a copy: the caller's stanza keeps its own id, if it has one.
  copy.document->reset(*iq.document);
  pugi::xml_node root = copy.root();
  (root.attribute("id") ? root.attribute("id") : root.append_attribute("id")) = id.c_str();
  send(copy);
  std::optional<Stanza> answer;
  runUntil(
      [&] {
        // Searched before the connection is checked, so an answer that came just before the link
        // dropped is still returned. An answer of type "error" is returned like any other.
        for (auto it = answers_.begin(); it != answers_.end(); ++it) {
          if (it->attribute("id") == id) {
            answer = std::move(*it);
            answers_.erase(it);
            return true;
          }
        }
        return !connected();
      },
      timeout);
  return answer;
}

// Takes the earliest match and leaves the others queued for later calls. A stanza already in the
// inbox is found without waiting, even after the connection was lost.
std::optional<Stanza> XmppLink::waitFor(const std::function<bool(const Stanza&)>& match,
                                        std::chrono::milliseconds timeout) {
  std::optional<Stanza> found;
  runUntil(
      [&] {
        for (auto it = inbox_.begin(); it != inbox_.end(); ++it) {
          if (match(*it)) {
            found = std::move(*it);
            inbox_.erase(it);
            return true;
          }
        }
        return !connected();
      },
      timeout);
  return found;
}

void XmppLink::poll() {
  // One turn of the loop, waiting at most about a millisecond for network events.
  if (ctx_) xmpp_run_once(ctx_, 1);
}

bool XmppLink::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The condition is tested before the clock, so one already met succeeds even with a zero
  // timeout.
  while (!done()) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // At the deadline the condition gets a last test. With 120 ms left a turn waits at most 50,
    // with 3 ms left at most 3.
    if (left.count() <= 0 || !ctx_) return done();
    // The loop wakes on network events; the cap only bounds how late a deadline is noticed.
    xmpp_run_once(ctx_, static_cast<unsigned long>(std::min<long long>(left.count(), 50)));
  }
  return true;
}

}  // namespace cfserver
