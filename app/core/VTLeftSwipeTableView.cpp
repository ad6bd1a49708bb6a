/*
 * Builds a table whose rows open sideways to show one shared strip of buttons, supplied by the
 * swipe delegate at setup. Recognisers lead to setEditing, which moves the row's cell and the
 * strip together and records the open row in editingIndexPath_. That field drives the rest: hit
 * testing, layout and the closing calls all check it first. Since the base layout puts cells back
 * in their normal place, frame, bounds and scroll changes force a layout pass that sets the open
 * row aside again.
 */
#include "app/core/VTLeftSwipeTableView.h"

#include <algorithm>

#include "app/core/SwipeTableViewDelegate.h"
#include "app/core/UIView_NSIndexPath.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILongPressGestureRecognizer.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UISwipeGestureRecognizer.h"
#include "platform/uikit/UITableViewDataSource.h"
#include "platform/uikit/UITableViewDelegate.h"
#include "platform/uikit/UITapGestureRecognizer.h"
#include "platform/uikit/UITouch.h"

std::shared_ptr<VTLeftSwipeTableView> VTLeftSwipeTableView::create(const CGRect& frame,
                                                                   std::weak_ptr<SwipeTableViewDelegate> swipDelegate,
                                                                   long tblType) {
  return construct<VTLeftSwipeTableView>(frame, tblType, std::move(swipDelegate));
}

VTLeftSwipeTableView::VTLeftSwipeTableView(long type, std::weak_ptr<SwipeTableViewDelegate> swipDelegate)
    : UITableView(type == 1 ? UITableViewStyleGrouped : UITableViewStylePlain),
      type_(type),
      swipDelegate_(std::move(swipDelegate)) {}

// Setup runs here and not in the constructor because it needs a shared pointer to the table, which
// exists only once construction is done.
void VTLeftSwipeTableView::initWithFrame(const CGRect& frame) {
  UITableView::initWithFrame(frame);
  initSetting();
}

// On a screen of 375 x 812 this gives 375 in the two portrait orientations and 812 in any other,
// an unknown one included.
CGFloat VTLeftSwipeTableView::screenExtent() {
  // The screen's bounds stay those of portrait; turned sideways the long side runs across.
  const CGSize screen = UIScreen::mainScreen().bounds().size;
  const UIInterfaceOrientation orientation = UIApplication::sharedApplication().statusBarOrientation();
  const bool portrait =
      orientation == UIInterfaceOrientationPortrait || orientation == UIInterfaceOrientationPortraitUpsideDown;
  return portrait ? screen.width : screen.height;
}

void VTLeftSwipeTableView::initSetting() {
  auto self = std::static_pointer_cast<VTLeftSwipeTableView>(shared());
  std::weak_ptr<UIGestureRecognizerDelegate> asDelegate = self;

  leftSwipe_ = UISwipeGestureRecognizer::create(self, &VTLeftSwipeTableView::swiped);
  leftSwipe_->setDirection(UISwipeGestureRecognizerDirectionLeft);
  leftSwipe_->setDelegate(asDelegate);
  addGestureRecognizer(leftSwipe_);
  rightSwipe_ = UISwipeGestureRecognizer::create(self, &VTLeftSwipeTableView::swiped);
  rightSwipe_->setDirection(UISwipeGestureRecognizerDirectionRight);
  rightSwipe_->setDelegate(asDelegate);
  addGestureRecognizer(rightSwipe_);

  // Attached only while a row is open, so taps reach the rows otherwise.
  tap_ = UITapGestureRecognizer::create(self, &VTLeftSwipeTableView::tapped);
  tap_->setDelegate(asDelegate);

  // The buttons are fetched once, here. If the delegate is already gone the list stays empty and
  // the strip has no width.
  if (auto owner = swipDelegate()) buttons_ = owner->swipeTableViewButtons();
  container_ = UIView::create(CGRectMake(screenExtent(), 0, static_cast<float>(kButtonWidth * buttons_.size()),
                                         kButtonHeight));
  container_->setBackgroundColor(UIColor::clearColor());
  addSubview(container_);
  for (std::size_t i = 0; i < buttons_.size(); ++i) {
    const auto& button = buttons_[i];
    // An empty entry keeps its place in the list, so button indexes still match the delegate's own
    // order.
    if (!button) continue;
    // First placement by list position, the third button at x 132. placeVisibleButtons packs them
    // again each time a row opens.
    button->setFrame(CGRectMake(kButtonWidth * i, 0, kButtonWidth, kButtonHeight));
    // The flexible height lets the buttons follow the strip when it takes on the height of the
    // opened row.
    button->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleHeight);
    button->addTarget(self, &VTLeftSwipeTableView::buttonClecked, UIControlEventTouchUpInside);
    container_->addSubview(button);
  }

  // Unlike the tap, this one stays attached; with no row open its handler ends at once in
  // endEditing.
  longPress_ = UILongPressGestureRecognizer::create(self, &VTLeftSwipeTableView::tapped);
  longPress_->setDelegate(asDelegate);
  addGestureRecognizer(longPress_);

  setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
}

