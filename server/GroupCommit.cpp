#include "server/GroupCommit.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <utility>

namespace cfserver {

namespace {

// The WAL file beside a database, opened at the first flush (it exists once a transaction was
// committed) and kept; its folder is synced then too, so the file itself survives a power cut (as
// SQLite does it: where a file system cannot sync a folder, that is no failure). A flush that fails
// ends the process: the kernel may have dropped the pages it could not write, and a later flush
// could then report success for data that never reached the disk.
class WalFile {
 public:
  explicit WalFile(std::string path) : path_(std::move(path)) {}
  WalFile(const WalFile&) = delete;
  WalFile& operator=(const WalFile&) = delete;
  ~WalFile() {
    if (fd_ >= 0) ::close(fd_);
  }

  void flush() {
    std::call_once(opened_, [this] {
      fd_ = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
      if (fd_ < 0) fail("open");
      const std::string folder = std::filesystem::path(path_).parent_path().string();
      const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
      }
    });
    if (::fdatasync(fd_) != 0) fail("sync");
  }

 private:
  [[noreturn]] void fail(const char* what) const {
    std::fprintf(stderr, "chengfan-server: cannot %s %s: %s; stopping, so that no write is answered unsynced\n", what,
                 path_.c_str(), std::strerror(errno));
    std::abort();
  }

  const std::string path_;
  std::once_flag opened_;
  int fd_ = -1;
};

// A group's writers sleep on its word in the kernel at once. The standard library's wait yields the
// processor a few times first: with fifty writers waiting, those yields were a sixth of the server's
// time, taken from the threads running and syncing the groups.
static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) && std::atomic<std::uint32_t>::is_always_lock_free);

std::uint32_t* wordOf(std::atomic<std::uint32_t>& word) { return reinterpret_cast<std::uint32_t*>(&word); }

void sleepWhile(std::atomic<std::uint32_t>& word, std::uint32_t value) {
  while (word.load(std::memory_order_acquire) == value) {
    // Returns at once if the word has changed already; woken early, the loop looks again.
    ::syscall(SYS_futex, wordOf(word), FUTEX_WAIT_PRIVATE, value, nullptr, nullptr, 0);
  }
}

// The group and sync threads look for work a while before they sleep: once asleep, a thread took
// 80-130 µs to run again after it was woken on a virtual machine whose idle processors halt, and
// every write waits for both threads in turn. Yielding in the loop gives way to any thread that is
// ready to run. Where fewer than four processors serve the process, the spinning thread would
// take one from the workers, so there it sleeps at once.
constexpr auto kSpinBeforeSleep = std::chrono::microseconds(200);
// Writers look for their group's end a shorter while, and only when more of them wait than there are
// processors: a sync then wakes more writers than there are processors, and each waits for one. A
// processor whose thread yields takes a woken writer at once, where a halted one is slow to wake and
// a busy one runs its thread on. Few writers see their group end while they look; looking without
// yielding was slower than sleeping at once.
constexpr auto kWriterSpin = std::chrono::microseconds(150);

int processorsServing() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

// Yields until `done` or until `span` has passed.
template <typename Done>
void lookFor(const Done& done, std::chrono::microseconds span) {
  const auto until = std::chrono::steady_clock::now() + span;
  while (!done() && std::chrono::steady_clock::now() < until) ::sched_yield();
}

void wakeAll(std::atomic<std::uint32_t>& word) {
  ::syscall(SYS_futex, wordOf(word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

}  // namespace

GroupCommit::GroupCommit(Database& db, std::size_t maxGroup, Sync sync)
    : db_(db), maxGroup_(maxGroup), sync_(std::move(sync)), processors_(processorsServing()) {
  if (!sync_ && db_.queryOne("PRAGMA journal_mode")->text(0) == "wal") {
    auto wal = std::make_shared<WalFile>(db_.filePath() + "-wal");
    sync_ = [wal] { wal->flush(); };
  }
  if (sync_) db_.execute("PRAGMA synchronous = NORMAL");
  runner_ = std::thread([this] { runGroups(); });
  if (sync_) syncer_ = std::thread([this] { syncGroups(); });
}

GroupCommit::~GroupCommit() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopRunner_ = true;
  }
  queued_.notify_one();
  runner_.join();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopSyncer_ = true;
  }
  committed_.notify_one();
  if (syncer_.joinable()) syncer_.join();
}

