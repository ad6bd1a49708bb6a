/*
 * Supplies the table tests with one object that is both data source and delegate, answering from
 * public fields that a test fills in. The table pulls section counts, row counts, cells, titles
 * and heights from those fields, and selection, highlight and editing calls are written to a log
 * in the order they come. Nothing here notifies the table when a field changes: a test has to
 * reload or announce the change itself, except for a committed deletion, which updates both.
 * Helper functions make predictable row texts and read back the texts on screen.
 */
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITableViewDataSource.h"
#include "platform/uikit/UITableViewDelegate.h"
#include "platform/uikit/UITableViewRowAction.h"

// A data source and delegate over sections of texts, logging what the table asks and tells.
class ListSource : public UITableViewDataSource, public UITableViewDelegate {
 public:
  // Indexed by section and then by row. The table's counts come from here at the time it asks, so
  // a change must be matched by a reload or by the right insert and delete calls.
  std::vector<std::vector<std::string>> rows;
  // Holds only the rows with a height of their own; the others get the automatic height.
  std::map<NSIndexPath, CGFloat> heights;
  // May be shorter than rows: sections beyond its end have no title, the same as a nullopt entry.
  std::vector<std::optional<std::string>> headerTitles;
  CGFloat headerHeight = UITableViewAutomaticDimension;
  std::vector<std::string> log;
  // Counts cells created because the table had none to reuse, so a steady number shows that reuse
  // works.
  int cellsMade = 0;
  bool commits = false;
  std::vector<std::shared_ptr<UITableViewRowAction>> actions;
  std::vector<std::string> indexTitles;
  std::optional<NSIndexPath> redirectSelection;
  bool refuseSelection = false;

  NSInteger numberOfSectionsInTableView(UITableView&) override { return static_cast<NSInteger>(rows.size()); }
  NSInteger numberOfRowsInSection(UITableView&, NSInteger section) override {
    return static_cast<NSInteger>(rows[section].size());
  }
  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& table, const NSIndexPath& ip) override {
    auto cell = table.dequeueReusableCellWithIdentifier("row");
    if (!cell) {
      cell = UITableViewCell::create(UITableViewCellStyleDefault, "row");
      ++cellsMade;
    }
    // Set for new and reused cells alike, since a reused cell still carries the text of its former
    // row.
    cell->textLabel()->setText(rows[ip.section()][ip.row()]);
    return cell;
  }
  std::optional<std::string> titleForHeaderInSection(UITableView&, NSInteger section) override {
    return section < static_cast<NSInteger>(headerTitles.size()) ? headerTitles[section] : std::nullopt;
  }
  // Stands in for the optional method: while this is false, the table is told that
  // commitEditingStyle is not available.
  bool respondsToCommitEditingStyle() const override { return commits; }
  void commitEditingStyle(UITableView& table, UITableViewCellEditingStyle style,
                          const NSIndexPath& ip) override {
    log.push_back("commit " +
                  std::string(style == UITableViewCellEditingStyleDelete ? "delete " : "insert ") +
                  ip.description());
    if (style == UITableViewCellEditingStyleDelete) {
      // The text goes first and the table is told afterwards, because the table checks its new row
      // count against this source. In the other order, the counts would disagree when the deletion
      // is announced.
      rows[ip.section()].erase(rows[ip.section()].begin() + ip.row());
      table.deleteRowsAtIndexPaths({ip}, UITableViewRowAnimationLeft);
    }
  }
  std::vector<std::string> sectionIndexTitlesForTableView(UITableView&) override { return indexTitles; }
  NSInteger sectionForSectionIndexTitle(UITableView&, const std::string& title, NSInteger index) override {
    // Assumes that the search entry comes first, so every letter is one place further on than its
    // section: "B" at index 2 gives section 1.
    return title == UITableViewIndexSearch ? static_cast<NSInteger>(NSNotFound) : index - 1;
  }

  CGFloat heightForRowAtIndexPath(UITableView&, const NSIndexPath& ip) override {
    const auto it = heights.find(ip);
    return it == heights.end() ? UITableViewAutomaticDimension : it->second;
  }
  CGFloat heightForHeaderInSection(UITableView&, NSInteger) override { return headerHeight; }
  std::optional<NSIndexPath> willSelectRowAtIndexPath(UITableView&, const NSIndexPath& ip) override {
    log.push_back("will-select " + ip.description());
    // Refusing is checked before redirecting, so it wins when both are set. The question is logged
    // either way.
    if (refuseSelection) return std::nullopt;
    return redirectSelection ? redirectSelection : ip;
  }
  void didSelectRowAtIndexPath(UITableView&, const NSIndexPath& ip) override {
    log.push_back("did-select " + ip.description());
  }
  void didDeselectRowAtIndexPath(UITableView&, const NSIndexPath& ip) override {
    log.push_back("did-deselect " + ip.description());
  }
  void didHighlightRowAtIndexPath(UITableView&, const NSIndexPath& ip) override {
    log.push_back("highlight " + ip.description());
  }
  std::vector<std::shared_ptr<UITableViewRowAction>> editActionsForRowAtIndexPath(
      UITableView&, const NSIndexPath&) override {
    return actions;
  }
  void willBeginEditingRowAtIndexPath(UITableView&, const NSIndexPath& ip) override {
    log.push_back("begin-editing " + ip.description());
  }
  void didEndEditingRowAtIndexPath(UITableView&, const std::optional<NSIndexPath>& ip) override {
    // The path may be absent, in which case the entry reads "end-editing none".
    log.push_back("end-editing " + (ip ? ip->description() : std::string("none")));
  }

  // "s0r0" … texts for a section of n rows.
  static std::vector<std::string> texts(int section, int n) {
    std::vector<std::string> out;
    // The section number goes only into the text, so texts(0, 2) gives "s0r0" and "s0r1" wherever
    // the list is placed. Rows can therefore be recognised after they have moved.
    for (int i = 0; i < n; ++i) out.push_back("s" + std::to_string(section) + "r" + std::to_string(i));
    return out;
  }
};

// The texts of the visible cells, top to bottom.
inline std::vector<std::string> visibleTexts(UITableView& table) {
  std::vector<std::string> out;
  for (const auto& cell : table.visibleCells()) out.push_back(cell->textLabel()->text());
  return out;
}