// Hidden and empty entries take no room: three buttons with one hidden give 132.
float VTLeftSwipeTableView::visibleButtonsWidth() const {
  const auto shown = std::count_if(buttons_.begin(), buttons_.end(),
                                   [](const std::shared_ptr<UIButton>& b) { return b && !b->isHidden(); });
  return static_cast<float>(kButtonWidth * shown);
}

float VTLeftSwipeTableView::cellHeightForRowAtIndexPath(const NSIndexPath& indexPath) {
  auto tableDelegate = delegate();
  return static_cast<float>(tableDelegate ? tableDelegate->heightForRowAtIndexPath(*this, indexPath) : rowHeight());
}

// Gives nothing when the recogniser sits on a view that is not a table, or when the touch lies on
// no row.
std::optional<NSIndexPath> VTLeftSwipeTableView::cellIndexPathForGestureRecognizer(UIGestureRecognizer& recognizer) {
  auto view = recognizer.view();
  auto* table = dynamic_cast<UITableView*>(view.get());
  if (!table) return std::nullopt;
  return table->indexPathForRowAtPoint(recognizer.locationInView(table));
}

void VTLeftSwipeTableView::swiped(UISwipeGestureRecognizer& recognizer) {
  const auto indexPath = cellIndexPathForGestureRecognizer(recognizer);
  if (!indexPath) return;
  auto source = dataSource();
  if (!source || !source->canEditRowAtIndexPath(*this, *indexPath)) return;
  // Left opens a row that is not the open one and right closes the open one; the other two
  // combinations fall through without effect.
  const bool isOpenRow = editingIndexPath_ && *editingIndexPath_ == *indexPath;
  if (recognizer.direction() == UISwipeGestureRecognizerDirectionLeft && !isOpenRow) {
    setEditing(true, *indexPath, cellForRowAtIndexPath(*indexPath));
  } else if (recognizer.direction() == UISwipeGestureRecognizerDirectionRight && isOpenRow) {
    setEditing(false, *indexPath, cellForRowAtIndexPath(*indexPath));
  }
}

void VTLeftSwipeTableView::tapped(UIGestureRecognizer& recognizer) {
  (void)recognizer;
  endEditing();
}

void VTLeftSwipeTableView::endEditing() {
  if (!editingIndexPath_) return;
  // A copy is needed: setEditing takes the path by reference and resets editingIndexPath_ on the
  // way, yet goes on using the path afterwards.
  const NSIndexPath open = *editingIndexPath_;
  setEditing(false, open, cellForRowAtIndexPath(open));
}

void VTLeftSwipeTableView::reloadData() {
  // Closing comes first, while the open path still refers to the rows as they were before the
  // reload.
  endEditing();
  UITableView::reloadData();
}

