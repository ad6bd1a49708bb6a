/*
 * Queues row and section edits for a table view and applies them as one batch. Each public edit
 * call goes through recordUpdate into pendingUpdates_; updateDepth_ counts nested begin and end
 * calls, and the outermost endUpdates runs applyUpdates. The data source must already give its new
 * counts by then, because the batch is checked against them while sections_ still holds the old
 * ones. If the numbers agree, visible cells, selection and the row with open actions are
 * renumbered; if not, the mismatch is reported and the whole table reloads.
 */
#include <algorithm>
#include <cstdio>

#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITableViewDataSource.h"

namespace {
// Passed to recordUpdate as a plain int and compared with these values again in applyUpdates.
enum Kind { InsertRows, DeleteRows, ReloadRows, InsertSections, DeleteSections, ReloadSections };

// One handler serves all table views. The function-local static is built on first use, so a
// handler can be set even while other globals are still being initialised.
UITableView::InconsistencyHandler& inconsistencyHandler() {
  static UITableView::InconsistencyHandler h;
  return h;
}

std::string str(NSInteger n) { return std::to_string(n); }
}  // namespace

// An empty handler brings back the default, which prints to stderr.
void UITableView::setInconsistencyHandler(InconsistencyHandler h) { inconsistencyHandler() = std::move(h); }

void UITableView::report(const std::string& reason) {
  if (inconsistencyHandler()) {
    inconsistencyHandler()(reason);
  } else {
    std::fprintf(stderr, "UITableView: %s\n", reason.c_str());
  }
}

void UITableView::beginUpdates() {
  ensureLoaded();
  // Just the outermost call clears the queue; a nested one must keep what the enclosing batch has
  // recorded so far.
  if (updateDepth_++ == 0) pendingUpdates_.clear();
}

void UITableView::endUpdates() {
  // An end without a begin is ignored, so the depth cannot drop below zero.
  if (updateDepth_ == 0) return;
  // The depth is already 0 when applyUpdates runs, so an edit made from a callback during it opens
  // a batch of its own.
  if (--updateDepth_ == 0) applyUpdates();
}

// An edit outside a batch gets its own begin and end, and so is checked and applied before the
// call returns. `alone` is read first because beginUpdates changes the depth.
void UITableView::recordUpdate(int kind, const std::vector<NSIndexPath>& rows,
                               const std::vector<NSInteger>& sections) {
  const bool alone = updateDepth_ == 0;
  if (alone) beginUpdates();
  pendingUpdates_.push_back(Update{kind, rows, sections});
  if (alone) endUpdates();
}

void UITableView::insertRowsAtIndexPaths(const std::vector<NSIndexPath>& rows, UITableViewRowAnimation) {
  recordUpdate(InsertRows, rows, {});
}
void UITableView::deleteRowsAtIndexPaths(const std::vector<NSIndexPath>& rows, UITableViewRowAnimation) {
  recordUpdate(DeleteRows, rows, {});
}
void UITableView::reloadRowsAtIndexPaths(const std::vector<NSIndexPath>& rows, UITableViewRowAnimation) {
  recordUpdate(ReloadRows, rows, {});
}
void UITableView::insertSections(const std::vector<NSInteger>& sections, UITableViewRowAnimation) {
  recordUpdate(InsertSections, {}, sections);
}
void UITableView::deleteSections(const std::vector<NSInteger>& sections, UITableViewRowAnimation) {
  recordUpdate(DeleteSections, {}, sections);
}
void UITableView::reloadSections(const std::vector<NSInteger>& sections, UITableViewRowAnimation) {
  recordUpdate(ReloadSections, {}, sections);
}

