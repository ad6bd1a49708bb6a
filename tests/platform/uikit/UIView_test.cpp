/*
 * Checks UIView's behaviour through small trees built by hand: geometry, subview order,
 * autoresizing, layout, coordinate conversion, hit testing, move callbacks, appearance values,
 * tint and animation. Views are held by shared_ptr, and a superview is referred to weakly, so a
 * test's local variables decide how long a tree lives. Work that UIView defers, such as layout in
 * a window or an animation's completion, happens when the test turns the run loop. Small UIView
 * subclasses record what the view calls on them. UIAppearance holds state shared by the whole
 * process, so the tests that register values reset it before and after.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIAppearance.h"
#include "platform/uikit/UIView.h"
#include "tests/platform/uikit/TestWindow.h"

namespace {
// Gives the subviews' tags from back to front, so one comparison checks both membership and order.
std::vector<std::string> tagsOf(const UIView& view) {
  std::vector<std::string> out;
  for (const auto& sub : view.subviews()) out.push_back(std::to_string(sub->tag()));
  return out;
}

std::shared_ptr<UIView> tagged(long tag, const CGRect& frame = CGRectZero) {
  auto v = UIView::create(frame);
  v->setTag(tag);
  return v;
}
}  // namespace

TEST(UIViewTest, FrameBoundsAndCenterAgreeWithFractions) {
  auto v = UIView::create(CGRectMake(10.5, 20.25, 87.75, 44.5));
  EXPECT_EQ(v->bounds(), CGRectMake(0, 0, 87.75, 44.5));
  // The sizes are binary fractions (87.75 / 2 is exactly 43.875), so halving them brings in no
  // rounding error.
  EXPECT_EQ(v->center(), CGPointMake(10.5 + 87.75 / 2, 20.25 + 22.25));
  v->setCenter({100, 100});
  EXPECT_EQ(v->frame(), CGRectMake(100 - 87.75 / 2, 100 - 22.25, 87.75, 44.5));
  // A scale transform scales the frame around the centre and leaves the bounds.
  v->setTransform(CGAffineTransformMakeScale(2, 2));
  EXPECT_EQ(v->frame(), CGRectMake(100 - 87.75, 100 - 44.5, 175.5, 89));
  EXPECT_EQ(v->bounds().size, CGSizeMake(87.75, 44.5));
  // Setting a frame under a transform works backwards: the 50 by 20 frame is divided by the scale
  // of 2, giving bounds of 25 by 10.
  v->setFrame(CGRectMake(0, 0, 50, 20));
  EXPECT_EQ(v->bounds().size, CGSizeMake(25, 10));
  EXPECT_EQ(v->frame(), CGRectMake(0, 0, 50, 20));
}

TEST(UIViewTest, HierarchyOperationsKeepOrder) {
  auto root = UIView::create();
  auto a = tagged(1), b = tagged(2), c = tagged(3), d = tagged(4);
  root->addSubview(a);
  root->addSubview(b);
  root->addSubview(c);
  root->insertSubview(d, 1);
  EXPECT_EQ(tagsOf(*root), (std::vector<std::string>{"1", "4", "2", "3"}));
  root->bringSubviewToFront(a);
  EXPECT_EQ(tagsOf(*root), (std::vector<std::string>{"4", "2", "3", "1"}));
  root->sendSubviewToBack(c);
  EXPECT_EQ(tagsOf(*root), (std::vector<std::string>{"3", "4", "2", "1"}));
  // c is taken out before its new place is found. From 3, 4, 2, 1 the removal leaves 4, 2, 1, and
  // c goes in after b at index 2. An index worked out before the removal would put it one place
  // too far, after a.
  root->insertSubviewAbove(c, b);  // moving forward within the same superview
  EXPECT_EQ(tagsOf(*root), (std::vector<std::string>{"4", "2", "3", "1"}));
  root->insertSubviewBelow(a, d);
  EXPECT_EQ(tagsOf(*root), (std::vector<std::string>{"1", "4", "2", "3"}));
  root->addSubview(a);  // an existing subview moves to the front
  EXPECT_EQ(tagsOf(*root), (std::vector<std::string>{"4", "2", "3", "1"}));

  // Moving to another superview takes it out of the first.
  auto other = UIView::create();
  other->addSubview(b);
  EXPECT_EQ(tagsOf(*root), (std::vector<std::string>{"4", "3", "1"}));
  EXPECT_EQ(b->superview(), other);
  b->removeFromSuperview();
  EXPECT_EQ(b->superview(), nullptr);
  EXPECT_TRUE(other->subviews().empty());

  // No cycles.
  a->addSubview(b);
  // root holds a and a holds b, so root is an ancestor of b here. Both this request and adding b
  // to itself leave the tree as it was.
  b->addSubview(root);
  b->addSubview(b);
  EXPECT_EQ(root->superview(), nullptr);
  EXPECT_TRUE(b->subviews().empty());
}

TEST(UIViewTest, SuperviewIsWeakAndTagLookupIsDepthFirst) {
  auto child = tagged(7);
  {
    auto parent = UIView::create();
    auto middle = tagged(5);
    middle->addSubview(child);
    parent->addSubview(middle);
    parent->addSubview(tagged(7));
    // Two views carry tag 7. The search goes down through middle before it looks at middle's
    // sibling, so the deeper view is found first.
    EXPECT_EQ(parent->viewWithTag(7), child);
    // The search starts with the receiver itself, and a view whose tag was never set has tag 0.
    EXPECT_EQ(parent->viewWithTag(0), parent);
    EXPECT_EQ(parent->viewWithTag(99), nullptr);
  }
  // The tree went with its root; the child does not keep its superview alive.
  EXPECT_EQ(child->superview(), nullptr);
}

TEST(UIViewTest, AutoresizingFollowsTheSuperviewsSize) {
  struct Case {
    unsigned mask;
    CGRect expected;
  } cases[] = {
      {UIViewAutoresizingNone, CGRectMake(10, 10, 80, 20)},
      {UIViewAutoresizingFlexibleWidth, CGRectMake(10, 10, 180, 20)},
      {UIViewAutoresizingFlexibleLeftMargin, CGRectMake(110, 10, 80, 20)},
      {UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight, CGRectMake(10, 10, 180, 70)},
      {UIViewAutoresizingFlexibleTopMargin | UIViewAutoresizingFlexibleBottomMargin, CGRectMake(10, 35, 80, 20)},
      // Margins 10 and 10 share the extra 100 equally, so the view stays centred.
      {UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleRightMargin, CGRectMake(60, 10, 80, 20)},
  };
  // The parent grows by 100 in width and 50 in height. The child starts with margins of 10 on all
  // four sides, so with flexible top and bottom margins each takes 25 and y goes from 10 to 35.
  for (const auto& c : cases) {
    auto parent = UIView::create(CGRectMake(0, 0, 100, 40));
    auto child = UIView::create(CGRectMake(10, 10, 80, 20));
    child->setAutoresizingMask(c.mask);
    parent->addSubview(child);
    parent->setFrame(CGRectMake(0, 0, 200, 90));
    EXPECT_EQ(child->frame(), c.expected) << c.mask;
  }
}

TEST(UIViewTest, AutoresizingSharesInProportionToCurrentLengths) {
  auto parent = UIView::create(CGRectMake(0, 0, 100, 100));
  auto child = UIView::create(CGRectMake(25, 0, 50, 10));  // left 25, width 50, right 25
  child->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleWidth);
  parent->addSubview(child);
  parent->setBounds(CGRectMake(0, 0, 175, 100));  // 75 extra: 25 to the margin, 50 to the width
  EXPECT_EQ(child->frame(), CGRectMake(50, 0, 100, 10));
  // With autoresizing off, a further 125 of width leaves the child's frame alone although its mask
  // is unchanged.
  parent->setAutoresizesSubviews(false);
  parent->setBounds(CGRectMake(0, 0, 300, 100));
  EXPECT_EQ(child->frame(), CGRectMake(50, 0, 100, 10));
}

namespace {
// Counts its layout passes and fits its first subview 8.5 inside its bounds. Resizing that subview
// from within layoutSubviews is what lets a test see whether one pass also reaches views that
// become dirty while it runs.
class CountingView : public UIView {
 public:
  static std::shared_ptr<CountingView> create(const CGRect& frame) { return construct<CountingView>(frame); }
  void layoutSubviews() override {
    ++layouts;
    if (!subviews().empty()) subviews()[0]->setFrame(CGRectInset(bounds(), 8.5, 8.5));
  }
  int layouts = 0;
};
}  // namespace

TEST(UIViewTest, LayoutRunsOncePerPassAndOnlyWhenNeeded) {
  auto v = CountingView::create(CGRectMake(0, 0, 100, 50));
  auto inner = CountingView::create(CGRectZero);
  v->addSubview(inner);
  v->layoutIfNeeded();
  EXPECT_EQ(v->layouts, 1);
  // 100 by 50 less 8.5 on both sides leaves 83 by 33.
  EXPECT_EQ(inner->frame(), CGRectMake(8.5, 8.5, 83, 33));
  EXPECT_EQ(inner->layouts, 1);  // its size changed during the pass, and the pass goes down the tree
  v->layoutIfNeeded();
  EXPECT_EQ(v->layouts, 1);
  v->setNeedsLayout();
  // Repeated requests before a pass merge into one, so the count goes up by one and not by two.
  v->setNeedsLayout();
  v->layoutIfNeeded();
  EXPECT_EQ(v->layouts, 2);
  v->setFrame(CGRectMake(5, 5, 100, 50));  // moving does not relayout
  v->layoutIfNeeded();
  EXPECT_EQ(v->layouts, 2);
  v->setFrame(CGRectMake(5, 5, 120, 50));
  v->layoutIfNeeded();
  EXPECT_EQ(v->layouts, 3);
}

TEST(UIViewTest, AViewInAWindowIsLaidOutOnTheNextTurnOfTheLoop) {
  auto window = TestWindow::create(CGRectMake(0, 0, 320, 480));
  auto v = CountingView::create(CGRectMake(0, 0, 100, 50));
  window->addSubview(v);
  // Entering the window schedules the layout but does not run it, and the test never calls
  // layoutIfNeeded itself.
  EXPECT_EQ(v->layouts, 0);
  ASSERT_TRUE(RunLoop::runUntilIdle());
  EXPECT_EQ(v->layouts, 1);
  v->setNeedsLayout();
  ASSERT_TRUE(RunLoop::runUntilIdle());
  EXPECT_EQ(v->layouts, 2);
}

TEST(UIViewTest, ConvertsPointsAndRectsBetweenViews) {
  auto window = TestWindow::create(CGRectMake(0, 0, 320, 568));
  auto a = UIView::create(CGRectMake(10, 20, 200, 200));
  auto b = UIView::create(CGRectMake(5.5, 7.25, 100, 100));
  auto c = UIView::create(CGRectMake(50, 50, 40, 40));
  window->addSubview(a);
  a->addSubview(b);
  window->addSubview(c);
  // A null target means window coordinates: (1, 2) plus b's origin (5.5, 7.25) plus a's origin
  // (10, 20) gives (16.5, 29.25). Taking off c's origin (50, 50) gives the (-33.5, -20.75)
  // expected next.
  EXPECT_EQ(b->convertPointToView({1, 2}, nullptr), CGPointMake(16.5, 29.25));
  EXPECT_EQ(b->convertPointToView({1, 2}, c.get()), CGPointMake(-33.5, -20.75));
  EXPECT_EQ(c->convertPointFromView({1, 2}, b.get()), CGPointMake(-33.5, -20.75));
  EXPECT_EQ(b->convertRectToView(CGRectMake(0, 0, 10, 10), a.get()), CGRectMake(5.5, 7.25, 10, 10));
  // A scrolled superview (bounds origin moved) shifts its subviews.
  a->setBounds(CGRectMake(0, 30, 200, 200));
  // b's origin (5.5, 7.25) less a's bounds origin (0, 30) is (5.5, -22.75), and a's frame origin
  // (10, 20) brings it to (15.5, -2.75).
  EXPECT_EQ(b->convertPointToView({0, 0}, nullptr), CGPointMake(15.5, -2.75));
  // A scaled view maps around its centre.
  c->setTransform(CGAffineTransformMakeScale(2, 2));
  // c's centre is (70, 70). Its corner lies 20 from the centre on both axes, 40 once scaled, hence
  // (30, 30).
  EXPECT_EQ(c->convertPointToView({0, 0}, nullptr), CGPointMake(30, 30));
  EXPECT_EQ(c->convertRectToView(c->bounds(), nullptr), c->frame());
}

TEST(UIViewTest, HitTestSkipsHiddenTransparentAndNonInteractiveViews) {
  auto root = UIView::create(CGRectMake(0, 0, 300, 300));
  auto back = tagged(1, CGRectMake(0, 0, 100, 100));
  auto front = tagged(2, CGRectMake(50, 50, 100, 100));
  auto inner = tagged(3, CGRectMake(10, 10, 20, 20));
  root->addSubview(back);
  root->addSubview(front);
  front->addSubview(inner);
  EXPECT_EQ(root->hitTest({140, 140})->tag(), 2);
  // inner covers 60 to 80 in root's coordinates, so the deepest view under the point is returned
  // and not front.
  EXPECT_EQ(root->hitTest({65, 65})->tag(), 3);
  EXPECT_EQ(root->hitTest({25, 25})->tag(), 1);
  EXPECT_EQ(root->hitTest({250, 250}), root);
  // The right and bottom edges lie outside a view: 300 is already past a width of 300.
  EXPECT_EQ(root->hitTest({300, 300}), nullptr);

  front->setHidden(true);
  EXPECT_EQ(root->hitTest({75, 75})->tag(), 1);
  front->setHidden(false);
  // The cut-off lies between the two values tried: 0.005 is skipped, while exactly 0.01 can still
  // be hit.
  front->setAlpha(0.005);
  EXPECT_EQ(root->hitTest({65, 65})->tag(), 1);
  front->setAlpha(0.01);
  EXPECT_EQ(root->hitTest({65, 65})->tag(), 3);
  // Disabling front takes its whole subtree out, so inner is passed over too and the point falls
  // through to back.
  front->setUserInteractionEnabled(false);
  EXPECT_EQ(root->hitTest({65, 65})->tag(), 1);
  front->setUserInteractionEnabled(true);
  // A higher z position wins over subview order.
  back->layer().setZPosition(1);
  EXPECT_EQ(root->hitTest({75, 75})->tag(), 1);
  // Subviews outside their superview's bounds are not hit.
  inner->setFrame(CGRectMake(120, 120, 50, 50));
  // inner now spans 170 to 220 in root's coordinates, but front ends at 150. The point is in inner
  // and not in front, so the search never reaches inner and root, with tag 0, answers.
  EXPECT_EQ(root->hitTest({180, 180})->tag(), 0);
}

namespace {
// Writes each move callback to a log shared between views, prefixed with the view's name, so the
// order across a tree can be compared. The log is not owned and must outlive the view. It is null
// until create() sets it, so no callback may come before then.
class MoveRecordingView : public UIView {
 public:
  static std::shared_ptr<MoveRecordingView> create(std::vector<std::string>* log, std::string name) {
    auto v = construct<MoveRecordingView>(CGRectZero);
    v->log = log;
    v->name = std::move(name);
    return v;
  }
  void willMoveToSuperview(UIView* s) override { log->push_back(name + (s ? " willMoveToSuperview" : " willLeave")); }
  void didMoveToSuperview() override { log->push_back(name + " didMoveToSuperview"); }
  void willMoveToWindow(UIWindow* w) override { log->push_back(name + (w ? " willEnterWindow" : " willLeaveWindow")); }
  // This callback has no argument, so it reads window(), which must already hold the new value
  // when it is called.
  void didMoveToWindow() override { log->push_back(name + (window() ? " didEnterWindow" : " didLeaveWindow")); }
  std::vector<std::string>* log = nullptr;
  std::string name;
};
}  // namespace

TEST(UIViewTest, WindowCallbacksReachTheWholeSubtreeInOrder) {
  // Declared before the views so that it is destroyed after them.
  std::vector<std::string> log;
  auto window = TestWindow::create(CGRectMake(0, 0, 320, 480));
  auto parent = MoveRecordingView::create(&log, "p");
  auto child = MoveRecordingView::create(&log, "c");
  parent->addSubview(child);
  // Drops what attaching the child logged, leaving the entries for entering the window.
  log.clear();
  window->addSubview(parent);
  // The window callbacks are nested between the superview ones and go parent first. The child gets
  // no superview callbacks, as its own superview did not change.
  EXPECT_EQ(log, (std::vector<std::string>{"p willMoveToSuperview", "p willEnterWindow", "c willEnterWindow",
                                           "p didEnterWindow", "c didEnterWindow", "p didMoveToSuperview"}));
  EXPECT_EQ(child->window().get(), window->asWindow());
  log.clear();
  parent->removeFromSuperview();
  EXPECT_EQ(log, (std::vector<std::string>{"p willLeave", "p willLeaveWindow", "c willLeaveWindow",
                                           "p didLeaveWindow", "c didLeaveWindow", "p didMoveToSuperview"}));
  EXPECT_EQ(child->window(), nullptr);
}

namespace {
// Adds no behaviour: this class and its subclass exist to give the appearance registry two related
// types to tell apart.
class TintedView : public UIView {
 public:
  static std::shared_ptr<TintedView> create() { return construct<TintedView>(CGRectZero); }
};
class SpecialTintedView : public TintedView {
 public:
  static std::shared_ptr<SpecialTintedView> create() { return construct<SpecialTintedView>(CGRectZero); }
};
}  // namespace

TEST(UIViewTest, AppearanceAppliesOnEnteringAWindowAndSubclassesWin) {
  UIAppearance::reset();
  // Registered subclass first: the order of registration must not matter.
  UIAppearance::forClass<SpecialTintedView>().set("bg", [](SpecialTintedView& v) {
    v.setBackgroundColor(UIColor::redColor());
  });
  UIAppearance::forClass<TintedView>().set("bg", [](TintedView& v) { v.setBackgroundColor(UIColor::blueColor()); });
  UIAppearance::forClass<TintedView>().set("alpha", [](TintedView& v) { v.setAlpha(0.5); });

  auto plain = TintedView::create();
  auto special = SpecialTintedView::create();
  auto other = UIView::create();
  // Registered values have no effect on a view that has not yet entered a window.
  EXPECT_EQ(plain->backgroundColor(), UIColor::clearColor());
  auto window = TestWindow::create(CGRectMake(0, 0, 100, 100));
  window->addSubview(plain);
  window->addSubview(special);
  window->addSubview(other);
  EXPECT_EQ(plain->backgroundColor(), UIColor::blueColor());
  EXPECT_EQ(special->backgroundColor(), UIColor::redColor());
  // Nothing was registered under "alpha" for the subclass, so the base class's value applies,
  // while for "bg" its own value wins.
  EXPECT_DOUBLE_EQ(special->alpha(), 0.5);
  EXPECT_EQ(other->backgroundColor(), UIColor::clearColor());
  UIAppearance::reset();
}

TEST(UIViewTest, AppearanceProxiesKeepTheirValuesForReading) {
  UIAppearance::reset();
  // This form stores a value along with the setter to apply it, which is what makes the value
  // readable through get().
  UIAppearance::forClass<TintedView>().set("alpha", 0.25, &UIView::setAlpha);
  EXPECT_EQ(UIAppearance::forClass<TintedView>().get<double>("alpha"), 0.25);
  EXPECT_FALSE(UIAppearance::forClass<SpecialTintedView>().get<double>("alpha").has_value());  // its own proxy only
  EXPECT_FALSE(UIAppearance::forClass<TintedView>().get<int>("alpha").has_value());             // another type
  auto view = SpecialTintedView::create();
  auto window = TestWindow::create(CGRectMake(0, 0, 10, 10));
  window->addSubview(view);
  // Reading looks at one proxy, but applying walks the class chain, so the subclass still receives
  // the base class's value.
  EXPECT_DOUBLE_EQ(view->alpha(), 0.25);
  UIAppearance::reset();
}

TEST(UIViewTest, TintColorIsInherited) {
  auto parent = UIView::create();
  auto child = UIView::create();
  parent->addSubview(child);
  EXPECT_EQ(child->tintColor(), UIColor::systemBlueColor());
  parent->setTintColor(UIColor::redColor());
  // The child never stored a tint, so it follows a change made to its parent after it was added.
  EXPECT_EQ(child->tintColor(), UIColor::redColor());
}

TEST(UIViewTest, AnimationAppliesAtOnceAndCompletesOnALaterTurn) {
  auto v = UIView::create(CGRectMake(0, 0, 10, 10));
  std::vector<std::string> order;
  UIView::animateWithDuration(
      0.25, [&] { v->setAlpha(0); },
      [&](bool finished) { order.push_back(finished ? "completion" : "cancelled"); });
  EXPECT_DOUBLE_EQ(v->alpha(), 0);
  // Marks the point where animateWithDuration has returned. Were the completion run inside the
  // call, it would come first in the list.
  order.push_back("after call");
  ASSERT_TRUE(RunLoop::runUntilIdle());
  EXPECT_EQ(order, (std::vector<std::string>{"after call", "completion"}));
}
