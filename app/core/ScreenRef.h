#pragma once

#include <memory>
#include <utility>

// The screen a completion (a server answer, an IM kit answer, a worker's result posted back) was
// started from. The completion always runs whole: what the answer means beyond the screen (stores,
// notifications, hand-overs to other objects, follow-up requests, IM calls, reports, tips on the key
// window) is done in its body, with whatever it needs captured when the request is sent. Only the
// screen's own updates, and the few effects meant to go with the screen (a chat's send-failure
// report, a discussion record fetched for it), go through `update`, which is skipped once the screen
// has gone. There is no way to ask whether the screen is still there, so nothing else can come to
// depend on it.
template <class Screen>
class ScreenRef {
 public:
  ScreenRef() = default;
  explicit ScreenRef(const std::shared_ptr<Screen>& screen) : screen_(screen) {}

  // Runs `change` with the screen when it is still there; the change touches the screen alone.
  template <class Change>
  void update(Change&& change) const {
    if (const std::shared_ptr<Screen> screen = screen_.lock()) std::forward<Change>(change)(*screen);
  }
  // For an effect that must happen either way but, with the screen there, waits for the screen's own
  // step (a chat that opens once the picker has been dismissed): `change` with the screen, else
  // `without`.
  template <class Change, class Without>
  void update(Change&& change, Without&& without) const {
    if (const std::shared_ptr<Screen> screen = screen_.lock()) {
      std::forward<Change>(change)(*screen);
    } else {
      std::forward<Without>(without)();
    }
  }

 private:
  std::weak_ptr<Screen> screen_;
};
