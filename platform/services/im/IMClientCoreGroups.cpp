// The group side of the kit's inside: multi-user chat rooms.
#include <strophe.h>

#include <algorithm>
#include <future>

#include "platform/services/im/IMClientCore.h"
#include "platform/services/im/IMPayloadCodec.h"
#include "platform/services/im/IMStanza.h"

namespace {

constexpr const char* kMucNs = "http://jabber.org/protocol/muc";
constexpr const char* kMucUserNs = "http://jabber.org/protocol/muc#user";
constexpr const char* kMucOwnerNs = "http://jabber.org/protocol/muc#owner";
using IMStanza::kDataNs;
using IMStanza::kPrivateNs;
constexpr const char* kGroupsNs = "urn:chengfan:im:groups";
using IMStanza::kMaxIdLength;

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
    nick = resource ? resource : "";
  }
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

void IMClientCore::rememberGroup(const IMGroup& group) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto& kept = groups_[group.groupId];
  kept.groupId = group.groupId;
  if (!group.subject.empty()) kept.subject = group.subject;
  if (!group.owner.empty()) kept.owner = group.owner;
  if (!group.members.empty()) kept.members = group.members;
}

void IMClientCore::joinRoom(const std::string& groupId) {
  present_.insert(groupId);
  std::string nick = currentUsername();
  std::string to = roomJid(groupId) + "/" + nick;
  xmpp_stanza_t* presence = xmpp_presence_new(ctx_);
  xmpp_stanza_set_to(presence, to.c_str());
  xmpp_stanza_t* x = IMStanza::element(ctx_, "x", kMucNs);
  xmpp_stanza_t* history = IMStanza::element(ctx_, "history", nullptr);
  // What was said while away comes again from the room's history; repeats are dropped by id.
  auto store = this->store();
  auto latest = store ? store->latestMessage(groupId) : nullptr;
  if (latest) {
    xmpp_stanza_set_attribute(history, "since", IMStanza::formatStamp(latest->timestamp()).c_str());
  } else {
    xmpp_stanza_set_attribute(history, "maxstanzas", "50");
  }
  xmpp_stanza_add_child_ex(x, history, 0);
  xmpp_stanza_add_child_ex(presence, x, 0);
  sendStanza(presence);
}

void IMClientCore::enterRooms(const std::vector<std::string>& groupIds) {
  auto self = shared_from_this();
  post([self, groupIds] {
    for (const auto& id : groupIds) {
      if (id.empty() || id.size() > kMaxIdLength || id.find_first_of("@/ ") != std::string::npos) continue;
      // Kept among the joined ones once the room has let us in (see handlePresence).
      if (!self->connected_) {
        self->toEnter_.insert(id);
      } else if (!self->present_.count(id)) {
        self->joinRoom(id);
      }
    }
  });
}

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
    if (!answer || IMStanza::type(answer) != "result") return;
    auto text = IMStanza::childText(xmpp_stanza_get_child_by_name_and_ns(answer, "query", kPrivateNs), "groups",
                                    kGroupsNs);
    auto list = Values::parseJSON(text);
    if (!list || !list->is_array()) return;
    for (const auto& item : *list) {
      if (!item.is_string() || item.get<std::string>().empty()) continue;
      std::string id = item.get<std::string>();
      if (joined_.insert(id).second) joinRoom(id);
    }
  });
}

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

IMResult IMClientCore::joinGroup(const std::string& groupId) {
  if (groupId.empty() || groupId.size() > kMaxIdLength || groupId.find_first_of("@/ ") != std::string::npos) {
    return IMError::make(IMError::InvalidParameter, "invalid group id");
  }
  if (!connected_) return IMError::make(IMError::NotLoggedIn, "not connected");
  auto promise = std::make_shared<std::promise<IMResult>>();
  auto future = promise->get_future();
  auto self = shared_from_this();
  post([self, groupId, promise] {
    self->joinWaiters_[groupId] = [promise](const IMResult& r) { promise->set_value(r); };
    self->joinRoom(groupId);
  });
  if (future.wait_for(std::chrono::duration<double>(options().requestTimeoutSeconds)) != std::future_status::ready) {
    post([self, groupId] { self->joinWaiters_.erase(groupId); });
    return IMError::make(IMError::Timeout, "the group did not answer");
  }
  return future.get();
}

IMResult IMClientCore::leaveGroup(const std::string& groupId) {
  if (!connected_) return IMError::make(IMError::NotLoggedIn, "not connected");
  auto self = shared_from_this();
  post([self, groupId] {
    if (!self->joined_.erase(groupId)) return;
    std::string to = self->roomJid(groupId) + "/" + self->currentUsername();
    xmpp_stanza_t* presence = xmpp_presence_new(self->ctx_);
    xmpp_stanza_set_type(presence, "unavailable");
    xmpp_stanza_set_to(presence, to.c_str());
    self->sendStanza(presence);
    self->writeJoinedList();
  });
  std::lock_guard<std::mutex> lock(mutex_);
  groups_.erase(groupId);
  return std::nullopt;
}

