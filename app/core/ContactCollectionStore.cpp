/*
 * Keeps collected people in an SQLite table behind one connection that mutex_ guards. Saves and
 * deletions become closures on a serial queue, counted in pendingWrites_ from the moment they are
 * made. The reading methods wait for that count to reach zero before they query, so a caller sees
 * its own earlier changes. Both sides open the database on demand through openLocked, which also
 * creates the table and folds an older layout into the present one. Methods whose names end in
 * Locked rely on the caller holding mutex_, which is not recursive.
 */
#include "app/core/ContactCollectionStore.h"

#include <sqlite3.h>

#include "app/core/ConsoleLog.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSDateFormatter.h"
#include "platform/foundation/Sandbox.h"

namespace {

// Runs at each opening, so both statements must tolerate a table that is already there. The index
// is not unique: the same contact_id may stand in several rows.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS Contact ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " contact_id INTEGER NOT NULL,"
    " update_time TEXT NOT NULL DEFAULT '');"
    "CREATE INDEX IF NOT EXISTS Contact_contact_id ON Contact(contact_id);";

// Stores of an earlier build kept each record under the user who collected it and showed a user only
// their own. The store is one for the device again: every user's records stay, one per person (the
// callers collect a person once), the earliest kept.
constexpr const char* kMergeOwners =
    "BEGIN;"
    "DELETE FROM Contact WHERE id NOT IN (SELECT MIN(id) FROM Contact GROUP BY contact_id);"
    "ALTER TABLE Contact DROP COLUMN owner;"
    "COMMIT;";

// LIMIT 0 fetches no rows; the statement serves only to see whether it compiles, which it cannot
// when the column is missing.
bool hasOwnerColumn(sqlite3* db) {
  return sqlite3_exec(db, "SELECT owner FROM Contact LIMIT 0", nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Does its work once per file: after the merge the column is gone and the next opening returns at
// the first check.
bool mergeOwners(sqlite3* db) {
  if (!hasOwnerColumn(db)) return true;
  if (sqlite3_exec(db, kMergeOwners, nullptr, nullptr, nullptr) == SQLITE_OK) return true;
  // sqlite3_exec stops at the first statement that fails, which can leave the transaction begun by
  // the script open. Rolling back restores the rows already deleted, so a later opening can try
  // the whole merge again.
  sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  return false;
}

// One prepared statement, finalised whatever happens.
class Statement final {
 public:
  // A statement that does not compile leaves statement_ null, which operator bool reports;
  // finalising null does nothing.
  Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr); }
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  sqlite3_stmt* get() const { return statement_; }
  explicit operator bool() const { return statement_ != nullptr; }

 private:
  sqlite3_stmt* statement_ = nullptr;
};

// Call it before anything else touches the connection, because sqlite3_errmsg describes the most
// recent call on it.
void logStoreError(sqlite3* db, const std::string& what) {
  ConsoleLog::write("Unresolved error " + what + ", " + (db ? sqlite3_errmsg(db) : "no database"));
}

std::string currentTime() { return NSDateFormatter("yyyy-MM-dd HH:mm:ss").stringFromDate(Clock::current().now()); }

}  // namespace

ContactCollectionStore& ContactCollectionStore::sharedInstance() {
  // Never deleted, so queued blocks that captured this keep a living store even while the process
  // exits.
  static auto* store = new ContactCollectionStore();
  return *store;
}

ContactCollectionStore::ContactCollectionStore()
    : writer_(DispatchQueue::createSerial("ContactCollectionStore.writer")) {}

ContactCollectionStore::~ContactCollectionStore() {
  // Must come before the lock is taken: flush locks mutex_ itself, and the queued blocks need it
  // to finish.
  flush();
  std::lock_guard lock(mutex_);
  closeLocked();
}

bool ContactCollectionStore::open() {
  std::lock_guard lock(mutex_);
  return openLocked();
}

bool ContactCollectionStore::openLocked() { return openLocked(Sandbox::documents() + "/" + kFileName); }

bool ContactCollectionStore::openLocked(const std::string& path) {
  // The path is compared as well as the handle, so a change of the Documents folder closes the old
  // file and opens the new one.
  if (db_ && path_ == path) return true;
  closeLocked();  // another sandbox took over (a new home in tests)
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK ||
      sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK || !mergeOwners(db)) {
    // Logged before the close, since the message belongs to the connection. A failed open can
    // still hand back a handle that has to be closed, and sqlite3_close accepts null.
    logStoreError(db, "Failed to initialize the application's saved data");
    sqlite3_close(db);
    return false;
  }
  // Set only after the schema and the merge have succeeded, so a non-null db_ means a store ready
  // for queries.
  db_ = db;
  path_ = path;
  return true;
}

