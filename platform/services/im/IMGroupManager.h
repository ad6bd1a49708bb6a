#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/services/im/IMError.h"
#include "platform/services/im/IMGroup.h"

class IMClientCore;

// The groups of the signed-in user. Groups are made and filled by the app server; the client joins
// them, reads them, renames them and removes members. The synchronous calls are for worker threads.
class IMGroupManager final {
 public:
  explicit IMGroupManager(std::shared_ptr<IMClientCore> core) : core_(std::move(core)) {}

  // The groups known on this device (joined in this session or listed by the server).
  std::vector<IMGroup> getJoinedGroups() const;
  std::vector<IMGroup> getJoinedGroupsFromServer(IMResult* error) const;
  void asyncGetJoinedGroupsFromServer(std::function<void(const std::vector<IMGroup>&, const IMResult&)> completion) const;
  // Enters the group's room (an open room is made when missing) and keeps it among the joined groups.
  IMResult joinGroup(const std::string& groupId) const;
  IMResult leaveGroup(const std::string& groupId) const;
  // Enters the rooms of these groups (the user's, as the app server lists them) now or once
  // connected, and keeps them among the joined groups; returns at once.
  void enterGroups(const std::vector<std::string>& groupIds) const;
  // The group with its subject, and its members when asked (as far as the server shows them).
  std::optional<IMGroup> fetchGroupInfo(const std::string& groupId, bool includeMembers, IMResult* error) const;
  std::optional<IMGroup> changeGroupSubject(const std::string& subject, const std::string& groupId,
                                            IMResult* error) const;
  // Removes the users in order and stops at the first refusal; `removed` gets those removed before it
  // (all of them on success).
  std::optional<IMGroup> removeOccupants(const std::vector<std::string>& users, const std::string& groupId,
                                         IMResult* error, std::vector<std::string>* removed = nullptr) const;

 private:
  std::shared_ptr<IMClientCore> core_;
};
