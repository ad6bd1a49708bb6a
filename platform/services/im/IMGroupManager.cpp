/*
 * Reads and changes groups by talking to their chat rooms over XMPP through the core. A request
 * gives iqSync one function that builds the stanza and one that reads the answer into captured
 * locals, which are examined once the call returns. What is learned goes into the core with
 * rememberGroup and is read back with knownGroup, so a result can combine earlier knowledge with
 * the new answer. The error pointer may be null; otherwise it is set on failure and cleared on
 * success.
 */
#include "platform/services/im/IMGroupManager.h"

#include <strophe.h>

#include <thread>

#include "platform/services/im/IMClientCore.h"
#include "platform/services/im/IMStanza.h"

namespace {

constexpr const char* kMucAdminNs = "http://jabber.org/protocol/muc#admin";
using IMStanza::kDiscoInfoNs;

IMError notConnected() { return IMError::make(IMError::NotLoggedIn, "not connected"); }

}  // namespace

std::vector<IMGroup> IMGroupManager::getJoinedGroups() const { return core_->knownGroups(); }

std::vector<IMGroup> IMGroupManager::getJoinedGroupsFromServer(IMResult* error) const {
  auto ids = core_->readJoinedList();
  // A missing list is a failure, while an empty one is a success with no groups.
  if (!ids) {
    if (error) *error = notConnected();
    return {};
  }
  std::vector<IMGroup> out;
  for (const auto& id : *ids) {
    IMGroup group;
    group.groupId = id;
    core_->rememberGroup(group);
    // The server's list gives only ids. Reading the group back from the core picks up whatever
    // else it holds, such as a subject; the bare entry is the fallback.
    out.push_back(core_->knownGroup(id).value_or(group));
  }
  if (error) *error = std::nullopt;
  return out;
}

void IMGroupManager::asyncGetJoinedGroupsFromServer(
    std::function<void(const std::vector<IMGroup>&, const IMResult&)> completion) const {
  auto core = core_;
  // The listing waits for the server, so it gets a thread of its own. The thread builds a second
  // manager on the captured core and so does not depend on this one staying alive.
  std::thread([core, completion] {
    IMGroupManager manager(core);
    IMResult error;
    auto groups = manager.getJoinedGroupsFromServer(&error);
    IMClientCore::onMain([completion, groups, error] {
      if (completion) completion(groups, error);
    });
  }).detach();
}

IMResult IMGroupManager::joinGroup(const std::string& groupId) const { return core_->joinGroup(groupId); }
void IMGroupManager::enterGroups(const std::vector<std::string>& groupIds) const { core_->enterRooms(groupIds); }
IMResult IMGroupManager::leaveGroup(const std::string& groupId) const { return core_->leaveGroup(groupId); }

std::optional<IMGroup> IMGroupManager::fetchGroupInfo(const std::string& groupId, bool includeMembers,
                                                      IMResult* error) const {
  if (!core_->isConnected()) {
    if (error) *error = notConnected();
    return std::nullopt;
  }
  std::string room = core_->roomJid(groupId);
  bool exists = false;
  std::string name;
  bool answered = core_->iqSync(
      [room](xmpp_ctx_t* ctx) {
        xmpp_stanza_t* iq = xmpp_iq_new(ctx, "get", nullptr);
        xmpp_stanza_set_to(iq, room.c_str());
        // The final 0 hands our reference to the parent instead of taking another, so the child
        // must not be released here. The same holds for the other stanzas built in these methods.
        xmpp_stanza_add_child_ex(iq, IMStanza::element(ctx, "query", kDiscoInfoNs), 0);
        return iq;
      },
      [&](xmpp_stanza_t* answer) {
        exists = IMStanza::type(answer) == "result";
        name = IMStanza::attributeOfChild(xmpp_stanza_get_child_by_name_and_ns(answer, "query", kDiscoInfoNs),
                                          "identity", kDiscoInfoNs, "name");
      });
  // No answer and an error answer end the same way, as a group that was not found.
  if (!answered || !exists) {
    if (error) *error = IMError::make(IMError::GroupNotFound, "no such group");
    return std::nullopt;
  }
  IMGroup group;
  group.groupId = groupId;
  core_->rememberGroup(group);
  if (includeMembers) {
    // The member list, as far as the room shows it to us; the occupants seen so far otherwise. The
    // room's admin is the app server's service account that keeps the member list, not a member.
    std::vector<std::string> members;
    // Each affiliation is asked for separately and both answers add to one list: owner ann and
    // members bob and cid give ann, bob, cid.
    for (const char* affiliation : {"owner", "member"}) {
      core_->iqSync(
          [room, affiliation](xmpp_ctx_t* ctx) {
            xmpp_stanza_t* iq = xmpp_iq_new(ctx, "get", nullptr);
            xmpp_stanza_set_to(iq, room.c_str());
            xmpp_stanza_t* query = IMStanza::element(ctx, "query", kMucAdminNs);
            xmpp_stanza_t* item = IMStanza::element(ctx, "item", nullptr);
            xmpp_stanza_set_attribute(item, "affiliation", affiliation);
            xmpp_stanza_add_child_ex(query, item, 0);
            xmpp_stanza_add_child_ex(iq, query, 0);
            return iq;
          },
          [&](xmpp_stanza_t* answer) {
            // A refusal for one affiliation leaves the list as it is, and the other affiliation is
            // still asked for.
            if (IMStanza::type(answer) != "result") return;
            xmpp_ctx_t* ctx = xmpp_stanza_get_context(answer);
            xmpp_stanza_t* query = xmpp_stanza_get_child_by_name_and_ns(answer, "query", kMucAdminNs);
            for (xmpp_stanza_t* c = query ? xmpp_stanza_get_children(query) : nullptr; c; c = xmpp_stanza_get_next(c)) {
              const char* jid = xmpp_stanza_get_attribute(c, "jid");
              // The node is the part before the @, so ann@example gives ann; an item without one
              // is skipped. The string is allocated by the library and must be freed with the same
              // context once copied. If several owners are listed, the last one stays as the
              // owner.
              char* node = jid ? xmpp_jid_node(ctx, jid) : nullptr;
              if (!node) continue;
              members.push_back(node);
              if (std::string(affiliation) == "owner") group.owner = node;
              xmpp_free(ctx, node);
            }
          });
    }
    group.members = members;
    // An empty list means the room showed us nobody, so it is not passed on to the core as the
    // group's membership.
    if (!members.empty()) core_->rememberGroup(group);
  }
  auto known = core_->knownGroup(groupId).value_or(group);
  // The room's advertised name stands in only while no subject is known.
  if (known.subject.empty()) known.subject = name;
  if (error) *error = std::nullopt;
  return known;
}

