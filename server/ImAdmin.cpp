/*
 * Turns account and room operations into XMPP stanzas on one administrator session, and reports
 * refusals and silence as ImError. The public methods that take names check them before they lock
 * the mutex, so a bad name costs no traffic. The private helpers expect the lock to be held: it is
 * not recursive, so a locking method must not call another one. Requests that need an answer pass
 * through ask(), which gets its session from link(). Account changes run as a two-step form
 * exchange, while a new room is built step by step and destroyed again if a step fails.
 */
#include "server/ImAdmin.h"

#include <algorithm>
#include <cstring>

#include "server/Passwords.h"

namespace cfserver {

namespace {

constexpr const char* kCommands = "http://jabber.org/protocol/commands";
constexpr const char* kData = "jabber:x:data";
constexpr const char* kMuc = "http://jabber.org/protocol/muc";
constexpr const char* kMucUser = "http://jabber.org/protocol/muc#user";
constexpr const char* kMucAdmin = "http://jabber.org/protocol/muc#admin";
constexpr const char* kMucOwner = "http://jabber.org/protocol/muc#owner";
constexpr const char* kNick = "chengfan-server";

// pugixml has no notion of namespaces, so xmlns is written as an ordinary attribute. The new node
// is returned so that calls can be nested.
pugi::xml_node child(pugi::xml_node parent, const char* name, const char* xmlns) {
  pugi::xml_node node = parent.append_child(name);
  node.append_attribute("xmlns") = xmlns;
  return node;
}

// The added slash keeps a longer address from matching: "g1@rooms" accepts "g1@rooms/ann" but not
// "g1@rooms2/ann".
bool sameBare(const std::string& jid, const std::string& bare) {
  return jid == bare || jid.rfind(bare + "/", 0) == 0;
}

using FieldValues = std::vector<std::pair<std::string, std::vector<std::string>>>;

// A submitted form built from the form the server offered: fields named in `values` get those
// values, hidden fields keep theirs, the others are left to the server's defaults. `required` fields
// must be offered.
void fillForm(pugi::xml_node offered, pugi::xml_node submit, const FieldValues& values,
              const std::vector<std::string>& required) {
  // Checked before anything is appended, so a missing field leaves `submit` untouched. A null
  // `offered` node has no fields and fails here on the first required name.
  for (const std::string& name : required) {
    if (!offered.find_child_by_attribute("field", "var", name.c_str())) {
      throw ImError("the IM server offers no field " + name);
    }
  }
  // The loop follows the offered fields, so a value the server has no field for is dropped
  // silently unless its name is in `required`.
  for (const pugi::xml_node field : offered.children("field")) {
    const std::string var = field.attribute("var").as_string();
    if (var.empty()) continue;
    const auto given =
        std::find_if(values.begin(), values.end(), [&](const auto& entry) { return entry.first == var; });
    // Hidden fields such as FORM_TYPE go back unchanged, since the server may need them to
    // recognise the form. A given value wins even over a hidden one.
    if (given == values.end() && std::strcmp(field.attribute("type").as_string(), "hidden") != 0) continue;
    pugi::xml_node out = submit.append_child("field");
    out.append_attribute("var") = var.c_str();
    if (given != values.end()) {
      for (const std::string& value : given->second) out.append_child("value").text() = value.c_str();
    } else {
      for (const pugi::xml_node value : field.children("value")) out.append_copy(value);
    }
  }
}

// Gives the condition alone, as in "forbidden", or with the server's text, as in "forbidden:
// owners only".
std::string describe(const Stanza& answer) {
  const std::string condition = answer.errorCondition();
  const std::string text = answer.root().child("error").child_value("text");
  return condition + (text.empty() ? "" : ": " + text);
}

}  // namespace

// Rejecting '@' and '/' keeps a name from changing the address built around it: "a/b" would
// otherwise turn the domain into part of a resource. Upper case and non-ASCII bytes fail too, and
// the limit of 64 counts bytes.
bool validImName(const std::string& name) {
  if (name.empty() || name.size() > 64) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
  });
}

ImAdmin::ImAdmin(ImServerSettings settings) : settings_(std::move(settings)) {}

