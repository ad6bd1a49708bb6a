/*
 * Handles what the user does to rows: pressing and selecting, opening buttons beside a row,
 * editing controls and the section index. A press is remembered when the touch begins and becomes
 * a selection only if it ends without being cancelled. At most one row has open buttons; opening
 * another closes it first, and its row, actions and view are set and cleared together. Delegate
 * calls can re-enter the table, so state is often cleared before they are made.
 */
#include <algorithm>

#include "platform/foundation/NSRange.h"
#include "platform/uikit/NSAttributes.h"
#include "platform/uikit/NSStringDrawing.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UISwipeGestureRecognizer.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITableViewDataSource.h"
#include "platform/uikit/UITableViewDelegate.h"
#include "platform/uikit/UITableViewRowAction.h"

namespace {
constexpr CGFloat kActionPadding = 15;
constexpr CGFloat kActionMinimumWidth = 74;
}  // namespace

// --- Touches on rows -----------------------------------------------------------------------------

void UITableView::cellTouchBegan(UITableViewCell& cell) {
  // Clears what an earlier touch may have left behind.
  swallowTouch_ = false;
  pressedRow_.reset();
  if (actionsRow_) {
    // The first touch after a row opened its buttons only closes them.
    hideRowActions();
    swallowTouch_ = true;
    return;
  }
  const auto ip = indexPathForCell(cell);
  if (!ip || !(editing_ ? allowsSelectionDuringEditing_ : allowsSelection_)) return;
  auto dl = delegate();
  // A refusal here also prevents selection, because cellTouchEnded selects only a remembered row.
  if (dl && !dl->shouldHighlightRowAtIndexPath(*this, *ip)) return;
  pressedRow_ = ip;
  cell.setHighlighted(true, false);
  if (dl) dl->didHighlightRowAtIndexPath(*this, *ip);
}

void UITableView::cellTouchEnded(UITableViewCell& cell) {
  if (swallowTouch_ || !pressedRow_) {
    swallowTouch_ = false;
    return;
  }
  const NSIndexPath ip = *pressedRow_;
  pressedRow_.reset();
  // Keeps the table alive if the delegate lets go of it during the calls below.
  auto keep = shared();
  cell.setHighlighted(false, false);
  if (auto dl = delegate()) dl->didUnhighlightRowAtIndexPath(*this, ip);
  userSelectRow(ip);
}

// Undoes the highlight as cellTouchEnded does, but selects nothing.
void UITableView::cellTouchCancelled(UITableViewCell& cell) {
  swallowTouch_ = false;
  if (!pressedRow_) return;
  const NSIndexPath ip = *pressedRow_;
  pressedRow_.reset();
  cell.setHighlighted(false, false);
  if (auto dl = delegate()) dl->didUnhighlightRowAtIndexPath(*this, ip);
}

void UITableView::userSelectRow(const NSIndexPath& indexPath) {
  auto dl = delegate();
  // With multiple selection, a tap on a selected row turns it off.
  if (allowsMultipleSelection_ && selected_.count(indexPath)) {
    userDeselectRow(indexPath);
    return;
  }
  // The delegate may answer with another row, or with none to refuse, so the target is checked
  // again.
  const std::optional<NSIndexPath> target = dl ? dl->willSelectRowAtIndexPath(*this, indexPath) : indexPath;
  if (!target || !validIndexPath(*target)) return;
  if (!allowsMultipleSelection_) {
    // Walks a copy, since userDeselectRow removes entries from selected_. Tapping the row already
    // selected leaves it selected and still reports didSelect.
    for (const auto& other : std::set<NSIndexPath>(selected_)) {
      if (!(other == *target)) userDeselectRow(other);
    }
  }
  selected_.insert(*target);
  if (auto cell = cellForRowAtIndexPath(*target)) cell->setSelected(true, false);
  if (dl) dl->didSelectRowAtIndexPath(*this, *target);
}

void UITableView::userDeselectRow(const NSIndexPath& indexPath) {
  auto dl = delegate();
  const std::optional<NSIndexPath> target = dl ? dl->willDeselectRowAtIndexPath(*this, indexPath) : indexPath;
  // The delegate may name another row; one that is not selected is ignored.
  if (!target || !selected_.count(*target)) return;
  deselectRowAtIndexPath(*target, false);
  if (dl) dl->didDeselectRowAtIndexPath(*this, *target);
}