std::optional<IMGroup> IMGroupManager::changeGroupSubject(const std::string& subject, const std::string& groupId,
                                                          IMResult* error) const {
  if (!core_->isConnected()) {
    if (error) *error = notConnected();
    return std::nullopt;
  }
  // The room tells a new subject to everyone in it, us too, and refuses one to us alone; it tells
  // nothing when the subject and its setter stay as they were. Its answer to a question sent after
  // the change comes once it has handled it, so then the subject as the room last told it is the
  // outcome.
  const std::string room = core_->roomJid(groupId);
  const auto sent = core_->sendThenAsk(
      [&subject, &room](xmpp_ctx_t* ctx) {
        xmpp_stanza_t* message = xmpp_message_new(ctx, "groupchat", room.c_str(), nullptr);
        xmpp_stanza_t* s = IMStanza::element(ctx, "subject", nullptr);
        IMStanza::addText(ctx, s, subject);
        xmpp_stanza_add_child_ex(message, s, 0);
        return message;
      },
      room);
  // Without an answer the outcome is unknown, so this is reported as a lost connection and not as
  // a refusal.
  if (sent == IMClientCore::Sent::Unanswered) {
    if (error) *error = notConnected();
    return std::nullopt;
  }
  auto group = core_->knownGroup(groupId);
  // If the subject was Trip, Lunch was asked for and the core still holds Trip, the room did not
  // accept it. Asking for the subject already in place succeeds, because the comparison needs no
  // new announcement.
  if (sent == IMClientCore::Sent::Refused || !group || group->subject != subject) {
    if (error) *error = IMError::make(IMError::GroupPermissionDenied, "the group's subject was not changed");
    return std::nullopt;
  }
  if (error) *error = std::nullopt;
  return group;
}

std::optional<IMGroup> IMGroupManager::removeOccupants(const std::vector<std::string>& users,
                                                       const std::string& groupId, IMResult* error,
                                                       std::vector<std::string>* removed) const {
  // Cleared before the connection check, so that the caller never sees names from an earlier call,
  // even on failure.
  if (removed) removed->clear();
  if (!core_->isConnected()) {
    if (error) *error = notConnected();
    return std::nullopt;
  }
  std::string room = core_->roomJid(groupId);
  // One person per request: servers need not act on more than a request's first item (Prosody
  // does not), and a request of several would drop the others silently.
  for (const auto& user : users) {
    const std::string jid = core_->bareJid(user);
    bool ok = false;
    bool answered = core_->iqSync(
        [room, jid](xmpp_ctx_t* ctx) {
          xmpp_stanza_t* iq = xmpp_iq_new(ctx, "set", nullptr);
          xmpp_stanza_set_to(iq, room.c_str());
          xmpp_stanza_t* query = IMStanza::element(ctx, "query", kMucAdminNs);
          xmpp_stanza_t* item = IMStanza::element(ctx, "item", nullptr);
          xmpp_stanza_set_attribute(item, "jid", jid.c_str());
          // Setting the affiliation to none ends the membership itself; changing only the role
          // would put the person out of the room but leave them a member.
          xmpp_stanza_set_attribute(item, "affiliation", "none");
          xmpp_stanza_add_child_ex(query, item, 0);
          xmpp_stanza_add_child_ex(iq, query, 0);
          return iq;
        },
        [&ok](xmpp_stanza_t* answer) { ok = IMStanza::type(answer) == "result"; });
    // Earlier removals are not undone. For ann, bob and cid with bob refused, the removed list
    // holds ann and cid is never asked for.
    if (!answered || !ok) {
      if (error) *error = IMError::make(IMError::GroupPermissionDenied, "the members could not be removed");
      return std::nullopt;
    }
    if (removed) removed->push_back(user);
  }
  if (error) *error = std::nullopt;
  // The null keeps the success recorded above. If the group cannot be read back, the result is
  // empty although the removals went through and no error is set.
  return fetchGroupInfo(groupId, true, nullptr);
}