// The caller holds mutex_. The reference is to the member itself, so it stays valid when a later
// call signs in again on the same object.
XmppLink& ImAdmin::link() {
  link_.poll();
  if (!link_.connected()) {
    std::string error;
    // A resource of its own: two app servers (or a restart) sharing the administrator do not log
    // each other out.
    const std::string resource =
        settings_.adminJid.find('/') == std::string::npos ? "/chengfan-server-" + randomToken(4) : "";
    if (!link_.connect(
            {settings_.host, settings_.port, settings_.adminJid + resource, settings_.adminPassword},
            timeout_, error)) {
      throw ImError("cannot sign in to the IM server as " + settings_.adminJid + ": " + error);
    }
  }
  return link_;
}

// A session that is still connected is enough here: no new sign-in is made then, so the password
// is not tried again.
void ImAdmin::check() {
  std::lock_guard<std::mutex> lock(mutex_);
  link();
}

// The caller holds mutex_. Only a lost connection leads to the second try; silence on a live one
// fails after a single timeout. A request may have been carried out before the connection dropped,
// so it can reach the server twice.
Stanza ImAdmin::ask(const Stanza& iq) {
  auto answer = link().request(iq, timeout_);
  if (!answer && !link_.connected()) {
    // The IM server restarted since the last call: one more try on a new session.
    answer = link().request(iq, timeout_);
  }
  if (!answer) throw ImError("the IM server did not answer");
  if (answer->attribute("type") == "error") throw ImError("the IM server refused: " + describe(*answer));
  // The stanza is moved out explicitly because returning *answer would otherwise copy it.
  return std::move(*answer);
}

// The first request fetches the form and the second submits it. Each name in `values` is required,
// so a form without "password-verify", for instance, stops add-user before anything is submitted.
void ImAdmin::runCommand(const char* node, const FieldValues& values) {
  Stanza start = makeStanza("iq", "set", settings_.domain);
  pugi::xml_node command = child(start.root(), "command", kCommands);
  command.append_attribute("node") = node;
  command.append_attribute("action") = "execute";
  const Stanza form = ask(start);
  // A pugixml node is only a handle into its document, so `form` must live as long as `offered` is
  // read.
  const pugi::xml_node offered = form.find("command", kCommands);
  const std::string session = offered.attribute("sessionid").as_string();

  Stanza submit = makeStanza("iq", "set", settings_.domain);
  pugi::xml_node next = child(submit.root(), "command", kCommands);
  next.append_attribute("node") = node;
  if (!session.empty()) next.append_attribute("sessionid") = session.c_str();
  pugi::xml_node x = child(next, "x", kData);
  x.append_attribute("type") = "submit";
  std::vector<std::string> required;
  for (const auto& [name, unused] : values) required.push_back(name);
  fillForm(offered.child("x"), x, values, required);
  const Stanza done = ask(submit);
  const pugi::xml_node result = done.find("command", kCommands);
  // Notes are read before the status because a command can be completed and still carry an error
  // note, whose text gives the reason.
  for (const pugi::xml_node note : result.children("note")) {
    if (std::strcmp(note.attribute("type").as_string(), "error") == 0) {
      throw ImError(std::string("the IM server refused ") + node + ": " + note.child_value());
    }
  }
  // A status of "executing", where the server wants a further step, counts as failure, and so does
  // a missing one.
  if (std::strcmp(result.attribute("status").as_string(), "completed") != 0) {
    throw ImError(std::string("the IM server did not complete ") + node);
  }
}

void ImAdmin::provisionAccount(const std::string& user, const std::string& password) {
  if (!validImName(user)) throw ImError("not an IM user name: " + user);
  std::lock_guard<std::mutex> lock(mutex_);
  try {
    runCommand("http://jabber.org/protocol/admin#add-user",
               {{"accountjid", {jid(user)}}, {"password", {password}}, {"password-verify", {password}}});
  } catch (const ImError& notAdded) {
    // Most often the account exists already: then it gets this password.
    try {
      runCommand("http://jabber.org/protocol/admin#change-user-password",
                 {{"accountjid", {jid(user)}}, {"password", {password}}});
    } catch (const ImError& notChanged) {
      // Both reasons are kept, since the failed password change alone would hide why the account
      // could not be added.
      throw ImError(std::string(notAdded.what()) + "; " + notChanged.what());
    }
  }
}

void ImAdmin::changePassword(const std::string& user, const std::string& password) {
  if (!validImName(user)) throw ImError("not an IM user name: " + user);
  std::lock_guard<std::mutex> lock(mutex_);
  runCommand("http://jabber.org/protocol/admin#change-user-password",
             {{"accountjid", {jid(user)}}, {"password", {password}}});
}

