#pragma once

#include <string>
#include <vector>

// A group the signed-in user belongs to: a multi-user chat room on the server. Discussion groups are
// persistent members-only rooms; the chat-room kind is an open room.
struct IMGroup {
  std::string groupId;  // the room's local part
  std::string subject;
  std::string owner;
  std::vector<std::string> members;  // IM user names, the owner included when known
  bool isPublic = false;
};
