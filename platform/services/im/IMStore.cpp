/*
 * Keeps messages, conversations and settings in one SQLite file, deciding for a message whether it
 * is already there and where it stands in its conversation's order. storeOne and storeMessages
 * take the mutex, open a transaction and call insertLocked, which looks for duplicates, passes the
 * server's copy of an own message to adoptServerCopy, and writes the rows. Own messages get their
 * place from placeLocked, through markSent or adoptServerCopy. The order rests on arrivedTails_,
 * the newest server-ordered stamp per conversation, which must stay in step with the rows.
 * Statements come from a cache under the same mutex, and commits that leave a long log set off a
 * checkpoint on a worker.
 */
#include "platform/services/im/IMStore.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>

#include "platform/foundation/Clock.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/services/im/IMStoreRows.h"

using namespace im_store_rows;

// The messages whose stamps follow the server's order: those it handed over (with their archive
// id), and the user's own once it confirmed them.
#define IM_STORE_IN_ORDER "(server_id <> '' OR (direction = 0 AND status = 2))"

namespace {

// `seq` is the order of storing and breaks ties between equal stamps; AUTOINCREMENT keeps a
// deleted row's number from being used again, so a later message sorts after earlier ones. IF NOT
// EXISTS leaves an existing table as it is, so a new column here also needs a migration such as
// addOriginColumn. The partial indexes serve a query only if its WHERE clause implies their
// condition.
const char* kSchema = R"SQL(
CREATE TABLE IF NOT EXISTS messages (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  msg_id TEXT NOT NULL UNIQUE,
  conv_id TEXT NOT NULL,
  sender TEXT NOT NULL DEFAULT '',
  receiver TEXT NOT NULL DEFAULT '',
  chat_type INTEGER NOT NULL DEFAULT 0,
  direction INTEGER NOT NULL DEFAULT 0,
  status INTEGER NOT NULL DEFAULT 0,
  server_ts INTEGER NOT NULL DEFAULT 0,
  local_ts INTEGER NOT NULL DEFAULT 0,
  server_id TEXT NOT NULL DEFAULT '',
  read_acked INTEGER NOT NULL DEFAULT 0,
  deliver_acked INTEGER NOT NULL DEFAULT 0,
  is_read INTEGER NOT NULL DEFAULT 0,
  ext TEXT,
  body TEXT NOT NULL DEFAULT '{}',
  origin_id TEXT NOT NULL DEFAULT '');
CREATE INDEX IF NOT EXISTS messages_by_time ON messages(conv_id, server_ts, seq);
CREATE INDEX IF NOT EXISTS messages_unread ON messages(conv_id) WHERE is_read = 0 AND direction = 1;
CREATE INDEX IF NOT EXISTS messages_unconfirmed ON messages(seq) WHERE direction = 0 AND status IN (0, 1);
CREATE TABLE IF NOT EXISTS conversations (
  conv_id TEXT PRIMARY KEY,
  conv_type INTEGER NOT NULL DEFAULT 0,
  hidden INTEGER NOT NULL DEFAULT 0,
  last_ts INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);
)SQL";

// A message is the same message when its sender gave it the same id in that conversation, or when
// it has the same archive entry; the local id is only this store's. The insert checks both (stores
// of earlier versions may hold one archive entry twice, so the indexes cannot be unique).
const char* kIdentity = R"SQL(
CREATE INDEX IF NOT EXISTS messages_by_origin ON messages(conv_id, sender, origin_id) WHERE origin_id <> '';
CREATE INDEX IF NOT EXISTS messages_by_archive ON messages(conv_id, server_id) WHERE server_id <> '';
)SQL";

}  // namespace

// The order of the steps matters: kSchema creates the tables, addOriginColumn brings an older
// table up to date, and only then can kIdentity build an index that names origin_id. When a step
// fails, the unique_ptr destroys the store, which closes the connection.
std::unique_ptr<IMStore> IMStore::open(const std::string& path) {
  sqlite3* db = nullptr;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
  if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    // SQLite can hand out a connection even when opening fails, and it still has to be closed;
    // closing null does nothing.
    sqlite3_close(db);
    return nullptr;
  }
  // Waits up to 5,000 ms for another connection's lock before a call answers busy. The checkpoint
  // worker opens such a connection to the same file.
  sqlite3_busy_timeout(db, 5000);
  std::unique_ptr<IMStore> store(new IMStore(db, path));
  if (!store->exec("PRAGMA journal_mode=WAL;") || !store->exec("PRAGMA synchronous=NORMAL;") ||
      !store->exec(kSchema) || !store->addOriginColumn() || !store->exec(kIdentity)) {
    return nullptr;
  }
  // Installing a hook replaces SQLite's own automatic checkpoint, so from here on walCommitted
  // alone decides when a pass runs. The hook keeps a bare pointer to the store, which stays good
  // when the unique_ptr is handed on, since the object itself does not move.
  sqlite3_wal_hook(db, walCommitted, store.get());
  return store;
}

