#pragma once

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "server/XmppLink.h"

// The app server's hand on the IM server, through standard XMPP only, so that any server with these
// extensions serves: service administration (XEP-0133 add-user, change-user-password, delete-user,
// over ad-hoc commands, XEP-0050) for accounts, and multi-user chat (XEP-0045) room creation, owner
// configuration and affiliations for discussion groups. One signed-in administrator session, kept and
// renewed when it drops; calls are serialised.
namespace cfserver {

struct ImError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct ImServerSettings {
  std::string host = "127.0.0.1";
  int port = 0;  // 0: no IM server
  std::string domain;
  std::string mucDomain;  // "conference." + domain when empty
  std::string adminJid;
  std::string adminPassword;
  bool enabled() const { return port > 0 && !domain.empty(); }
  std::string rooms() const { return mucDomain.empty() ? "conference." + domain : mucDomain; }
};

// IM user names and room names become JID local parts: lower-case letters, digits, '.', '_' and '-'.
bool validImName(const std::string& name);

class ImAdmin final {
 public:
  explicit ImAdmin(ImServerSettings settings);

  const ImServerSettings& settings() const { return settings_; }
  std::string jid(const std::string& user) const { return user + "@" + settings_.domain; }
  std::string roomJid(const std::string& room) const { return room + "@" + settings_.rooms(); }

  // Signs the administrator in now; ImError with the reason when it cannot.
  void check();

  // Makes the account, or sets its password when it exists already.
  void provisionAccount(const std::string& user, const std::string& password);
  void changePassword(const std::string& user, const std::string& password);
  void deleteAccount(const std::string& user);

  struct Room {
    std::string id;  // the room's local part: the IM group id
    std::string name;
    std::string description;
    int maxUsers = 0;  // 0: the server's own limit
    std::string owner;
    std::vector<std::string> members;  // without the owner
  };
  // A new persistent, members-only, unlisted room whose occupants see one another's addresses; the
  // owner gets the owner affiliation, the members the member affiliation, and the administrator keeps
  // the admin affiliation (enough to change the member list later). ImError when the id is taken.
  void createRoom(const Room& room);
  void setAffiliation(const std::string& room, const std::vector<std::string>& users,
                      const char* affiliation);
  // The IM user names holding `affiliation` ("owner", "admin", "member") in the room, in the server's order.
  std::vector<std::string> affiliated(const std::string& room, const char* affiliation);
  // Has the room invite its new members, so a member's clients that are signed in enter it at
  // once (an invitation to one signed out waits for them). Not waited for.
  void invite(const std::string& room, const std::vector<std::string>& users);

 private:
  XmppLink& link();
  Stanza ask(const Stanza& iq);  // ImError for no answer or an error answer
  void runCommand(const char* node,
                  const std::vector<std::pair<std::string, std::vector<std::string>>>& values);
  void configureRoom(const Room& room);
  void affiliate(const std::string& roomJid, const std::string& who, const char* affiliation);

  ImServerSettings settings_;
  std::mutex mutex_;
  XmppLink link_;
  std::chrono::milliseconds timeout_{10000};
};

}  // namespace cfserver
