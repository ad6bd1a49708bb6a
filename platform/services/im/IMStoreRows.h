#pragma once

// The store's row plumbing, shared by its files: the message columns, a cached statement's use, and
// a message bound to or read from a row.
#include <sqlite3.h>

#include <cstdint>
#include <string>

#include "platform/services/im/IMMessage.h"

namespace im_store_rows {

inline const char* kColumns =
    "msg_id, conv_id, sender, receiver, chat_type, direction, status, server_ts, local_ts, server_id, "
    "read_acked, deliver_acked, is_read, ext, body, origin_id";

// A cached statement, reset and cleared when the use ends.
class Use {
 public:
  explicit Use(sqlite3_stmt* s) : s_(s) {}
  ~Use() {
    if (s_) {
      sqlite3_reset(s_);
      sqlite3_clear_bindings(s_);
    }
  }
  sqlite3_stmt* get() const { return s_; }
  explicit operator bool() const { return s_ != nullptr; }
  void text(int i, const std::string& v) { sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT); }
  void integer(int i, std::int64_t v) { sqlite3_bind_int64(s_, i, v); }
  bool step() { return sqlite3_step(s_) == SQLITE_ROW; }
  bool done() { return sqlite3_step(s_) == SQLITE_DONE; }

 private:
  sqlite3_stmt* s_;
};

inline std::string columnText(sqlite3_stmt* s, int i) {
  auto p = sqlite3_column_text(s, i);
  return p ? std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(s, i)))
           : std::string();
}

inline void bindMessage(Use& u, const IMMessage& m) {
  u.text(1, m.messageId());
  u.text(2, m.conversationId());
  u.text(3, m.from());
  u.text(4, m.to());
  u.integer(5, m.chatType());
  u.integer(6, m.direction());
  u.integer(7, m.status());
  u.integer(8, m.timestamp());
  u.integer(9, m.localTime());
  u.text(10, m.serverId());
  u.integer(11, m.isReadAcked());
  u.integer(12, m.isDeliverAcked());
  u.integer(13, m.isRead());
  if (auto ext = m.ext()) {
    u.text(14, Values::jsonText(*ext).value_or("{}"));
  } else {
    sqlite3_bind_null(u.get(), 14);
  }
  u.text(15, Values::jsonText(m.body().storedValue()).value_or("{}"));
  u.text(16, m.senderMessageId());
}

}  // namespace im_store_rows
