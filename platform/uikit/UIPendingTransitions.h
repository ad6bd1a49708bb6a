#pragma once

#include <functional>

// Internal to the view layer: the second half of every controller transition (did-appear,
// did-disappear, completions) runs on a later turn of the main loop, as after an animation. A new
// transition first finishes those still waiting, so callbacks always come in will/did pairs.
class UIPendingTransitions final {
 public:
  using Finish = std::function<void()>;

  // Runs `finish` on a later turn of the main loop, or at the next flush, whichever comes first.
  static void schedule(Finish finish);
  // Runs every finish scheduled so far, in the order scheduled; ones scheduled meanwhile wait.
  static void flush();
  static bool isPending();
};