// SQLite checkpoints in the committing call once the log passes 1,000 pages, syncing the log and
// the file there: on the kit's thread, in the middle of a message's way. The same pass runs on a
// worker instead, with a connection of its own, and commits only append. Its syncs still slow every
// other write to the disk for several milliseconds, so while messages keep coming it waits for a
// second without a commit, unless the log has grown ten times as large.
struct IMStore::Checkpoints {
  // Sizes are in pages of the log: under 1,000 nothing happens, from 1,000 a pass waits for quiet,
  // and from 10,000 it starts at once.
  static constexpr int kPages = 1000;
  static constexpr int kBusyPages = 10 * kPages;
  static constexpr double kQuietSeconds = 1.0;

  // Held by shared_ptr, with its own copy of the path, so that a pass still queued or waiting can
  // finish after the store is gone.
  explicit Checkpoints(std::string file) : path(std::move(file)) {}
  const std::string path;
  // Set while a pass is queued or at work; a second call to run in that time returns without doing
  // anything.
  std::atomic<bool> running{false};
  // Set while a whenQuiet timer is pending, so a burst of commits shares one timer.
  std::atomic<bool> waiting{false};
  // The clock's time since its epoch as a bare count, which lets the committing thread write it
  // and the worker read it without a lock. It is updated for commits that leave the log at kPages
  // or more.
  std::atomic<Clock::duration::rep> lastCommit{0};

  static void run(const std::shared_ptr<Checkpoints>& self) {
    // The exchange tests and sets in one step, so of two threads arriving together one goes on.
    if (self->running.exchange(true)) return;
    DispatchQueue::global().async([self] {
      sqlite3* db = nullptr;
      // Not created again if the store's folder went meanwhile.
      if (sqlite3_open_v2(self->path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        // A connection knows the file keeps a log once it has read it.
        sqlite3_exec(db, "SELECT 1 FROM sqlite_master LIMIT 1", nullptr, nullptr, nullptr);
        // A passive pass copies what it can without waiting for readers or writers. Pages still in
        // use by a reader stay in the log for a later pass.
        sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
      }
      sqlite3_close(db);
      // Cleared after the connection is closed, and also when opening failed; otherwise no further
      // pass could start.
      self->running = false;
    });
  }

  // Runs the pass once a quiet second has gone by since the last commit.
  static void whenQuiet(const std::shared_ptr<Checkpoints>& self, double seconds) {
    // The timer is not moved by later commits; it looks at lastCommit when it fires and goes back
    // to sleep for the rest. With a last commit 0.3 s ago, 0.7 s are left and it waits that long
    // again.
    DispatchQueue::global().after(seconds, [self] {
      const Clock::duration quiet =
          Clock::current().now().time_since_epoch() - Clock::duration(self->lastCommit.load());
      // If the clock was set back 5 s, quiet is about -5 and left about 6, which the next line
      // cuts to one second.
      const double left = kQuietSeconds - std::chrono::duration<double>(quiet).count();
      if (left > 0) return whenQuiet(self, std::min(left, kQuietSeconds));  // a clock set back waits once more
      // Cleared before the pass starts, so a commit that comes during the pass can set a new
      // timer.
      self->waiting = false;
      run(self);
    });
  }
};

// SQLite calls this on the committing thread, right after a commit and while the store's mutex is
// still held, so it may only hand work on. `pages` is the whole length of the log, not the size of
// this commit.
int IMStore::walCommitted(void* context, sqlite3*, const char*, int pages) {
  // Below the size no pass waits: the log only shrinks back under it through a pass.
  if (pages < Checkpoints::kPages) return SQLITE_OK;
  // The hook fires within calls on db_, which the destructor closes, so the store behind `context`
  // is still alive here.
  const std::shared_ptr<Checkpoints>& checkpoints = static_cast<IMStore*>(context)->checkpoints_;
  checkpoints->lastCommit = Clock::current().now().time_since_epoch().count();
  if (pages >= Checkpoints::kBusyPages) {
    // Does not wait for quiet, even if a timer is pending; that timer later runs its own pass.
    Checkpoints::run(checkpoints);
  } else if (!checkpoints->waiting.exchange(true)) {
    Checkpoints::whenQuiet(checkpoints, Checkpoints::kQuietSeconds);
  }
  // Another value would come back as the error of the call that committed, although the commit
  // itself stands.
  return SQLITE_OK;
}

// checkpoints_ is built from path_, since `path` has been moved from by then. This depends on
// path_ being declared before checkpoints_ in the class.
IMStore::IMStore(sqlite3* db, std::string path)
    : db_(db), path_(std::move(path)), checkpoints_(std::make_shared<Checkpoints>(path_)) {}

// The cached statements go first: sqlite3_close refuses to close a connection that still has
// unfinalized statements.
IMStore::~IMStore() {
  for (auto& [sql, statement] : statements_) sqlite3_finalize(statement);
  sqlite3_close(db_);
}

// Stores made before messages were told apart by sender: every id there was its sender's.
bool IMStore::addOriginColumn() {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db_, "SELECT 1 FROM pragma_table_info('messages') WHERE name = 'origin_id'", -1, &s,
                         nullptr) != SQLITE_OK) {
    return false;
  }
  // The statement is finalized before the ALTER below, so that no open read of the table's
  // description stands in its way.
  const bool present = sqlite3_step(s) == SQLITE_ROW;
  sqlite3_finalize(s);
  if (present) return true;
  // Column and filling succeed or fail together. If the UPDATE failed after the column had been
  // kept, the next open would find the column and leave the old rows with an empty origin id.
  return exec("BEGIN IMMEDIATE") &&
         (exec("ALTER TABLE messages ADD COLUMN origin_id TEXT NOT NULL DEFAULT ''; "
               "UPDATE messages SET origin_id = msg_id;")
              ? exec("COMMIT")
              : (exec("ROLLBACK"), false));
}

