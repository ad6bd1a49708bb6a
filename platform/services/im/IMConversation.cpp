#include "platform/services/im/IMConversation.h"

#include "platform/services/im/IMClientCore.h"

IMConversation::IMConversation(std::shared_ptr<IMClientCore> core, std::string conversationId, int type)
    : core_(std::move(core)), conversationId_(std::move(conversationId)), type_(type) {}

int IMConversation::unreadMessagesCount() const {
  auto store = core_->store();
  return store ? store->unreadCount(conversationId_) : 0;
}

IMMessagePtr IMConversation::latestMessage() const {
  auto store = core_->store();
  return store ? store->latestMessage(conversationId_) : nullptr;
}

std::vector<IMMessagePtr> IMConversation::loadMessagesSync(const std::string& messageId, int count) const {
  auto store = core_->store();
  return store ? store->loadMessages(conversationId_, messageId, count) : std::vector<IMMessagePtr>();
}

void IMConversation::loadMessagesStartFromId(const std::string& messageId, int count, SearchDirection direction,
                                             LoadCompletion completion) const {
  auto store = core_->store();
  IMResult error;
  std::vector<IMMessagePtr> messages;
  if (!store) {
    error = IMError::make(IMError::NotLoggedIn, "not signed in");
  } else if (direction != Up) {
    error = IMError::make(IMError::InvalidParameter, "only older messages can be loaded");
  } else {
    messages = store->loadMessages(conversationId_, messageId, count);
  }
  IMClientCore::onMain([completion, messages, error] {
    if (completion) completion(messages, error);
  });
}

IMResult IMConversation::markMessageAsReadWithId(const std::string& messageId) const {
  auto store = core_->store();
  if (!store) return IMError::make(IMError::NotLoggedIn, "not signed in");
  if (!store->markMessageRead(conversationId_, messageId)) {
    return IMError::make(IMError::MessageNotFound, "no such message");
  }
  return std::nullopt;
}

IMResult IMConversation::markAllMessagesAsRead() const {
  auto store = core_->store();
  if (!store) return IMError::make(IMError::NotLoggedIn, "not signed in");
  store->markAllRead(conversationId_);
  return std::nullopt;
}

IMResult IMConversation::deleteMessageWithId(const std::string& messageId) const {
  auto store = core_->store();
  if (!store) return IMError::make(IMError::NotLoggedIn, "not signed in");
  if (!store->deleteMessage(conversationId_, messageId)) {
    return IMError::make(IMError::MessageNotFound, "no such message");
  }
  return std::nullopt;
}
