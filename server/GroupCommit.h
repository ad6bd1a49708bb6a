#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "server/Database.h"

namespace cfserver {

// The writers' way into the database: actions that write run one at a time on the one writing
// connection, each inside its own savepoint of a transaction they share, and the transaction is
// committed (one sync for all of them) when no other writer waits to join it or when it holds
// `maxGroup` actions. None of them returns before that commit: what a caller answers after run()
// is on disk. An action that throws is rolled back alone and its error rethrown at once.
class GroupCommit final {
 public:
  explicit GroupCommit(Database& db, std::size_t maxGroup = 64) : db_(db), maxGroup_(maxGroup) {}
  GroupCommit(const GroupCommit&) = delete;
  GroupCommit& operator=(const GroupCommit&) = delete;

  // Runs `work` on the writing connection as one all-or-nothing step and waits for its group's commit.
  // Throws what `work` threw (its changes undone), or DatabaseError when the group could not be
  // committed (every action of the group undone).
  void run(const std::function<void(Database&)>& work);

  // Groups committed so far.
  std::uint64_t commits() const;
  // Writers waiting for the writing connection.
  int waiting() const;

 private:
  struct Group {
    bool finished = false;
    std::string error;  // why the group was undone; "" when it was committed
  };

  // Under mutex_: ends the open group, committing it (or, `error` given, undoing it), and wakes its members.
  void finish(std::string error = {});

  Database& db_;
  const std::size_t maxGroup_;
  mutable std::mutex mutex_;  // the writing connection's
  // Members wait for their commit on a lock of their own: woken all at once, they would otherwise
  // queue for the writing connection's lock only to leave it, ahead of the next group's writers.
  std::mutex finishedMutex_;
  std::condition_variable finished_;
  std::shared_ptr<Group> open_;  // the group taking actions; null between groups
  std::size_t members_ = 0;      // actions of the open group waiting for its commit
  std::atomic<int> waiting_{0};  // writers that asked for mutex_ and have not got it yet
  std::uint64_t commits_ = 0;
};

}  // namespace cfserver