// Takes a script of several statements, parsed anew at every call; it serves opening and
// migration. For a single statement that is repeated, run uses the cache.
bool IMStore::exec(const char* sql) {
  char* error = nullptr;
  int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &error);
  if (rc != SQLITE_OK) {
    std::fprintf(stderr, "IMStore: %s\n", error ? error : "error");
    // The text was allocated by SQLite and has to go back through its own free function.
    sqlite3_free(error);
    return false;
  }
  return true;
}

// A statement of one step, prepared once: the transactions on a message's way begin and end this
// way, with no parse each time.
bool IMStore::run(const char* sql) {
  Use u(prepare(sql));
  if (!u) return false;
  if (u.done()) return true;
  std::fprintf(stderr, "IMStore: %s: %s\n", sql, sqlite3_errmsg(db_));
  return false;
}

// The cache compares the address of `sql`, not its text. A caller must pass a literal or a string
// that outlives the store, as insertSql does by being static; a temporary's address could later
// hold another text and bring back the wrong statement. The cache owns what it returns, so callers
// must not finalize it. A failed prepare is not remembered, and the next call tries again.
sqlite3_stmt* IMStore::prepare(const char* sql) {
  auto& cache = statements_;
  auto it = cache.find(sql);
  if (it != cache.end()) return it->second;
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "IMStore: %s\n", sqlite3_errmsg(db_));
    return nullptr;
  }
  cache[sql] = s;
  return s;
}

// The reference points into the map and survives later insertions, since std::map does not move
// its entries; erasing the conversation's entry ends it. Callers write a new tail through it.
std::int64_t& IMStore::arrivedTail(const std::string& conversationId) {
  auto it = arrivedTails_.find(conversationId);
  if (it != arrivedTails_.end()) return it->second;
  std::int64_t newest = 0;
  // Messages that came from the server carry their archive id; the user's own have their place once
  // the server confirmed them.
  Use u(prepare("SELECT MAX(server_ts) FROM messages WHERE conv_id=?1 AND " IM_STORE_IN_ORDER));
  if (u) {
    u.text(1, conversationId);
    // MAX over no rows gives one row holding NULL, which reads as 0, so a conversation without
    // server-ordered messages starts at 0.
    if (u.step()) newest = sqlite3_column_int64(u.get(), 0);
  }
  return arrivedTails_[conversationId] = newest;
}