void ImAdmin::deleteAccount(const std::string& user) {
  if (!validImName(user)) throw ImError("not an IM user name: " + user);
  std::lock_guard<std::mutex> lock(mutex_);
  runCommand("http://jabber.org/protocol/admin#delete-user", {{"accountjids", {jid(user)}}});
}

// Joining a room that does not exist creates it, so the order matters: join, confirm it is new,
// configure, set the subject, hand out affiliations, leave. The lock is held throughout, and each
// wait can last up to timeout_.
void ImAdmin::createRoom(const Room& room) {
  if (!validImName(room.id) || !validImName(room.owner))
    throw ImError("not an IM name: " + room.id + ", " + room.owner);
  // All names are checked before the join, so a bad member name never leaves a room to be
  // destroyed.
  for (const std::string& member : room.members) {
    if (!validImName(member)) throw ImError("not an IM user name: " + member);
  }
  std::lock_guard<std::mutex> lock(mutex_);
  XmppLink& session = link();
  const std::string bare = roomJid(room.id);
  const std::string self = bare + "/" + kNick;
  Stanza join = makeStanza("presence", {}, self);
  pugi::xml_node x = child(join.root(), "x", kMuc);
  x.append_child("history").append_attribute("maxstanzas") = "0";
  session.send(join);
  // Error presences match as well, so a refusal is reported at once instead of after the timeout.
  const auto joined = session.waitFor(
      [&](const Stanza& stanza) {
        return stanza.name() == "presence" && sameBare(stanza.attribute("from"), bare);
      },
      timeout_);
  if (!joined) throw ImError("the IM server did not let the room " + bare + " be made");
  if (joined->attribute("type") == "error")
    throw ImError("the IM server refused the room " + bare + ": " + describe(*joined));
  // Status 201 is how the server marks a room created by this very join.
  const pugi::xml_node status = joined->find("x", kMucUser).find_child_by_attribute("status", "code", "201");
  // The room is ours to set up only when the server says it was just made.
  const auto leave = [&] {
    session.send(makeStanza("presence", "unavailable", self));
    // The result is ignored: a missing confirmation does not turn a finished room into a failure.
    session.waitFor(
        [&](const Stanza& stanza) {
          return stanza.name() == "presence" && stanza.attribute("from") == self &&
                 stanza.attribute("type") == "unavailable";
        },
        timeout_);
  };
  if (!status) {
    leave();
    throw ImError("the room " + bare + " exists already");
  }
  try {
    // Comes first because a new room stays locked to others until its owner submits a
    // configuration.
    configureRoom(room);
    // The group's name is the room's subject too, which is what members see and the owner renames.
    Stanza subject = makeStanza("message", "groupchat", bare);
    subject.root().append_child("subject").text() = room.name.c_str();
    session.send(subject);
    // The room sends the subject back to its occupants, which confirms the change; an error ends
    // the wait too.
    const auto subjectSet = session.waitFor(
        [&](const Stanza& stanza) {
          return stanza.name() == "message" && sameBare(stanza.attribute("from"), bare) &&
                 (stanza.root().child("subject") || stanza.attribute("type") == "error");
        },
        timeout_);
    if (!subjectSet || subjectSet->attribute("type") == "error") {
      throw ImError("the IM server did not set the subject of " + bare);
    }
    // The administrator's own step down must stay last: granting ownership and destroying the room
    // both take an owner.
    affiliate(bare, jid(room.owner), "owner");
    for (const std::string& member : room.members) affiliate(bare, jid(member), "member");
    // The administrator steps down to admin: enough to change the member list, and not an owner.
    affiliate(bare, settings_.adminJid.substr(0, settings_.adminJid.find('/')), "admin");
  } catch (const ImError&) {
    // Not left half made: the administrator is still its owner here.
    Stanza destroy = makeStanza("iq", "set", bare);
    child(destroy.root(), "query", kMucOwner).append_child("destroy");
    try {
      // A failure here is swallowed so that the caller gets the error that stopped the setup,
      // rethrown below.
      ask(destroy);
    } catch (const ImError&) {
    }
    throw;
  }
  leave();
}

