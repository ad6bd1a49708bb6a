#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "server/Database.h"
#include "server/Sessions.h"

namespace cfserver {

// The workers' read-only connections, one per thread. A reader keeps its read transaction from one
// use to the next for as long as nothing is committed meanwhile (by this process or another: the
// WAL index says so without a lock), so a read sees every commit that ended before it began, yet
// does not take and drop SQLite's read marks on every request (one lock for all of a process's
// connections). A transaction left idle for `idle` is ended by a sweeper, so idle readers do not
// keep the WAL from being checkpointed and starting over.
class Readers final {
  struct Reader;

 public:
  Readers(std::string path, std::chrono::milliseconds idle);
  ~Readers();
  Readers(const Readers&) = delete;
  Readers& operator=(const Readers&) = delete;

  // The calling thread's reader for one request, inside a transaction that sees the last commit. Left
  // by an exception, the transaction ends instead of being kept.
  class Use final {
   public:
    explicit Use(Readers& readers);
    ~Use();
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    Database& db();
    SessionMemo& sessions();

   private:
    Readers& readers_;
    Reader& reader_;
    std::unique_lock<std::mutex> lock_;
    const int exceptions_;
  };

  // Ends the kept transactions of readers not in use and last used before `lastUse` (the sweeper's
  // round, every `idle`).
  void endIdle(std::chrono::steady_clock::time_point lastUse);
  // Readers holding a transaction between uses.
  int kept() const { return kept_.load(); }

 private:
  Reader& mine();
  void sweep();
  void ended(Reader& reader);

  const std::string path_;
  const std::chrono::milliseconds idle_;
  const std::uint64_t serial_;
  std::mutex listMutex_;
  std::list<Reader> list_;
  std::atomic<int> kept_{0};
  std::mutex sweepMutex_;
  std::condition_variable sweepWake_;
  bool stopping_ = false;
  std::thread sweeper_;
};

}  // namespace cfserver