// Opens or closes one row. Opening asks the owner to adjust the buttons, sizes the strip, closes
// any other open row by calling itself, and then slides cell and strip by the same distance. The
// path recorded in editingIndexPath_ changes before the animation starts, so layout passes during
// the slide already see the new state.
void VTLeftSwipeTableView::setEditing(bool editing, const NSIndexPath& indexPath,
                                      const std::shared_ptr<UITableViewCell>& cell) {
  auto keep = shared();  // the owner may drop the table while it is told
  const CGFloat extent = screenExtent();
  if (editing) {
    // The owner is told before the strip is measured, so buttons it hides or shows for this row
    // count in the width.
    if (auto owner = swipDelegate()) owner->swipeTableView(*this, buttons_, indexPath);
    // The frame must be set before placeVisibleButtons, which reads the strip's height. Its y and
    // height are provisional until the row's own are known below.
    container_->setFrame(CGRectMake(extent, 0, visibleButtonsWidth(), kButtonHeight));
    placeVisibleButtons();
    if (editingIndexPath_ && !(*editingIndexPath_ == indexPath)) {
      const NSIndexPath previous = *editingIndexPath_;
      setEditing(false, previous, cellForRowAtIndexPath(previous));
    }
    // Attached after the previous row is closed, because that nested call removes this same
    // recogniser.
    addGestureRecognizer(tap_);
  } else {
    removeGestureRecognizer(tap_);
  }

  // A row scrolled out of view has no cell; the strip still follows the row's place.
  const CGRect cellFrame = cell ? cell->frame() : rectForRowAtIndexPath(indexPath);
  const CGFloat width = container_->frame().size.width;
  CGFloat cellX = 0;
  CGFloat stripX = extent;
  // With two visible buttons on a 375 wide screen the width is 132: the cell goes to x -132 and
  // the strip to 243, filling the gap exactly. Closing uses 0 and 375.
  if (editing) {
    cellX = -width;
    stripX = extent - width;
    // Set after the nested close, which would otherwise clear it.
    editingIndexPath_ = indexPath;
  } else {
    editingIndexPath_.reset();
  }
  const CGFloat height = cellHeightForRowAtIndexPath(indexPath);

  // On opening, the strip starts level with the row but past the edge, so the animation has
  // somewhere to slide it in from.
  container_->setFrame(CGRectMake(extent, cellFrame.origin.y, width, height));
  // buttonClecked reads the path back from the strip to learn which row a button belongs to.
  UIView_NSIndexPath::setIndexPath(*container_, indexPath);
  auto strip = container_;
  UIView::animateWithDuration(kSlideDuration, [cell, strip, cellFrame, cellX, stripX, width, height] {
    if (cell) cell->setFrame(CGRectMake(cellX, cellFrame.origin.y, cellFrame.size.width, cellFrame.size.height));
    strip->setFrame(CGRectMake(stripX, cellFrame.origin.y, width, height));
  });
}

// Closes the row before reporting the tap, so the owner can change or reload the table with no row
// left open. The row comes from the path stored on the strip, and nothing happens if there is
// none.
void VTLeftSwipeTableView::buttonClecked(UIButton& button) {
  auto strip = button.superview();
  if (!strip) return;
  const auto indexPath = UIView_NSIndexPath::indexPath(*strip);
  if (!indexPath) return;
  auto keep = shared();
  setEditing(false, *indexPath, cellForRowAtIndexPath(*indexPath));
  const auto found = std::find_if(buttons_.begin(), buttons_.end(),
                                  [&button](const std::shared_ptr<UIButton>& b) { return b.get() == &button; });
  // The index counts hidden and empty entries too: with the first of three buttons hidden, the
  // second reports 1 although it stands at the strip's left edge.
  const auto buttonIndex = static_cast<NSInteger>(found - buttons_.begin());
  if (auto owner = swipDelegate()) owner->swipeTableView(*this, *indexPath, buttonIndex);
  editingIndexPath_.reset();

  const CGRect frame = container_->frame();
  UIView::animateWithDuration(
      kSlideDuration,
      [strip, frame] { strip->setFrame(CGRectMake(frame.origin.x, frame.origin.y, frame.size.width, 0)); },
      [strip](bool) {
        // The strip was folded to no height; this restores its height and takes the screen's
        // extent afresh in case the screen turned during the animation.
        const CGRect now = strip->frame();
        strip->setFrame(CGRectMake(screenExtent(), now.origin.y, now.size.width, kButtonHeight));
      });
}

