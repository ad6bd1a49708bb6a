// The list cache: the shown thread rows in an SQLite file, one record per row with its place in the
// list, so that a poll that changed a few threads writes a few records whatever the list's length.
// The writer keeps the rows it wrote last with their records; a new list is compared with them by
// identity (rows are shared and never changed, so an unchanged thread is the same row), and only the
// rows added, removed or moved are written.
#include <sqlite3.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <optional>
#include <utility>
#include <vector>

#include "app/core/CacheFiles.h"
#include "app/core/ConsoleLog.h"
#include "app/core/ValueFields.h"
#include "app/messages/MessageThreadList.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/FastCoder.h"

namespace MessageThreadList {

namespace {

constexpr const char* kCacheSchema =
    "PRAGMA journal_mode=WAL;"
    "PRAGMA synchronous=NORMAL;"
    "CREATE TABLE IF NOT EXISTS thread (place INTEGER PRIMARY KEY, code TEXT, row BLOB NOT NULL);"
    "CREATE INDEX IF NOT EXISTS thread_code ON thread(code);";

// Places of a list written whole are this far apart, so rows put between two neighbours later find
// room; a row put above the first or below the last takes one more gap.
constexpr std::int64_t kPlaceGap = std::int64_t{1} << 20;
// More rows added and removed than this and the list is written whole (comparing costs the edits
// squared).
constexpr std::ptrdiff_t kMaxEdits = 512;
// Stores kept open at once (one per signed-in user's folder).
constexpr std::size_t kOpenStores = 4;

// A run of rows the old and the new list share, in order.
struct Run {
  std::size_t from;  // in the old list
  std::size_t to;    // in the new list
  std::size_t length;
};

// The longest runs of rows (by identity) that `before` and `after` share in order, as Myers' shortest
// edit script finds them; nothing when more than `maxEdits` rows were added or removed.
std::optional<std::vector<Run>> sharedRuns(const Rows& before, const Rows& after, std::ptrdiff_t maxEdits) {
  const auto n = static_cast<std::ptrdiff_t>(before.size());
  const auto m = static_cast<std::ptrdiff_t>(after.size());
  const std::ptrdiff_t most = std::min(n + m, maxEdits);
  const std::ptrdiff_t offset = most + 1;
  std::vector<std::ptrdiff_t> v(static_cast<std::size_t>(2 * most + 3), 0);
  const auto at = [&](std::ptrdiff_t k) -> std::ptrdiff_t& { return v[static_cast<std::size_t>(k + offset)]; };
  // Each round's furthest points on diagonals -d-1 .. d+1, as the round found them.
  std::vector<std::vector<std::ptrdiff_t>> rounds;
  const auto same = [&](std::ptrdiff_t x, std::ptrdiff_t y) {
    return before[static_cast<std::size_t>(x)].get() == after[static_cast<std::size_t>(y)].get();
  };
  std::ptrdiff_t edits = -1;
  for (std::ptrdiff_t d = 0; d <= most && edits < 0; ++d) {
    rounds.emplace_back(v.begin() + (offset - d - 1), v.begin() + (offset + d + 2));
    for (std::ptrdiff_t k = -d; k <= d; k += 2) {
      std::ptrdiff_t x = (k == -d || (k != d && at(k - 1) < at(k + 1))) ? at(k + 1) : at(k - 1) + 1;
      std::ptrdiff_t y = x - k;
      while (x < n && y < m && same(x, y)) ++x, ++y;
      at(k) = x;
      if (x >= n && y >= m) {
        edits = d;
        break;
      }
    }
  }
  if (edits < 0) return std::nullopt;
  std::vector<Run> runs;
  std::ptrdiff_t x = n;
  std::ptrdiff_t y = m;
  for (std::ptrdiff_t d = edits; d >= 0; --d) {
    const std::vector<std::ptrdiff_t>& round = rounds[static_cast<std::size_t>(d)];
    const auto was = [&](std::ptrdiff_t k) { return round[static_cast<std::size_t>(k + d + 1)]; };
    const std::ptrdiff_t k = x - y;
    const std::ptrdiff_t previous = (k == -d || (k != d && was(k - 1) < was(k + 1))) ? k + 1 : k - 1;
    const std::ptrdiff_t px = was(previous);
    const std::ptrdiff_t py = px - previous;
    // The diagonal from where the round's edit ended: rows both lists hold.
    const std::ptrdiff_t length = std::min(x - std::max(px, std::ptrdiff_t{0}), y - std::max(py, std::ptrdiff_t{0}));
    if (length > 0) {
      runs.push_back({static_cast<std::size_t>(x - length), static_cast<std::size_t>(y - length),
                      static_cast<std::size_t>(length)});
    }
    x = px;
    y = py;
  }
  std::reverse(runs.begin(), runs.end());
  return runs;
}

std::string codeOf(const Row& row) { return row && row->is_object() ? ValueFields::text(*row, "app_code") : ""; }

// Frees a list the writer no longer needs: a long one on the writer's queue once the write is done
// (its rows are mostly the next list's too, so freeing it is one count taken off each), as the tab
// frees the lists it replaces on a worker; on the way out of the process, here.
void release(Rows rows);

// One open cache file and what the writer knows it holds.
class Store {
 public:
  Store(std::string path, std::string legacyPath) : path_(std::move(path)), legacyPath_(std::move(legacyPath)) {}
  ~Store() { close(); }
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // The rows on file, in order; the writer goes on from them. A file any of whose records does not
  // read back as a dictionary is unreadable, as every cache reader takes one: it is removed, and the
  // list starts empty.
  Rows read() {
    forget();
    if (!open()) return {};
    Rows rows;
    std::vector<std::int64_t> places;
    sqlite3_stmt* select = statement("SELECT place, row FROM thread ORDER BY place");
    if (!select) return {};
    int step;
    bool fits = true;
    while (fits && (step = sqlite3_step(select)) == SQLITE_ROW) {
      std::optional<Value> row = recordAt(select, 1);
      fits = row.has_value();
      if (!fits) break;
      places.push_back(sqlite3_column_int64(select, 0));
      rows.push_back(std::make_shared<const Value>(std::move(*row)));
    }
    sqlite3_reset(select);
    if (!fits) {
      drop();
      return {};
    }
    if (step != SQLITE_DONE) {
      fail("reading the message list cache");
      return {};
    }
    rows_ = rows;
    places_ = std::move(places);
    known_ = true;
    return rows;
  }