// Needs the mutex and an open transaction, and leaves it to the caller to undo partial writes on
// Failed. The caller's message may change: it can get a new id, an origin id and a later
// timestamp. The checks run from sender's id to archive id to local id, so a local id counts as
// taken by another message only once the first two have ruled out the same one.
IMStore::Insert IMStore::insertLocked(IMMessage& message, int conversationType, std::optional<int> status,
                                      bool arrived) {
  const std::string conversation = message.conversationId();
  // Read before the message can get a new id below, so it is still the id the sender gave.
  const std::string origin = message.senderMessageId();
  const std::string archived = message.serverId();
  if (!origin.empty()) {
    // The partial index serves the query only when the query names its condition too.
    Use same(prepare("SELECT 1 FROM messages WHERE conv_id=?1 AND sender=?2 AND origin_id=?3 AND origin_id <> ''"));
    if (!same) return Insert::Failed;
    same.text(1, conversation);
    same.text(2, message.from());
    same.text(3, origin);
    if (same.step()) {
      // An own message that is already here may still lack its archive id or its place, and the
      // server's copy brings both. The answer stays Duplicate, since no row is added.
      if (arrived && !archived.empty() && message.direction() == IMMessage::Send) return adoptServerCopy(message);
      return Insert::Duplicate;
    }
  }
  // Catches a message that comes without a sender's id, or with another one, but for an archive
  // entry already held.
  if (!archived.empty()) {
    Use same(prepare("SELECT 1 FROM messages WHERE conv_id=?1 AND server_id=?2 AND server_id <> ''"));
    if (!same) return Insert::Failed;
    same.text(1, conversation);
    same.text(2, archived);
    if (same.step()) return Insert::Duplicate;
  }
  {
    // Another sender used this id already: the message gets an id of this store's own and keeps
    // its sender's for receipts.
    Use taken(prepare("SELECT 1 FROM messages WHERE msg_id=?1"));
    if (!taken) return Insert::Failed;
    taken.text(1, message.messageId());
    // An empty id is replaced as well. Without a new id, the UNIQUE rule on msg_id would make the
    // insert fail.
    if (message.messageId().empty() || taken.step()) {
      message.setOriginId(origin);
      message.setMessageId(IMMessage::newMessageId());
    }
  }
  std::int64_t* tail = nullptr;
  if (arrived) {
    tail = &arrivedTail(conversation);
    // With a tail of 5000, a message stamped 4000 is stored as 5000 and follows the earlier one
    // through its higher seq; one stamped 6000 keeps its stamp.
    if (message.timestamp() < *tail) message.setTimestamp(*tail);
  }
  static const std::string insertSql = std::string("INSERT INTO messages (") + kColumns +
                                       ") VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16)";
  Use insert(prepare(insertSql.c_str()));
  if (!insert) return Insert::Failed;
  bindMessage(insert, message);
  // Parameter 7 is the status column, so this replaces what bindMessage put there and must come
  // after it. The message object keeps its own status.
  if (status) insert.integer(7, *status);
  if (!insert.done() || sqlite3_changes(db_) == 0) {
    std::fprintf(stderr, "IMStore: message %s not stored: %s\n", message.messageId().c_str(), sqlite3_errmsg(db_));
    return Insert::Failed;
  }
  // An existing conversation keeps its type; conversationType counts only when the row is new.
  // With last_ts at 500, a message stamped 300 leaves it at 500.
  Use conv(prepare(
      "INSERT INTO conversations (conv_id, conv_type, hidden, last_ts) VALUES (?1, ?2, 0, ?3) "
      "ON CONFLICT(conv_id) DO UPDATE SET hidden = 0, last_ts = MAX(last_ts, excluded.last_ts)"));
  if (!conv) return Insert::Failed;
  conv.text(1, conversation);
  conv.integer(2, conversationType);
  conv.integer(3, message.timestamp());
  if (!conv.done()) return Insert::Failed;
  // Raised only after both rows are written, so a message that fails above does not push later
  // ones back.
  if (tail) *tail = std::max(*tail, message.timestamp());
  return Insert::Inserted;
}

