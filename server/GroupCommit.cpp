#include "server/GroupCommit.h"

#include <exception>

namespace cfserver {

void GroupCommit::run(const std::function<void(Database&)>& work) {
  ++waiting_;
  std::unique_lock<std::mutex> lock(mutex_);
  --waiting_;
  if (!open_) {
    db_.execute("BEGIN IMMEDIATE");
    open_ = std::make_shared<Group>();
    members_ = 0;
  }
  const std::shared_ptr<Group> group = open_;
  std::exception_ptr failure;
  try {
    db_.execute("SAVEPOINT action");
    try {
      work(db_);
      db_.execute("RELEASE action");
      ++members_;
    } catch (...) {
      failure = std::current_exception();
      // After some faults (a full disk, say) SQLite has undone the whole transaction already, the
      // group's earlier actions with it.
      if (db_.inAutocommit()) {
        finish("the group's transaction was undone by an earlier fault");
      } else {
        db_.execute("ROLLBACK TO action");
        db_.execute("RELEASE action");
      }
    }
  } catch (const DatabaseError& error) {
    if (!failure) failure = std::current_exception();
    if (open_ == group) finish(error.what());
  }
  // The last writer in sight commits for all: one more waiting would only make the group wait longer.
  if (open_ == group && (waiting_ == 0 || members_ >= maxGroup_)) finish();
  if (failure) std::rethrow_exception(failure);
  lock.unlock();
  std::unique_lock<std::mutex> waiting(finishedMutex_);
  finished_.wait(waiting, [&group] { return group->finished; });
  if (!group->error.empty()) throw DatabaseError("commit failed: " + group->error);
}

void GroupCommit::finish(std::string error) {
  const bool members = members_ > 0;
  if (error.empty()) {
    try {
      db_.execute("COMMIT");
      if (members) ++commits_;
    } catch (const DatabaseError& fault) {
      error = fault.what();
    }
  }
  if (!error.empty() && !db_.inAutocommit()) {
    try {
      db_.execute("ROLLBACK");
    } catch (const DatabaseError&) {
      // Nothing is left to undo it with; the connection stays as SQLite left it.
    }
  }
  {
    std::lock_guard<std::mutex> waiting(finishedMutex_);
    open_->finished = true;
    open_->error = error;
  }
  open_.reset();
  members_ = 0;
  finished_.notify_all();
}

std::uint64_t GroupCommit::commits() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return commits_;
}

int GroupCommit::waiting() const { return waiting_; }

}  // namespace cfserver
