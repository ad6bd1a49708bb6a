/*
 * Touches the controls in their own coordinates, without a window, and checks the resulting value
 * and how many value-changed events were sent. A Counter is attached after the setup, and its
 * total runs on through the test, so each expected count covers the steps since it was attached.
 * The last test has no touches: it checks how a spinner's animation drives its visibility and how
 * progress is limited.
 */
#include <gtest/gtest.h>

#include "platform/uikit/UIActivityIndicatorView.h"
#include "platform/uikit/UIPageControl.h"
#include "platform/uikit/UIProgressView.h"
#include "platform/uikit/UISegmentedControl.h"
#include "platform/uikit/UISlider.h"
#include "platform/uikit/UISwitch.h"

namespace {
struct Counter {
  int changes = 0;
  void attach(UIControl& control) {
    // The action keeps a bare pointer to this Counter, so the control must send no event once the
    // Counter is gone.
    control.addAction([this](UIControl&) { ++changes; }, UIControlEventValueChanged);
  }
};
}  // namespace

TEST(ControlsTest, SwitchFlipsOnATapOnlyAndKeepsItsSize) {
  auto toggle = UISwitch::create(CGRectMake(10, 10, 100, 100));
  // The origin is kept, but the requested 100 by 100 gives way to the switch's own size.
  EXPECT_EQ(toggle->frame(), CGRectMake(10, 10, 51, 31));
  Counter counter;
  counter.attach(*toggle);
  toggle->setOn(true);  // in code: no event
  EXPECT_EQ(counter.changes, 0);
  toggle->touchDown({5, 5});
  toggle->touchUp({5, 5});
  // The switch was on from setOn, so this tap turns it off. It is the one change counted below.
  EXPECT_FALSE(toggle->isOn());
  toggle->touchDown({5, 5});
  toggle->touchUp({200, 5});  // lifted far away: no change
  EXPECT_FALSE(toggle->isOn());
  toggle->setEnabled(false);
  toggle->touchDown({5, 5});
  toggle->touchUp({5, 5});
  EXPECT_FALSE(toggle->isOn());
  EXPECT_EQ(counter.changes, 1);
}

TEST(ControlsTest, SliderFollowsADragThatStartsOnTheThumb) {
  auto slider = UISlider::create(CGRectMake(0, 0, 228, 31));
  slider->setMinimumValue(0);
  slider->setMaximumValue(100);
  // The maximum must be set first: 150 is limited against the range in force, here 0 to 100.
  slider->setValue(150);
  EXPECT_FLOAT_EQ(slider->value(), 100);
  slider->setValue(0);
  Counter counter;
  counter.attach(*slider);
  slider->touchDown({150, 15});  // on the bare track: nothing moves
  slider->touchMoved({200, 15});
  slider->touchUp({200, 15});
  EXPECT_FLOAT_EQ(slider->value(), 0);
  // The thumb (28 wide) sits at the left; its centre travels over 200 points.
  slider->touchDown({14, 15});
  // Moving 100 of the 200 points of travel gives half the range, 50.
  slider->touchMoved({114, 15});
  EXPECT_FLOAT_EQ(slider->value(), 50);
  // A finger past the end of the track holds the value at 100. Lifting at the same place sends
  // nothing more, so the two moves make two events.
  slider->touchMoved({400, 15});
  slider->touchUp({400, 15});
  EXPECT_FLOAT_EQ(slider->value(), 100);
  EXPECT_EQ(counter.changes, 2);

  // When not continuous, the moves send nothing and the lift sends a single event.
  slider->setContinuous(false);
  // At value 100 the thumb's centre is at 14 + 200 = 214, so the drag must start there.
  slider->touchDown({214, 15});
  slider->touchMoved({164, 15});
  slider->touchMoved({114, 15});
  EXPECT_EQ(counter.changes, 2);
  slider->touchUp({114, 15});
  EXPECT_EQ(counter.changes, 3);
  EXPECT_FLOAT_EQ(slider->value(), 50);
}

