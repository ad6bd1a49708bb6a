#pragma once

#include <gtest/gtest.h>

#include <string>

#include "server/XmppLink.h"
#include "tests/support/prosody/ProsodyServer.h"

// A bare IM user for the tests: signs in, joins rooms, sends and receives group messages.
class ImTestClient {
 public:
  ImTestClient(const ProsodyServer& server, std::string user) : server_(server), user_(std::move(user)) {}

  bool signIn(const std::string& password) {
    return link_.connect({ProsodyServer::host(), server_.c2sPort(), server_.jid(user_) + "/test", password},
                         std::chrono::seconds(10), error_);
  }
  const std::string& error() const { return error_; }
  cfserver::XmppLink& link() { return link_; }

  // Joins with the user name as nickname; "" when in, else the error condition of the refusal.
  std::string join(const std::string& roomJid) {
    const std::string self = roomJid + "/" + user_;
    cfserver::Stanza presence = cfserver::makeStanza("presence", {}, self);
    presence.root().append_child("x").append_attribute("xmlns") = "http://jabber.org/protocol/muc";
    presence.root().child("x").append_child("history").append_attribute("maxstanzas") = "0";
    link_.send(presence);
    const auto answer = link_.waitFor(
        [&](const cfserver::Stanza& stanza) {
          return stanza.name() == "presence" && stanza.attribute("from") == self &&
                 stanza.attribute("type") != "unavailable";
        },
        std::chrono::seconds(10));
    if (!answer) return "no answer";
    if (answer->attribute("type") == "error") return answer->errorCondition();
    return {};
  }

  // The room's subject as sent on joining; "" when none came.
  std::string subject(const std::string& roomJid) {
    const auto message = link_.waitFor(
        [&](const cfserver::Stanza& stanza) {
          return stanza.name() == "message" && stanza.attribute("from").rfind(roomJid, 0) == 0 &&
                 stanza.root().child("subject");
        },
        std::chrono::seconds(10));
    return message ? message->root().child_value("subject") : "";
  }

  void say(const std::string& roomJid, const std::string& text) {
    cfserver::Stanza message = cfserver::makeStanza("message", "groupchat", roomJid);
    message.root().append_child("body").text() = text.c_str();
    link_.send(message);
  }

  // The body of the next group message whose body is `text`, from `roomJid`; waits up to `wait`.
  bool hears(const std::string& roomJid, const std::string& text,
             std::chrono::milliseconds wait = std::chrono::seconds(10)) {
    return link_
        .waitFor(
            [&](const cfserver::Stanza& stanza) {
              return stanza.name() == "message" && stanza.attribute("type") == "groupchat" &&
                     stanza.attribute("from").rfind(roomJid + "/", 0) == 0 &&
                     stanza.root().child_value("body") == text;
            },
            wait)
        .has_value();
  }

 private:
  const ProsodyServer& server_;
  std::string user_;
  std::string error_;
  cfserver::XmppLink link_;
};
