#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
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
  // A writer's action and its own way of being woken: the one running a group tells each member
  // under the member's lock, so members never queue for the writers' common lock to learn that
  // their group has committed, and the next group can start while they are being told.
  struct Action {
    const std::function<void(Database&)>* work = nullptr;
    std::exception_ptr failure;  // what the work threw
    std::string error;           // why its group was not committed
    std::mutex mutex;
    std::condition_variable wake;
    bool done = false;  // its group was committed or undone
    bool lead = false;  // it runs the next group
  };

  // Runs and commits one group, off the lock; only the one running writer touches the connection.
  // Whether anything was committed.
  bool runGroup(const std::vector<Action*>& group);

  Database& db_;
  const std::size_t maxGroup_;
  Sync sync_;
  mutable std::mutex mutex_;  // queued_, running_ and commits_
  std::deque<Action*> queued_;
  bool running_ = false;  // a writer runs groups; the lead passes from writer to writer
  std::uint64_t commits_ = 0;
};

}  // namespace cfserver
