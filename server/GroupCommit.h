#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "server/Database.h"

namespace cfserver {

// The writers' way into the database. A writer queues its action; one writer at a time takes every
// action queued so far (up to `maxGroup`) and runs them in turn on the one writing connection, inside
// one transaction, each in a savepoint of its own, then commits them together: one sync for the
// group. Running a whole group on one thread spares a hand-over of the connection per action. Nobody
// returns before his action's group is committed and synced: what a caller answers after run() is on
// disk. An action that throws is rolled back alone.
//
// The sync is the group's own, after the commit: the next group runs while this one's sync is under
// way, instead of waiting behind it. So a commit does not sync (a WAL database's writing connection
// is set to synchronous NORMAL, which never loses or corrupts what is already written when the
// process dies), and the writer that ran the group flushes the WAL file before telling its members.
// Readers may see a group while it syncs; only its writers wait for the disk.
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

  // Runs `work` on the writing connection (on whichever writer's thread runs the group) as one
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
  static constexpr std::uint32_t kRun = 1;   // one of its writers is to run it
  static constexpr std::uint32_t kDone = 2;  // committed and synced, or undone

  // The actions that run and commit together, and the one word their writers wait on. A group is
  // told that it may run (the first of its writers to wake runs it) and, once synced, that it is
  // done: one wake-up call for all its writers. Told one by one, each member cost a system call, and
  // the writer telling them was preempted by those already woken, so the last ones waited longest.
  struct Group {
    std::vector<Action*> actions;
    std::atomic<std::uint32_t> state{kWaiting};
  };

  // Runs and commits one group, off the lock; only the one running writer touches the connection.
  // Whether anything was committed.
  bool runGroup(const std::vector<Action*>& group);

  Database& db_;
  const std::size_t maxGroup_;
  Sync sync_;
  mutable std::mutex mutex_;  // forming_, running_ and commits_
  // The groups not yet taken to run, oldest first; writers join the newest until it holds maxGroup_.
  std::deque<std::shared_ptr<Group>> forming_;
  bool running_ = false;  // a writer runs groups; the turn passes from group to group
  std::uint64_t commits_ = 0;
};

}  // namespace cfserver
