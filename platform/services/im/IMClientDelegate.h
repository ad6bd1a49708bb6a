#pragma once

#include <string>
#include <vector>

#include "platform/services/im/IMError.h"
#include "platform/services/im/IMMessage.h"

// Told on the main thread about the connection of the signed-in account.
class IMClientDelegate {
 public:
  virtual ~IMClientDelegate() = default;
  virtual void connectionStateDidChange(bool /*connected*/) {}
  virtual void autoLoginDidComplete(const IMResult& /*error*/) {}
  // The same account signed in with another device; this one stays off until signed in again.
  virtual void userAccountDidLoginFromOtherDevice() {}
  // The account was deleted on the server.
  virtual void userAccountDidRemoveFromServer() {}
};

// Told on the main thread about messages.
class IMChatManagerDelegate {
 public:
  virtual ~IMChatManagerDelegate() = default;
  virtual void messagesDidReceive(const std::vector<IMMessagePtr>& /*messages*/) {}
  virtual void cmdMessagesDidReceive(const std::vector<IMMessagePtr>& /*messages*/) {}
  virtual void messagesDidDeliver(const std::vector<IMMessagePtr>& /*messages*/) {}
  virtual void messagesDidRead(const std::vector<IMMessagePtr>& /*messages*/) {}
  virtual void messageStatusDidChange(const IMMessagePtr& /*message*/, const IMResult& /*error*/) {}
  virtual void messageAttachmentStatusDidChange(const IMMessagePtr& /*message*/, const IMResult& /*error*/) {}
  virtual void conversationListDidUpdate() {}
};
