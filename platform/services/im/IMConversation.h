#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/services/im/IMError.h"
#include "platform/services/im/IMMessage.h"

class IMClientCore;

// One conversation of the local store: a peer (one-to-one) or a group, by id.
class IMConversation final {
 public:
  enum Type : int { Chat = 0, GroupChat = 1, ChatRoom = 2 };
  enum SearchDirection : int { Up = 0, Down = 1 };
  using LoadCompletion = std::function<void(const std::vector<IMMessagePtr>&, const IMResult&)>;

  IMConversation(std::shared_ptr<IMClientCore> core, std::string conversationId, int type);

  const std::string& conversationId() const { return conversationId_; }
  int type() const { return type_; }
  int unreadMessagesCount() const;
  IMMessagePtr latestMessage() const;

  // Up to count messages before the given id (nothing: from the newest), oldest first; the
  // completion runs on the main queue. Only loading towards older messages is offered.
  void loadMessagesStartFromId(const std::string& messageId, int count, SearchDirection direction,
                               LoadCompletion completion) const;
  // The same, at once, for worker threads.
  std::vector<IMMessagePtr> loadMessagesSync(const std::string& messageId, int count) const;
  IMResult markMessageAsReadWithId(const std::string& messageId) const;
  // Several at once, in one write (a batch that arrived while the chat is shown).
  IMResult markMessagesAsReadWithIds(const std::vector<std::string>& messageIds) const;
  IMResult markAllMessagesAsRead() const;
  IMResult deleteMessageWithId(const std::string& messageId) const;

 private:
  std::shared_ptr<IMClientCore> core_;
  std::string conversationId_;
  int type_;
};

using IMConversationPtr = std::shared_ptr<IMConversation>;