  // The first row of the thread `code` in the list's order; nothing in a file that is unreadable
  // (an entry that is no dictionary), which is removed.
  std::optional<Value> firstOfCode(const std::string& code) {
    if (!open()) return std::nullopt;
    sqlite3_stmt* other = statement("SELECT 1 FROM thread WHERE code IS NULL LIMIT 1");
    if (!other) return std::nullopt;
    const bool unreadable = sqlite3_step(other) == SQLITE_ROW;
    sqlite3_reset(other);
    if (unreadable) {
      drop();
      return std::nullopt;
    }
    sqlite3_stmt* select = statement("SELECT row FROM thread WHERE code = ? ORDER BY place LIMIT 1");
    if (!select) return std::nullopt;
    sqlite3_bind_text(select, 1, code.data(), static_cast<int>(code.size()), SQLITE_TRANSIENT);
    const bool found = sqlite3_step(select) == SQLITE_ROW;
    std::optional<Value> row = found ? recordAt(select, 0) : std::nullopt;
    sqlite3_reset(select);
    if (found && !row) drop();
    return row;
  }

  void write(Rows rows) {
    if (!open()) return;
    if (known_) {
      if (const auto runs = sharedRuns(rows_, rows, kMaxEdits)) {
        if (writeChanges(rows, *runs)) return;
      }
    }
    writeWhole(std::move(rows));
  }

 private:
  // The dictionary a record's archive holds; nothing for anything else.
  static std::optional<Value> recordAt(sqlite3_stmt* statement, int column) {
    const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, column));
    std::optional<Value> row =
        FastCoder::objectWithData(Data(bytes, bytes + sqlite3_column_bytes(statement, column)));
    if (!row || !row->is_object()) return std::nullopt;
    return row;
  }