// The server's copy of a message of the user's own (the room passing it back, the archive's): its
// archive id from now on, and, when it was never placed, its place where that copy came.
IMStore::Insert IMStore::adoptServerCopy(IMMessage& message) {
  std::int64_t seq = 0;
  int status = 0;
  {
    Use u(prepare("SELECT seq, status FROM messages WHERE conv_id=?1 AND sender=?2 AND origin_id=?3 AND origin_id <> '' "
                  "AND server_id = '' AND direction = 0"));
    if (!u) return Insert::Failed;
    u.text(1, message.conversationId());
    u.text(2, message.from());
    u.text(3, message.senderMessageId());
    // No row matches when the stored message already has an archive id, so a repeated copy changes
    // nothing.
    if (!u.step()) return Insert::Duplicate;
    seq = sqlite3_column_int64(u.get(), 0);
    status = sqlite3_column_int(u.get(), 1);
  }
  // A confirmed message got its place in markSent; moving it now could put it behind messages that
  // came after it. Only the archive id is added.
  if (status == IMMessage::Succeed) {
    Use u(prepare("UPDATE messages SET server_id=?2 WHERE seq=?1"));
    if (!u) return Insert::Failed;
    u.integer(1, seq);
    u.text(2, message.serverId());
    return u.done() ? Insert::Duplicate : Insert::Failed;
  }
  // Not confirmed yet: the server has it, so it takes its place now (the confirmation keeps it).
  return placeLocked(seq, message.conversationId(), message.timestamp(), message.serverId()) ? Insert::Duplicate
                                                                                               : Insert::Failed;
}

// After everything the server handed over before it: strictly later than the newest of those, as
// it was stored before them and the store's order breaks ties.
bool IMStore::placeLocked(std::int64_t seq, const std::string& conversationId, std::int64_t stamp,
                          const std::string& archiveId) {
  std::int64_t& tail = arrivedTail(conversationId);
  // With a tail of 5000, a stamp of 4800 becomes 5001, while 6000 stays 6000. An equal stamp would
  // not do: this row may have a lower seq than messages that arrived after it was stored, and
  // would sort before them.
  const std::int64_t placed = std::max(stamp, tail + 1);
  // An empty archive id becomes NULL and COALESCE then keeps the stored one, so markSent can pass
  // an empty string without wiping anything.
  Use u(prepare("UPDATE messages SET server_ts=?2, server_id=COALESCE(NULLIF(?3, ''), server_id) WHERE seq=?1"));
  if (!u) return false;
  u.integer(1, seq);
  u.integer(2, placed);
  u.text(3, archiveId);
  if (!u.done()) return false;
  Use conv(prepare("UPDATE conversations SET last_ts = MAX(last_ts, ?2) WHERE conv_id=?1"));
  if (!conv) return false;
  conv.text(1, conversationId);
  conv.integer(2, placed);
  if (!conv.done()) return false;
  // Comes after both updates, so a failed write leaves the tail where it was.
  tail = placed;
  return true;
}

// Placing and status go into one transaction, so a message cannot be left confirmed without a
// place. An unknown id, or a received message's id, takes the same way out as a failed write.
std::optional<std::int64_t> IMStore::markSent(const std::string& messageId, std::int64_t stamp) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!run("BEGIN IMMEDIATE")) return std::nullopt;
  std::int64_t seq = 0, current = 0;
  std::string conversation, archived;
  bool found = false;
  {
    Use u(prepare("SELECT seq, conv_id, server_ts, server_id FROM messages WHERE msg_id=?1 AND direction = 0"));
    if (u) {
      u.text(1, messageId);
      if (u.step()) {
        found = true;
        seq = sqlite3_column_int64(u.get(), 0);
        conversation = columnText(u.get(), 1);
        current = sqlite3_column_int64(u.get(), 2);
        archived = columnText(u.get(), 3);
      }
    }
  }
  bool ok = found;
  // Placed already where the server's copy came: it keeps that place.
  if (ok && archived.empty()) {
    ok = placeLocked(seq, conversation, stamp, "");
    // placeLocked has just set the tail to this message's stamp, so the tail is the value to
    // answer.
    if (ok) current = arrivedTail(conversation);
  }
  if (ok) {
    // The status is written after the placing. If placeLocked has to read the tail from the file,
    // a row already counted as confirmed would bring in its own old stamp and could push itself
    // later.
    Use u(prepare("UPDATE messages SET status=?2 WHERE seq=?1"));
    ok = static_cast<bool>(u);
    if (ok) {
      u.integer(1, seq);
      u.integer(2, IMMessage::Succeed);
      ok = u.done();
    }
  }
  if (!ok || !run("COMMIT")) {
    run("ROLLBACK");
    // placeLocked may have raised the tail to a stamp that the rollback has just removed from the
    // file.
    if (found) arrivedTails_.erase(conversation);  // read again from the file
    return std::nullopt;
  }
  return current;
}