TEST(ControlsTest, SegmentedControlSelectsTheSegmentUnderTheFinger) {
  auto control = UISegmentedControl::createWithItems({"全部", "未读", "已读"});
  control->setFrame(CGRectMake(0, 0, 300, 29));
  // The fixed 60 leaves 240 points for the other two, 120 each. Segment 1 thus spans 120 to 240
  // and takes the touch at 150.
  control->setWidth(60, 2);
  EXPECT_EQ(control->rectForSegmentAtIndex(0), CGRectMake(0, 0, 120, 29));
  EXPECT_EQ(control->rectForSegmentAtIndex(2), CGRectMake(240, 0, 60, 29));
  EXPECT_EQ(control->selectedSegmentIndex(), UISegmentedControlNoSegment);
  Counter counter;
  counter.attach(*control);
  control->touchDown({150, 10});
  control->touchUp({150, 10});
  EXPECT_EQ(control->selectedSegmentIndex(), 1);
  control->touchDown({150, 10});
  control->touchUp({150, 10});  // the same segment again: no change
  control->touchDown({10, 10});
  control->touchUp({250, 10});  // lifted over another segment: nothing
  control->setEnabled(false, 2);
  control->touchDown({250, 10});
  control->touchUp({250, 10});
  EXPECT_EQ(control->selectedSegmentIndex(), 1);
  EXPECT_EQ(counter.changes, 1);

  control->insertSegmentWithTitle("置顶", 0);
  EXPECT_EQ(control->selectedSegmentIndex(), 2);  // the selection moves with its segment
  EXPECT_EQ(control->titleForSegmentAtIndex(2), "未读");
  // Removing the selected segment clears the selection instead of passing it to a neighbour.
  control->removeSegmentAtIndex(2);
  EXPECT_EQ(control->selectedSegmentIndex(), UISegmentedControlNoSegment);
  control->setSelectedSegmentIndex(9);
  EXPECT_EQ(control->selectedSegmentIndex(), UISegmentedControlNoSegment);
}

TEST(ControlsTest, PageControlStepsOnePageTowardsTheTappedSide) {
  auto pages = UIPageControl::create(CGRectMake(0, 0, 200, 37));
  pages->setNumberOfPages(3);
  Counter counter;
  counter.attach(*pages);
  // 150 is right of the middle at 100, so the page goes forward; 10 is left of it and goes back.
  pages->touchDown({150, 10});
  pages->touchUp({150, 10});
  EXPECT_EQ(pages->currentPage(), 1);
  pages->touchDown({10, 10});
  pages->touchUp({10, 10});
  pages->touchDown({10, 10});
  pages->touchUp({10, 10});  // already at the first page
  EXPECT_EQ(pages->currentPage(), 0);
  EXPECT_EQ(counter.changes, 2);
  // With three pages the last index is 2, so 7 is limited to 2.
  pages->setCurrentPage(7);
  EXPECT_EQ(pages->currentPage(), 2);
  pages->setHidesForSinglePage(true);
  // Dropping to one page pulls the current page back from 2 to 0 as well as hiding the control.
  pages->setNumberOfPages(1);
  EXPECT_TRUE(pages->isHidden());
  EXPECT_EQ(pages->currentPage(), 0);
  EXPECT_EQ(pages->sizeForNumberOfPages(3), CGSizeMake(39, 37));
}

TEST(ControlsTest, SpinnerHidesWhenStoppedAndProgressStaysInRange) {
  auto spinner = UIActivityIndicatorView::createWithStyle(UIActivityIndicatorViewStyleWhiteLarge);
  EXPECT_EQ(spinner->frame().size, CGSizeMake(37, 37));
  EXPECT_TRUE(spinner->isHidden());
  spinner->startAnimating();
  EXPECT_TRUE(spinner->isAnimating());
  EXPECT_FALSE(spinner->isHidden());
  spinner->stopAnimating();
  EXPECT_TRUE(spinner->isHidden());
  // Clearing the flag shows a spinner that has already stopped, without another start or stop.
  spinner->setHidesWhenStopped(false);
  EXPECT_FALSE(spinner->isHidden());

  auto progress = UIProgressView::createWithStyle(UIProgressViewStyleBar);
  progress->setProgress(1.5f);
  EXPECT_FLOAT_EQ(progress->progress(), 1);
  progress->setProgress(-1, true);
  EXPECT_FLOAT_EQ(progress->progress(), 0);
  EXPECT_EQ(progress->progressTintColor(), UIColor::systemBlueColor());
}