  // Removes an unreadable file; the next use makes the store anew.
  void drop() {
    close();
    removeFiles();
  }

  // The file with its log and shared index.
  void removeFiles() const {
    std::error_code ignored;
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path_ + suffix, ignored);
  }

  // Opens the file, again when it went or was replaced since; a file that is no store is only a
  // cache, so it is replaced. A store made here takes over the archive it replaces, once.
  bool open() {
    struct stat info {};
    const bool exists = ::stat(path_.c_str(), &info) == 0;
    if (db_ && exists && info.st_ino == inode_ && info.st_dev == device_) return true;
    close();
    for (int attempt = 0; attempt < 2 && !db_; ++attempt) {
      if (sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK &&
          sqlite3_exec(db_, kCacheSchema, nullptr, nullptr, nullptr) == SQLITE_OK) {
        break;
      }
      fail("opening the message list cache");
      close();
      removeFiles();
    }
    if (!db_ || ::stat(path_.c_str(), &info) != 0) return false;
    inode_ = info.st_ino;
    device_ = info.st_dev;
    if (!exists) takeOverArchive();
    return true;
  }

  // The archive of earlier builds (the whole list as one value), written into the new store and
  // then removed: it is read this once, as the store now exists, whether or not its rows went in.
  void takeOverArchive() {
    std::error_code error;
    if (legacyPath_.empty() || !std::filesystem::exists(legacyPath_, error)) return;
    // One that is no list of dictionaries is removed by its reader.
    const std::optional<Value> archived = CacheFiles::read(legacyPath_, CacheFiles::isRecordList);
    if (archived) writeWhole(rowsOf(*archived));
    std::filesystem::remove(legacyPath_, error);
  }

  void close() {
    for (auto& [sql, prepared] : statements_) sqlite3_finalize(prepared);
    statements_.clear();
    if (db_) sqlite3_close(db_);
    db_ = nullptr;
    forget();
  }

  void forget() {
    known_ = false;
    release(std::move(rows_));
    rows_.clear();
    places_.clear();
  }

  // Prepared once per connection; reset after each use.
  sqlite3_stmt* statement(const char* sql) {
    auto& prepared = statements_[sql];
    if (!prepared && sqlite3_prepare_v2(db_, sql, -1, &prepared, nullptr) != SQLITE_OK) {
      fail("preparing a statement of the message list cache");
      prepared = nullptr;
    }
    return prepared;
  }

  void fail(const char* what) {
    ConsoleLog::write(std::string("Unresolved error ") + what + ", " + (db_ ? sqlite3_errmsg(db_) : "no database"));
  }

  bool begin() { return sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK; }

  // Commits when `ok`, else rolls back; whether the changes are on file. A store whose state is
  // uncertain is written whole next time.
  bool finish(bool ok) {
    if (ok && sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) return true;
    if (ok) fail("writing the message list cache");
    if (sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr) != SQLITE_OK) known_ = false;
    return false;
  }

  bool remove(std::int64_t place) {
    sqlite3_stmt* erase = statement("DELETE FROM thread WHERE place = ?");
    if (!erase) return false;
    sqlite3_bind_int64(erase, 1, place);
    const bool done = sqlite3_step(erase) == SQLITE_DONE;
    sqlite3_reset(erase);
    return done;
  }

  // A record for `row` at `place`; false when the row cannot be archived or stored.
  bool insert(const Row& row, std::int64_t place) {
    static const Value null;
    const Data bytes = FastCoder::dataWithRootObject(row ? *row : null);
    sqlite3_stmt* add = statement("INSERT INTO thread (place, code, row) VALUES (?, ?, ?)");
    if (bytes.empty() || !add) return false;
    const std::string code = codeOf(row);
    sqlite3_bind_int64(add, 1, place);
    if (row && row->is_object()) {
      sqlite3_bind_text(add, 2, code.data(), static_cast<int>(code.size()), SQLITE_STATIC);
    } else {
      sqlite3_bind_null(add, 2);
    }
    sqlite3_bind_blob(add, 3, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
    const bool done = sqlite3_step(add) == SQLITE_DONE;
    sqlite3_reset(add);
    return done;
  }

  // Writes what differs from the rows on file, given the runs both lists share: the old list's rows
  // outside them are deleted, the new list's rows outside them inserted, evenly between their kept
  // neighbours. False when the places between two kept rows ran out or a statement failed (the list
  // is then written whole).
  bool writeChanges(Rows& rows, const std::vector<Run>& runs) {
    const std::size_t m = rows.size();
    std::vector<std::int64_t>& places = spare_;
    places.resize(m);
    std::vector<std::int64_t> gone;
    std::size_t from = 0;
    for (std::size_t r = 0; r <= runs.size(); ++r) {
      const std::size_t end = r < runs.size() ? runs[r].from : rows_.size();
      gone.insert(gone.end(), places_.begin() + static_cast<std::ptrdiff_t>(from),
                  places_.begin() + static_cast<std::ptrdiff_t>(end));
      if (r == runs.size()) break;
      const Run& run = runs[r];
      std::copy_n(places_.begin() + static_cast<std::ptrdiff_t>(run.from), run.length,
                  places.begin() + static_cast<std::ptrdiff_t>(run.to));
      from = run.from + run.length;
    }
    struct Gap {
      std::size_t begin;
      std::size_t end;
    };
    std::vector<Gap> gaps;
    std::size_t to = 0;
    for (std::size_t r = 0; r <= runs.size(); ++r) {
      const std::size_t end = r < runs.size() ? runs[r].to : m;
      if (end > to) gaps.push_back({to, end});
      if (r < runs.size()) to = runs[r].to + runs[r].length;
    }
    for (const Gap& gap : gaps) {
      const auto count = static_cast<std::int64_t>(gap.end - gap.begin);
      const bool hasBefore = gap.begin > 0;
      const bool hasAfter = gap.end < m;
      std::int64_t first;
      std::int64_t step = kPlaceGap;
      if (hasBefore && hasAfter) {
        step = (places[gap.end] - places[gap.begin - 1]) / (count + 1);
        if (step < 1) return false;
        first = places[gap.begin - 1] + step;
      } else if (hasBefore) {
        if (places[gap.begin - 1] > INT64_MAX - kPlaceGap * (count + 1)) return false;
        first = places[gap.begin - 1] + kPlaceGap;
      } else if (hasAfter) {
        if (places[gap.end] < INT64_MIN + kPlaceGap * (count + 1)) return false;
        first = places[gap.end] - kPlaceGap * count;
      } else {
        first = kPlaceGap;
      }
      for (std::int64_t i = 0; i < count; ++i) places[gap.begin + static_cast<std::size_t>(i)] = first + step * i;
    }
    if (!gaps.empty() || !gone.empty()) {
      // The records that go first: a new place may be one of theirs.
      if (!begin()) return false;
      bool ok = true;
      for (std::size_t i = 0; ok && i < gone.size(); ++i) ok = remove(gone[i]);
      for (const Gap& gap : gaps) {
        for (std::size_t j = gap.begin; ok && j < gap.end; ++j) ok = insert(rows[j], places[j]);
      }
      if (!finish(ok)) return false;
    }
    release(std::exchange(rows_, std::move(rows)));
    places_.swap(spare_);
    return true;
  }

  // The whole list in place of what the file held; the file is left as it was when a row cannot be
  // archived or the write fails.
  bool writeWhole(Rows rows) {
    if (!begin()) return false;
    std::vector<std::int64_t> places;
    places.reserve(rows.size());
    bool ok = sqlite3_exec(db_, "DELETE FROM thread", nullptr, nullptr, nullptr) == SQLITE_OK;
    for (std::size_t i = 0; ok && i < rows.size(); ++i) {
      places.push_back(kPlaceGap * static_cast<std::int64_t>(i + 1));
      ok = insert(rows[i], places.back());
    }
    if (!finish(ok)) return false;
    release(std::exchange(rows_, std::move(rows)));
    places_ = std::move(places);
    known_ = true;
    return true;
  }

  std::string path_;
  std::string legacyPath_;
  sqlite3* db_ = nullptr;
  ino_t inode_ = 0;
  dev_t device_ = 0;
  std::map<const char*, sqlite3_stmt*> statements_;
  // Whether rows_ and places_ are what the file holds, row by row in the list's order. A record's
  // place is its key.
  bool known_ = false;
  Rows rows_;
  std::vector<std::int64_t> places_;
  std::vector<std::int64_t> spare_;  // the next write's places, its buffer kept
};