void GroupCommit::run(const std::function<void(Database&)>& work) {
  Action mine;
  mine.work = &work;
  std::shared_ptr<Group> group;  // kept until this writer returns: its word outlives every wake-up
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (forming_.empty() || forming_.back()->actions.size() >= maxGroup_) forming_.push_back(std::make_shared<Group>());
    group = forming_.back();
    group->actions.push_back(&mine);
    anyForming_.store(true, std::memory_order_relaxed);
    wake = std::exchange(runnerAsleep_, false);
  }
  if (wake) queued_.notify_one();
  const int writers = writersWaiting_.fetch_add(1, std::memory_order_relaxed) + 1;
  if (spins() && writers > processors_) {
    lookFor([&] { return group->state.load(std::memory_order_acquire) != kWaiting; }, kWriterSpin);
  }
  sleepWhile(group->state, kWaiting);
  writersWaiting_.fetch_sub(1, std::memory_order_relaxed);
  if (mine.failure) std::rethrow_exception(mine.failure);
  if (!mine.error.empty()) throw DatabaseError("commit failed: " + mine.error);
}

void GroupCommit::lookAwhile(std::unique_lock<std::mutex>& lock, const std::atomic<bool>& any) const {
  if (!spins()) return;
  lock.unlock();
  lookFor([&] { return any.load(std::memory_order_relaxed); }, kSpinBeforeSleep);
  lock.lock();
}

void GroupCommit::finish(Group& group) {
  group.state.store(kDone, std::memory_order_release);
  wakeAll(group.state);
}

void GroupCommit::runGroups() {
  for (;;) {
    std::shared_ptr<Group> group;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (forming_.empty() && !stopRunner_) lookAwhile(lock, anyForming_);
      while (forming_.empty() && !stopRunner_) {
        runnerAsleep_ = true;
        queued_.wait(lock);
      }
      if (forming_.empty()) return;
      group = std::move(forming_.front());
      forming_.pop_front();
      anyForming_.store(!forming_.empty(), std::memory_order_relaxed);
    }
    // runGroup answers every fault of an action or a commit; what else escapes (no memory left) ends the process.
    const bool committed = runGroup(group->actions);
    bool wake = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (committed) ++commits_;
      if (committed && sync_) {
        unsynced_.push_back(group);
        anyUnsynced_.store(true, std::memory_order_relaxed);
        wake = std::exchange(syncerAsleep_, false);
      }
    }
    if (!committed || !sync_) finish(*group);
    if (wake) committed_.notify_one();
  }
}

void GroupCommit::syncGroups() {
  for (;;) {
    std::vector<std::shared_ptr<Group>> groups;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (unsynced_.empty() && !stopSyncer_) lookAwhile(lock, anyUnsynced_);
      while (unsynced_.empty() && !stopSyncer_) {
        syncerAsleep_ = true;
        committed_.wait(lock);
      }
      if (unsynced_.empty()) return;
      groups.swap(unsynced_);
      anyUnsynced_.store(false, std::memory_order_relaxed);
    }
    sync_();
    for (const auto& group : groups) finish(*group);
  }
}

bool GroupCommit::runGroup(const std::vector<Action*>& group) {
  std::vector<Action*> members;  // in the open transaction, waiting for its commit
  // Every member so far is lost with the transaction: told why, and a new one begun for the rest.
  const auto undoMembers = [&](const std::string& why) {
    for (Action* member : members) member->error = why;
    members.clear();
    if (!db_.inAutocommit()) {
      try {
        db_.execute("ROLLBACK");
      } catch (const DatabaseError&) {
        // Nothing is left to undo it with; the next BEGIN says whether the connection still serves.
      }
    }
  };
  for (Action* action : group) {
    try {
      if (db_.inAutocommit()) db_.execute("BEGIN IMMEDIATE");
      db_.execute("SAVEPOINT action");
      try {
        (*action->work)(db_);
        db_.execute("RELEASE action");
        members.push_back(action);
      } catch (...) {
        action->failure = std::current_exception();
        // After some faults (a full disk, say) SQLite has undone the whole transaction already.
        if (db_.inAutocommit()) {
          undoMembers("the group's transaction was undone by a fault");
        } else {
          db_.execute("ROLLBACK TO action");
          db_.execute("RELEASE action");
        }
      }
    } catch (const DatabaseError& error) {
      if (!action->failure) action->error = error.what();
      undoMembers(error.what());
    }
  }
  if (db_.inAutocommit()) return false;
  try {
    db_.execute("COMMIT");
    return !members.empty();
  } catch (const DatabaseError& error) {
    undoMembers(error.what());
    return false;
  }
}

std::uint64_t GroupCommit::commits() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return commits_;
}

std::size_t GroupCommit::waiting() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::size_t count = 0;
  for (const auto& group : forming_) count += group->actions.size();
  return count;
}

}  // namespace cfserver