// Checks the batch against the data source's new counts, the way the platform does, then moves
// cells and selection to their new rows. Deletions and reloads name old rows, insertions new ones.
void UITableView::applyUpdates() {
  // Works on a local copy, since the data source calls below could start another batch, and that
  // would clear pendingUpdates_. An empty batch returns without asking the data source anything.
  std::vector<Update> updates;
  updates.swap(pendingUpdates_);
  if (updates.empty()) return;
  auto ds = dataSource();
  const auto oldSections = static_cast<NSInteger>(sections_.size());
  std::vector<NSInteger> oldRows;
  // The old counts come from the stored geometry, one height per row, because the data source now
  // describes the new state.
  for (const auto& s : sections_) oldRows.push_back(static_cast<NSInteger>(s.rowHeights.size()));

  // Sets merge duplicates: a row deleted twice in a batch counts as one deletion in the sums
  // below.
  std::set<NSInteger> insertedSections, deletedSections, reloadedSections;
  std::set<NSIndexPath> inserted, deleted, reloaded;
  for (const auto& u : updates) {
    for (NSInteger s : u.sections) {
      if (u.kind == InsertSections) insertedSections.insert(s);
      if (u.kind == DeleteSections) deletedSections.insert(s);
      if (u.kind == ReloadSections) reloadedSections.insert(s);
    }
    for (const auto& ip : u.rows) {
      if (u.kind == InsertRows) inserted.insert(ip);
      if (u.kind == DeleteRows) deleted.insert(ip);
      if (u.kind == ReloadRows) reloaded.insert(ip);
    }
  }
  // Without a data source the table is taken to have no sections; a negative count is treated as 0
  // too.
  const NSInteger newSections = ds ? std::max<NSInteger>(0, ds->numberOfSectionsInTableView(*this)) : 0;
  // Gives up on the batch: after the report, a full reload takes the place of the single moves.
  // Callers return at once, before any cell or selection has been touched.
  auto fail = [&](const std::string& reason) {
    report("Invalid update: " + reason);
    reloadData();
    updateVisibleCellsNow();
  };

  // Sections: old ones that stay map in order onto new ones that were not inserted.
  for (NSInteger s : deletedSections) {
    if (s < 0 || s >= oldSections)
      return fail("attempt to delete section " + str(s) + ", but there are only " + str(oldSections) +
                  " sections before the update");
  }
  for (NSInteger s : reloadedSections) {
    if (s < 0 || s >= oldSections)
      return fail("attempt to reload section " + str(s) + ", but there are only " + str(oldSections) +
                  " sections before the update");
  }
  for (NSInteger s : insertedSections) {
    if (s < 0 || s >= newSections)
      return fail("attempt to insert section " + str(s) + ", but there are only " + str(newSections) +
                  " sections after the update");
  }
  // Reloaded sections don't enter the sum. With 3 old sections, 2 inserted and 1 deleted, the data
  // source must now report 4.
  if (oldSections + static_cast<NSInteger>(insertedSections.size()) -
          static_cast<NSInteger>(deletedSections.size()) !=
      newSections) {
    return fail(
        "invalid number of sections. The number of sections contained in the table view after the update (" +
        str(newSections) +
        ") must be equal to the number of sections contained in the table view before the "
        "update (" +
        str(oldSections) + "), plus or minus the number of sections inserted or deleted (" +
        str(static_cast<NSInteger>(insertedSections.size())) + " inserted, " +
        str(static_cast<NSInteger>(deletedSections.size())) + " deleted).");
  }
  // Two maps between old and new section numbers, with -1 for a section that has no counterpart.
  // With 3 old sections, 1 deleted and a new one inserted at 0, old 0 becomes 1 and old 2 stays 2.
  std::vector<NSInteger> newOfOld(oldSections, -1);
  std::vector<NSInteger> oldOfNew(newSections, -1);
  for (NSInteger o = 0, n = 0; o < oldSections; ++o) {
    if (deletedSections.count(o)) continue;
    while (n < newSections && insertedSections.count(n)) ++n;
    if (n >= newSections) break;
    newOfOld[o] = n;
    oldOfNew[n] = o;
    ++n;
  }

  // Rows of every section that stays (and is not reloaded whole).
  std::vector<NSInteger> newRows(newSections);
  // Without a data source newSections is 0, so `ds` isn't dereferenced here.
  for (NSInteger n = 0; n < newSections; ++n)
    newRows[n] = std::max<NSInteger>(0, ds->numberOfRowsInSection(*this, n));
  for (const auto& ip : deleted) {
    // The section is tested before it is used as an index into oldRows; the message below repeats
    // that test for the same reason.
    if (ip.section() < 0 || ip.section() >= oldSections || ip.row() < 0 ||
        ip.row() >= oldRows[ip.section()]) {
      return fail("attempt to delete row " + str(ip.row()) + " from section " + str(ip.section()) +
                  " which only contains " +
                  str(ip.section() >= 0 && ip.section() < oldSections ? oldRows[ip.section()] : 0) +
                  " rows before the update");
    }
  }
  for (const auto& ip : reloaded) {
    if (ip.section() < 0 || ip.section() >= oldSections || ip.row() < 0 ||
        ip.row() >= oldRows[ip.section()]) {
      return fail("attempt to reload row " + str(ip.row()) + " from section " + str(ip.section()) +
                  " which does not exist before the update");
    }
  }
  for (const auto& ip : inserted) {
    // Insertions are positions in the finished table: with 3 rows after the update, 0 to 2 are
    // valid.
    if (ip.section() < 0 || ip.section() >= newSections || ip.row() < 0 ||
        ip.row() >= newRows[ip.section()]) {
      return fail("attempt to insert row " + str(ip.row()) + " into section " + str(ip.section()) +
                  ", but there are only " +
                  str(ip.section() >= 0 && ip.section() < newSections ? newRows[ip.section()] : 0) +
                  " rows in section " + str(ip.section()) + " after the update");
    }
  }
  for (NSInteger n = 0; n < newSections; ++n) {
    const NSInteger o = oldOfNew[n];
    // An inserted or reloaded section has no old rows to account for, so whatever count the data
    // source gives is accepted.
    if (o < 0 || reloadedSections.count(o)) continue;
    const auto ins =
        std::count_if(inserted.begin(), inserted.end(), [n](const auto& ip) { return ip.section() == n; });
    const auto del =
        std::count_if(deleted.begin(), deleted.end(), [o](const auto& ip) { return ip.section() == o; });
    // For example, 5 old rows with 2 inserted and 1 deleted must now be 6. Inserted rows are
    // matched by new section number, deleted ones by old.
    if (oldRows[o] + ins - del != newRows[n]) {
      return fail("invalid number of rows in section " + str(n) +
                  ". The number of rows contained in an existing "
                  "section after the update (" +
                  str(newRows[n]) +
                  ") must be equal to the number of rows contained in "
                  "that section before the update (" +
                  str(oldRows[o]) +
                  "), plus or minus the number of rows inserted "
                  "or deleted from that section (" +
                  str(ins) + " inserted, " + str(del) + " deleted).");
    }
  }

  // Where each old row goes: the rows that stay keep their order around the inserted ones.
  std::map<NSIndexPath, NSIndexPath> moved;
  for (NSInteger o = 0; o < oldSections; ++o) {
    const NSInteger n = newOfOld[o];
    // Rows of deleted or reloaded sections get no entry in `moved`, which below means that their
    // cells and selection are dropped.
    if (n < 0 || reloadedSections.count(o)) continue;
    // `target` is the next free new row. With 4 rows, row 1 deleted and a row inserted at 0, old 0
    // goes to 1, 2 stays 2 and 3 stays 3. The count check above guarantees a slot for each row
    // that stays.
    NSInteger target = 0;
    for (NSInteger r = 0; r < oldRows[o]; ++r) {
      const NSIndexPath from(o, r);
      if (deleted.count(from)) continue;
      while (inserted.count(NSIndexPath(n, target))) ++target;
      // A reloaded row still takes up its slot, so later rows land correctly, but it has no entry
      // and so loses its cell and selection.
      if (!reloaded.count(from)) moved[from] = NSIndexPath(n, target);
      ++target;
    }
  }

  // Cells of rows that went (or reload) go to the pool; the others follow their rows.
  const bool actionsRowStays = actionsRow_ && moved.count(*actionsRow_);
  if (actionsRow_ && !actionsRowStays) hideRowActions();
  std::map<NSIndexPath, std::shared_ptr<UITableViewCell>> cells;
  for (auto& [ip, cell] : visibleCells_) {
    const auto to = moved.find(ip);
    if (to == moved.end()) {
      enqueueCell(cell, ip);
    } else {
      cells[to->second] = cell;
    }
  }
  // From here on the cells are keyed by new index paths, which the refresh at the end relies on.
  visibleCells_.swap(cells);
  std::set<NSIndexPath> selection;
  for (const auto& ip : selected_) {
    const auto to = moved.find(ip);
    if (to != moved.end()) selection.insert(to->second);
  }
  selected_.swap(selection);
  // The lookup finds an existing entry, because actionsRowStays was computed from the same map.
  if (actionsRowStays) actionsRow_ = moved[*actionsRow_];
  // Header and footer views are keyed by old section numbers, so they are dropped instead of being
  // renumbered.
  for (auto& [s, view] : visibleHeaders_) view->removeFromSuperview();
  for (auto& [s, view] : visibleFooters_) view->removeFromSuperview();
  visibleHeaders_.clear();
  visibleFooters_.clear();

  // Comes after the moves, since the old counts were read from the geometry that this replaces.
  rebuildGeometry();
  updateVisibleCellsNow();
  setNeedsDisplay();
}