// False covers both a duplicate and a failure; storeMessage tells them apart.
bool IMStore::insertMessage(IMMessage& message, int conversationType, std::optional<int> status) {
  return storeMessage(message, conversationType, status) == Insert::Inserted;
}

IMStore::Insert IMStore::storeArrived(IMMessage& message, int conversationType) {
  return storeOne(message, conversationType, std::nullopt, true);
}

IMStore::Insert IMStore::storeMessage(IMMessage& message, int conversationType, std::optional<int> status) {
  return storeOne(message, conversationType, status, false);
}

IMStore::Insert IMStore::storeOne(IMMessage& message, int conversationType, std::optional<int> status, bool arrived) {
  std::lock_guard<std::mutex> lock(mutex_);
  // IMMEDIATE takes the write lock at the start, so no other connection can write between the
  // duplicate checks and the insert.
  if (!run("BEGIN IMMEDIATE")) return Insert::Failed;
  const Insert outcome = insertLocked(message, conversationType, status, arrived);
  // A Duplicate is committed too, because adoptServerCopy may have written an archive id or a
  // place on the way to it.
  if (outcome == Insert::Failed || !run("COMMIT")) {
    run("ROLLBACK");
    return Insert::Failed;
  }
  return outcome;
}

// The result has one entry per input, in the same order. For a message A with its sender's id, the
// batch A, null, A gives Inserted, Failed, Duplicate, as the second A sees the first inside the
// same transaction.
std::vector<IMStore::Insert> IMStore::storeMessages(const std::vector<IMMessagePtr>& messages,
                                                    int conversationType, bool arrived) {
  std::vector<Insert> result;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!run("BEGIN IMMEDIATE")) return std::vector<Insert>(messages.size(), Insert::Failed);
  for (const auto& m : messages) {
    if (!m) {
      result.push_back(Insert::Failed);
      continue;
    }
    // One that fails is undone alone; the others of the batch stay.
    run("SAVEPOINT one");
    const Insert outcome = insertLocked(*m, conversationType, std::nullopt, arrived);
    // ROLLBACK TO undoes the work but leaves the savepoint open, so the failing case needs the
    // RELEASE on the next line as well.
    run(outcome == Insert::Failed ? "ROLLBACK TO one" : "RELEASE one");
    if (outcome == Insert::Failed) run("RELEASE one");
    result.push_back(outcome);
  }
  if (!run("COMMIT")) {
    run("ROLLBACK");
    // Without the commit nothing of the batch is in the file, so outcomes gathered so far no
    // longer hold.
    return std::vector<Insert>(messages.size(), Insert::Failed);
  }
  return result;
}

std::vector<bool> IMStore::insertMessages(const std::vector<IMMessagePtr>& messages, int conversationType) {
  std::vector<bool> result;
  for (Insert outcome : storeMessages(messages, conversationType)) result.push_back(outcome == Insert::Inserted);
  return result;
}

bool IMStore::updateMessage(const IMMessage& message) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The parameters are numbered as in the insert, because bindMessage fills both; a change to the
  // columns has to be made in both places. origin_id is left out, so the sender's id recorded at
  // the insert stays.
  Use u(prepare(
      "UPDATE messages SET conv_id=?2, sender=?3, receiver=?4, chat_type=?5, direction=?6, status=?7, "
      "server_ts=?8, local_ts=?9, server_id=?10, read_acked=?11, deliver_acked=?12, is_read=?13, ext=?14, "
      "body=?15 WHERE msg_id=?1"));
  if (!u) return false;
  bindMessage(u, message);
  // SQLite counts rows matched, not values that differ, so rewriting a row with the same content
  // still answers true.
  return u.done() && sqlite3_changes(db_) > 0;
}

bool IMStore::updateMessageExt(const IMMessage& message) {
  std::lock_guard<std::mutex> lock(mutex_);
  Use u(prepare("UPDATE messages SET ext=?2 WHERE msg_id=?1"));
  if (!u) return false;
  u.text(1, message.messageId());
  if (auto ext = message.ext()) {
    // An ext that cannot be turned into text is stored as an empty object, while a message without
    // ext stores NULL.
    u.text(2, Values::jsonText(*ext).value_or("{}"));
  } else {
    sqlite3_bind_null(u.get(), 2);
  }
  return u.done() && sqlite3_changes(db_) > 0;
}

