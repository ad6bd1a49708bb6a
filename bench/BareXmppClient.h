#pragma once

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <strophe.h>
#include <sys/socket.h>

#include <functional>
#include <string>

// A bare libstrophe client, the IM benchmarks' floor: a plain stream on loopback with the kit's
// socket options (keepalive, no Nagle delay) and, like the kit, no stream management (libstrophe
// turns it on by default, and its acknowledgements would add work to the floor's path that the kit
// never does), available once signed in; every message with a body is counted and handed to
// onMessage. Driven by whoever calls xmpp_run_once on its context.
//
// With `receipts` it speaks as the kit does around a one-to-one message: `chat` gives its messages
// an id, a receipt request and a read-marker offer, and every message that asks gets its receipt
// (to the sender's bare address, kept out of the archive) before onMessage runs.
struct BareXmppClient {
  xmpp_ctx_t* ctx = nullptr;
  xmpp_conn_t* conn = nullptr;
  bool signedIn = false;
  bool ended = false;
  bool receipts = false;
  int received = 0;
  std::function<void(xmpp_conn_t*, xmpp_stanza_t*)> onMessage;

  // An empty element `name` in namespace `ns`, for the caller to add to a stanza.
  xmpp_stanza_t* element(const char* name, const char* ns) const {
    xmpp_stanza_t* e = xmpp_stanza_new(ctx);
    xmpp_stanza_set_name(e, name);
    xmpp_stanza_set_ns(e, ns);
    return e;
  }

  // A chat message with `body`, for the caller to send and release.
  xmpp_stanza_t* chat(const char* to, const char* body) const {
    xmpp_stanza_t* message = xmpp_message_new(ctx, "chat", to, nullptr);
    xmpp_message_set_body(message, body);
    if (receipts) {
      char* id = xmpp_uuid_gen(ctx);
      xmpp_stanza_set_id(message, id);
      xmpp_free(ctx, id);
      xmpp_stanza_add_child_ex(message, element("request", "urn:xmpp:receipts"), 0);
      xmpp_stanza_add_child_ex(message, element("markable", "urn:xmpp:chat-markers:0"), 0);
    }
    return message;
  }

  BareXmppClient() = default;
  BareXmppClient(const BareXmppClient&) = delete;
  BareXmppClient& operator=(const BareXmppClient&) = delete;

  ~BareXmppClient() {
    if (!conn) return;
    if (!ended) xmpp_disconnect(conn);
    for (int i = 0; i < 20 && !ended; ++i) xmpp_run_once(ctx, 50);
    xmpp_conn_release(conn);
    xmpp_ctx_free(ctx);
  }

  // Signs in, waiting in libstrophe's own loop; false when the server refused or went away.
  bool connect(const std::string& host, int port, const std::string& jid, const std::string& password) {
    xmpp_initialize();
    ctx = xmpp_ctx_new(nullptr, nullptr);
    conn = xmpp_conn_new(ctx);
    xmpp_conn_set_flags(conn, XMPP_CONN_FLAG_DISABLE_TLS | XMPP_CONN_FLAG_DISABLE_SM);
    xmpp_conn_set_sockopt_callback(conn, socketOptions);
    xmpp_conn_set_jid(conn, jid.c_str());
    xmpp_conn_set_pass(conn, password.c_str());
    xmpp_connect_client(conn, host.c_str(), static_cast<unsigned short>(port), connectionEvent, this);
    while (!signedIn && !ended) xmpp_run_once(ctx, 100);
    return signedIn;
  }

 private:
  static int socketOptions(xmpp_conn_t* conn, void* sock) {
    int one = 1;
    setsockopt(*static_cast<int*>(sock), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return xmpp_sockopt_cb_keepalive(conn, sock);
  }

  static void connectionEvent(xmpp_conn_t* conn, xmpp_conn_event_t event, int, xmpp_stream_error_t*, void* userdata) {
    auto* client = static_cast<BareXmppClient*>(userdata);
    if (event != XMPP_CONN_CONNECT) {
      client->ended = true;
      return;
    }
    client->signedIn = true;
    xmpp_handler_add(conn, message, nullptr, "message", nullptr, client);
    xmpp_stanza_t* presence = xmpp_presence_new(xmpp_conn_get_context(conn));
    xmpp_send(conn, presence);
    xmpp_stanza_release(presence);
  }

  void answerReceiptRequest(xmpp_stanza_t* stanza) {
    const char* id = xmpp_stanza_get_id(stanza);
    const char* from = xmpp_stanza_get_from(stanza);
    if (!id || !from || !xmpp_stanza_get_child_by_name_and_ns(stanza, "request", "urn:xmpp:receipts")) return;
    char* sender = xmpp_jid_bare(ctx, from);
    xmpp_stanza_t* receipt = xmpp_message_new(ctx, "chat", sender, nullptr);
    xmpp_free(ctx, sender);
    xmpp_stanza_t* received = element("received", "urn:xmpp:receipts");
    xmpp_stanza_set_attribute(received, "id", id);
    xmpp_stanza_add_child_ex(receipt, received, 0);
    xmpp_stanza_add_child_ex(receipt, element("no-permanent-store", "urn:xmpp:hints"), 0);
    xmpp_send(conn, receipt);
    xmpp_stanza_release(receipt);
  }

  static int message(xmpp_conn_t* conn, xmpp_stanza_t* stanza, void* userdata) {
    auto* client = static_cast<BareXmppClient*>(userdata);
    if (!xmpp_stanza_get_child_by_name(stanza, "body")) return 1;
    if (client->receipts) client->answerReceiptRequest(stanza);
    ++client->received;
    if (client->onMessage) client->onMessage(conn, stanza);
    return 1;
  }
};
