/*
 * Serves one conversation's messages, unread count and read marks from the store that the core
 * hands out. Each method asks the core for that store anew and takes a null one to mean that
 * nobody is signed in. Loading history is the longest path: loadMessagesStartFromId checks the
 * request and moves to a worker, where loadMessagesSync tries the store, then waits for catch-up,
 * then turns to the server's archive. Results and errors of the asynchronous form both come back
 * through onMain.
 */
#include "platform/services/im/IMConversation.h"

#include "platform/foundation/DispatchQueue.h"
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
  if (!store) return {};
  auto page = store->loadMessages(conversationId_, messageId, count);
  // With a count of 20 and 12 messages stored, the load goes on only when connected; offline, the
  // 12 are the answer. A count of zero or less also ends here.
  if (static_cast<int>(page.size()) >= count || !core_->isConnected()) return page;
  // Messages still arriving could fill the page, so the store is read again after the wait.
  // One-to-one conversations wait under the empty name, the other kinds under their own id.
  core_->awaitCatchUp(type_ == IMMessage::Chat ? std::string() : conversationId_);
  page = store->loadMessages(conversationId_, messageId, count);
  if (static_cast<int>(page.size()) >= count) return page;
  // The local store ran out: older messages come from the server's archive, then the page is read again.
  std::int64_t before = core_->serverNowMs();
  std::string beforeId;
  // Pages run oldest first, so the front is the point to continue back from. With an empty page
  // the given message serves instead; with no id either, the archive is asked from the server's
  // present time.
  IMMessagePtr anchor = !page.empty() ? page.front() : messageId.empty() ? nullptr : store->message(messageId);
  if (!page.empty() || !messageId.empty()) {
    // The given id is not in the store, so there is no time to ask the archive from.
    if (!anchor) return page;
    before = anchor->timestamp();
    beforeId = anchor->serverId();
  }
  // Only the shortfall is asked for: 12 of 20 in hand means 8 more. If nothing was fetched,
  // another read would give the same page.
  if (core_->fetchArchive(conversationId_, type_, before, beforeId, count - static_cast<int>(page.size())) == 0) {
    return page;
  }
  return store->loadMessages(conversationId_, messageId, count);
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
  }
  if (error) {
    IMClientCore::onMain([completion, error] {
      if (completion) completion({}, error);
    });
    return;
  }
  // The archive may be asked, which waits on the server: not on the caller's thread.
  auto self = std::make_shared<IMConversation>(*this);
  // The worker holds its own copy of the conversation, which shares the core, so the caller may
  // let go of this object while the load runs.
  DispatchQueue::global().async([self, messageId, count, completion] {
    auto messages = self->loadMessagesSync(messageId, count);
    IMClientCore::onMain([completion, messages] {
      if (completion) completion(messages, std::nullopt);
    });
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

IMResult IMConversation::markMessagesAsReadWithIds(const std::vector<std::string>& messageIds) const {
  auto store = core_->store();
  if (!store) return IMError::make(IMError::NotLoggedIn, "not signed in");
  // Ids that match nothing are not reported, unlike in the single form above.
  store->markMessagesRead(conversationId_, messageIds);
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
