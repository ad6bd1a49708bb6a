/*
 * Checks how controls send events to targets and actions, and how a button picks and lays out its
 * content. Most control tests call touchDown, touchMoved and touchUp straight on the control, with
 * no window or finger, so any refusal has to come from the control itself. The button tests set
 * values per state or change insets, then read back the label and image view, after layoutIfNeeded
 * where frames matter.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UISwitch.h"
#include "tests/support/ui/LayoutCheck.h"

namespace {
// A target whose methods differ in what they accept: a button, no sender at all, or a switch. The
// counters show which of them were really called.
class Screen {
 public:
  void tapped(UIButton& sender) { taps.push_back(sender.tag()); }
  void anyControl() { ++plain; }
  void switched(UISwitch&) { ++switches; }
  std::vector<long> taps;
  int plain = 0;
  int switches = 0;
};

// Collects the names of the touch events a control sends, in the order it sends them.
struct Events {
  std::vector<std::string> seen;
  void watch(UIControl& control) {
    const std::pair<unsigned, const char*> names[] = {
        {UIControlEventTouchDown, "down"},         {UIControlEventTouchDragInside, "drag-in"},
        {UIControlEventTouchDragOutside, "drag-out"}, {UIControlEventTouchDragEnter, "enter"},
        {UIControlEventTouchDragExit, "exit"},     {UIControlEventTouchUpInside, "up-in"},
        {UIControlEventTouchUpOutside, "up-out"},  {UIControlEventTouchCancel, "cancel"},
    };
    for (const auto& [event, name] : names) {
      // One action per event, so each entry is a single name. The action holds a bare this, so the
      // Events object must stay where it is for as long as the control can still send.
      control.addAction([this, n = std::string(name)](UIControl&) { seen.push_back(n); }, event);
    }
  }
};

// Goes down and up at the same point inside the control, which sends TouchUpInside if the control
// accepts the touch. No hit-testing takes part, so hidden or disabled states must be noticed by
// the control.
void tap(UIControl& control) {
  control.touchDown({5, 5});
  control.touchUp({5, 5});
}
}  // namespace

TEST(UIControlTest, ATapReachesTheTargetOnlyWhenVisibleAndEnabled) {
  // The two alpha cases lie on either side of the visibility limit: 0.005 counts as gone and 0.02
  // can still be tapped. The superview cases leave the button's own settings alone, so they prove
  // that its ancestors are checked too.
  struct Case {
    const char* name;
    void (*prepare)(UIView& parent, UIButton& button);
    bool fires;
  } cases[] = {
      {"plain", [](UIView&, UIButton&) {}, true},
      {"disabled", [](UIView&, UIButton& b) { b.setEnabled(false); }, false},
      {"hidden", [](UIView&, UIButton& b) { b.setHidden(true); }, false},
      {"hidden superview", [](UIView& p, UIButton&) { p.setHidden(true); }, false},
      {"transparent", [](UIView&, UIButton& b) { b.setAlpha(0.005); }, false},
      {"faint but visible", [](UIView&, UIButton& b) { b.setAlpha(0.02); }, true},
      {"not interactive", [](UIView&, UIButton& b) { b.setUserInteractionEnabled(false); }, false},
      {"superview not interactive", [](UIView& p, UIButton&) { p.setUserInteractionEnabled(false); }, false},
  };
  for (const auto& c : cases) {
    auto screen = std::make_shared<Screen>();
    auto parent = UIView::create(CGRectMake(0, 0, 200, 200));
    auto button = UIButton::buttonWithType(UIButtonTypeCustom);
    // Covers 10 to 90 across and 10 to 50 down in the parent, so the hit-test point 20,20 used
    // below lies within it.
    button->setFrame(CGRectMake(10, 10, 80, 40));
    button->setTag(7);
    button->addTarget(screen, &Screen::tapped, UIControlEventTouchUpInside);
    parent->addSubview(button);
    c.prepare(*parent, *button);
    tap(*button);
    EXPECT_EQ(screen->taps.size(), c.fires ? 1u : 0u) << c.name;
    // Hit-testing agrees: a control that would not take the tap is not found under the finger.
    EXPECT_EQ(parent->hitTest({20, 20}) == button, c.fires) << c.name;
  }
}

TEST(UIControlTest, TouchSequencesSendThePlatformsEvents) {
  // With a width of 100 and the 70-point allowance, the right-hand limit is at 170: a finger at
  // 150 is still inside and one at 200 is not.
  auto button = UIButton::create(CGRectMake(0, 0, 100, 40));
  Events events;
  events.watch(*button);
  button->touchDown({10, 10});
  EXPECT_TRUE(button->isHighlighted());
  button->touchMoved({150, 10});  // within 70 points of the edge: still inside
  button->touchMoved({200, 10});  // beyond: outside
  // The highlight follows the finger: it goes when the finger leaves, even though the touch is
  // still being tracked.
  EXPECT_FALSE(button->isHighlighted());
  button->touchMoved({20, 10});
  button->touchUp({20, 10});
  EXPECT_FALSE(button->isHighlighted());
  // On a crossing the drag event comes before the crossing event: drag-out then exit, and drag-in
  // then enter.
  EXPECT_EQ(events.seen, (std::vector<std::string>{"down", "drag-in", "drag-out", "exit", "drag-in", "enter", "up-in"}));

  events.seen.clear();
  button->touchDown({10, 10});
  // The release jumps straight outside with no move before it, so there is no drag-out or exit,
  // only the outside release.
  button->touchUp({300, 10});
  EXPECT_EQ(events.seen, (std::vector<std::string>{"down", "up-out"}));

  events.seen.clear();
  button->touchDown({10, 10});
  button->touchCancelled();
  button->touchUp({10, 10});  // the touch is over; nothing more
  EXPECT_EQ(events.seen, (std::vector<std::string>{"down", "cancel"}));

  events.seen.clear();
  button->touchDown({10, 10});
  button->setEnabled(false);  // disabling mid-touch cancels it
  // Compared with no touchUp sent, so the cancel must come from setEnabled itself.
  EXPECT_EQ(events.seen, (std::vector<std::string>{"down", "cancel"}));
}

TEST(UIControlTest, TargetsAreWeakTypedAndDeduplicated) {
  auto button = UIButton::create(CGRectMake(0, 0, 100, 40));
  auto toggle = UISwitch::create();
  auto screen = std::make_shared<Screen>();
  button->addTarget(screen, &Screen::tapped, UIControlEventTouchUpInside);
  button->addTarget(screen, &Screen::tapped, UIControlEventTouchUpInside);  // the same pair: sent once
  // One registration covers two events. Only its TouchUpInside half is removed further down, which
  // is why the ValueChanged half can still fire later.
  button->addTarget(screen, &Screen::anyControl, UIControlEventTouchUpInside | UIControlEventValueChanged);
  toggle->addTarget(screen, &Screen::tapped, UIControlEventValueChanged);  // takes UIButton&: not a switch
  toggle->addTarget(screen, &Screen::switched, UIControlEventValueChanged);
  tap(*button);
  tap(*toggle);
  // Still one call after both taps: the repeated registration did not send twice, and the switch
  // did not reach a method that takes a button.
  EXPECT_EQ(screen->taps.size(), 1u);
  EXPECT_EQ(screen->plain, 1);
  EXPECT_EQ(screen->switches, 1);
  // The tap itself flips the switch, and that change is what sends ValueChanged to the target.
  EXPECT_TRUE(toggle->isOn());

  // The raw pointer only says whose entries to drop, and the mask limits the removal to that
  // event.
  button->removeTarget(screen.get(), UIControlEventTouchUpInside);
  tap(*button);
  EXPECT_EQ(screen->taps.size(), 1u);
  button->sendActionsForControlEvents(UIControlEventValueChanged);
  EXPECT_EQ(screen->plain, 2);

  // A target that has gone does nothing, and its entries go too.
  screen.reset();
  // Losing the target does not clear its entries at once: the mask is still set here. They are
  // dropped when the control next sends and finds the target gone.
  EXPECT_NE(button->allControlEvents(), 0u);
  button->sendActionsForControlEvents(UIControlEventAllEvents);
  EXPECT_EQ(button->allControlEvents(), 0u);
}

TEST(UIControlTest, AnActionMayReleaseTheControl) {
  auto parent = UIView::create();
  auto button = UIButton::create(CGRectMake(0, 0, 50, 50));
  parent->addSubview(button);
  int after = 0;
  std::weak_ptr<UIView> weakParent = parent;
  // Added first so that it runs first: the button leaves its parent while the second action is
  // still waiting.
  button->addAction([&](UIControl& sender) { sender.removeFromSuperview(); }, UIControlEventTouchUpInside);
  button->addAction([&](UIControl&) { ++after; }, UIControlEventTouchUpInside);
  UIButton* raw = button.get();
  // From here the parent's list of subviews is what keeps the button alive, so the first action
  // gives up that hold in the middle of sending. The control has to stay valid until the second
  // action has run.
  button.reset();
  // The button may be destroyed by the time this returns, so raw must not be used afterwards. Only
  // the counter and the parent are read.
  tap(*raw);
  EXPECT_EQ(after, 1);
  EXPECT_TRUE(parent->subviews().empty());
}

TEST(UIButtonTest, StateValuesFallBackAsOnThePlatform) {
  auto button = UIButton::buttonWithType(UIButtonTypeCustom);
  // Two separate image objects: the comparisons below are by pointer, so they tell which stored
  // image was chosen and not merely whether the pictures look alike.
  auto normal = UIImage::imageWithColor(UIColor::redColor(), {10, 10});
  auto selected = UIImage::imageWithColor(UIColor::blueColor(), {12, 12});
  button->setTitle("关注", UIControlStateNormal);
  button->setTitle("已关注", UIControlStateSelected);
  button->setTitleColor(UIColor::blackColor(), UIControlStateNormal);
  button->setImage(normal, UIControlStateNormal);
  button->setImage(selected, UIControlStateSelected);
  EXPECT_EQ(button->currentTitle(), "关注");
  EXPECT_EQ(button->titleForState(UIControlStateHighlighted), "关注");
  // A combined state with no value of its own falls back to the selected title, not to the normal
  // one. Highlighted alone has no title either and falls back to normal.
  EXPECT_EQ(button->titleForState(UIControlStateSelected | UIControlStateHighlighted), "已关注");
  EXPECT_EQ(button->titleColorForState(UIControlStateDisabled), UIColor::blackColor());
  EXPECT_EQ(button->imageForState(UIControlStateSelected | UIControlStateHighlighted), selected);
  // Changing the state must also refresh the label and the image view, not just the answers of the
  // current getters.
  button->setSelected(true);
  EXPECT_EQ(button->currentTitle(), "已关注");
  EXPECT_EQ(button->titleLabel()->text(), "已关注");
  EXPECT_EQ(button->imageView()->image(), selected);
  EXPECT_EQ(button->displayedText(), "已关注");

  auto system = UIButton::buttonWithType(UIButtonTypeSystem);
  system->setTitle("OK", UIControlStateNormal);
  // No title colour was set, so a system button takes its tint. Changing the tint later must
  // therefore recolour the label.
  EXPECT_EQ(system->currentTitleColor(), UIColor::systemBlueColor());
  system->setTintColor(UIColor::redColor());
  EXPECT_EQ(system->titleLabel()->textColor(), UIColor::redColor());
  system->setHighlighted(true);
  EXPECT_LT(system->titleLabel()->textColor().alpha(), 0.5);
}

TEST(UIButtonTest, ImageAndTitleAreLaidOutWithTheirInsets) {
  auto button = UIButton::buttonWithType(UIButtonTypeCustom);
  button->setFrame(CGRectMake(0, 0, 200, 44));
  button->setImage(UIImage::imageWithColor(UIColor::redColor(), {20, 20}), UIControlStateNormal);
  button->setTitle("分享", UIControlStateNormal);
  button->layoutIfNeeded();
  // Copied by value, so these frames stay as the reference after the insets change the layout
  // below.
  const CGRect image = button->imageView()->frame();
  const CGRect title = button->titleLabel()->frame();
  // Centred together: image then title, touching, and the pair centred in the button.
  EXPECT_DOUBLE_EQ(CGRectGetMaxX(image), title.origin.x);
  EXPECT_NEAR((image.origin.x + CGRectGetMaxX(title)) / 2, 100, 1e-9);
  EXPECT_DOUBLE_EQ(CGRectGetMidY(image), 22);

  // The common "title left of the image" swap moves each by the other's width.
  button->setTitleEdgeInsets(UIEdgeInsetsMake(0, -20, 0, 20));
  // The side insets move the image right by the title's width. The top inset of -25 has no
  // matching bottom one, so the centre rises by half of it, 12.5.
  button->setImageEdgeInsets(UIEdgeInsetsMake(-25, title.size.width, 0, -title.size.width));
  button->layoutIfNeeded();
  EXPECT_DOUBLE_EQ(button->titleLabel()->frame().origin.x, image.origin.x);
  EXPECT_DOUBLE_EQ(CGRectGetMaxX(button->imageView()->frame()), CGRectGetMaxX(title));
  EXPECT_DOUBLE_EQ(button->imageView()->frame().origin.y, image.origin.y - 12.5);

  button->setContentHorizontalAlignment(UIControlContentHorizontalAlignmentLeft);
  // The insets stay until replaced, so both are cleared before the left alignment is measured. The
  // image then starts at the content inset of 15.
  button->setTitleEdgeInsets(UIEdgeInsetsZero);
  button->setImageEdgeInsets(UIEdgeInsetsZero);
  button->setContentEdgeInsets(UIEdgeInsetsMake(0, 15, 0, 0));
  button->layoutIfNeeded();
  EXPECT_DOUBLE_EQ(button->imageView()->frame().origin.x, 15);
}

TEST(UIButtonTest, ANegativeTitleInsetGivesANarrowButtonsTitleItsWholeWidth) {
  // A bar button 30 points wide whose 16-point title of two characters needs 32: the inset of -20
  // on the left is room the title may take, so it is drawn whole, reaching past the button's edge.
  auto button = UIButton::buttonWithType(UIButtonTypeCustom);
  button->setFrame(CGRectMake(0, 0, 30, 44));
  button->titleLabel()->setFont(UIFont::systemFontOfSize(16));
  button->setTitle("关闭", UIControlStateNormal);
  // The title's natural width, measured with far more room than it needs. The assertion after it
  // makes sure the title really is too wide for the button.
  const CGFloat needed = button->titleLabel()->sizeThatFits({1000, 1000}).width;
  ASSERT_GT(needed, 30);

  button->layoutIfNeeded();
  EXPECT_LE(button->titleLabel()->frame().size.width, 30)
      << "without the inset the content box bounds the title";
  // The room for the title grows to 30 + 20 = 50 points, enough for its full width.
  button->setTitleEdgeInsets(UIEdgeInsetsMake(0, -20, 0, 0));
  button->layoutIfNeeded();
  const CGRect title = button->titleLabel()->frame();
  EXPECT_DOUBLE_EQ(title.size.width, needed);
  EXPECT_LT(title.origin.x, 0);
  EXPECT_TRUE(layoutViolations(*button).empty());

  // A positive inset takes room away.
  button->setTitleEdgeInsets(UIEdgeInsetsMake(0, 10, 0, 0));
  button->layoutIfNeeded();
  // The room left is 30 - 10 = 20 points, less than the title needs, so it is cut and the layout
  // check must report it.
  EXPECT_DOUBLE_EQ(button->titleLabel()->frame().size.width, 20);
  EXPECT_FALSE(layoutViolations(*button).empty());
}