// --- Row buttons ---------------------------------------------------------------------------------

std::vector<std::shared_ptr<UITableViewRowAction>> UITableView::actionsForRow(const NSIndexPath& indexPath) {
  auto dl = delegate();
  auto actions = dl ? dl->editActionsForRowAtIndexPath(*this, indexPath)
                    : std::vector<std::shared_ptr<UITableViewRowAction>>{};
  // Null entries are dropped, as callers use each action without a check.
  std::erase(actions, nullptr);
  auto ds = dataSource();
  // The delegate's own actions win. The single delete button is offered only when the data source
  // can commit an edit.
  if (!actions.empty() || !ds || !ds->respondsToCommitEditingStyle()) return actions;
  const std::string title =
      dl ? dl->titleForDeleteConfirmationButtonForRowAtIndexPath(*this, indexPath) : std::string("删除");
  // The table stores the actions it shows, so a strong reference in the handler would form a cycle
  // and keep the table alive.
  std::weak_ptr<UITableView> weak = std::static_pointer_cast<UITableView>(shared());
  return {UITableViewRowAction::rowActionWithStyle(
      UITableViewRowActionStyleDefault, title, [weak](UITableViewRowAction&, const NSIndexPath& ip) {
        auto table = weak.lock();
        if (!table) return;
        if (auto source = table->dataSource())
          source->commitEditingStyle(*table, UITableViewCellEditingStyleDelete, ip);
      })};
}

bool UITableView::rowCanShowActions(const NSIndexPath& indexPath) {
  auto ds = dataSource();
  if (!ds || !validIndexPath(indexPath) || !ds->canEditRowAtIndexPath(*this, indexPath)) return false;
  auto dl = delegate();
  if (dl && dl->editingStyleForRowAtIndexPath(*this, indexPath) != UITableViewCellEditingStyleDelete)
    return false;
  // Builds the whole list only to see whether there is anything to show.
  return !actionsForRow(indexPath).empty();
}

void UITableView::showActionsForRowAtIndexPath(const NSIndexPath& indexPath) {
  ensureLoaded();
  if (!validIndexPath(indexPath)) return;
  if (actionsRow_) {
    if (*actionsRow_ == indexPath) return;
    hideRowActions();
  }
  auto dl = delegate();
  // Asked separately, because actionsForRow returns a delete button in the same form as the
  // delegate's actions.
  const bool defaultDelete = !dl || dl->editActionsForRowAtIndexPath(*this, indexPath).empty();
  auto actions = actionsForRow(indexPath);
  auto cell = cellForRowAtIndexPath(indexPath);
  // Buttons live inside the cell, so a row that is not on screen cannot open them.
  if (actions.empty() || !cell) return;
  if (dl) dl->willBeginEditingRowAtIndexPath(*this, indexPath);
  actionsRow_ = indexPath;
  shownActions_ = actions;

  // The first action sits at the right edge, the others to its left.
  const CGFloat height = cell->bounds().size.height;
  std::vector<std::shared_ptr<UIButton>> buttons;
  CGFloat total = 0;
  std::weak_ptr<UITableView> weak = std::static_pointer_cast<UITableView>(shared());
  for (std::size_t i = 0; i < actions.size(); ++i) {
    auto button = UIButton::create();
    button->setTitle(actions[i]->title(), UIControlStateNormal);
    button->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
    button->setBackgroundColor(actions[i]->backgroundColor());
    NSAttributeDictionary attributes;
    attributes.font = UIFont::systemFontOfSize(15);
    // A title 30 wide needs 60 and gets the minimum of 74; one 60 wide gets 90.
    const CGFloat width = std::max(
        kActionMinimumWidth,
        NSStringDrawing::sizeWithAttributes(actions[i]->title(), attributes).width + 2 * kActionPadding);
    button->setFrame(CGRectMake(0, 0, width, height));
    button->addAction(
        [weak, i, defaultDelete](UIControl&) {
          auto table = weak.lock();
          // The tap may come after the buttons were closed, so the action is looked up by index at
          // that moment.
          if (!table || !table->actionsRow_ || i >= table->shownActions_.size()) return;
          // A copy of the pointer keeps the action alive if its handler closes the buttons and
          // clears shownActions_.
          auto action = table->shownActions_[i];
          const NSIndexPath row = *table->actionsRow_;
          action->perform(row);
          // The delete button ends the swipe; other buttons stay until the table leaves editing.
          if (defaultDelete && table->actionsRow_ && *table->actionsRow_ == row) table->hideRowActions();
        },
        UIControlEventTouchUpInside);
    total += width;
    buttons.push_back(button);
  }
  actionsView_ = UIView::create(CGRectMake(cell->bounds().size.width - total, 0, total, height));
  actionsView_->setBackgroundColor(UIColor::clearColor());
  // Fills from the right: widths of 74 and 90 make a total of 164, with the first button at x 90
  // and the second at 0.
  CGFloat x = total;
  for (const auto& button : buttons) {
    x -= button->frame().size.width;
    button->setFrame(CGRectMake(x, 0, button->frame().size.width, height));
    actionsView_->addSubview(button);
  }
  cell->setShowingDeleteConfirmation(true, total);
  cell->addSubview(actionsView_);
  bringSubviewToFront(cell);
}

