// The group side of the kit's inside: multi-user chat rooms.
#include <strophe.h>

#include <algorithm>
#include <future>

#include "platform/services/im/IMClientCore.h"
#include "platform/services/im/IMPayloadCodec.h"
#include "platform/services/im/IMStanza.h"

namespace {

// Keeps the account's chat rooms: enters and leaves them, remembers their subject, owner and
// members, and turns what a room says into messages to store. joinRoom sends a presence, and the
// room's answer comes back through handlePresence, which fills occupants_, groups_ and joined_ and
// releases a waiting joinGroup. receiveGroupMessage names a live sender from occupants_, so it
// depends on the presences handled before it. groups_ is guarded by mutex_ because callers on
// other threads use it; joined_, present_, occupants_, sync_ and joinWaiters_ have no lock and
// belong to posted work and the stanza handlers.
constexpr const char* kMucNs = "http://jabber.org/protocol/muc";
using IMStanza::kMucUserNs;
constexpr const char* kMucOwnerNs = "http://jabber.org/protocol/muc#owner";
using IMStanza::kDataNs;
using IMStanza::kPrivateNs;
constexpr const char* kGroupsNs = "urn:chengfan:im:groups";
// The store's record of the groups known here, so their rows have names while the server is away.
constexpr const char* kKnownGroupsKey = "known-groups";
using IMStanza::kMaxIdLength;

// Looks through all direct children, since one presence can carry several status elements, such as
// 110 together with 201. A null x gives false, so callers need not check for the element first;
// text children have no name and are skipped.
bool hasStatus(xmpp_stanza_t* x, const char* code) {
  for (xmpp_stanza_t* c = x ? xmpp_stanza_get_children(x) : nullptr; c; c = xmpp_stanza_get_next(c)) {
    const char* name = xmpp_stanza_get_name(c);
    const char* value = xmpp_stanza_get_attribute(c, "code");
    if (name && value && std::string(name) == "status" && std::string(value) == code) return true;
  }
  return false;
}

// The room and the nick of an occupant's address, when the room is on our group service.
bool splitOccupant(xmpp_ctx_t* ctx, const char* from, const std::string& service, std::string& room,
                   std::string& nick) {
  if (!from) return false;
  char* node = xmpp_jid_node(ctx, from);
  char* host = xmpp_jid_domain(ctx, from);
  char* resource = xmpp_jid_resource(ctx, from);
  bool ok = node && host && *node && service == host;
  if (ok) {
    room = node;
    // An address without a resource is the room itself and gives an empty nick, which callers use
    // to tell the room from an occupant.
    nick = resource ? resource : "";
  }
  // The parts are allocated by the library, so they are freed here whether or not the address
  // matched, after room and nick have taken their copies.
  for (char* p : {node, host, resource}) {
    if (p) xmpp_free(ctx, p);
  }
  return ok;
}

}  // namespace

std::string IMClientCore::roomJid(const std::string& groupId) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string service = options_.groupService.empty() ? "conference." + options_.domain : options_.groupService;
  return groupId + "@" + service;
}

// Returns copies made under the lock, so the caller can go on using them while the handlers change
// groups_.
std::vector<IMGroup> IMClientCore::knownGroups() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<IMGroup> out;
  for (const auto& [id, group] : groups_) out.push_back(group);
  return out;
}

std::optional<IMGroup> IMClientCore::knownGroup(const std::string& groupId) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = groups_.find(groupId);
  if (it == groups_.end()) return std::nullopt;
  return it->second;
}

// Merges what is newly learnt into the kept record. An empty field means "not known" and leaves
// the kept value alone, so a subject cannot be cleared this way; receiveGroupMessage writes it
// directly for that.
void IMClientCore::rememberGroup(const IMGroup& group) {
  bool named = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto& kept = groups_[group.groupId];
    kept.groupId = group.groupId;
    // Compared before the fields are overwritten. Members do not count, as they are not part of
    // the saved record, so a presence that brings nothing but a member causes no write.
    named = (!group.subject.empty() && kept.subject != group.subject) || (!group.owner.empty() && kept.owner != group.owner);
    if (!group.subject.empty()) kept.subject = group.subject;
    if (!group.owner.empty()) kept.owner = group.owner;
    if (!group.members.empty()) kept.members = group.members;
  }
  // Outside the block above because saveKnownGroups locks mutex_ again.
  if (named) saveKnownGroups();
}