void ContactCollectionStore::closeLocked() {
  if (db_) sqlite3_close(db_);
  db_ = nullptr;
  path_.clear();
}

void ContactCollectionStore::waitForWritesLocked(std::unique_lock<std::mutex>& lock) {
  // The wait releases the mutex while it sleeps, which lets the writer's blocks take it and count
  // down. A write closure must not call the reading methods, as it already runs under this mutex.
  writesDone_.wait(lock, [this] { return pendingWrites_ == 0; });
}

void ContactCollectionStore::enqueueWrite(std::function<void(sqlite3*)> write) {
  {
    std::lock_guard lock(mutex_);
    // Counted here on the caller's thread, not when the block starts. After two saves the count is
    // 2, and a read that follows at once waits through 1 to 0 even if neither block has begun.
    ++pendingWrites_;
  }
  // The change belongs to the store of the sandbox it was made in.
  writer_->async([this, path = Sandbox::documents() + "/" + kFileName, write = std::move(write)] {
    std::lock_guard lock(mutex_);
    if (openLocked(path)) write(db_);
    // Counts down even when the store could not be opened and the change was dropped; otherwise
    // every later read, flush and close would wait forever.
    --pendingWrites_;
    writesDone_.notify_all();
  });
}

std::vector<Contact> ContactCollectionStore::getLocalCollection() {
  std::unique_lock lock(mutex_);
  waitForWritesLocked(lock);
  std::vector<Contact> contacts;
  if (!openLocked()) return contacts;
  Statement select(db_, "SELECT contact_id, update_time FROM Contact ORDER BY id");
  if (!select) return contacts;
  while (sqlite3_step(select.get()) == SQLITE_ROW) {
    Contact contact;
    contact.contact_id = static_cast<std::int32_t>(sqlite3_column_int(select.get(), 0));
    // SQLite returns a null pointer for a NULL column, and the text it returns lasts only until
    // the next step, hence the copy into the contact.
    const auto* text = sqlite3_column_text(select.get(), 1);
    contact.update_time = text ? reinterpret_cast<const char*>(text) : "";
    contacts.push_back(std::move(contact));
  }
  return contacts;
}

void ContactCollectionStore::save_collection(std::int32_t contact_id, const std::string& time) {
  (void)time;
  // The time is taken while the closure is built, so the row carries the moment of collecting and
  // not that of the delayed write.
  enqueueWrite([contact_id, now = currentTime()](sqlite3* db) {
    Statement insert(db, "INSERT INTO Contact (contact_id, update_time) VALUES (?1, ?2)");
    if (!insert) return logStoreError(db, "saving a collected person");
    sqlite3_bind_int(insert.get(), 1, contact_id);
    sqlite3_bind_text(insert.get(), 2, now.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(insert.get()) != SQLITE_DONE) logStoreError(db, "saving a collected person");
  });
}

void ContactCollectionStore::delete_collection(std::int32_t contact_id) {
  enqueueWrite([contact_id](sqlite3* db) {
    Statement remove(db, "DELETE FROM Contact WHERE contact_id = ?1");
    if (!remove) return logStoreError(db, "deleting a collected person");
    sqlite3_bind_int(remove.get(), 1, contact_id);
    // Deleting an id that has no rows also ends in SQLITE_DONE, so it is not logged as an error.
    if (sqlite3_step(remove.get()) != SQLITE_DONE) logStoreError(db, "deleting a collected person");
  });
}

bool ContactCollectionStore::isExist_collection(std::int32_t contact_id) {
  std::unique_lock lock(mutex_);
  waitForWritesLocked(lock);
  if (!openLocked()) return false;
  Statement select(db_, "SELECT 1 FROM Contact WHERE contact_id = ?1 LIMIT 1");
  if (!select) return false;
  sqlite3_bind_int(select.get(), 1, contact_id);
  return sqlite3_step(select.get()) == SQLITE_ROW;
}

void ContactCollectionStore::flush() {
  std::unique_lock lock(mutex_);
  waitForWritesLocked(lock);
}

void ContactCollectionStore::close() {
  std::unique_lock lock(mutex_);
  waitForWritesLocked(lock);
  closeLocked();
}
