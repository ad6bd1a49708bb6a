#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/services/im/IMMessage.h"

struct sqlite3;
struct sqlite3_stmt;

// The local store of one signed-in user: conversations and their messages in one SQLite file.
// Every change is one transaction; a message that arrives twice (same sender and id in a
// conversation, or same archive entry) is kept once. Safe from any thread (one connection behind a
// lock).
class IMStore final {
 public:
  struct ConversationRow {
    std::string conversationId;
    int type = 0;
  };

  // Opens (creating) the store at the path; nothing when the file cannot be opened or is not a store.
  static std::unique_ptr<IMStore> open(const std::string& path);
  ~IMStore();

  const std::string& path() const { return path_; }

  enum class Insert { Inserted, Duplicate, Failed };
  // Stores a message and shows its conversation again. A message is already stored when its sender
  // gave one of the conversation the same id, or the archive the same entry (nothing changes then).
  // When its id is taken by another sender's message, the message gets a new id of its own here and
  // keeps its sender's as its origin id.
  // `status`, when given, is stored in place of the message's own.
  Insert storeMessage(IMMessage& message, int conversationType, std::optional<int> status = std::nullopt);
  // A message the server hands over in its own order (live, or the archive's catch-up): stamped no
  // earlier than the newest such message of its conversation, so that a conversation pages in the
  // server's order whichever road brought each message (the archive stamps whole seconds, a live
  // message the time it came); the store's order breaks ties.
  Insert storeArrived(IMMessage& message, int conversationType);
  // A message of the user's own that the server confirmed: stored as sent and placed in the
  // conversation's order after everything the server handed over before (no earlier than `stamp`,
  // the server's time now), unless the server's copy of it placed it already. Its stamp after
  // that; nothing when it is not stored.
  std::optional<std::int64_t> markSent(const std::string& messageId, std::int64_t stamp);
  // True only when the message was new and is stored.
  bool insertMessage(IMMessage& message, int conversationType, std::optional<int> status = std::nullopt);
  // A batch in one transaction; per message, what became of it. `arrived`: as storeArrived.
  std::vector<Insert> storeMessages(const std::vector<IMMessagePtr>& messages, int conversationType,
                                    bool arrived = false);
  std::vector<bool> insertMessages(const std::vector<IMMessagePtr>& messages, int conversationType);
  // Rewrites the stored fields of a message; false when it is not stored.
  bool updateMessage(const IMMessage& message);
  // Rewrites the stored ext of a message alone; false when it is not stored.
  bool updateMessageExt(const IMMessage& message);
  // One field each, so a copy of the message held elsewhere never rewrites the others.
  bool updateMessageStatus(const std::string& messageId, int status);
  // The peer's receipt (and marker when `read`): the flags are only ever set; with `status`, the
  // status it confirms in the same write.
  bool markAcked(const std::string& messageId, bool read, std::optional<int> status = std::nullopt);
  IMMessagePtr message(const std::string& messageId);
  bool hasMessage(const std::string& messageId);

  // Up to count messages before the given one (the newest ones when empty), oldest first.
  std::vector<IMMessagePtr> loadMessages(const std::string& conversationId, const std::string& beforeMessageId,
                                         int count);
  IMMessagePtr latestMessage(const std::string& conversationId);
  struct ArchiveAnchor {
    std::string archiveId;  // empty when no message held there came with one
    std::int64_t timestamp = 0;
  };
  // The newest message held with an archive id (else the newest message) of a group's conversation,
  // or of all one-to-one chats for an empty id; nothing when none is held.
  std::optional<ArchiveAnchor> newestArchived(const std::string& groupId);
  int unreadCount(const std::string& conversationId);
  std::int64_t messageCount(const std::string& conversationId);
  bool markMessageRead(const std::string& conversationId, const std::string& messageId);
  void markMessagesRead(const std::string& conversationId, const std::vector<std::string>& messageIds);
  // Sets the read-acknowledged flag of the received messages of those ids that lack it, in one
  // write; answers those, each with the id its sender gave it.
  std::vector<std::pair<IMMessagePtr, std::string>> takeOwedReadAcks(const std::vector<std::string>& messageIds);
  // The message of that archive id, which arrived in the server's order, is stamped as late as
  // `stamp` but no later than the next message that arrived after it (the order stays).
  void raiseArrivedStamp(const std::string& conversationId, const std::string& archiveId, std::int64_t stamp);
  // A received message of that archive id counts as unread again; false when none was read.
  bool markUnread(const std::string& conversationId, const std::string& archiveId);
  void markAllRead(const std::string& conversationId);
  bool deleteMessage(const std::string& conversationId, const std::string& messageId);

  // The visible conversations, the one with the newest message first.
  std::vector<ConversationRow> conversations();
  std::optional<ConversationRow> conversation(const std::string& conversationId);
  void ensureConversation(const std::string& conversationId, int type);
  // Removes the conversation from the list; its messages stay unless asked otherwise.
  bool deleteConversation(const std::string& conversationId, bool deleteMessages);

  // Outgoing messages the server has not confirmed (pending or delivering), oldest first.
  std::vector<IMMessagePtr> unconfirmedOutgoing();

  // A small key-value table for the kit's own state (archive positions and the like).
  std::optional<std::string> setting(const std::string& key);
  void setSetting(const std::string& key, const std::string& value);

  IMStore(const IMStore&) = delete;
  IMStore& operator=(const IMStore&) = delete;

 private:
  IMStore(sqlite3* db, std::string path);
  bool exec(const char* sql);
  bool run(const char* sql);
  sqlite3_stmt* prepare(const char* sql);
  Insert storeOne(IMMessage& message, int conversationType, std::optional<int> status, bool arrived);
  Insert insertLocked(IMMessage& message, int conversationType, std::optional<int> status = std::nullopt,
                      bool arrived = false);
  // The newest stamp of the messages that arrived in the server's order, per conversation (read
  // from the file at the first use); under mutex_.
  std::int64_t& arrivedTail(const std::string& conversationId);
  std::map<std::string, std::int64_t> arrivedTails_;
  Insert adoptServerCopy(IMMessage& message);
  bool placeLocked(std::int64_t seq, const std::string& conversationId, std::int64_t stamp,
                   const std::string& archiveId);
  bool addOriginColumn();
  IMMessagePtr rowToMessage(sqlite3_stmt* statement);

  std::mutex mutex_;
  // Prepared once per text; used only under mutex_.
  std::map<const char*, sqlite3_stmt*> statements_;
  sqlite3* db_ = nullptr;
  std::string path_;
  // The write-ahead log goes back into the file on a worker (walCommitted), one pass at a time, once
  // the store has been quiet for a moment.
  struct Checkpoints;
  static int walCommitted(void* store, sqlite3* db, const char* name, int pages);
  std::shared_ptr<Checkpoints> checkpoints_;
};