// Writes the whole record anew from groups_, so a group erased there disappears from the store
// with the next save. The caller must not hold mutex_.
void IMClientCore::saveKnownGroups() {
  auto store = this->store();
  if (!store) return;
  // Made an object from the start so that an empty groups_ is saved as {} and not as null, which
  // loadKnownGroups would not accept.
  Value known = Value::object();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [id, group] : groups_) known[id] = {{"subject", group.subject}, {"owner", group.owner}};
  }
  store->setSetting(kKnownGroupsKey, Values::jsonText(known).value_or("{}"));
}

// Fills groups_ from the saved record. With no store, no setting, or text that is not a JSON
// object, nothing changes. Members are not in the record and stay empty until presences bring
// them.
void IMClientCore::loadKnownGroups() {
  auto store = this->store();
  const auto known = store ? Values::parseJSON(store->setting(kKnownGroupsKey).value_or("")) : std::nullopt;
  if (!known || !known->is_object()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto entry = known->begin(); entry != known->end(); ++entry) {
    const Value& record = entry.value();
    // A group already in memory is newer than the record and is kept as it is.
    if (!record.is_object() || groups_.count(entry.key())) continue;
    IMGroup& group = groups_[entry.key()];
    group.groupId = entry.key();
    const auto text = [&record](const char* key) {
      const auto it = record.find(key);
      // A missing or non-string field reads as empty instead of failing the whole load.
      return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    group.subject = text("subject");
    group.owner = text("owner");
  }
}

void IMClientCore::joinRoom(const std::string& groupId) {
  // Marked before the room has answered, so that enterRooms and the second loop of rejoinRooms do
  // not ask for the same room again.
  present_.insert(groupId);
  std::string nick = currentUsername();
  // The nick is the username; handlePresence relies on this when it decides whether a refusal is
  // meant for us.
  std::string to = roomJid(groupId) + "/" + nick;
  xmpp_stanza_t* presence = xmpp_presence_new(ctx_);
  xmpp_stanza_set_to(presence, to.c_str());
  xmpp_stanza_t* x = IMStanza::element(ctx_, "x", kMucNs);
  // No history on entering: what was said meanwhile comes from the room's archive, from the position
  // kept for it (a history would hand over only the newest part, and storing it would move the
  // catch-up's start past the rest).
  ensurePosition(groupId);
  xmpp_stanza_t* history = IMStanza::element(ctx_, "history", nullptr);
  xmpp_stanza_set_attribute(history, "maxstanzas", "0");
  // The 0 hands the child over to its parent without taking another reference, so the children
  // built here are not released separately.
  xmpp_stanza_add_child_ex(x, history, 0);
  xmpp_stanza_add_child_ex(presence, x, 0);
  sendStanza(presence);
}

void IMClientCore::enterRooms(const std::vector<std::string>& groupIds) {
  auto self = shared_from_this();
  post([self, groupIds] {
    for (const auto& id : groupIds) {
      // The id becomes the part of an address before the @. An id like "a/b" would make
      // "a/b@service", which reads as the host "a" with a resource, so such ids are skipped and
      // the rest still go on.
      if (id.empty() || id.size() > kMaxIdLength || id.find_first_of("@/ ") != std::string::npos) continue;
      // Kept among the joined ones once the room has let us in (see handlePresence).
      if (!self->connected_) {
        // Kept until rejoinRooms, which enters these rooms and empties the set.
        self->toEnter_.insert(id);
      } else if (!self->present_.count(id)) {
        self->joinRoom(id);
      }
    }
  });
}

// Enters rooms from three sources in turn: those in joined_, those asked for while offline, and
// those in the list the account keeps on the server. With joined_ {a}, toEnter_ {a, b} and the
// list ["a","c"], it enters a, then b, and c once the list has come.
void IMClientCore::rejoinRooms() {
  for (const auto& id : joined_) joinRoom(id);
  for (const auto& id : toEnter_) {
    if (!present_.count(id)) joinRoom(id);
  }
  toEnter_.clear();
  xmpp_stanza_t* iq = xmpp_iq_new(ctx_, "get", nullptr);
  xmpp_stanza_t* query = IMStanza::element(ctx_, "query", kPrivateNs);
  xmpp_stanza_add_child_ex(query, IMStanza::element(ctx_, "groups", kGroupsNs), 0);
  xmpp_stanza_add_child_ex(iq, query, 0);
  sendIq(iq, [this](xmpp_stanza_t* answer) {
    // Without an answer, or with an error, the rooms already entered stand and the list on the
    // server is left untouched.
    if (!answer || IMStanza::type(answer) != "result") return;
    auto text = IMStanza::childText(xmpp_stanza_get_child_by_name_and_ns(answer, "query", kPrivateNs), "groups",
                                    kGroupsNs);
    auto list = Values::parseJSON(text);
    if (!list || !list->is_array()) return;
    for (const auto& item : *list) {
      if (!item.is_string() || item.get<std::string>().empty()) continue;
      std::string id = item.get<std::string>();
      // Put among the joined rooms before the room has answered, so handlePresence finds it there
      // and does not write the list back. If the room refuses us as a non-member, handlePresence
      // takes it out again and writes the list.
      if (joined_.insert(id).second) joinRoom(id);
    }
  });
}

// Replaces the account's whole list on the server with joined_ as a JSON array, such as ["a","b"],
// the form rejoinRooms and readJoinedList parse. joined_ must therefore be changed before the
// call.
void IMClientCore::writeJoinedList() {
  Value list = Value::array();
  for (const auto& id : joined_) list.push_back(id);
  xmpp_stanza_t* iq = xmpp_iq_new(ctx_, "set", nullptr);
  xmpp_stanza_t* query = IMStanza::element(ctx_, "query", kPrivateNs);
  xmpp_stanza_t* groups = IMStanza::element(ctx_, "groups", kGroupsNs);
  IMStanza::addText(ctx_, groups, Values::jsonText(list).value_or("[]"));
  xmpp_stanza_add_child_ex(query, groups, 0);
  xmpp_stanza_add_child_ex(iq, query, 0);
  sendIq(iq, nullptr);
}

// Reads the list without touching joined_. No value means the request failed, while an empty list
// means it was answered but held no ids, so callers can tell the two apart.
std::optional<std::vector<std::string>> IMClientCore::readJoinedList() {
  std::vector<std::string> ids;
  bool answered = iqSync(
      [](xmpp_ctx_t* ctx) {
        xmpp_stanza_t* iq = xmpp_iq_new(ctx, "get", nullptr);
        xmpp_stanza_t* query = IMStanza::element(ctx, "query", kPrivateNs);
        xmpp_stanza_add_child_ex(query, IMStanza::element(ctx, "groups", kGroupsNs), 0);
        xmpp_stanza_add_child_ex(iq, query, 0);
        return iq;
      },
      [&ids](xmpp_stanza_t* answer) {
        auto text = IMStanza::childText(xmpp_stanza_get_child_by_name_and_ns(answer, "query", kPrivateNs), "groups",
                                        kGroupsNs);
        auto list = Values::parseJSON(text);
        if (!list || !list->is_array()) return;
        for (const auto& item : *list) {
          if (item.is_string()) ids.push_back(item.get<std::string>());
        }
      });
  if (!answered) return std::nullopt;
  return ids;
}

// Blocks the caller until handlePresence releases the waiter or the request times out. It must not
// run on the thread that handles stanzas, which would hold back the very presence it waits for.
IMResult IMClientCore::joinGroup(const std::string& groupId) {
  if (groupId.empty() || groupId.size() > kMaxIdLength || groupId.find_first_of("@/ ") != std::string::npos) {
    return IMError::make(IMError::InvalidParameter, "invalid group id");
  }
  if (!connected_) return IMError::make(IMError::NotLoggedIn, "not connected");
  // Shared with the waiter, which can outlive this call when the wait times out.
  auto promise = std::make_shared<std::promise<IMResult>>();
  auto future = promise->get_future();
  auto self = shared_from_this();
  post([self, groupId, promise] {
    // Registered before the presence is sent, so the room's answer cannot come while nobody is
    // waiting.
    self->joinWaiters_[groupId] = [promise](const IMResult& r) { promise->set_value(r); };
    self->joinRoom(groupId);
  });
  if (future.wait_for(std::chrono::duration<double>(options().requestTimeoutSeconds)) != std::future_status::ready) {
    // Takes back the waiter but not the request: a room that answers late is still handled by
    // handlePresence and added to joined_.
    post([self, groupId] { self->joinWaiters_.erase(groupId); });
    return IMError::make(IMError::Timeout, "the group did not answer");
  }
  return future.get();
}

// Succeeds without waiting for the room: the presence and the new list go out in posted work,
// while the known group is forgotten at once on the caller's thread.
IMResult IMClientCore::leaveGroup(const std::string& groupId) {
  if (!connected_) return IMError::make(IMError::NotLoggedIn, "not connected");
  auto self = shared_from_this();
  post([self, groupId] {
    self->sync_.erase(groupId);
    // For a room that is not joined there is no presence to send and the list on the server does
    // not change.
    if (!self->joined_.erase(groupId)) return;
    std::string to = self->roomJid(groupId) + "/" + self->currentUsername();
    xmpp_stanza_t* presence = xmpp_presence_new(self->ctx_);
    xmpp_stanza_set_type(presence, "unavailable");
    xmpp_stanza_set_to(presence, to.c_str());
    self->sendStanza(presence);
    self->writeJoinedList();
  });
  {
    std::lock_guard<std::mutex> lock(mutex_);
    groups_.erase(groupId);
  }
  saveKnownGroups();
  return std::nullopt;
}

int IMClientCore::handlePresence(xmpp_stanza_t* stanza) {
  lastHeard_ = Clock::current().now();
  std::string room, nick;
  std::string service = roomJid("x").substr(2);
  if (!splitOccupant(ctx_, xmpp_stanza_get_from(stanza), service, room, nick)) return 1;
  std::string type = IMStanza::type(stanza);
  auto finishJoin = [&](const IMResult& result) {
    auto it = joinWaiters_.find(room);
    // Does nothing when nobody waits, as for rooms entered by enterRooms, rejoinRooms or an
    // invitation.
    if (it == joinWaiters_.end()) return;
    auto waiter = std::move(it->second);
    // Taken out before it is called, so it runs once; the promise behind it can be set a single
    // time.
    joinWaiters_.erase(it);
    waiter(result);
  };
  if (type == "error") {
    finishJoin(IMError::make(IMError::GroupPermissionDenied, "the group refused to let us in"));
    // No longer a member (or banned): the group is not ours any more, here or in the known groups.
    xmpp_stanza_t* error = xmpp_stanza_get_child_by_name(stanza, "error");
    // Other errors, such as a nick conflict, end the wait but keep the group, so rejoinRooms tries
    // it again.
    const bool refused = error && (xmpp_stanza_get_child_by_name(error, "registration-required") ||
                                   xmpp_stanza_get_child_by_name(error, "forbidden"));
    if (refused && nick == currentUsername()) {
      if (joined_.erase(room)) writeJoinedList();
      sync_.erase(room);
      bool known = false;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        known = groups_.erase(room) > 0;
      }
      if (known) saveKnownGroups();
    }
    return 1;
  }
  // Who the occupant is comes from the room's own element (the last; an occupant may add its own to
  // its presence), never from the nick, which anyone may take. Unknown when the room keeps it.
  xmpp_stanza_t* x = IMStanza::roomUserElement(stanza);
  xmpp_stanza_t* item = x ? xmpp_stanza_get_child_by_name(x, "item") : nullptr;
  const char* affiliation = item ? xmpp_stanza_get_attribute(item, "affiliation") : nullptr;
  const std::string user =
      item ? IMStanza::userOf(ctx_, xmpp_stanza_get_attribute(item, "jid"), options().domain).value_or("") : "";
  const std::string me = currentUsername();
  // Either sign is enough: the room's own status 110, or a real address that belongs to this
  // account.
  bool self = hasStatus(x, "110") || (!user.empty() && user == me);
  if (type == "unavailable") {
    // Done for every occupant that goes, so a later message under this nick is not credited to the
    // one who left.
    occupants_[room].erase(nick);
    // Removed from the group (affiliation change, ban or kick): it is no longer ours.
    if (self && (hasStatus(x, "321") || hasStatus(x, "301") || hasStatus(x, "307"))) {
      if (joined_.erase(room)) writeJoinedList();
      sync_.erase(room);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        groups_.erase(room);
      }
      saveKnownGroups();
    }
    return 1;
  }
  // Kept even when user is empty: the nick is then known to be taken by someone whose address the
  // room has not told.
  occupants_[room][nick] = user;
  IMGroup group;
  group.groupId = room;
  if (affiliation && std::string(affiliation) == "owner") group.owner = user;
  // Called with members left empty, so the kept ones survive; it also creates the entry that the
  // block below adds to.
  rememberGroup(group);
  if (!user.empty()) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto& members = groups_[room].members;
    // An occupant's presence comes again with each change or new entry, so the user is looked for
    // before being added.
    if (std::find(members.begin(), members.end(), user) == members.end()) members.push_back(user);
  }
  // A room sends the other occupants' presences before our own, so by now occupants_ and the
  // members are filled in.
  if (self) {
    if (hasStatus(x, "201")) {
      // A room we just made stays locked until configured: the server's defaults, but its members
      // see each other's real addresses, as in the groups the app server makes, since that is who
      // a message is from.
      xmpp_stanza_t* iq = xmpp_iq_new(ctx_, "set", nullptr);
      xmpp_stanza_set_to(iq, roomJid(room).c_str());
      xmpp_stanza_t* query = IMStanza::element(ctx_, "query", kMucOwnerNs);
      xmpp_stanza_t* form = IMStanza::element(ctx_, "x", kDataNs);
      xmpp_stanza_set_type(form, "submit");
      for (const auto& [var, value] : {std::pair{"FORM_TYPE", "http://jabber.org/protocol/muc#roomconfig"},
                                       std::pair{"muc#roomconfig_whois", "anyone"}}) {
        xmpp_stanza_t* field = IMStanza::element(ctx_, "field", nullptr);
        xmpp_stanza_set_attribute(field, "var", var);
        xmpp_stanza_t* v = IMStanza::element(ctx_, "value", nullptr);
        IMStanza::addText(ctx_, v, value);
        xmpp_stanza_add_child_ex(field, v, 0);
        xmpp_stanza_add_child_ex(form, field, 0);
      }
      xmpp_stanza_add_child_ex(query, form, 0);
      xmpp_stanza_add_child_ex(iq, query, 0);
      // Recorded before the form is answered, so the room is on the account's list whatever the
      // answer is.
      if (joined_.insert(room).second) writeJoinedList();
      // Joined only once the room is open to the others too.
      sendIq(iq, [this, room](xmpp_stanza_t* answer) {
        // Looks the waiter up again instead of using finishJoin, whose captured locals are gone
        // when the answer comes. It may be missing by then, if joinGroup has timed out.
        auto it = joinWaiters_.find(room);
        if (it == joinWaiters_.end()) return;
        auto waiter = std::move(it->second);
        joinWaiters_.erase(it);
        // No answer at all counts as a failure, just like an error.
        waiter(answer && IMStanza::type(answer) == "result"
                   ? IMResult()
                   : IMError::make(IMError::GroupPermissionDenied, "the new group could not be opened"));
      });
      return 1;
    }
    // Our own presence can come more than once; the list is written just the first time the room
    // is added.
    if (joined_.insert(room).second) writeJoinedList();
    finishJoin(std::nullopt);
    // What was said while away comes from the room's archive.
    startCatchUp(room);
  }
  return 1;
}