struct Saves {
  // Lock order: writeMutex, then mutex. A writer takes the waiting list only once it may write, so
  // a list taken later (and so newer) is never overwritten by an older one. The stores are used
  // under writeMutex only.
  std::mutex writeMutex;
  std::mutex mutex;
  std::map<std::string, Rows> waiting;  // path -> the newest list not yet taken
  std::list<std::pair<std::string, std::unique_ptr<Store>>> stores;  // the last used first
  bool scheduled = false;
  std::atomic<bool> exiting{false};
  std::shared_ptr<DispatchQueue> queue = DispatchQueue::createSerial("chengfan.messages.save");

  Store& storeAt(const std::string& path) {
    for (auto it = stores.begin(); it != stores.end(); ++it) {
      if (it->first == path) {
        stores.splice(stores.begin(), stores, it);
        return *stores.front().second;
      }
    }
    const std::string legacy = (std::filesystem::path(path).parent_path() / kLegacyCacheFile).string();
    stores.emplace_front(path, std::make_unique<Store>(path, legacy));
    if (stores.size() > kOpenStores) stores.pop_back();
    return *stores.front().second;
  }

  // With writeMutex held.
  void writeWaitingLocked() {
    std::map<std::string, Rows> taken;
    {
      std::lock_guard lock(mutex);
      taken.swap(waiting);
    }
    for (auto& [path, rows] : taken) storeAt(path).write(std::move(rows));
  }