// The row is reset before the delegate is told, so a nested call returns at once and the end of
// editing is reported only once.
void UITableView::hideRowActions() {
  if (!actionsRow_) return;
  const NSIndexPath ip = *actionsRow_;
  actionsRow_.reset();
  shownActions_.clear();
  if (actionsView_) {
    actionsView_->removeFromSuperview();
    actionsView_.reset();
  }
  // The cell may have left the screen already; then only the delegate is told.
  if (auto it = visibleCells_.find(ip); it != visibleCells_.end())
    it->second->setShowingDeleteConfirmation(false, 0);
  if (auto dl = delegate()) dl->didEndEditingRowAtIndexPath(*this, ip);
}

void UITableView::handleSwipe(UISwipeGestureRecognizer& swipe) {
  if (&swipe == swipeToHide_.get()) {
    hideRowActions();
    return;
  }
  if (auto ip = indexPathForRowAtPoint(swipe.locationInView(this))) showActionsForRowAtIndexPath(*ip);
}

bool UITableView::gestureRecognizerShouldBegin(UIGestureRecognizer& recognizer) {
  if (&recognizer == swipeToDelete_.get()) {
    if (editing_) return false;
    const auto ip = indexPathForRowAtPoint(recognizer.locationInView(this));
    // A swipe on the row already open is refused, as is one on a row without actions.
    return ip && !(actionsRow_ && *actionsRow_ == *ip) && rowCanShowActions(*ip);
  }
  if (&recognizer == swipeToHide_.get()) return actionsRow_.has_value();
  return UIScrollView::gestureRecognizerShouldBegin(recognizer);
}

// --- Editing mode and the index ------------------------------------------------------------------

void UITableView::setEditing(bool editing, bool animated) {
  // Closes open buttons even when the mode does not change.
  hideRowActions();
  if (editing_ == editing) return;
  editing_ = editing;
  auto dl = delegate();
  // Reaches only cells on screen; placeCell brings the others up to date when they appear.
  for (const auto& [ip, cell] : visibleCells_) {
    cell->editingStyle_ =
        dl ? dl->editingStyleForRowAtIndexPath(*this, ip) : UITableViewCellEditingStyleDelete;
    cell->setEditing(editing, animated);
  }
}

void UITableView::editingControlTapped(UITableViewCell& cell) {
  const auto ip = indexPathForCell(cell);
  if (!ip) return;
  // Insert commits at once. Other styles only open or close the row's buttons, so deleting takes a
  // second tap.
  if (cell.editingStyle_ == UITableViewCellEditingStyleInsert) {
    if (auto ds = dataSource()) ds->commitEditingStyle(*this, UITableViewCellEditingStyleInsert, *ip);
    return;
  }
  if (actionsRow_ && *actionsRow_ == *ip) {
    hideRowActions();
  } else {
    showActionsForRowAtIndexPath(*ip);
  }
}

void UITableView::indexTitleTouched(std::size_t index) {
  auto ds = dataSource();
  if (!ds || index >= indexTitles_.size()) return;
  const NSInteger section =
      ds->sectionForSectionIndexTitle(*this, indexTitles_[index], static_cast<NSInteger>(index));
  // The data source maps titles to sections, as the two lists may differ in length. An answer
  // outside the sections leaves the table where it is.
  if (section == static_cast<NSInteger>(NSNotFound) || section < 0 || section >= numberOfSections()) return;
  scrollToRowAtIndexPath(NSIndexPath(section, 0), UITableViewScrollPositionTop, false);
}
