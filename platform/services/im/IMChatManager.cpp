/*
 * Answers chat calls from the core's local store or hands them to the core's sending and
 * downloading. The manager keeps no state but the shared core: calls that work on the store fetch
 * it anew and treat a null one as signed out. Deletions, single read acknowledgements and message
 * updates report through the main queue once their work is done, while sends and downloads pass
 * their completion on to the core.
 */
#include "platform/services/im/IMChatManager.h"

#include "platform/services/im/IMClientCore.h"

std::vector<IMConversationPtr> IMChatManager::getAllConversations() const {
  std::vector<IMConversationPtr> out;
  auto store = core_->store();
  if (!store) return out;
  for (const auto& row : store->conversations()) {
    // New objects are made on every call, so two results for one conversation must be compared by
    // id, not by pointer.
    out.push_back(std::make_shared<IMConversation>(core_, row.conversationId, row.type));
  }
  return out;
}

IMConversationPtr IMChatManager::getConversation(const std::string& conversationId, int type,
                                                 bool createIfNotExist) const {
  auto store = core_->store();
  if (!store || conversationId.empty()) return nullptr;
  // A stored row wins over the arguments: with type 0 in the store, asking for type 1 still gives
  // type 0. The passed type counts only when the conversation is created below.
  if (auto row = store->conversation(conversationId)) {
    return std::make_shared<IMConversation>(core_, row->conversationId, row->type);
  }
  if (!createIfNotExist) return nullptr;
  store->ensureConversation(conversationId, type);
  return std::make_shared<IMConversation>(core_, conversationId, type);
}

void IMChatManager::deleteConversation(const std::string& conversationId, bool deleteMessages,
                                       std::function<void(const std::string&, const IMResult&)> completion) const {
  // The local pointer keeps the store object alive through this call, even if a logout elsewhere
  // makes the core let go of it.
  auto store = core_->store();
  IMResult error;
  if (!store) {
    error = IMError::make(IMError::NotLoggedIn, "not signed in");
  } else if (!store->deleteConversation(conversationId, deleteMessages)) {
    error = IMError::make(IMError::ConversationNotFound, "no such conversation");
  }
  // Posted on success and failure alike. The lambda holds copies because the arguments may be gone
  // when it runs.
  IMClientCore::onMain([completion, conversationId, error] {
    if (completion) completion(conversationId, error);
  });
}

void IMChatManager::sendMessage(const IMMessagePtr& message, Progress progress, Completion completion) const {
  // Neither callback runs for a null message, so a caller waiting on the completion must pass a
  // real one.
  if (!message) return;
  // Progress has two steps: 0, queued before the core sees the message, and 100 on success. A
  // failed send stays at 0 and reports through the completion.
  if (progress) IMClientCore::onMain([progress] { progress(0); });
  core_->sendMessage(message, [progress, completion](const IMMessagePtr& sent, const IMResult& error) {
    if (progress && !error) progress(100);
    if (completion) completion(sent, error);
  });
}

void IMChatManager::resendMessage(const IMMessagePtr& message, Progress progress, Completion completion) const {
  sendMessage(message, std::move(progress), std::move(completion));
}

void IMChatManager::sendMessageReadAck(const IMMessagePtr& message,
                                       std::function<void(const IMResult&)> completion) const {
  IMResult error;
  // The null test must come first, as the others dereference the message. An unfit message gives
  // InvalidParameter even when signed out.
  if (!message || message->direction() != IMMessage::Receive || message->chatType() != IMMessage::Chat) {
    error = IMError::make(IMError::InvalidParameter, "only received one-to-one messages are acknowledged");
  } else if (!core_->isLoggedIn()) {
    error = IMError::make(IMError::NotLoggedIn, "not signed in");
  } else {
    core_->sendReadAcks({message});
  }
  // An empty error means the acknowledgement was handed to the core, not that the sender received
  // it.
  if (completion) IMClientCore::onMain([completion, error] { completion(error); });
}

void IMChatManager::sendMessagesReadAck(const std::vector<IMMessagePtr>& messages) const {
  if (!core_->isLoggedIn()) return;
  std::vector<IMMessagePtr> oneToOne;
  for (const auto& m : messages) {
    // Of a sent message, a received group message and a received one-to-one message, just the last
    // is kept.
    if (m && m->direction() == IMMessage::Receive && m->chatType() == IMMessage::Chat) oneToOne.push_back(m);
  }
  core_->sendReadAcks(oneToOne);
}

void IMChatManager::downloadMessageAttachment(const IMMessagePtr& message, Progress, Completion completion) const {
  core_->downloadAttachment(message, false, std::move(completion));
}

void IMChatManager::downloadMessageThumbnail(const IMMessagePtr& message, Progress, Completion completion) const {
  core_->downloadAttachment(message, true, std::move(completion));
}

namespace {

template <class Write>
void storeChange(IMClientCore& core, const IMMessagePtr& message, IMChatManager::Completion completion, Write write) {
  auto store = core.store();
  IMResult error;
  if (!store) {
    error = IMError::make(IMError::NotLoggedIn, "not signed in");
  } else if (!message || !write(*store)) {
    error = IMError::make(IMError::MessageNotFound, "no such message");
  }
  if (completion) IMClientCore::onMain([completion, message, error] { completion(message, error); });
}

}  // namespace

void IMChatManager::updateMessage(const IMMessagePtr& message, Completion completion) const {
  // Capturing by reference works because storeChange runs the lambda before it returns; only the
  // completion is deferred.
  storeChange(*core_, message, std::move(completion), [&](IMStore& store) { return store.updateMessage(*message); });
}

void IMChatManager::updateMessageExt(const IMMessagePtr& message, Completion completion) const {
  storeChange(*core_, message, std::move(completion), [&](IMStore& store) { return store.updateMessageExt(*message); });
}

IMMessagePtr IMChatManager::getMessageWithMessageId(const std::string& messageId) const {
  auto store = core_->store();
  return store ? store->message(messageId) : nullptr;
}

void IMChatManager::addDelegate(const std::weak_ptr<IMChatManagerDelegate>& delegate) const {
  // The list belongs to the core, so adding to it leaves the manager itself unchanged and the
  // method can be const.
  core_->chatDelegates().add(delegate);
}

void IMChatManager::removeDelegate(const std::weak_ptr<IMChatManagerDelegate>& delegate) const {
  core_->chatDelegates().remove(delegate);
}
