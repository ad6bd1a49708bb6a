#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/services/im/IMMessageBody.h"

// One IM message. Shared between the caller and the kit: every field is read and written under the
// message's own lock, so any thread may look at it while the kit updates its status.
class IMMessage final {
 public:
  enum ChatType : int { Chat = 0, GroupChat = 1, ChatRoom = 2 };
  enum Direction : int { Send = 0, Receive = 1 };
  enum Status : int { Pending = 0, Delivering = 1, Succeed = 2, Failed = 3 };

  // A new outgoing message with a fresh id, pending, stamped with the local time.
  static std::shared_ptr<IMMessage> create(std::string conversationId, std::string from, std::string to,
                                           IMMessageBody body, std::optional<Value> ext);
  static std::shared_ptr<IMMessage> createEmpty() { return std::make_shared<IMMessage>(); }
  static std::string newMessageId();

  std::string messageId() const;
  void setMessageId(std::string value);
  std::string conversationId() const;
  void setConversationId(std::string value);
  std::string from() const;
  void setFrom(std::string value);
  std::string to() const;
  void setTo(std::string value);
  int chatType() const;
  void setChatType(int value);
  int direction() const;
  void setDirection(int value);
  int status() const;
  void setStatus(int value);
  // Milliseconds since 1970 as the server saw the message; localTime as this device did.
  std::int64_t timestamp() const;
  void setTimestamp(std::int64_t value);
  std::int64_t localTime() const;
  void setLocalTime(std::int64_t value);
  // The id the server's archive gave the message, when known.
  std::string serverId() const;
  void setServerId(std::string value);
  // The id its sender gave it, when the kit had to give it another here (two senders may use the
  // same id); empty means the message id is the sender's.
  std::string originId() const;
  void setOriginId(std::string value);
  // The sender's id: what receipts and read markers name.
  std::string senderMessageId() const;
  bool isReadAcked() const;
  void setIsReadAcked(bool value);
  bool isDeliverAcked() const;
  void setIsDeliverAcked(bool value);
  // Read on this device (counts towards the conversation's unread messages until set).
  bool isRead() const;
  void setIsRead(bool value);
  // The extension dictionary; nothing when the message has none.
  std::optional<Value> ext() const;
  void setExt(std::optional<Value> value);
  IMMessageBody body() const;
  void setBody(IMMessageBody value);

  // Copies every field of another message (the kit refreshing an object the caller holds).
  void assignFrom(const IMMessage& other);

  IMMessage() = default;

 private:
  mutable std::mutex mutex_;
  std::string messageId_;
  std::string conversationId_;
  std::string from_;
  std::string to_;
  int chatType_ = Chat;
  int direction_ = Send;
  int status_ = Pending;
  std::int64_t timestamp_ = 0;
  std::int64_t localTime_ = 0;
  std::string serverId_;
  std::string originId_;
  bool isReadAcked_ = false;
  bool isDeliverAcked_ = false;
  bool isRead_ = false;
  std::optional<Value> ext_;
  IMMessageBody body_;
};

using IMMessagePtr = std::shared_ptr<IMMessage>;