// Changes the status alone: the message gets no place and the tail does not move. For the server's
// confirmation, markSent does both.
bool IMStore::updateMessageStatus(const std::string& messageId, int status) {
  std::lock_guard<std::mutex> lock(mutex_);
  Use u(prepare("UPDATE messages SET status=?2 WHERE msg_id=?1"));
  if (!u) return false;
  u.text(1, messageId);
  u.integer(2, status);
  return u.done() && sqlite3_changes(db_) > 0;
}

bool IMStore::markAcked(const std::string& messageId, bool read, std::optional<int> status) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A read marker implies delivery, so deliver_acked is set either way. A plain receipt coming
  // after the marker gives MAX(1, 0) = 1 and the read flag stays. A NULL for the status keeps the
  // stored one.
  Use u(prepare("UPDATE messages SET deliver_acked=1, read_acked=MAX(read_acked, ?2), status=COALESCE(?3, status) "
                "WHERE msg_id=?1"));
  if (!u) return false;
  u.text(1, messageId);
  u.integer(2, read ? 1 : 0);
  if (status) u.integer(3, *status);
  return u.done() && sqlite3_changes(db_) > 0;
}

bool IMStore::markMessageRead(const std::string& conversationId, const std::string& messageId) {
  std::lock_guard<std::mutex> lock(mutex_);
  Use u(prepare("UPDATE messages SET is_read = 1 WHERE conv_id=?1 AND msg_id=?2"));
  if (!u) return false;
  u.text(1, conversationId);
  u.text(2, messageId);
  // True also when the message was read before, since the row is matched all the same.
  return u.done() && sqlite3_changes(db_) > 0;
}

void IMStore::markMessagesRead(const std::string& conversationId, const std::vector<std::string>& messageIds) {
  if (messageIds.empty()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  // One transaction means one commit for the whole list. An id that matches no row is passed over,
  // and the others are still marked.
  if (!run("BEGIN IMMEDIATE")) return;
  for (const auto& id : messageIds) {
    Use u(prepare("UPDATE messages SET is_read = 1 WHERE conv_id=?1 AND msg_id=?2"));
    if (!u) break;
    u.text(1, conversationId);
    u.text(2, id);
    u.done();
  }
  if (!run("COMMIT")) run("ROLLBACK");
}

std::vector<std::pair<IMMessagePtr, std::string>> IMStore::takeOwedReadAcks(const std::vector<std::string>& messageIds) {
  std::vector<std::pair<IMMessagePtr, std::string>> owed;
  if (messageIds.empty()) return owed;
  std::lock_guard<std::mutex> lock(mutex_);
  // Finding and flagging happen in one transaction under the lock, so two callers asking for the
  // same message do not both get it. An id listed twice is answered once, as the second look finds
  // read_acked already set.
  if (!run("BEGIN IMMEDIATE")) return owed;
  static const std::string sql = std::string("SELECT ") + kColumns +
                                 " FROM messages WHERE msg_id=?1 AND direction = 1 AND read_acked = 0";
  for (const auto& id : messageIds) {
    IMMessagePtr m;
    {
      Use u(prepare(sql.c_str()));
      if (!u) break;
      u.text(1, id);
      if (u.step()) m = rowToMessage(u.get());
    }
    if (!m) continue;
    Use set(prepare("UPDATE messages SET read_acked = 1 WHERE msg_id=?1"));
    if (!set) break;
    set.text(1, id);
    // The pair carries the sender's id because the local one may have been made up by insertLocked
    // and would mean nothing to the sender.
    if (set.done()) owed.emplace_back(m, m->senderMessageId());
  }
  if (!run("COMMIT")) {
    run("ROLLBACK");
    // The flags were not kept, so nothing is handed out; the same messages are still owed at the
    // next call.
    owed.clear();
  }
  return owed;
}

// Works out the highest stamp that keeps the order. For a row at 4000 asked to go to 6000, with
// the next one at 5000, it writes 5000; with the next one also at 4000, it changes nothing.
void IMStore::raiseArrivedStamp(const std::string& conversationId, const std::string& archiveId, std::int64_t stamp) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::int64_t seq = 0, current = 0;
  {
    Use u(prepare("SELECT seq, server_ts FROM messages WHERE conv_id=?1 AND server_id=?2 AND server_id <> '' LIMIT 1"));
    if (!u) return;
    u.text(1, conversationId);
    u.text(2, archiveId);
    if (!u.step()) return;
    seq = sqlite3_column_int64(u.get(), 0);
    current = sqlite3_column_int64(u.get(), 1);
  }
  {
    // The next message is found by seq, the order of storing, among those in the server's order.
    // Unconfirmed own messages are passed over, as their stamps are not part of that order.
    Use next(prepare("SELECT server_ts FROM messages WHERE seq > ?2 AND conv_id=?1 AND " IM_STORE_IN_ORDER " "
                     "ORDER BY seq LIMIT 1"));
    if (!next) return;
    next.text(1, conversationId);
    next.integer(2, seq);
    if (next.step()) stamp = std::min<std::int64_t>(stamp, sqlite3_column_int64(next.get(), 0));
  }
  // A stamp is only ever raised here, so an earlier or equal one ends the call.
  if (stamp <= current) return;
  {
    Use u(prepare("UPDATE messages SET server_ts = ?2 WHERE seq=?1"));
    if (!u) return;
    u.integer(1, seq);
    u.integer(2, stamp);
    if (!u.done()) return;
  }
  std::int64_t& tail = arrivedTail(conversationId);
  // When this was the last message of the order, the tail has to follow, or the next arrival could
  // be stamped earlier than it.
  tail = std::max(tail, stamp);
  Use conv(prepare("UPDATE conversations SET last_ts = MAX(last_ts, ?2) WHERE conv_id=?1"));
  if (!conv) return;
  conv.text(1, conversationId);
  conv.integer(2, stamp);
  conv.done();
}

