#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/NSIndexPath.h"
#include "platform/uikit/UITableViewCell.h"

class UITableView;

// Where a table's sections, rows and cells come from (held weakly). Operations are named after the
// platform's selectors without the leading "tableView:"; the defaults are the platform's answers
// when an optional operation is not implemented.
class UITableViewDataSource {
 public:
  virtual ~UITableViewDataSource() = default;

  virtual NSInteger numberOfSectionsInTableView(UITableView& tableView) {
    (void)tableView;
    return 1;
  }
  virtual NSInteger numberOfRowsInSection(UITableView& tableView, NSInteger section) = 0;
  // Dequeue by identifier where possible; a null cell is reported as a fault and the row stays empty.
  virtual std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& tableView,
                                                                 const NSIndexPath& indexPath) = 0;

  // No title: no header (or footer) unless the delegate gives a view.
  virtual std::optional<std::string> titleForHeaderInSection(UITableView& tableView, NSInteger section) {
    (void)tableView;
    (void)section;
    return std::nullopt;
  }
  virtual std::optional<std::string> titleForFooterInSection(UITableView& tableView, NSInteger section) {
    (void)tableView;
    (void)section;
    return std::nullopt;
  }

  virtual bool canEditRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) {
    (void)tableView;
    (void)indexPath;
    return true;
  }
  // The platform offers swipe-to-delete only to a data source that implements the commit; C++ cannot
  // ask, so a data source that overrides commitEditingStyle answers true here as well.
  virtual bool respondsToCommitEditingStyle() const { return false; }
  virtual void commitEditingStyle(UITableView& tableView, UITableViewCellEditingStyle style,
                                  const NSIndexPath& indexPath) {
    (void)tableView;
    (void)style;
    (void)indexPath;
  }

  // The titles of the index along the right edge (UITableViewIndexSearch draws a magnifier).
  virtual std::vector<std::string> sectionIndexTitlesForTableView(UITableView& tableView) {
    (void)tableView;
    return {};
  }
  // The section an index title goes to; NSNotFound (as NSInteger) scrolls nowhere.
  virtual NSInteger sectionForSectionIndexTitle(UITableView& tableView, const std::string& title,
                                                NSInteger index) {
    (void)tableView;
    (void)title;
    return index;
  }
};
