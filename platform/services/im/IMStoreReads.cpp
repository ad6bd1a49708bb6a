// The store's reads: messages, pages, counts, conversations and settings.
#include <sqlite3.h>

#include <algorithm>

#include "platform/services/im/IMStore.h"
#include "platform/services/im/IMStoreRows.h"

using namespace im_store_rows;

// Answers the store's queries from SQLite and turns rows into message objects. Each public read
// runs under `mutex_`, takes a statement from `prepare`, binds its parameters, steps through the
// rows and copies the columns out. The `Use` is declared after the lock, so the statement is reset
// before another thread can get it. A statement that can't be prepared gives the same empty result
// as finding nothing. Message queries select `kColumns`, whose order `rowToMessage` relies on.
IMMessagePtr IMStore::message(const std::string& messageId) {
  std::lock_guard<std::mutex> lock(mutex_);
  static const std::string sql = std::string("SELECT ") + kColumns + " FROM messages WHERE msg_id=?1";
  Use u(prepare(sql.c_str()));
  if (!u) return nullptr;
  u.text(1, messageId);
  return u.step() ? rowToMessage(u.get()) : nullptr;
}

bool IMStore::hasMessage(const std::string& messageId) {
  std::lock_guard<std::mutex> lock(mutex_);
  Use u(prepare("SELECT 1 FROM messages WHERE msg_id=?1"));
  if (!u) return false;
  u.text(1, messageId);
  return u.step();
}

// Returns up to `count` messages, oldest first, ending just before the given message or at the
// newest one if no id is given. The query walks from the newest row down so that LIMIT keeps the
// latest rows: with times 1 to 5 and a count of 2 it reads 5, 4 and returns 4, 5.
std::vector<IMMessagePtr> IMStore::loadMessages(const std::string& conversationId,
                                                const std::string& beforeMessageId, int count) {
  std::vector<IMMessagePtr> out;
  // SQLite takes a negative LIMIT as no limit, so without this check a count of -1 would load the
  // whole conversation.
  if (count <= 0) return out;
  std::lock_guard<std::mutex> lock(mutex_);
  if (beforeMessageId.empty()) {
    static const std::string sql = std::string("SELECT ") + kColumns +
                                   " FROM messages WHERE conv_id=?1 ORDER BY server_ts DESC, seq DESC LIMIT ?2";
    Use u(prepare(sql.c_str()));
    if (!u) return out;
    u.text(1, conversationId);
    u.integer(2, count);
    while (u.step()) out.push_back(rowToMessage(u.get()));
  } else {
    // A row-value comparison, so the (conversation, time, seq) index gives the range directly.
    static const std::string sql =
        std::string("SELECT ") + kColumns +
        " FROM messages WHERE conv_id=?1 AND (server_ts, seq) < "
        "(SELECT server_ts, seq FROM messages WHERE msg_id=?3 AND conv_id=?1) "
        "ORDER BY server_ts DESC, seq DESC LIMIT ?2";
    Use u(prepare(sql.c_str()));
    if (!u) return out;
    u.text(1, conversationId);
    u.integer(2, count);
    // The strict comparison leaves the given message itself out, and `seq` settles equal times:
    // before (100, 7) come (100, 6) and (99, 9), but not (100, 8). An id that isn't in this
    // conversation makes the subquery NULL, so no row matches and the page is empty.
    u.text(3, beforeMessageId);
    while (u.step()) out.push_back(rowToMessage(u.get()));
  }
  std::reverse(out.begin(), out.end());
  return out;
}

// Takes no lock itself: `loadMessages` locks `mutex_`, which is not recursive.
IMMessagePtr IMStore::latestMessage(const std::string& conversationId) {
  auto page = loadMessages(conversationId, "", 1);
  return page.empty() ? nullptr : page.back();
}

// Prefers the newest row that has a server id; if there is none, the newest row gives its time
// with an empty id. An empty `groupId` searches the rows of chat type 0 across conversations
// instead of one conversation.
std::optional<IMStore::ArchiveAnchor> IMStore::newestArchived(const std::string& groupId) {
  std::lock_guard<std::mutex> lock(mutex_);
  const char* archivedSql =
      groupId.empty() ? "SELECT server_id, server_ts FROM messages WHERE chat_type = 0 AND server_id <> '' "
                        "ORDER BY server_ts DESC, seq DESC LIMIT 1"
                      : "SELECT server_id, server_ts FROM messages WHERE conv_id = ?1 AND server_id <> '' "
                        "ORDER BY server_ts DESC, seq DESC LIMIT 1";
  // Selects '' in the id's place so that both queries are read by the same column numbers. Ties
  // need no `seq` here, since only the time is used.
  const char* anySql = groupId.empty()
                           ? "SELECT '', server_ts FROM messages WHERE chat_type = 0 ORDER BY server_ts DESC LIMIT 1"
                           : "SELECT '', server_ts FROM messages WHERE conv_id = ?1 ORDER BY server_ts DESC LIMIT 1";
  for (const char* sql : {archivedSql, anySql}) {
    Use u(prepare(sql));
    if (!u) return std::nullopt;
    // The queries for an empty `groupId` have no ?1 to bind.
    if (!groupId.empty()) u.text(1, groupId);
    if (u.step()) return ArchiveAnchor{columnText(u.get(), 0), sqlite3_column_int64(u.get(), 1)};
  }
  return std::nullopt;
}