bool IMStore::markUnread(const std::string& conversationId, const std::string& archiveId) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Asking for is_read = 1 makes the count of changed rows zero for a message already unread, so
  // true means that this call changed it.
  Use u(prepare("UPDATE messages SET is_read = 0 WHERE conv_id=?1 AND server_id=?2 AND server_id <> '' "
                "AND direction = 1 AND is_read = 1"));
  if (!u) return false;
  u.text(1, conversationId);
  u.text(2, archiveId);
  return u.done() && sqlite3_changes(db_) > 0;
}

void IMStore::markAllRead(const std::string& conversationId) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The conditions repeat those of the messages_unread index, so the unread rows can be found
  // without going through the whole conversation.
  Use u(prepare("UPDATE messages SET is_read = 1 WHERE conv_id=?1 AND is_read = 0 AND direction = 1"));
  if (!u) return;
  u.text(1, conversationId);
  u.done();
}

bool IMStore::deleteMessage(const std::string& conversationId, const std::string& messageId) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Removes the row alone. The conversation's last_ts stays, and so does a tail already held in
  // memory, so later arrivals are still stamped no earlier than the deleted message.
  Use u(prepare("DELETE FROM messages WHERE conv_id=?1 AND msg_id=?2"));
  if (!u) return false;
  u.text(1, conversationId);
  u.text(2, messageId);
  return u.done() && sqlite3_changes(db_) > 0;
}

void IMStore::ensureConversation(const std::string& conversationId, int type) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A new row starts with last_ts 0 until a message raises it. An existing one is only shown again
  // and keeps its type and last_ts.
  Use u(prepare(
      "INSERT INTO conversations (conv_id, conv_type, hidden) VALUES (?1, ?2, 0) "
      "ON CONFLICT(conv_id) DO UPDATE SET hidden = 0"));
  if (!u) return;
  u.text(1, conversationId);
  u.integer(2, type);
  u.done();
}

bool IMStore::deleteConversation(const std::string& conversationId, bool deleteMessages) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!run("BEGIN IMMEDIATE")) return false;
  bool found = false;
  {
    // The row is hidden rather than deleted, and a later insert or ensureConversation shows it
    // again. Asking for hidden = 0 makes `found` false for an unknown or already hidden
    // conversation.
    Use u(prepare("UPDATE conversations SET hidden = 1 WHERE conv_id=?1 AND hidden = 0"));
    if (u) {
      u.text(1, conversationId);
      found = u.done() && sqlite3_changes(db_) > 0;
    }
  }
  // Messages go only if this call did the hiding; for a conversation hidden earlier,
  // deleteMessages has no effect and the answer is false.
  if (found && deleteMessages) {
    Use u(prepare("DELETE FROM messages WHERE conv_id=?1"));
    if (u) {
      u.text(1, conversationId);
      u.done();
    }
  }
  if (!run("COMMIT")) {
    run("ROLLBACK");
    return false;
  }
  return found;
}

void IMStore::setSetting(const std::string& key, const std::string& value) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A key already there gets the new value in the same statement, so no separate look-up is
  // needed.
  Use u(prepare("INSERT INTO settings (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value"));
  if (!u) return;
  u.text(1, key);
  u.text(2, value);
  u.done();
}
