#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/NSIndexPath.h"
#include "platform/uikit/UIScrollViewDelegate.h"
#include "platform/uikit/UITableViewCell.h"

class UITableView;
class UITableViewRowAction;
class UIView;

// The platform's marker for "the table's own height" in height answers.
inline constexpr CGFloat UITableViewAutomaticDimension = -1;

// What a table asks and tells its delegate (held weakly; also the scroll view's delegate).
// Operations are named after the platform's selectors without the leading "tableView:"; the
// defaults are the platform's answers when an operation is not implemented.
class UITableViewDelegate : public UIScrollViewDelegate {
 public:
  // Heights: UITableViewAutomaticDimension means the table's rowHeight or header/footer default.
  virtual CGFloat heightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) {
    (void)tableView;
    (void)indexPath;
    return UITableViewAutomaticDimension;
  }
  virtual CGFloat heightForHeaderInSection(UITableView& tableView, NSInteger section) {
    (void)tableView;
    (void)section;
    return UITableViewAutomaticDimension;
  }
  virtual CGFloat heightForFooterInSection(UITableView& tableView, NSInteger section) {
    (void)tableView;
    (void)section;
    return UITableViewAutomaticDimension;
  }
  // Asked each time the section's header (footer) comes into view; null: the title's, if any.
  virtual std::shared_ptr<UIView> viewForHeaderInSection(UITableView& tableView, NSInteger section) {
    (void)tableView;
    (void)section;
    return nullptr;
  }
  virtual std::shared_ptr<UIView> viewForFooterInSection(UITableView& tableView, NSInteger section) {
    (void)tableView;
    (void)section;
    return nullptr;
  }

  virtual void willDisplayCell(UITableView& tableView, UITableViewCell& cell, const NSIndexPath& indexPath) {
    (void)tableView;
    (void)cell;
    (void)indexPath;
  }
  virtual void didEndDisplayingCell(UITableView& tableView, UITableViewCell& cell,
                                    const NSIndexPath& indexPath) {
    (void)tableView;
    (void)cell;
    (void)indexPath;
  }

  // Selection by touch (code that selects rows is not asked and not told).
  virtual bool shouldHighlightRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) {
    (void)tableView;
    (void)indexPath;
    return true;
  }
  virtual void didHighlightRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) {
    (void)tableView;
    (void)indexPath;
  }
  virtual void didUnhighlightRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) {
    (void)tableView;
    (void)indexPath;
  }
  // Another row to select instead, or nothing to select none.
  virtual std::optional<NSIndexPath> willSelectRowAtIndexPath(UITableView& tableView,
                                                              const NSIndexPath& indexPath) {
    (void)tableView;
    return indexPath;
  }
  virtual std::optional<NSIndexPath> willDeselectRowAtIndexPath(UITableView& tableView,
                                                                const NSIndexPath& indexPath) {
    (void)tableView;
    return indexPath;
  }
  virtual void didSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) {
    (void)tableView;
    (void)indexPath;
  }
  virtual void didDeselectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) {
    (void)tableView;
    (void)indexPath;
  }
  virtual void accessoryButtonTappedForRowWithIndexPath(UITableView& tableView,
                                                        const NSIndexPath& indexPath) {
    (void)tableView;
    (void)indexPath;
  }

  // Editing.
  virtual UITableViewCellEditingStyle editingStyleForRowAtIndexPath(UITableView& tableView,
                                                                    const NSIndexPath& indexPath) {
    (void)tableView;
    (void)indexPath;
    return UITableViewCellEditingStyleDelete;
  }
  virtual std::string titleForDeleteConfirmationButtonForRowAtIndexPath(UITableView& tableView,
                                                                        const NSIndexPath& indexPath) {
    (void)tableView;
    (void)indexPath;
    return "删除";
  }
  // The buttons a swipe reveals, right to left; none: the delete button.
  virtual std::vector<std::shared_ptr<UITableViewRowAction>> editActionsForRowAtIndexPath(
      UITableView& tableView, const NSIndexPath& indexPath) {
    (void)tableView;
    (void)indexPath;
    return {};
  }
  virtual void willBeginEditingRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) {
    (void)tableView;
    (void)indexPath;
  }
  virtual void didEndEditingRowAtIndexPath(UITableView& tableView,
                                           const std::optional<NSIndexPath>& indexPath) {
    (void)tableView;
    (void)indexPath;
  }
};
