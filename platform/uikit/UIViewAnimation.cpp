/*
 * Runs animation blocks at once on the caller's stack, so views hold their final values when the
 * call returns; durations, delays and options are accepted but not used. The completion alone is
 * deferred, through finish(), to the main queue.
 */
#include "platform/foundation/DispatchQueue.h"
#include "platform/uikit/UIView.h"

namespace {
bool gAnimationsEnabled = true;

// An empty completion posts nothing; any other is moved into the task and gets true, as no
// animation here can be cut short.
void finish(UIView::Completion completion) {
  if (!completion) return;
  // Later turn of the loop: code after the animation call runs before the completion, as on a device.
  DispatchQueue::main().async([completion = std::move(completion)] { completion(true); });
}
}  // namespace

void UIView::animateWithDuration(double duration, const Animations& animations, Completion completion) {
  animateWithDuration(duration, 0, 0, animations, std::move(completion));
}

void UIView::animateWithDuration(double, double, UIViewAnimationOptions, const Animations& animations,
                                 Completion completion) {
  if (animations) animations();
  finish(std::move(completion));
}

void UIView::transitionWithView(const std::shared_ptr<UIView>&, double, UIViewAnimationOptions,
                                const Animations& animations, Completion completion) {
  if (animations) animations();
  finish(std::move(completion));
}

void UIView::performWithoutAnimation(const Animations& animations) {
  if (animations) animations();
}

void UIView::setAnimationsEnabled(bool enabled) { gAnimationsEnabled = enabled; }
bool UIView::areAnimationsEnabled() { return gAnimationsEnabled; }