// Persistence, members-only entry and visible addresses must be offered or the room is given up.
// The other settings, archiving for example, are skipped where the server has no such field.
void ImAdmin::configureRoom(const Room& room) {
  const std::string bare = roomJid(room.id);
  Stanza get = makeStanza("iq", "get", bare);
  child(get.root(), "query", kMucOwner);
  const Stanza form = ask(get);
  const pugi::xml_node offered = form.find("x", kData);
  Stanza set = makeStanza("iq", "set", bare);
  pugi::xml_node x = child(child(set.root(), "query", kMucOwner), "x", kData);
  x.append_attribute("type") = "submit";
  FieldValues values = {
      {"muc#roomconfig_roomname", {room.name}},  {"muc#roomconfig_roomdesc", {room.description}},
      {"muc#roomconfig_persistentroom", {"1"}},  {"muc#roomconfig_membersonly", {"1"}},
      {"muc#roomconfig_publicroom", {"0"}},      {"muc#roomconfig_whois", {"anyone"}},
      {"muc#roomconfig_allowinvites", {"0"}},    {"muc#roomconfig_changesubject", {"0"}},
      {"muc#roomconfig_moderatedroom", {"0"}},   {"muc#roomconfig_passwordprotectedroom", {"0"}},
      {"muc#roomconfig_enablearchiving", {"1"}},
  };
  // With 0 the field is not submitted at all, which leaves the server's default in force.
  if (room.maxUsers > 0) values.push_back({"muc#roomconfig_maxusers", {std::to_string(room.maxUsers)}});
  fillForm(offered, x, values,
           {"muc#roomconfig_persistentroom", "muc#roomconfig_membersonly", "muc#roomconfig_whois"});
  ask(set);
}

// One item per request: servers need not take more than the first.
void ImAdmin::affiliate(const std::string& roomJid, const std::string& who, const char* affiliation) {
  // `roomJid` is the parameter here, a full address, and hides the method of that name. `who` is a
  // full address too, not a user name.
  Stanza iq = makeStanza("iq", "set", roomJid);
  pugi::xml_node item = child(iq.root(), "query", kMucAdmin).append_child("item");
  item.append_attribute("affiliation") = affiliation;
  item.append_attribute("jid") = who.c_str();
  ask(iq);
}

// A bad name changes nothing, but a refusal by the server stops midway: for a, b, c refused at b,
// a is changed and c is never asked for.
void ImAdmin::setAffiliation(const std::string& room, const std::vector<std::string>& users,
                             const char* affiliation) {
  if (!validImName(room)) throw ImError("not an IM room: " + room);
  for (const std::string& user : users) {
    if (!validImName(user)) throw ImError("not an IM user name: " + user);
  }
  std::lock_guard<std::mutex> lock(mutex_);
  for (const std::string& user : users) affiliate(roomJid(room), jid(user), affiliation);
}

void ImAdmin::invite(const std::string& room, const std::vector<std::string>& users) {
  if (!validImName(room)) throw ImError("not an IM room: " + room);
  for (const std::string& user : users) {
    if (!validImName(user)) throw ImError("not an IM user name: " + user);
  }
  std::lock_guard<std::mutex> lock(mutex_);
  for (const std::string& user : users) {
    Stanza message = makeStanza("message", {}, roomJid(room));
    child(message.root(), "x", kMucUser).append_child("invite").append_attribute("to") = jid(user).c_str();
    // link() is called for each message, so a connection lost between two invitations is renewed.
    link().send(message);
  }
}

std::vector<std::string> ImAdmin::affiliated(const std::string& room, const char* affiliation) {
  if (!validImName(room)) throw ImError("not an IM room: " + room);
  Stanza iq = makeStanza("iq", "get", roomJid(room));
  child(iq.root(), "query", kMucAdmin).append_child("item").append_attribute("affiliation") = affiliation;
  std::lock_guard<std::mutex> lock(mutex_);
  const Stanza answer = ask(iq);
  std::vector<std::string> users;
  const std::string suffix = "@" + settings_.domain;
  // An answer without a query gives a null node and so an empty list.
  for (const pugi::xml_node item : answer.find("query", kMucAdmin).children("item")) {
    const std::string who = item.attribute("jid").as_string();
    // Only this domain's accounts are IM users of the app server.
    if (who.size() > suffix.size() && who.compare(who.size() - suffix.size(), suffix.size(), suffix) == 0) {
      users.push_back(who.substr(0, who.size() - suffix.size()));
    }
  }
  return users;
}

}  // namespace cfserver
