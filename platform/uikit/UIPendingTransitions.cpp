/*
 * Each scheduled finish gets a rising id and posts one flush; a flush whose work was already done
 * by an earlier one finds nothing to run.
 */
#include "platform/uikit/UIPendingTransitions.h"

#include <cstdint>
#include <deque>
#include <utility>

#include "platform/foundation/RunLoop.h"

namespace {
struct PendingEntry {
  std::uint64_t id;
  UIPendingTransitions::Finish finish;
};

std::deque<PendingEntry>& queue() {
  static std::deque<PendingEntry> q;
  return q;
}
std::uint64_t gNextId = 1;
}  // namespace

void UIPendingTransitions::schedule(Finish finish) {
  queue().push_back({gNextId++, std::move(finish)});
  RunLoop::post([] { flush(); });
}

void UIPendingTransitions::flush() {
  // What a finish starts (a completion that pushes again) waits for its own later turn.
  const std::uint64_t last = gNextId - 1;
  // With ids 1 and 2 waiting the limit is 2, so a finish scheduled as 3 during the loop stays
  // queued.
  while (!queue().empty() && queue().front().id <= last) {
    Finish finish = std::move(queue().front().finish);
    // Removed before it runs, so a flush from inside the finish does not run it again.
    queue().pop_front();
    if (finish) finish();
  }
}

bool UIPendingTransitions::isPending() { return !queue().empty(); }
