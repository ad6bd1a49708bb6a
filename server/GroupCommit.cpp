#include "server/GroupCommit.h"

namespace cfserver {

void GroupCommit::run(const std::function<void(Database&)>& work) {
  Action mine;
  mine.work = &work;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queued_.push_back(&mine);
    // Nobody runs groups: this writer does, its own action in the first one or behind others.
    if (!running_) running_ = mine.lead = true;
  }
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mine.mutex);
      mine.wake.wait(lock, [&] { return mine.done || mine.lead; });
      if (mine.done) break;
      mine.lead = false;
    }
    std::vector<Action*> group;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      while (!queued_.empty() && group.size() < maxGroup_) {
        group.push_back(queued_.front());
        queued_.pop_front();
      }
    }
    runGroup(group);
    Action* next = nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (queued_.empty()) running_ = false;
      else next = queued_.front();
    }
    // The next group starts before the members of this one are told.
    if (next) {
      std::lock_guard<std::mutex> lock(next->mutex);
      next->lead = true;
      next->wake.notify_one();
    }
    for (Action* action : group) {
      std::lock_guard<std::mutex> lock(action->mutex);
      action->done = true;
      action->wake.notify_one();
    }
  }
  if (mine.failure) std::rethrow_exception(mine.failure);
  if (!mine.error.empty()) throw DatabaseError("commit failed: " + mine.error);
}

void GroupCommit::runGroup(const std::vector<Action*>& group) {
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
  if (db_.inAutocommit()) return;
  try {
    db_.execute("COMMIT");
    if (!members.empty()) {
      std::lock_guard<std::mutex> lock(mutex_);
      ++commits_;
    }
  } catch (const DatabaseError& error) {
    undoMembers(error.what());
  }
}

std::uint64_t GroupCommit::commits() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return commits_;
}

std::size_t GroupCommit::waiting() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return queued_.size();
}

}  // namespace cfserver