// An invitation the room itself passes on (the server checked the inviter) joins us; invitations
// sent directly by a user are left alone, so nobody can pull us into rooms.
bool IMClientCore::receiveInvitation(xmpp_stanza_t* stanza) {
  xmpp_stanza_t* x = xmpp_stanza_get_child_by_name_and_ns(stanza, "x", kMucUserNs);
  if (!x || !xmpp_stanza_get_child_by_name(x, "invite")) return false;
  std::string room, nick;
  std::string service = roomJid("x").substr(2);
  // A nick means an occupant sent it and not the room itself.
  if (!splitOccupant(ctx_, xmpp_stanza_get_from(stanza), service, room, nick) || !nick.empty()) return true;
  // There is no waiter here: the room joins joined_ through handlePresence once it lets us in.
  if (!joined_.count(room)) joinRoom(room);
  return true;
}

void IMClientCore::receiveGroupMessage(xmpp_stanza_t* stanza) {
  std::string room, nick;
  std::string service = roomJid("x").substr(2);
  // A message from the room's bare address has no occupant behind it and is not taken as a
  // message.
  if (!splitOccupant(ctx_, xmpp_stanza_get_from(stanza), service, room, nick) || nick.empty()) return;
  std::string subject = IMStanza::childText(stanza, "subject");
  // Tests for the element and not its text, because an empty subject is a real change: it clears
  // the name.
  if (xmpp_stanza_get_child_by_name(stanza, "subject")) {
    bool changed = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      groups_[room].groupId = room;
      // exchange stores the new subject and returns the old one, so a subject repeated on each
      // entry causes no save and no update.
      changed = std::exchange(groups_[room].subject, subject) != subject;
    }
    if (changed) {
      saveKnownGroups();
      // A group's row is listed by its subject.
      tell({}, true);
    }
  }
  std::string payload = IMStanza::childText(stanza, "payload", IMPayloadCodec::kNamespace);
  std::string bodyText = IMStanza::childText(stanza, "body");
  // A message that just sets the subject ends here.
  if (payload.empty() && bodyText.empty()) return;
  auto decoded = IMPayloadCodec::decode(payload, bodyText);
  if (!decoded) return;
  // The sender is the occupant's real address as the room told it, never the nick. A message from
  // the room's history (its delay is the room's: the room strips any an occupant claims) names it in
  // the room's own element; a live one is from the occupant now behind that nick. Unknown otherwise.
  std::string sender;
  if (IMStanza::attributeOfChild(stanza, "delay", "urn:xmpp:delay", "from") == roomJid(room)) {
    sender = IMStanza::roomSender(ctx_, stanza, options().domain).value_or("");
  } else if (auto known = occupants_[room].find(nick); known != occupants_[room].end()) {
    sender = known->second;
  }
  std::string me = currentUsername();
  std::string stanzaId = IMStanza::id(stanza);
  // A group message is stored as ChatRoom if its payload says so; any other type, or none, becomes
  // GroupChat.
  int chatType = decoded->chatType.value_or(IMMessage::GroupChat) == IMMessage::ChatRoom ? IMMessage::ChatRoom
                                                                                         : IMMessage::GroupChat;
  auto message = IMMessage::createEmpty();
  message->setMessageId(!stanzaId.empty() && stanzaId.size() <= kMaxIdLength ? stanzaId : IMMessage::newMessageId());
  message->setConversationId(room);
  message->setFrom(sender);
  message->setTo(room);
  message->setChatType(chatType);
  // A room sends our own messages back to us as well, and those become sent and read. An unknown
  // sender does not count as us.
  const bool mine = !sender.empty() && sender == me;
  message->setDirection(mine ? IMMessage::Send : IMMessage::Receive);
  message->setStatus(IMMessage::Succeed);
  message->setIsRead(mine);
  // With no marker asked for, none is owed, so the message starts out as already acknowledged.
  message->setIsReadAcked(!xmpp_stanza_get_child_by_name_and_ns(stanza, "markable", "urn:xmpp:chat-markers:0"));
  auto delayed = IMStanza::parseStamp(IMStanza::attributeOfChild(stanza, "delay", "urn:xmpp:delay", "stamp"));
  message->setTimestamp(delayed.value_or(serverNowMs()));
  message->setExt(decoded->ext);
  message->setBody(decoded->body);
  message->setServerId(IMStanza::stanzaIdBy(stanza, roomJid(room)));
  // Keyed by room, so a catch-up running for this room holds the message back while other rooms go
  // on.
  arrive(room, [this, room, message, chatType] { storeReceived(room, message, chatType); });
}
