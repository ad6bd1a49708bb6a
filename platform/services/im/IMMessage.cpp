/*
 * Holds the state of one message behind its own mutex and builds new outgoing messages. The
 * accessors are generated by a macro that locks for each call, while assignFrom and
 * senderMessageId take the lock once for several fields. A message from create starts with a
 * random id and pending status, and later changes go through the setters or assignFrom.
 */
#include "platform/services/im/IMMessage.h"

#include "platform/services/im/IMPayloadCodec.h"

#include <openssl/rand.h>

#include <chrono>
#include <cstdio>

// Getters return copies, so no reference to a guarded member escapes the lock. Two calls in a row
// are two separate locks, and another thread may change the message between them.
#define IM_FIELD(Type, getter, setter, member)     \
  Type IMMessage::getter() const {                 \
    std::lock_guard<std::mutex> lock(mutex_);      \
    return member;                                 \
  }                                                \
  void IMMessage::setter(Type value) {             \
    std::lock_guard<std::mutex> lock(mutex_);      \
    member = std::move(value);                     \
  }

IM_FIELD(std::string, messageId, setMessageId, messageId_)
IM_FIELD(std::string, conversationId, setConversationId, conversationId_)
IM_FIELD(std::string, from, setFrom, from_)
IM_FIELD(std::string, to, setTo, to_)
IM_FIELD(int, chatType, setChatType, chatType_)
IM_FIELD(int, direction, setDirection, direction_)
IM_FIELD(int, status, setStatus, status_)
IM_FIELD(std::int64_t, timestamp, setTimestamp, timestamp_)
IM_FIELD(std::int64_t, localTime, setLocalTime, localTime_)
IM_FIELD(std::string, serverId, setServerId, serverId_)
IM_FIELD(std::string, originId, setOriginId, originId_)
IM_FIELD(bool, isReadAcked, setIsReadAcked, isReadAcked_)
IM_FIELD(bool, isDeliverAcked, setIsDeliverAcked, isDeliverAcked_)
IM_FIELD(bool, isRead, setIsRead, isRead_)
IM_FIELD(std::optional<Value>, ext, setExt, ext_)
IM_FIELD(IMMessageBody, body, setBody, body_)

#undef IM_FIELD

std::string IMMessage::newMessageId() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    // Without random bytes the id is built from the clock, lowest byte first. The shift runs from
    // 0 to 56 and then starts over, so bytes 8 to 15 repeat bytes 0 to 7.
    for (std::size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(now >> (i % 8 * 8));
  }
  char text[33];
  // Each byte becomes two digits, 10 giving 0a, plus a terminator that the next round overwrites.
  // The last terminator lands at index 32, which is why the buffer has 33 places.
  for (std::size_t i = 0; i < sizeof bytes; ++i) std::snprintf(text + 2 * i, 3, "%02x", bytes[i]);
  return std::string(text, 32);
}

std::shared_ptr<IMMessage> IMMessage::create(std::string conversationId, std::string from, std::string to,
                                             IMMessageBody body, std::optional<Value> ext) {
  auto message = std::make_shared<IMMessage>();
  // Members are set without the lock because no other thread can hold the new object yet.
  message->messageId_ = newMessageId();
  message->conversationId_ = std::move(conversationId);
  message->from_ = std::move(from);
  message->to_ = std::move(to);
  // What goes is what the sender keeps and shows.
  if (body.type == IMMessageBody::Text) body.text = IMPayloadCodec::sentText(body.text);
  message->body_ = std::move(body);
  message->ext_ = std::move(ext);
  message->direction_ = Send;
  message->status_ = Pending;
  // Our own message must not count as unread.
  message->isRead_ = true;
  auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::system_clock::now().time_since_epoch())
                 .count();
  // Both times start from this device's clock. The chat type keeps its one-to-one default, so a
  // group message needs setChatType afterwards.
  message->localTime_ = now;
  message->timestamp_ = now;
  return message;
}

void IMMessage::assignFrom(const IMMessage& other) {
  // Copying onto itself would lock the same mutex twice.
  if (&other == this) return;
  // Both locks are taken together without risk of deadlock, even if another thread copies in the
  // opposite direction. A field added to the class must be added to this list too.
  std::scoped_lock lock(mutex_, other.mutex_);
  messageId_ = other.messageId_;
  conversationId_ = other.conversationId_;
  from_ = other.from_;
  to_ = other.to_;
  chatType_ = other.chatType_;
  direction_ = other.direction_;
  status_ = other.status_;
  timestamp_ = other.timestamp_;
  localTime_ = other.localTime_;
  serverId_ = other.serverId_;
  originId_ = other.originId_;
  isReadAcked_ = other.isReadAcked_;
  isDeliverAcked_ = other.isDeliverAcked_;
  isRead_ = other.isRead_;
  ext_ = other.ext_;
  body_ = other.body_;
}

std::string IMMessage::senderMessageId() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Reads the members directly, since calling the getters here would lock the mutex a second time.
  return originId_.empty() ? messageId_ : originId_;
}