int IMClientCore::handlePresence(xmpp_stanza_t* stanza) {
  std::string room, nick;
  std::string service = roomJid("x").substr(2);
  if (!splitOccupant(ctx_, xmpp_stanza_get_from(stanza), service, room, nick)) return 1;
  std::string type = IMStanza::type(stanza);
  auto finishJoin = [&](const IMResult& result) {
    auto it = joinWaiters_.find(room);
    if (it == joinWaiters_.end()) return;
    auto waiter = std::move(it->second);
    joinWaiters_.erase(it);
    waiter(result);
  };
  if (type == "error") {
    finishJoin(IMError::make(IMError::GroupPermissionDenied, "the group refused to let us in"));
    return 1;
  }
  xmpp_stanza_t* x = xmpp_stanza_get_child_by_name_and_ns(stanza, "x", kMucUserNs);
  xmpp_stanza_t* item = x ? xmpp_stanza_get_child_by_name(x, "item") : nullptr;
  const char* realJid = item ? xmpp_stanza_get_attribute(item, "jid") : nullptr;
  const char* affiliation = item ? xmpp_stanza_get_attribute(item, "affiliation") : nullptr;
  bool self = hasStatus(x, "110") || nick == currentUsername();
  std::string user = nick;
  if (realJid) {
    if (char* node = xmpp_jid_node(ctx_, realJid)) {
      user = node;
      xmpp_free(ctx_, node);
    }
  }
  if (type == "unavailable") {
    occupants_[room].erase(nick);
    // Removed from the group (affiliation change, ban or kick): it is no longer ours.
    if (self && (hasStatus(x, "321") || hasStatus(x, "301") || hasStatus(x, "307"))) {
      if (joined_.erase(room)) writeJoinedList();
      std::lock_guard<std::mutex> lock(mutex_);
      groups_.erase(room);
    }
    return 1;
  }
  occupants_[room][nick] = user;
  IMGroup group;
  group.groupId = room;
  if (affiliation && std::string(affiliation) == "owner") group.owner = user;
  rememberGroup(group);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto& members = groups_[room].members;
    if (std::find(members.begin(), members.end(), user) == members.end()) members.push_back(user);
  }
  if (self) {
    if (hasStatus(x, "201")) {
      // A room we just made stays locked until configured: take the server's defaults.
      xmpp_stanza_t* iq = xmpp_iq_new(ctx_, "set", nullptr);
      xmpp_stanza_set_to(iq, roomJid(room).c_str());
      xmpp_stanza_t* query = IMStanza::element(ctx_, "query", kMucOwnerNs);
      xmpp_stanza_t* form = IMStanza::element(ctx_, "x", kDataNs);
      xmpp_stanza_set_type(form, "submit");
      xmpp_stanza_add_child_ex(query, form, 0);
      xmpp_stanza_add_child_ex(iq, query, 0);
      if (joined_.insert(room).second) writeJoinedList();
      // Joined only once the room is open to the others too.
      sendIq(iq, [this, room](xmpp_stanza_t* answer) {
        auto it = joinWaiters_.find(room);
        if (it == joinWaiters_.end()) return;
        auto waiter = std::move(it->second);
        joinWaiters_.erase(it);
        waiter(answer && IMStanza::type(answer) == "result"
                   ? IMResult()
                   : IMError::make(IMError::GroupPermissionDenied, "the new group could not be opened"));
      });
      return 1;
    }
    if (joined_.insert(room).second) writeJoinedList();
    finishJoin(std::nullopt);
    // The room's history on joining is short: the rest since the last message held comes from
    // its archive.
    catchUpLater(room);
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
  if (!splitOccupant(ctx_, xmpp_stanza_get_from(stanza), service, room, nick) || !nick.empty()) return true;
  if (!joined_.count(room)) joinRoom(room);
  return true;
}

void IMClientCore::receiveGroupMessage(xmpp_stanza_t* stanza) {
  std::string room, nick;
  std::string service = roomJid("x").substr(2);
  if (!splitOccupant(ctx_, xmpp_stanza_get_from(stanza), service, room, nick) || nick.empty()) return;
  std::string subject = IMStanza::childText(stanza, "subject");
  if (xmpp_stanza_get_child_by_name(stanza, "subject")) {
    std::lock_guard<std::mutex> lock(mutex_);
    groups_[room].groupId = room;
    groups_[room].subject = subject;
  }
  std::string payload = IMStanza::childText(stanza, "payload", IMPayloadCodec::kNamespace);
  std::string bodyText = IMStanza::childText(stanza, "body");
  if (payload.empty() && bodyText.empty()) return;
  auto decoded = IMPayloadCodec::decode(payload, bodyText);
  if (!decoded) return;
  auto known = occupants_[room].find(nick);
  std::string sender = known != occupants_[room].end() ? known->second : nick;
  std::string me = currentUsername();
  std::string stanzaId = IMStanza::id(stanza);
  int chatType = decoded->chatType.value_or(IMMessage::GroupChat) == IMMessage::ChatRoom ? IMMessage::ChatRoom
                                                                                         : IMMessage::GroupChat;
  auto message = IMMessage::createEmpty();
  message->setMessageId(!stanzaId.empty() && stanzaId.size() <= kMaxIdLength ? stanzaId : IMMessage::newMessageId());
  message->setConversationId(room);
  message->setFrom(sender);
  message->setTo(room);
  message->setChatType(chatType);
  message->setDirection(sender == me ? IMMessage::Send : IMMessage::Receive);
  message->setStatus(IMMessage::Succeed);
  message->setIsRead(sender == me);
  message->setIsReadAcked(!xmpp_stanza_get_child_by_name_and_ns(stanza, "markable", "urn:xmpp:chat-markers:0"));
  auto delayed = IMStanza::parseStamp(IMStanza::attributeOfChild(stanza, "delay", "urn:xmpp:delay", "stamp"));
  message->setTimestamp(delayed.value_or(serverNowMs()));
  message->setExt(decoded->ext);
  message->setBody(decoded->body);
  message->setServerId(IMStanza::stanzaIdBy(stanza, roomJid(room)));
  storeReceived(message, chatType);
}
