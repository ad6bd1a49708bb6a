#include "server/Readers.h"

#include <exception>
#include <utility>
#include <vector>

namespace cfserver {

struct Readers::Reader {
  explicit Reader(const std::string& path) : db(path) { db.readOnly(); }
  std::mutex mutex;  // held by its thread for a request, or by the sweeper ending an idle transaction
  Database db;
  SessionMemo sessions;
  std::optional<Database::CommitMark> mark;  // read before the open transaction began
  bool kept = false;                         // a transaction stays open between uses
  std::chrono::steady_clock::time_point lastUse;
};

namespace {

std::atomic<std::uint64_t> nextSerial{1};

// A read transaction changed nothing: committing it only lets go of its snapshot.
void finish(Database& db) {
  try {
    db.execute("COMMIT");
  } catch (const DatabaseError&) {
    try {
      db.execute("ROLLBACK");
    } catch (const DatabaseError&) {
      // Already undone by SQLite.
    }
  }
}

}  // namespace

Readers::Readers(std::string path, std::chrono::milliseconds idle)
    : path_(std::move(path)), idle_(idle), serial_(nextSerial++), sweeper_([this] { sweep(); }) {}

Readers::~Readers() {
  {
    std::lock_guard<std::mutex> lock(sweepMutex_);
    stopping_ = true;
  }
  sweepWake_.notify_all();
  sweeper_.join();
}

Readers::Reader& Readers::mine() {
  // The calling thread's reader of each Readers, by serial (a later one may take an earlier one's address).
  thread_local std::vector<std::pair<std::uint64_t, Reader*>> threadReaders;
  for (const auto& [serial, reader] : threadReaders) {
    if (serial == serial_) return *reader;
  }
  // Opened outside the list's lock; spliced in, so its address stays.
  std::list<Reader> made;
  made.emplace_back(path_);
  Reader* reader = &made.back();
  {
    std::lock_guard<std::mutex> lock(listMutex_);
    list_.splice(list_.end(), made);
  }
  threadReaders.emplace_back(serial_, reader);
  return *reader;
}

void Readers::ended(Reader& reader) {
  reader.kept = false;
  --kept_;
}

Readers::Use::Use(Readers& readers)
    : readers_(readers), reader_(readers.mine()), lock_(reader_.mutex), exceptions_(std::uncaught_exceptions()) {
  Database& db = reader_.db;
  if (reader_.kept) {
    if (db.commitMark() == reader_.mark) return;
    finish(db);
    readers_.ended(reader_);
  }
  reader_.mark = db.commitMark();
  db.execute("BEGIN");
}

Readers::Use::~Use() {
  Database& db = reader_.db;
  bool first = false;
  if (db.inAutocommit()) {
    if (reader_.kept) readers_.ended(reader_);  // SQLite undid it after a fault
  } else if (!reader_.mark || std::uncaught_exceptions() > exceptions_) {
    // The first use began before the WAL index could be read; a failed one is not trusted further.
    try {
      if (!reader_.mark) (void)db.commitMark();
    } catch (const DatabaseError&) {
      // Unknown still: the next use begins afresh as well.
    }
    finish(db);
    if (reader_.kept) readers_.ended(reader_);
  } else {
    reader_.lastUse = std::chrono::steady_clock::now();
    if (!reader_.kept) {
      reader_.kept = true;
      first = readers_.kept_++ == 0;
    }
  }
  lock_.unlock();
  if (first) {
    { std::lock_guard<std::mutex> lock(readers_.sweepMutex_); }
    readers_.sweepWake_.notify_one();
  }
}

Database& Readers::Use::db() { return reader_.db; }

SessionMemo& Readers::Use::sessions() { return reader_.sessions; }

void Readers::sweep() {
  std::unique_lock<std::mutex> lock(sweepMutex_);
  for (;;) {
    sweepWake_.wait(lock, [this] { return stopping_ || kept_ > 0; });
    if (sweepWake_.wait_for(lock, idle_, [this] { return stopping_; })) return;
    lock.unlock();
    endIdle(std::chrono::steady_clock::now() - idle_);
    lock.lock();
  }
}

void Readers::endIdle(std::chrono::steady_clock::time_point lastUse) {
  std::lock_guard<std::mutex> list(listMutex_);
  for (Reader& reader : list_) {
    // A reader in use is not idle.
    std::unique_lock<std::mutex> busy(reader.mutex, std::try_to_lock);
    if (!busy || !reader.kept || reader.lastUse >= lastUse) continue;
    finish(reader.db);
    ended(reader);
  }
}

}  // namespace cfserver
