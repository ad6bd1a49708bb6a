#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/Database.h"

namespace cfserver {

// The writers' way into the database. A writer queues its action and waits; the group's own thread
// takes every action queued so far (up to `maxGroup`) and runs them in turn on the one writing
// connection, inside one transaction, each in a savepoint of its own, then commits them together: one
// sync for the group. Nobody returns before his action's group is committed and synced: what a caller
// answers after run() is on disk. An action that throws is rolled back alone.
//
// The sync comes after the commit, on a thread of its own: the next group runs while earlier ones
// sync, instead of waiting behind them, and one sync covers every group committed before it began. So
// a commit does not sync (a WAL database's writing connection is set to synchronous NORMAL, which
// never loses or corrupts what is already written when the process dies). Readers may see a group
// while it syncs; only its writers wait for the disk.
//
// Both stages are threads that stay awake while there is work: handed from writer to writer, each
// group began with a thread's wake-up, and under load that wait was half of the writing connection's
// time. Under load the writers, too, look a while before they sleep (see kWriterSpin).
class GroupCommit final {
 public:
  // Makes what the writing connection has committed so far durable, or ends the process: the group's
  // members wait for it, so it must not throw.
  using Sync = std::function<void()>;

  // `sync` by default flushes the WAL file of a WAL database; a database in another journal mode
  // keeps syncing in its commits.
  explicit GroupCommit(Database& db, std::size_t maxGroup = 64, Sync sync = {});
  GroupCommit(const GroupCommit&) = delete;
  GroupCommit& operator=(const GroupCommit&) = delete;

  // Runs what is queued, then stops.
  ~GroupCommit();

  // Runs `work` on the writing connection (on the group's thread, not the caller's) as one
  // all-or-nothing step and waits for its group's commit. Throws what `work` threw (its changes
  // undone), or DatabaseError when the group could not be committed (every action of it undone).
  void run(const std::function<void(Database&)>& work);

  // Groups committed so far.
  std::uint64_t commits() const;
  // Actions queued and not yet taken into a group.
  std::size_t waiting() const;

 private:
  // A writer's action and what became of it.
  struct Action {
    const std::function<void(Database&)>* work = nullptr;
    std::exception_ptr failure;  // what the work threw
    std::string error;           // why its group was not committed
  };

  static constexpr std::uint32_t kWaiting = 0;
  static constexpr std::uint32_t kDone = 1;  // committed and synced, or undone

  // The actions that run and commit together, and the one word their writers wait on: once the group
  // is synced, one wake-up call for all of them. Told one by one, each member cost a system call, and
  // the thread telling them was preempted by those already woken, so the last ones waited longest.
  struct Group {
    std::vector<Action*> actions;
    std::atomic<std::uint32_t> state{kWaiting};
  };

  // Runs and commits one group on the group thread. Whether anything was committed.
  bool runGroup(const std::vector<Action*>& group);
  void runGroups();   // the group thread
  void syncGroups();  // the sync thread
  // Where that pays (spins()), waits a while with the lock released for `any` to be set, before the
  // caller sleeps on its condition.
  void lookAwhile(std::unique_lock<std::mutex>& lock, const std::atomic<bool>& any) const;
  static void finish(Group& group);
  // Whether threads look for work, and writers for their group's end, before they sleep: with fewer
  // processors, a looking thread would take one from the workers.
  bool spins() const { return processors_ >= 4; }

  Database& db_;
  const std::size_t maxGroup_;
  Sync sync_;
  const int processors_;  // that serve this process
  std::atomic<int> writersWaiting_{0};  // in run(), for their group's end
  mutable std::mutex mutex_;  // everything below but the threads
  // The groups not yet taken to run, oldest first; writers join the newest until it holds maxGroup_.
  std::deque<std::shared_ptr<Group>> forming_;
  std::vector<std::shared_ptr<Group>> unsynced_;  // committed, waiting for the sync thread
  std::uint64_t commits_ = 0;
  // Each thread says when it sleeps, so that work is handed over without a system call while it is awake.
  std::condition_variable queued_;
  std::condition_variable committed_;
  // Whether forming_ and unsynced_ hold anything: set under the lock, read without it while a thread
  // looks for work before it sleeps.
  std::atomic<bool> anyForming_{false};
  std::atomic<bool> anyUnsynced_{false};
  bool runnerAsleep_ = false;
  bool syncerAsleep_ = false;
  bool stopRunner_ = false;
  bool stopSyncer_ = false;
  std::thread runner_;
  std::thread syncer_;
};

}  // namespace cfserver
