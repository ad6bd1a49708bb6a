/*
 * Drives fingers through a test window and checks who hears each phase of a touch, where, and in
 * what order. Recording views and recording controls append to one string log, so a single
 * comparison covers both the receivers and their order. A finger goes down when its
 * TouchDriver::Finger is built, and later calls move, lift or cancel that same touch. Time moves
 * only through RunLoop::advance, which decides whether two taps count as one run.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIControl.h"
#include "platform/uikit/UIEvent.h"
#include "platform/uikit/UITouch.h"
#include "tests/platform/uikit/TestWindow.h"
#include "tests/support/foundation/ManualTime.h"
#include "tests/support/ui/TouchDriver.h"

namespace {
// Records the phases it hears, with the location in its own coordinates; passes them on when told.
class RecordingView : public UIView {
 public:
  // The log is borrowed, not owned, so it has to outlive every touch the view can still receive.
  // Pass handles as false to make the view record a phase and then hand it up the chain.
  static std::shared_ptr<RecordingView> create(const CGRect& frame, std::string name,
                                               std::vector<std::string>* log, bool handles) {
    auto v = construct<RecordingView>(frame);
    v->name_ = std::move(name);
    v->log_ = log;
    v->handles_ = handles;
    return v;
  }
  void touchesBegan(const UITouchSet& t, UIEvent* e) override {
    if (!note("began", t)) UIView::touchesBegan(t, e);
  }
  void touchesMoved(const UITouchSet& t, UIEvent* e) override {
    if (!note("moved", t)) UIView::touchesMoved(t, e);
  }
  void touchesEnded(const UITouchSet& t, UIEvent* e) override {
    if (!note("ended", t)) UIView::touchesEnded(t, e);
  }
  void touchesCancelled(const UITouchSet& t, UIEvent* e) override {
    if (!note("cancelled", t)) UIView::touchesCancelled(t, e);
  }

 private:
  // True when this view keeps the touch.
  bool note(const char* phase, const UITouchSet& touches) {
    // Measured in this view's own space, so one finger is logged with different numbers at each
    // level. Only the first touch of the set is recorded, and the set must not be empty.
    const CGPoint p = touches.front()->locationInView(this);
    // Recorded before the answer is returned, so a view that passes the touch on still leaves its
    // entry ahead of its parent's. The int casts drop any fraction.
    log_->push_back(name_ + " " + phase + " " + std::to_string(int(p.x)) + "," + std::to_string(int(p.y)));
    return handles_;
  }
  std::string name_;
  std::vector<std::string>* log_ = nullptr;
  bool handles_ = true;
};

std::string controlEventNames(unsigned events) {
  static const std::pair<unsigned, const char*> names[] = {
      {UIControlEventTouchDown, "down"},          {UIControlEventTouchDownRepeat, "repeat"},
      {UIControlEventTouchDragInside, "drag-in"}, {UIControlEventTouchDragOutside, "drag-out"},
      {UIControlEventTouchDragEnter, "enter"},    {UIControlEventTouchDragExit, "exit"},
      {UIControlEventTouchUpInside, "up-inside"}, {UIControlEventTouchUpOutside, "up-outside"},
      {UIControlEventTouchCancel, "cancel"},
  };
  std::string out;
  // Joins the names of all bits that are set, in table order: TouchDown with TouchCancel gives
  // "down+cancel". Bits outside the table add nothing.
  for (const auto& [bit, name] : names) {
    if (events & bit) out += std::string(out.empty() ? "" : "+") + name;
  }
  return out;
}

// Records every touch event of a control, one entry per action call.
std::shared_ptr<UIControl> recordingControl(const CGRect& frame, std::vector<std::string>* log) {
  auto control = UIControl::create(frame);
  // Walks the bits from TouchDown to TouchCancel by doubling, which relies on the touch events
  // being consecutive single bits. Each bit gets its own action, so an entry always holds one name
  // and the log shows the order in which events were sent.
  for (unsigned bit = UIControlEventTouchDown; bit <= UIControlEventTouchCancel; bit <<= 1) {
    control->addAction([log, bit](UIControl&) { log->push_back(controlEventNames(bit)); }, bit);
  }
  return control;
}
}  // namespace

class TouchesTest : public ::testing::Test {
 protected:
  // Members are built in this order and destroyed in reverse, so the manual time exists before the
  // window does and goes after it.
  ManualTime time;
  std::shared_ptr<TestWindow> window = TestWindow::create(CGRectMake(0, 0, 320, 480));
  std::vector<std::string> log;
};

TEST_F(TouchesTest, TouchGoesToTheHitViewWithLocalLocationsAndKeepsItWhenTheFingerLeaves) {
  auto outer = RecordingView::create(CGRectMake(20, 40, 200, 200), "outer", &log, true);
  auto inner = RecordingView::create(CGRectMake(10, 10, 50, 50), "inner", &log, true);
  outer->addSubview(inner);
  window->addSubview(outer);

  // The local point is the window point less both origins: 35 - 20 - 10 = 5 and 55 - 40 - 10 = 5.
  TouchDriver::Finger finger(*window, {35, 55});
  EXPECT_EQ(finger.view(), inner);
  finger.moveTo({150, 300});  // far outside inner: the touch stays with it
  finger.up();
  // The later points are still measured from inner: 150 - 30 = 120 and 300 - 50 = 250. The outer
  // view handles touches too, so its absence from the log shows that it was never asked.
  EXPECT_EQ(log, (std::vector<std::string>{"inner began 5,5", "inner moved 120,250", "inner ended 120,250"}));
}

TEST_F(TouchesTest, UnhandledTouchesClimbTheResponderChain) {
  auto outer = RecordingView::create(CGRectMake(0, 0, 200, 200), "outer", &log, true);
  // Told not to handle touches, so inner logs each phase and then calls the UIView version, which
  // carries it to outer.
  auto inner = RecordingView::create(CGRectMake(100, 100, 50, 50), "inner", &log, false);
  outer->addSubview(inner);
  window->addSubview(outer);

  EXPECT_TRUE(TouchDriver::tapAt(*window, {110, 120}));
  // Each phase reaches inner first and then outer, in outer's own coordinates.
  EXPECT_EQ(log, (std::vector<std::string>{"inner began 10,20", "outer began 110,120", "inner ended 10,20",
                                           "outer ended 110,120"}));
}

TEST_F(TouchesTest, HiddenAndNonInteractiveViewsAreNotTouched) {
  auto view = RecordingView::create(CGRectMake(0, 0, 100, 100), "view", &log, true);
  window->addSubview(view);
  view->setHidden(true);
  TouchDriver::tapAt(*window, {50, 50});
  view->setHidden(false);
  view->setUserInteractionEnabled(false);
  TouchDriver::tapAt(*window, {50, 50});
  EXPECT_TRUE(log.empty());
  view->setUserInteractionEnabled(true);
  // The same tap now lands, which proves that the empty log above came from the two settings and
  // not from a point that misses. The two entries are began and ended.
  TouchDriver::tapAt(*window, {50, 50});
  EXPECT_EQ(log.size(), 2u);
}

TEST_F(TouchesTest, ControlSendsItsEventsInThePlatformOrder) {
  auto control = recordingControl(CGRectMake(100, 100, 40, 40), &log);
  window->addSubview(control);

  // Each case is a path for one finger, with the events that path must produce in exact order.
  struct Case {
    const char* name;
    std::vector<CGPoint> path;  // down, moves..., up at the last point
    std::vector<std::string> events;
  };
  // The control spans 100 to 140 on both axes, so with the allowance it reaches 210 on the right.
  // In "out and back", 200 is still a drag inside, 260 is outside and also sends the exit, and 130
  // is inside again and sends the enter.
  const Case cases[] = {
      {"tap", {{120, 120}}, {"down", "up-inside"}},
      {"small drag", {{120, 120}, {125, 125}}, {"down", "drag-in", "up-inside"}},
      // The control allows 70 points around its bounds before the finger counts as outside.
      {"out and back",
       {{120, 120}, {200, 120}, {260, 120}, {130, 120}},
       {"down", "drag-in", "drag-out", "exit", "drag-in", "enter", "up-inside"}},
      {"released outside", {{120, 120}, {300, 300}}, {"down", "drag-out", "exit", "up-outside"}},
  };
  for (const auto& c : cases) {
    log.clear();
    RunLoop::advance(1);  // no double taps
    TouchDriver::Finger finger(*window, c.path.front());
    // Starts at 1 because building the finger has already used the first point for the touch down.
    for (std::size_t i = 1; i < c.path.size(); ++i) finger.moveTo(c.path[i]);
    finger.up();
    EXPECT_EQ(log, c.events) << c.name;
  }

  log.clear();
  TouchDriver::Finger finger(*window, {120, 120});
  finger.cancel();
  EXPECT_EQ(log, (std::vector<std::string>{"down", "cancel"}));
  // A cancelled touch never sends an up event, so the cancel itself has to clear the highlight.
  EXPECT_FALSE(control->isHighlighted());
}

TEST_F(TouchesTest, DisabledControlLetsTheTouchFallThrough) {
  auto below = RecordingView::create(CGRectMake(0, 0, 320, 480), "below", &log, true);
  window->addSubview(below);
  auto control = recordingControl(CGRectMake(100, 100, 40, 40), &log);
  // The control is a child of below, so the touch it declines goes to the view under it. Both
  // write to the same log, so any event sent by the control would show up in the comparison.
  below->addSubview(control);
  control->setEnabled(false);
  TouchDriver::tapAt(*window, {120, 120});
  EXPECT_EQ(log, (std::vector<std::string>{"below began 120,120", "below ended 120,120"}));
}

TEST_F(TouchesTest, QuickTapsCountUpAndAPauseStartsAgain) {
  auto view = RecordingView::create(CGRectMake(0, 0, 100, 100), "view", &log, true);
  window->addSubview(view);
  std::vector<unsigned long> counts;
  // Each pause comes before its tap, so the counts line up one to one: 0.0 gives 1, 0.2 gives 2,
  // 0.2 gives 3, 0.5 is too long and gives 1, and 0.1 gives 2.
  for (double pause : {0.0, 0.2, 0.2, 0.5, 0.1}) {
    RunLoop::advance(pause);
    TouchDriver::Finger finger(*window, {50, 50});
    counts.push_back(finger.touch()->tapCount());
  }
  EXPECT_EQ(counts, (std::vector<unsigned long>{1, 2, 3, 1, 2}));
}

TEST_F(TouchesTest, AnExclusiveTouchViewTakesNoSecondFingerAndBlocksOthers) {
  auto back = RecordingView::create(CGRectMake(0, 0, 60, 44), "back", &log, true);
  auto other = RecordingView::create(CGRectMake(100, 0, 60, 44), "other", &log, true);
  back->setExclusiveTouch(true);
  window->addSubview(back);
  window->addSubview(other);

  TouchDriver::Finger first(*window, {10, 10});
  // The first finger still rests on the exclusive view, so a touch elsewhere in the window is
  // refused although the other view is not exclusive itself.
  TouchDriver::Finger second(*window, {110, 10});
  EXPECT_FALSE(second.isDown());
  first.up();
  // Now the order is reversed: an ordinary view holds a finger first, and the exclusive view must
  // refuse to join it. This needs the first finger lifted, or it would block this one as well.
  TouchDriver::Finger onOther(*window, {110, 10});
  TouchDriver::Finger onBack(*window, {10, 10});
  EXPECT_TRUE(onOther.isDown());
  EXPECT_FALSE(onBack.isDown());
}
