#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/services/im/IMClientDelegate.h"
#include "platform/services/im/IMConversation.h"
#include "platform/services/im/IMError.h"
#include "platform/services/im/IMMessage.h"

class IMClientCore;

// Messages and conversations of the signed-in user. Completions and delegate calls arrive on the
// main queue; the other calls may be made from any thread.
class IMChatManager final {
 public:
  using Completion = std::function<void(const IMMessagePtr&, const IMResult&)>;
  using Progress = std::function<void(int)>;

  explicit IMChatManager(std::shared_ptr<IMClientCore> core) : core_(std::move(core)) {}

  std::vector<IMConversationPtr> getAllConversations() const;
  // The conversation of that id; made (empty) when asked to and missing, else nothing.
  IMConversationPtr getConversation(const std::string& conversationId, int type, bool createIfNotExist) const;
  // Removes the conversation from the list, with or without its messages.
  void deleteConversation(const std::string& conversationId, bool deleteMessages,
                          std::function<void(const std::string&, const IMResult&)> completion) const;

  // Stores the message (pending) and sends it; the completion runs once the server took it or it failed.
  void sendMessage(const IMMessagePtr& message, Progress progress, Completion completion) const;
  void resendMessage(const IMMessagePtr& message, Progress progress, Completion completion) const;
  // Tells the sender of a received one-to-one message that it was read.
  void sendMessageReadAck(const IMMessagePtr& message, std::function<void(const IMResult&)> completion) const;
  // The same for several (a batch that arrived while the chat is shown); those that do not qualify
  // are passed over.
  void sendMessagesReadAck(const std::vector<IMMessagePtr>& messages) const;
  // Fetches a received message's file, or its picture's or video's thumbnail, into the local store.
  void downloadMessageAttachment(const IMMessagePtr& message, Progress progress, Completion completion) const;
  void downloadMessageThumbnail(const IMMessagePtr& message, Progress progress, Completion completion) const;
  // Saves the message's changed fields (its ext, say) in the local store.
  void updateMessage(const IMMessagePtr& message, Completion completion) const;
  // Saves the message's ext alone: its other stored fields (read, status) stay as the store has them.
  void updateMessageExt(const IMMessagePtr& message, Completion completion) const;
  IMMessagePtr getMessageWithMessageId(const std::string& messageId) const;

  void addDelegate(const std::weak_ptr<IMChatManagerDelegate>& delegate) const;
  void removeDelegate(const std::weak_ptr<IMChatManagerDelegate>& delegate) const;

 private:
  std::shared_ptr<IMClientCore> core_;
};