void VTLeftSwipeTableView::updateSwipeButtonsFrame() {
  if (!editingIndexPath_) return;
  auto cell = cellForRowAtIndexPath(*editingIndexPath_);
  const CGFloat y = cell ? cell->frame().origin.y : rectForRowAtIndexPath(*editingIndexPath_).origin.y;
  const CGFloat width = container_->frame().size.width;
  // Places the strip without animation, its right edge on the screen's: 375 less a width of 132
  // gives x 243.
  container_->setFrame(
      CGRectMake(screenExtent() - width, y, width, cellHeightForRowAtIndexPath(*editingIndexPath_)));
}

// Hidden buttons leave no gap: with the first of three hidden, the others stand at 0 and 66.
void VTLeftSwipeTableView::placeVisibleButtons() {
  CGFloat x = 0;
  for (const auto& button : buttons_) {
    if (!button || button->isHidden()) continue;
    button->setFrame(CGRectMake(x, 0, kButtonWidth, container_->frame().size.height));
    x += kButtonWidth;
  }
}

void VTLeftSwipeTableView::keepOpenRowAside() {
  if (!editingIndexPath_) return;
  // Marking the layout as needed first matters, since layoutIfNeeded does nothing when none is
  // pending. Doing it now and not on the next pass keeps the open row from showing in its closed
  // place.
  setNeedsLayout();
  layoutIfNeeded();
}

std::shared_ptr<UIView> VTLeftSwipeTableView::hitTest(const CGPoint& point, const UIEvent* event) {
  auto hit = UITableView::hitTest(point, event);
  // With no open row, no hit or no strip yet, the base answer stands.
  if (!editingIndexPath_ || !hit || !container_) return hit;
  if (hit == container_ || hit->isDescendantOfView(container_.get())) return hit;
  return shared();
}

void VTLeftSwipeTableView::setFrame(const CGRect& frame) {
  UITableView::setFrame(frame);
  keepOpenRowAside();
}

void VTLeftSwipeTableView::setBounds(const CGRect& bounds) {
  UITableView::setBounds(bounds);
  keepOpenRowAside();
}

void VTLeftSwipeTableView::contentOffsetDidChange() {
  UITableView::contentOffsetDidChange();
  keepOpenRowAside();
}

void VTLeftSwipeTableView::layoutSubviews() {
  UITableView::layoutSubviews();
  // The base class may lay out before initSetting has made the strip.
  if (!container_) return;
  if (!editingIndexPath_) {
    // At rest past the edge, wherever the edge is now (the screen may have turned since).
    CGRect resting = container_->frame();
    resting.origin.x = screenExtent();
    container_->setFrame(resting);
    return;
  }
  if (auto cell = cellForRowAtIndexPath(*editingIndexPath_)) {
    CGRect frame = cell->frame();
    // Set outright, not shifted from the current x, so repeated passes leave the cell in the same
    // place.
    frame.origin.x = -container_->frame().size.width;
    cell->setFrame(frame);
  }
  updateSwipeButtonsFrame();
  // Keeps cells placed during this pass from covering the strip.
  bringSubviewToFront(container_);
}

bool VTLeftSwipeTableView::shouldReceiveTouch(UIGestureRecognizer& recognizer, UITouch& touch) {
  (void)recognizer;
  auto touched = touch.view();
  // Touches on anything but a control skip the search. Other controls, such as a switch in a cell,
  // are looked up, not found, and accepted as well.
  if (!dynamic_cast<UIControl*>(touched.get())) return true;
  return std::none_of(buttons_.begin(), buttons_.end(),
                      [&touched](const std::shared_ptr<UIButton>& b) { return b == touched; });
}

bool VTLeftSwipeTableView::shouldRecognizeSimultaneouslyWithGestureRecognizer(UIGestureRecognizer& recognizer,
                                                                             UIGestureRecognizer& other) {
  (void)recognizer, (void)other;
  return false;
}