int IMStore::unreadCount(const std::string& conversationId) {
  std::lock_guard<std::mutex> lock(mutex_);
  Use u(prepare("SELECT COUNT(*) FROM messages WHERE conv_id=?1 AND is_read = 0 AND direction = 1"));
  if (!u) return 0;
  u.text(1, conversationId);
  return u.step() ? sqlite3_column_int(u.get(), 0) : 0;
}

std::int64_t IMStore::messageCount(const std::string& conversationId) {
  std::lock_guard<std::mutex> lock(mutex_);
  Use u(prepare("SELECT COUNT(*) FROM messages WHERE conv_id=?1"));
  if (!u) return 0;
  u.text(1, conversationId);
  return u.step() ? sqlite3_column_int64(u.get(), 0) : 0;
}

std::vector<IMStore::ConversationRow> IMStore::conversations() {
  std::vector<ConversationRow> out;
  std::lock_guard<std::mutex> lock(mutex_);
  // Conversations with equal times come in descending rowid order, which keeps the list's order
  // stable.
  Use u(prepare("SELECT conv_id, conv_type FROM conversations WHERE hidden = 0 ORDER BY last_ts DESC, rowid DESC"));
  if (!u) return out;
  while (u.step()) out.push_back({columnText(u.get(), 0), sqlite3_column_int(u.get(), 1)});
  return out;
}

// A hidden conversation is reported as absent, just as `conversations` leaves it out.
std::optional<IMStore::ConversationRow> IMStore::conversation(const std::string& conversationId) {
  std::lock_guard<std::mutex> lock(mutex_);
  Use u(prepare("SELECT conv_id, conv_type FROM conversations WHERE conv_id=?1 AND hidden = 0"));
  if (!u) return std::nullopt;
  u.text(1, conversationId);
  if (!u.step()) return std::nullopt;
  return ConversationRow{columnText(u.get(), 0), sqlite3_column_int(u.get(), 1)};
}

std::vector<IMMessagePtr> IMStore::unconfirmedOutgoing() {
  std::vector<IMMessagePtr> out;
  std::lock_guard<std::mutex> lock(mutex_);
  // Covers all conversations, in ascending `seq` order.
  static const std::string sql = std::string("SELECT ") + kColumns +
                                 " FROM messages WHERE direction = 0 AND status IN (0, 1) ORDER BY seq";
  Use u(prepare(sql.c_str()));
  if (!u) return out;
  while (u.step()) out.push_back(rowToMessage(u.get()));
  return out;
}

std::optional<std::string> IMStore::setting(const std::string& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  Use u(prepare("SELECT value FROM settings WHERE key=?1"));
  if (!u) return std::nullopt;
  u.text(1, key);
  // A missing key gives nullopt, while a key stored with an empty or NULL value gives an empty
  // string.
  if (!u.step()) return std::nullopt;
  return columnText(u.get(), 0);
}

// Column numbers count from 0 in the order of `kColumns`, while `bindMessage` counts parameters
// from 1, so column 13 here is parameter 14 there. A changed column list must be changed in all
// three places. The caller holds the lock and has stepped the statement to a row.
IMMessagePtr IMStore::rowToMessage(sqlite3_stmt* s) {
  auto m = IMMessage::createEmpty();
  m->setMessageId(columnText(s, 0));
  m->setConversationId(columnText(s, 1));
  m->setFrom(columnText(s, 2));
  m->setTo(columnText(s, 3));
  m->setChatType(sqlite3_column_int(s, 4));
  m->setDirection(sqlite3_column_int(s, 5));
  m->setStatus(sqlite3_column_int(s, 6));
  m->setTimestamp(sqlite3_column_int64(s, 7));
  m->setLocalTime(sqlite3_column_int64(s, 8));
  m->setServerId(columnText(s, 9));
  m->setIsReadAcked(sqlite3_column_int(s, 10) != 0);
  m->setIsDeliverAcked(sqlite3_column_int(s, 11) != 0);
  m->setIsRead(sqlite3_column_int(s, 12) != 0);
  // NULL is how `bindMessage` stores a message without an ext; text that doesn't parse to an
  // object leaves it unset too.
  if (sqlite3_column_type(s, 13) != SQLITE_NULL) {
    auto ext = Values::parseJSON(columnText(s, 13));
    if (ext && ext->is_object()) m->setExt(std::move(*ext));
  }
  auto body = Values::parseJSON(columnText(s, 14));
  m->setBody(IMMessageBody::fromStoredValue(body.value_or(Value())));
  std::string origin = columnText(s, 15);
  // The origin is set only where it differs from the message's own id.
  if (origin != m->messageId()) m->setOriginId(std::move(origin));
  return m;
}
