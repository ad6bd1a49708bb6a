#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <strophe.h>
#include <pugixml.hpp>

// One XMPP client connection over libstrophe, driven on the calling thread: each call runs the
// connection's event loop until its answer comes or its time is up. Plain XMPP is allowed only to a
// loopback address; anything else needs TLS with a verified certificate. Not thread-safe.
namespace cfserver {

// A stanza as a pugixml document whose first child is the stanza element.
struct Stanza {
  std::shared_ptr<pugi::xml_document> document = std::make_shared<pugi::xml_document>();
  pugi::xml_node root() const { return document->first_child(); }
  std::string name() const { return root().name(); }
  std::string attribute(const char* key) const { return root().attribute(key).as_string(); }
  std::string xml() const;
  // A child element by name and (when given) xmlns, searched depth-first.
  pugi::xml_node find(const char* name, const char* xmlns = nullptr) const;
  // The error condition of an error answer ("item-not-found", ...); "" for a stanza without one.
  std::string errorCondition() const;
};

// Starts a stanza: <name type=... to=...> in jabber:client.
Stanza makeStanza(const char* name, const std::string& type = {}, const std::string& to = {});

class XmppLink final {
 public:
  struct Endpoint {
    std::string host = "127.0.0.1";
    int port = 5222;
    std::string jid;       // bare or full; a full JID asks for that resource
    std::string password;  // never logged
  };

  XmppLink();
  ~XmppLink();
  XmppLink(const XmppLink&) = delete;
  XmppLink& operator=(const XmppLink&) = delete;

  // Connects, authenticates and binds; false with `error` set when any step fails.
  bool connect(const Endpoint& endpoint, std::chrono::milliseconds timeout, std::string& error);
  bool connected() const { return state_ == State::Connected; }
  void disconnect();
  std::string boundJid() const;

  void send(const Stanza& stanza);
  // Sends an iq with a fresh id and waits for its result or error; nullopt on time-out or disconnect.
  std::optional<Stanza> request(const Stanza& iq, std::chrono::milliseconds timeout);
  // Waits for a received message or presence that `match` accepts, takes it from the queue and
  // returns it; earlier stanzas that do not match stay queued.
  std::optional<Stanza> waitFor(const std::function<bool(const Stanza&)>& match,
                                std::chrono::milliseconds timeout);
  // Handles what has arrived (a lost connection included) without waiting.
  void poll();
  // Runs the loop until `done` or the time is up; done()'s last value.
  bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

 private:
  enum class State { Idle, Connecting, Connected, Failed };
  static void onConnection(xmpp_conn_t* conn, xmpp_conn_event_t event, int error,
                           xmpp_stream_error_t* streamError, void* self);
  static int onStanza(xmpp_conn_t* conn, xmpp_stanza_t* stanza, void* self);
  void release();

  xmpp_ctx_t* ctx_ = nullptr;
  xmpp_conn_t* conn_ = nullptr;
  State state_ = State::Idle;
  std::string failure_;
  std::deque<Stanza> inbox_;
  std::deque<Stanza> answers_;  // iq results and errors
  unsigned long nextId_ = 1;
};

}  // namespace cfserver