  void writeWaiting() {
    std::lock_guard writeLock(writeMutex);
    writeWaitingLocked();
  }
};

Saves& saves() {
  // Lives for the process: the exit flush below runs after static objects may be gone.
  static Saves* shared = [] {
    auto* created = new Saves();
    // What the exit flush calls, made before the hook so that it outlives it.
    (void)FastCoder::dataWithRootObject(Value::array());
    std::atexit([] {
      saves().exiting = true;
      saves().writeWaiting();
    });
    return created;
  }();
  return *shared;
}

void release(Rows rows) {
  constexpr std::size_t kLong = 1000;
  if (rows.size() < kLong || saves().exiting) return;
  // After the write that replaced it, on the writer's own queue, in steps that give way to a reader
  // the write woke (on a busy core it would otherwise wait for the whole list).
  saves().queue->async([gone = std::move(rows)]() mutable {
    constexpr std::size_t kStep = 1024;
    for (std::size_t i = 0; i < gone.size(); ++i) {
      gone[i].reset();
      if (i % kStep == kStep - 1) std::this_thread::yield();
    }
  });
}

}  // namespace

void saveInBackground(const std::string& path, Rows rows) {
  Saves& s = saves();
  {
    std::lock_guard lock(s.mutex);
    s.waiting[path] = std::move(rows);
    if (s.scheduled) return;
    s.scheduled = true;
  }
  s.queue->async([] {
    Saves& current = saves();
    {
      std::lock_guard lock(current.mutex);
      current.scheduled = false;
    }
    current.writeWaiting();
  });
}

void flushSaves() { saves().writeWaiting(); }

Rows readCache(const std::string& path) {
  Saves& s = saves();
  std::lock_guard writeLock(s.writeMutex);
  s.writeWaitingLocked();
  return s.storeAt(path).read();
}

std::optional<Value> cachedThread(const std::string& path, const std::string& code) {
  Saves& s = saves();
  std::lock_guard writeLock(s.writeMutex);
  s.writeWaitingLocked();
  return s.storeAt(path).firstOfCode(code);
}

}  // namespace MessageThreadList
