/*
 * Sends synthetic touches through a window and checks which recognisers act, in which states and
 * in what order. The fixture places one view in the window; tests attach recognisers to it or to a
 * subview, and their actions append to one shared log that is compared with the expected entries.
 * Waiting is done by advancing the run loop under ManualTime, not by sleeping. Gestures in the
 * same test share the log and the clock, so tests clear the log and often advance a second before
 * the next gesture. The last two tests check ownership through weak pointers instead.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIControl.h"
#include "platform/uikit/UIGestureRecognizerDelegate.h"
#include "platform/uikit/UILongPressGestureRecognizer.h"
#include "platform/uikit/UIPanGestureRecognizer.h"
#include "platform/uikit/UISwipeGestureRecognizer.h"
#include "platform/uikit/UITapGestureRecognizer.h"
#include "tests/platform/uikit/TestWindow.h"
#include "tests/support/foundation/ManualTime.h"
#include "tests/support/ui/TouchDriver.h"

namespace {
const char* stateName(UIGestureRecognizerState s) {
  // There is no default case, so a compiler that checks enum switches can point out a state added
  // later. A value outside the enum falls through to "?".
  switch (s) {
    case UIGestureRecognizerStatePossible:
      return "possible";
    case UIGestureRecognizerStateBegan:
      return "began";
    case UIGestureRecognizerStateChanged:
      return "changed";
    case UIGestureRecognizerStateEnded:
      return "ended";
    case UIGestureRecognizerStateCancelled:
      return "cancelled";
    case UIGestureRecognizerStateFailed:
      return "failed";
  }
  return "?";
}

// Logs "<name> <state>" for every action call.
template <class R>
std::shared_ptr<R> logged(const std::string& name, std::vector<std::string>* log) {
  // The name is copied but the log is held by bare pointer, so the log must outlive any action
  // call. The state is read when the action runs, giving one entry for each call.
  return R::create(
      [name, log](UIGestureRecognizer& r) { log->push_back(name + " " + stateName(r.state())); });
}

class Delegate : public UIGestureRecognizerDelegate {
 public:
  // Tests change these answers between gestures. As they start, a recogniser may receive touches
  // and begin, but may not run alongside another.
  bool begin = true;
  bool receive = true;
  bool simultaneous = false;
  bool gestureRecognizerShouldBegin(UIGestureRecognizer&) override { return begin; }
  bool shouldReceiveTouch(UIGestureRecognizer&, UITouch&) override { return receive; }
  bool shouldRecognizeSimultaneouslyWithGestureRecognizer(UIGestureRecognizer&,
                                                          UIGestureRecognizer&) override {
    return simultaneous;
  }
};
}  // namespace

class GestureRecognizersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    view = UIView::create(CGRectMake(0, 0, 320, 400));
    window->addSubview(view);
  }
  // Being declared first, it is built before the window and destroyed after it, so the window's
  // whole life falls within it.
  ManualTime time;
  std::shared_ptr<TestWindow> window = TestWindow::create(CGRectMake(0, 0, 320, 480));
  std::shared_ptr<UIView> view;
  std::vector<std::string> log;
};

TEST_F(GestureRecognizersTest, TapNeedsItsTapsAndFingersWithinTimeAndPlace) {
  auto single = logged<UITapGestureRecognizer>("single", &log);
  view->addGestureRecognizer(single);
  EXPECT_TRUE(TouchDriver::tapAt(*window, {100, 100}));
  EXPECT_EQ(log, (std::vector<std::string>{"single ended"}));
  EXPECT_EQ(single->state(), UIGestureRecognizerStatePossible);  // reset for the next gesture
  // If left on the parent view, it would be offered the taps on the subview below and add its own
  // entries.
  view->removeGestureRecognizer(single);

  auto twice = logged<UITapGestureRecognizer>("double", &log);
  twice->setNumberOfTapsRequired(2);
  auto twoFingers = logged<UITapGestureRecognizer>("two-finger", &log);
  twoFingers->setNumberOfTouchesRequired(2);
  auto other = UIView::create(CGRectMake(0, 0, 320, 400));
  other->addGestureRecognizer(twice);
  other->addGestureRecognizer(twoFingers);
  view->addSubview(other);

  // The cases run in order against the same two recognisers, so what one case leaves behind can
  // reach the next. The third relies on this: a double tap must still count after the slow taps
  // failed.
  struct Case {
    const char* name;
    std::function<void()> act;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"double tap",
       [&] {
         TouchDriver::tapAt(*window, {50, 50}, 2);
       },
       {"double ended"}},
      {"too slow",
       [&] {
         TouchDriver::tapAt(*window, {50, 50});
         // The 0.4 s gap outlasts the wait for a second tap, so the next tap counts as a first
         // one. The second advance lets that one run out too.
         RunLoop::advance(0.4);
         TouchDriver::tapAt(*window, {50, 50});
         RunLoop::advance(0.4);
       },
       {}},
      {"double tap after a slow one",
       [&] {
         TouchDriver::tapAt(*window, {50, 50}, 2);
       },
       {"double ended"}},
      {"two fingers",
       [&] {
         // The last two arguments are the number of taps, then the number of fingers.
         TouchDriver::tapAt(*window, {50, 50}, 1, 2);
       },
       {"two-finger ended"}},
      {"wandering finger",
       [&] {
         TouchDriver::Finger f(*window, {50, 50});
         f.moveTo({80, 50});
       },
       {}},
  };
  for (const auto& c : cases) {
    // The log is cleared before the clock moves, so an action that fires late from the previous
    // case would show up in this one.
    log.clear();
    RunLoop::advance(1);
    c.act();
    EXPECT_EQ(log, c.expected) << c.name;
  }
}

TEST_F(GestureRecognizersTest, TapThatCancelsTouchesKeepsTheControlsTouchUpFromFiring) {
  auto control = UIControl::create(CGRectMake(100, 100, 80, 40));
  view->addSubview(control);
  control->addAction([&](UIControl&) { log.push_back("up-inside"); }, UIControlEventTouchUpInside);
  control->addAction([&](UIControl&) { log.push_back("cancel"); }, UIControlEventTouchCancel);
  control->addAction([&](UIControl&) { log.push_back("down"); }, UIControlEventTouchDown);
  auto tap = logged<UITapGestureRecognizer>("tap", &log);
  control->addGestureRecognizer(tap);

  // The recogniser cancels touches by default. On the lift the control is sent a cancel before the
  // tap's action runs, and it gets no touch-up.
  TouchDriver::tapAt(*window, {140, 120});
  EXPECT_EQ(log, (std::vector<std::string>{"down", "cancel", "tap ended"}));
  // The cancel has to undo the highlight, since no touch-up arrives to do it.
  EXPECT_FALSE(control->isHighlighted());

  log.clear();
  RunLoop::advance(1);
  // With the flag off both respond to the lift, the recogniser still ahead of the control.
  tap->setCancelsTouchesInView(false);
  TouchDriver::tapAt(*window, {140, 120});
  EXPECT_EQ(log, (std::vector<std::string>{"down", "tap ended", "up-inside"}));
}

TEST_F(GestureRecognizersTest, ControlsOwnTapWinsOverATapRecogniserAbove) {
  auto control = UIControl::create(CGRectMake(100, 100, 80, 40));
  view->addSubview(control);
  control->addAction([&](UIControl&) { log.push_back("up-inside"); }, UIControlEventTouchUpInside);
  // The test keeps no reference to this recogniser; the view it is added to keeps it alive.
  view->addGestureRecognizer(logged<UITapGestureRecognizer>("background tap", &log));

  TouchDriver::tapAt(*window, {140, 120});
  // This point is outside the control, which spans x 100 to 180 and y 100 to 140, so the
  // recogniser on the view behind gets its tap.
  TouchDriver::tapAt(*window, {20, 300});
  EXPECT_EQ(log, (std::vector<std::string>{"up-inside", "background tap ended"}));
}

TEST_F(GestureRecognizersTest, LongPressBeginsWhenTheClockPassesTheDuration) {
  auto press = logged<UILongPressGestureRecognizer>("press", &log);
  press->setMinimumPressDuration(1.0);
  view->addGestureRecognizer(press);

  // Constructing the Finger puts it down, so the press is timed from here.
  TouchDriver::Finger finger(*window, {100, 100});
  RunLoop::advance(0.99);
  EXPECT_TRUE(log.empty());
  // The two advances bracket the duration: nothing at 0.99 s, then the press begins at 1.0 s. No
  // touch event comes in between, so the passing of time alone must trigger it.
  RunLoop::advance(0.01);
  EXPECT_EQ(log, (std::vector<std::string>{"press began"}));
  finger.moveTo({150, 100});  // once begun, it follows the finger
  finger.up();
  EXPECT_EQ(log, (std::vector<std::string>{"press began", "press changed", "press ended"}));

  // Lifting early or wandering before the time fails it; nothing fires later either.
  log.clear();
  TouchDriver::tapAt(*window, {100, 100});
  TouchDriver::Finger wanderer(*window, {100, 100});
  wanderer.moveTo({100, 130});
  // Runs well past the 1.0 s duration, so a timer left over from the tap or from the finger that
  // moved 30 points would show in the log.
  RunLoop::advance(2);
  wanderer.up();
  EXPECT_TRUE(log.empty());
}

TEST_F(GestureRecognizersTest, PanReportsTranslationVelocityAndStates) {
  std::vector<CGPoint> translations;
  CGPoint endVelocity;
  auto pan = UIPanGestureRecognizer::create([&](UIGestureRecognizer& r) {
    // The cast holds because this action is given to a pan recogniser only. Translation and
    // velocity are read inside the action, while the gesture they describe is still current.
    auto& p = static_cast<UIPanGestureRecognizer&>(r);
    log.push_back(stateName(p.state()));
    translations.push_back(p.translationInView(view.get()));
    if (p.state() == UIGestureRecognizerStateEnded) endVelocity = p.velocityInView(view.get());
  });
  view->addGestureRecognizer(pan);

  TouchDriver::Finger finger(*window, {100, 100});
  finger.moveTo({160, 100}, 0.1, 5);  // 12 points every 0.02 s
  finger.up();
  // Stops the test here if the log is short, since log[1] and the front and back entries are read
  // next.
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log.front(), "began");
  EXPECT_EQ(log[1], "changed");
  EXPECT_EQ(log.back(), "ended");
  EXPECT_EQ(translations.front(), CGPointMake(12, 0));  // measured from touch down
  EXPECT_EQ(translations.back(), CGPointMake(60, 0));
  // 12 points in 0.02 s is 600 points a second.
  EXPECT_NEAR(endVelocity.x, 600, 1);
  EXPECT_NEAR(endVelocity.y, 0, 1e-9);

  // A pan that never leaves the hysteresis fails silently.
  log.clear();
  RunLoop::advance(1);
  // The finger moves about 5.7 points in all, too little to begin. The failure sends no action, so
  // the log stays empty.
  TouchDriver::panAt(*window, {100, 100}, {104, 104});
  EXPECT_TRUE(log.empty());
}

TEST_F(GestureRecognizersTest, SwipeFiresOnceAndOnlyInItsDirection) {
  auto left = logged<UISwipeGestureRecognizer>("left", &log);
  left->setDirection(UISwipeGestureRecognizerDirectionLeft);
  view->addGestureRecognizer(left);

  EXPECT_TRUE(TouchDriver::swipeAt(*window, {250, 100}, UISwipeGestureRecognizerDirectionLeft));
  // A swipe reports a single "ended", with no "began" or "changed" before it.
  EXPECT_EQ(log, (std::vector<std::string>{"left ended"}));

  log.clear();
  TouchDriver::swipeAt(*window, {50, 100}, UISwipeGestureRecognizerDirectionRight);
  TouchDriver::swipeAt(*window, {150, 50}, UISwipeGestureRecognizerDirectionDown);
  EXPECT_TRUE(log.empty());
  // The direction is right this time: 150 points to the left, but over 3 s, which is only 50
  // points a second.
  TouchDriver::panAt(*window, {250, 100}, {100, 100}, 3.0);  // too slow for a swipe
  EXPECT_TRUE(log.empty());
}

TEST_F(GestureRecognizersTest, RecognisersSharingTouchesExcludeEachOtherUnlessTheDelegateAllows) {
  auto pan = logged<UIPanGestureRecognizer>("pan", &log);
  // No direction is set, and the swipes to the right below show that this is the default.
  auto swipe = logged<UISwipeGestureRecognizer>("swipe", &log);
  view->addGestureRecognizer(pan);
  view->addGestureRecognizer(swipe);

  TouchDriver::swipeAt(*window, {50, 100}, UISwipeGestureRecognizerDirectionRight);
  // The pan begins at 10 points and so the swipe, still possible, fails.
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(std::count(log.begin(), log.end(), "swipe ended"), 0);
  EXPECT_EQ(log.front(), "pan began");

  log.clear();
  auto delegate = std::make_shared<Delegate>();
  delegate->simultaneous = true;
  // Consent from one side is enough: the pan has no delegate, yet both now run on the same touch.
  swipe->setDelegate(delegate);
  TouchDriver::swipeAt(*window, {50, 100}, UISwipeGestureRecognizerDirectionRight);
  EXPECT_EQ(std::count(log.begin(), log.end(), "swipe ended"), 1);
  // The pan goes on after the swipe has fired and ends last.
  EXPECT_EQ(log.back(), "pan ended");
}

TEST_F(GestureRecognizersTest, DelegateAndEnabledSwitchGateARecogniser) {
  auto tap = logged<UITapGestureRecognizer>("tap", &log);
  view->addGestureRecognizer(tap);
  auto delegate = std::make_shared<Delegate>();
  tap->setDelegate(delegate);

  struct Case {
    const char* name;
    bool receive, begin, enabled;
    bool fires;
  };
  // Each row after the first closes just one gate, so a failing name points to the gate at fault.
  const Case cases[] = {
      {"all yes", true, true, true, true},
      {"touch hidden", false, true, true, false},
      {"may not begin", true, false, true, false},
      {"switched off", true, true, false, false},
  };
  for (const auto& c : cases) {
    log.clear();
    RunLoop::advance(1);
    // All three settings are written on each pass, so no row inherits an answer from the row
    // before.
    delegate->receive = c.receive;
    delegate->begin = c.begin;
    tap->setEnabled(c.enabled);
    TouchDriver::tapAt(*window, {100, 100});
    EXPECT_EQ(!log.empty(), c.fires) << c.name;
  }

  // Switching a recogniser off mid-gesture cancels it.
  tap->setEnabled(true);
  auto press = logged<UILongPressGestureRecognizer>("press", &log);
  view->addGestureRecognizer(press);
  log.clear();
  TouchDriver::Finger finger(*window, {100, 100});
  // No duration is set here; 0.6 s is past the default, so the press has begun when it is switched
  // off.
  RunLoop::advance(0.6);
  // This ends the gesture as cancelled, so the lift that follows adds no "ended". The tap, on
  // again and on the same view, logs nothing either.
  press->setEnabled(false);
  finger.up();
  EXPECT_EQ(log, (std::vector<std::string>{"press began", "press cancelled"}));
}

TEST_F(GestureRecognizersTest, RecogniserGoesAwayWithItsViewAndATargetThatWentIsSkipped) {
  struct Target {
    int calls = 0;
    void handle(UITapGestureRecognizer&) { ++calls; }
  };
  auto target = std::make_shared<Target>();
  auto tap = UITapGestureRecognizer::create(target, &Target::handle);
  // The weak pointer watches the recogniser without keeping it alive, which is what makes the
  // check at the end possible.
  std::weak_ptr<UITapGestureRecognizer> weakTap = tap;
  view->addGestureRecognizer(tap);
  TouchDriver::tapAt(*window, {10, 10});
  EXPECT_EQ(target->calls, 1);
  target.reset();
  RunLoop::advance(1);
  TouchDriver::tapAt(*window, {10, 10});  // no crash: the target has gone
  // The test drops its own references to the recogniser and the view, and removeFromSuperview
  // drops the window's. If the recogniser still lived after that, something else would be holding
  // it.
  tap.reset();
  view->removeFromSuperview();
  view.reset();
  EXPECT_TRUE(weakTap.expired());
}

// A recogniser waiting for its second tap holds no lifted touch: a touch holds its window, and the
// window would keep itself, the view and the recogniser alive until the wait ran out.
TEST_F(GestureRecognizersTest, ATapRecogniserWaitingForItsSecondTapKeepsNoWindowAlive) {
  auto twice = logged<UITapGestureRecognizer>("double", &log);
  twice->setNumberOfTapsRequired(2);
  view->addGestureRecognizer(twice);
  // One tap of the two needed: the finger is lifted and the recogniser is left waiting for the
  // second.
  TouchDriver::tapAt(*window, {50, 50});
  EXPECT_EQ(twice->state(), UIGestureRecognizerStatePossible);
  EXPECT_EQ(twice->numberOfTouches(), 0u);
  std::weak_ptr<UIWindow> weakWindow = window;
  std::weak_ptr<UITapGestureRecognizer> weakTap = twice;
  // The clock is not advanced between the tap and the checks. Letting the wait run out first would
  // release a held touch and hide the very cycle this test looks for.
  twice.reset();
  view.reset();
  window.reset();
  EXPECT_TRUE(weakWindow.expired());
  EXPECT_TRUE(weakTap.expired());
}
