#pragma once

#include <memory>

#include "platform/uikit/CGGeometry.h"
#include "platform/uikit/UIKitFwd.h"

// Fingers for tests: taps, long presses, pans and swipes that go the way a finger does, through
// hit-testing, the gesture recognisers and the touched views. Points are in the root view's (the
// window's) coordinates unless an operation takes a view. Anything that takes time moves the manual
// clock (tests/support/foundation/ManualTime.h must be installed) and lets what falls due run.
class TouchDriver final {
 public:
  // One finger, moved by hand.
  class Finger {
   public:
    // Comes down at `point` on `root`; isDown() is false when nothing there takes touches.
    Finger(UIView& root, const CGPoint& point);
    ~Finger();  // lifts where it is, if still down
    Finger(const Finger&) = delete;
    Finger& operator=(const Finger&) = delete;

    bool isDown() const;
    void moveTo(const CGPoint& point);
    // Moves in `steps` equal steps spread over `seconds` on the clock.
    void moveTo(const CGPoint& point, double seconds, int steps);
    void hold(double seconds);
    void up();
    void cancel();
    const std::shared_ptr<UITouch>& touch() const { return touch_; }
    // The view hit-testing chose.
    std::shared_ptr<UIView> view() const;

   private:
    std::shared_ptr<UITouch> touch_;
    CGPoint at_;
  };

  // False when nothing at the point takes touches.
  static bool tapAt(UIView& root, const CGPoint& point, unsigned taps = 1, unsigned fingers = 1);
  // The middle of `view`, in the root of its tree (its window).
  static bool tap(UIView& view, unsigned taps = 1);
  static bool longPressAt(UIView& root, const CGPoint& point, double seconds);
  static bool longPress(UIView& view, double seconds);
  // Down at `from`, ten even moves to `to` over `seconds`, then up there.
  static bool panAt(UIView& root, const CGPoint& from, const CGPoint& to, double seconds = 0.3);
  // From the middle of `view` by `translation`.
  static bool pan(UIView& view, const CGPoint& translation, double seconds = 0.3);
  // A quick 120-point stroke from `from` in one direction (a UISwipeGestureRecognizerDirection).
  static bool swipeAt(UIView& root, const CGPoint& from, unsigned direction);
  static bool swipe(UIView& view, unsigned direction);

  // The root of `view`'s tree and the middle of `view` in its coordinates.
  static UIView& rootOf(UIView& view);
  static CGPoint centerInRoot(UIView& view);
};
