#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/uikit/NSIndexPath.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UITableViewCell.h"

class UITableViewDataSource;
class UITableViewDelegate;
class UITableViewRowAction;
class UISwipeGestureRecognizer;
class UITableViewHeaderFooterView;
class UITableViewIndex;

enum UITableViewStyle { UITableViewStylePlain, UITableViewStyleGrouped };

enum UITableViewScrollPosition {
  UITableViewScrollPositionNone,
  UITableViewScrollPositionTop,
  UITableViewScrollPositionMiddle,
  UITableViewScrollPositionBottom,
};

// Row animations are accepted and end at once.
enum UITableViewRowAnimation {
  UITableViewRowAnimationFade,
  UITableViewRowAnimationRight,
  UITableViewRowAnimationLeft,
  UITableViewRowAnimationTop,
  UITableViewRowAnimationBottom,
  UITableViewRowAnimationNone,
  UITableViewRowAnimationMiddle,
  UITableViewRowAnimationAutomatic = 100,
};

// The index title that draws a magnifier.
inline constexpr const char* UITableViewIndexSearch = "{search}";

// A scrolling list of sections and rows. Counts, heights and cells come from the data source and the
// delegate; only the rows in view have cells, and a cell scrolled out goes into the reuse pool of its
// identifier, from which dequeueReusableCellWithIdentifier hands it back. Plain tables keep the
// header of the section at the top in view; grouped tables scroll everything. Updates (insert,
// delete, reload) are checked against the data source the way the platform checks them: a data
// source out of step is reported through the inconsistency handler and the table reloads in full.
class UITableView : public UIScrollView {
 public:
  static std::shared_ptr<UITableView> create(const CGRect& frame,
                                             UITableViewStyle style = UITableViewStylePlain) {
    return construct<UITableView>(frame, style);
  }
  explicit UITableView(UITableViewStyle style = UITableViewStylePlain);
  ~UITableView() override;

  UITableViewStyle style() const { return style_; }
  std::shared_ptr<UITableViewDataSource> dataSource() const { return dataSource_.lock(); }
  void setDataSource(std::weak_ptr<UITableViewDataSource> dataSource);
  std::shared_ptr<UITableViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<UITableViewDelegate> delegate);

  // Heights used when the delegate has none (44 for rows; headers and footers by style and title).
  CGFloat rowHeight() const { return rowHeight_; }
  void setRowHeight(CGFloat height);
  CGFloat sectionHeaderHeight() const { return sectionHeaderHeight_; }
  void setSectionHeaderHeight(CGFloat height);
  CGFloat sectionFooterHeight() const { return sectionFooterHeight_; }
  void setSectionFooterHeight(CGFloat height);
  CGFloat estimatedRowHeight() const { return estimatedRowHeight_; }
  void setEstimatedRowHeight(CGFloat height) { estimatedRowHeight_ = height; }

  // Above the first section and below the last; the table gives them its width.
  std::shared_ptr<UIView> tableHeaderView() const { return tableHeaderView_; }
  void setTableHeaderView(std::shared_ptr<UIView> view);
  std::shared_ptr<UIView> tableFooterView() const { return tableFooterView_; }
  void setTableFooterView(std::shared_ptr<UIView> view);
  std::shared_ptr<UIView> backgroundView() const { return backgroundView_; }
  void setBackgroundView(std::shared_ptr<UIView> view);

  UITableViewCellSeparatorStyle separatorStyle() const { return separatorStyle_; }
  void setSeparatorStyle(UITableViewCellSeparatorStyle style);
  UIColor separatorColor() const { return separatorColor_; }
  void setSeparatorColor(const UIColor& color);
  UIEdgeInsets separatorInset() const { return separatorInset_; }
  void setSeparatorInset(const UIEdgeInsets& insets);

  UIColor sectionIndexColor() const { return sectionIndexColor_; }
  void setSectionIndexColor(const UIColor& color) { sectionIndexColor_ = color; }
  UIColor sectionIndexBackgroundColor() const { return sectionIndexBackgroundColor_; }
  void setSectionIndexBackgroundColor(const UIColor& color) { sectionIndexBackgroundColor_ = color; }

  // Cells by reuse identifier: a registered factory makes one when the pool is empty.
  using CellFactory = std::function<std::shared_ptr<UITableViewCell>(const std::string& reuseIdentifier)>;
  void registerCell(const std::string& reuseIdentifier, CellFactory factory);
  template <class Cell>
  void registerClass(const std::string& reuseIdentifier) {
    registerCell(reuseIdentifier,
                 [](const std::string& id) { return Cell::create(UITableViewCellStyleDefault, id); });
  }
  // A cell from the pool (or made by the registered factory), or null.
  std::shared_ptr<UITableViewCell> dequeueReusableCellWithIdentifier(const std::string& reuseIdentifier);
  // The same, but the identifier must be registered: an unregistered one is reported and gives null.
  std::shared_ptr<UITableViewCell> dequeueReusableCellWithIdentifier(const std::string& reuseIdentifier,
                                                                     const NSIndexPath& indexPath);
  using HeaderFooterFactory = std::function<std::shared_ptr<UITableViewHeaderFooterView>(const std::string&)>;
  void registerHeaderFooterView(const std::string& reuseIdentifier, HeaderFooterFactory factory);
  std::shared_ptr<UITableViewHeaderFooterView> dequeueReusableHeaderFooterViewWithIdentifier(
      const std::string& reuseIdentifier);

  // What the table knows now (loading it first when needed).
  NSInteger numberOfSections();
  NSInteger numberOfRowsInSection(NSInteger section);
  CGRect rectForSection(NSInteger section);
  CGRect rectForRowAtIndexPath(const NSIndexPath& indexPath);
  CGRect rectForHeaderInSection(NSInteger section);
  CGRect rectForFooterInSection(NSInteger section);
  std::optional<NSIndexPath> indexPathForRowAtPoint(const CGPoint& point);
  std::optional<NSIndexPath> indexPathForCell(const UITableViewCell& cell);
  std::vector<NSIndexPath> indexPathsForRowsInRect(const CGRect& rect);
  // The cell of a row in view, or null: rows out of view have no cell.
  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(const NSIndexPath& indexPath);
  std::vector<std::shared_ptr<UITableViewCell>> visibleCells();
  std::vector<NSIndexPath> indexPathsForVisibleRows();
  std::shared_ptr<UIView> headerViewForSection(NSInteger section);
  std::shared_ptr<UIView> footerViewForSection(NSInteger section);

  // Everything again from the data source. Virtual, as the platform's is, so a table that closes or
  // resets something of its own on a reload does so whoever asks for it.
  virtual void reloadData();
  void reloadSectionIndexTitles();
  // Changes, checked against the data source when the outermost endUpdates (or the call itself,
  // outside begin/end) applies them. Deletions and reloads name rows as they were, insertions as
  // they will be.
  void beginUpdates();
  void endUpdates();
  void insertRowsAtIndexPaths(const std::vector<NSIndexPath>& indexPaths, UITableViewRowAnimation animation);
  void deleteRowsAtIndexPaths(const std::vector<NSIndexPath>& indexPaths, UITableViewRowAnimation animation);
  void reloadRowsAtIndexPaths(const std::vector<NSIndexPath>& indexPaths, UITableViewRowAnimation animation);
  void insertSections(const std::vector<NSInteger>& sections, UITableViewRowAnimation animation);
  void deleteSections(const std::vector<NSInteger>& sections, UITableViewRowAnimation animation);
  void reloadSections(const std::vector<NSInteger>& sections, UITableViewRowAnimation animation);

  using InconsistencyHandler = std::function<void(const std::string& reason)>;
  // Where faults of the data source go (by default, standard error).
  static void setInconsistencyHandler(InconsistencyHandler handler);

  // Selection.
  bool allowsSelection() const { return allowsSelection_; }
  void setAllowsSelection(bool allows) { allowsSelection_ = allows; }
  bool allowsMultipleSelection() const { return allowsMultipleSelection_; }
  void setAllowsMultipleSelection(bool allows) { allowsMultipleSelection_ = allows; }
  bool allowsSelectionDuringEditing() const { return allowsSelectionDuringEditing_; }
  void setAllowsSelectionDuringEditing(bool allows) { allowsSelectionDuringEditing_ = allows; }
  std::optional<NSIndexPath> indexPathForSelectedRow() const;
  std::vector<NSIndexPath> indexPathsForSelectedRows() const;
  // By code: the delegate is not asked or told.
  void selectRowAtIndexPath(const std::optional<NSIndexPath>& indexPath, bool animated,
                            UITableViewScrollPosition scrollPosition);
  void deselectRowAtIndexPath(const NSIndexPath& indexPath, bool animated);

  // Scrolling to rows.
  void scrollToRowAtIndexPath(const NSIndexPath& indexPath, UITableViewScrollPosition position,
                              bool animated);
  void scrollToNearestSelectedRowAtScrollPosition(UITableViewScrollPosition position, bool animated);

  // Editing: the delete controls of every row, and the buttons a swipe reveals on one row.
  bool isEditing() const { return editing_; }
  void setEditing(bool editing) { setEditing(editing, false); }
  virtual void setEditing(bool editing, bool animated);
  // The row whose buttons show, if any.
  std::optional<NSIndexPath> rowShowingActions() const { return actionsRow_; }
  // Reveals the row's buttons (as a swipe does) and hides them.
  void showActionsForRowAtIndexPath(const NSIndexPath& indexPath);
  void hideRowActions();

  void layoutSubviews() override;
  void drawRect(const CGRect& rect) override;
  void setFrame(const CGRect& frame) override;
  void setBounds(const CGRect& bounds) override;
  bool gestureRecognizerShouldBegin(UIGestureRecognizer& recognizer) override;

 protected:
  void initWithFrame(const CGRect& frame) override;
  void contentOffsetDidChange() override;

 private:
  friend class UITableViewCell;
  friend class UITableViewIndex;
  struct Section {
    std::optional<std::string> headerTitle;
    std::optional<std::string> footerTitle;
    CGFloat top = 0;  // header top, in content coordinates
    CGFloat headerHeight = 0;
    CGFloat footerHeight = 0;
    std::vector<CGFloat> rowTops;  // absolute
    std::vector<CGFloat> rowHeights;
    CGFloat bottom() const;
    CGFloat rowsTop() const { return top + headerHeight; }
    CGFloat rowsBottom() const;
  };
  // One recorded change of a batch (UITableViewUpdates.cpp gives the kinds).
  struct Update {
    int kind;
    std::vector<NSIndexPath> rows;
    std::vector<NSInteger> sections;
  };

  // Loading and geometry (UITableViewGeometry.cpp).
  void ensureLoaded();
  void rebuildGeometry();
  CGFloat defaultHeaderHeight(NSInteger section, bool hasTitle, bool footer) const;
  CGRect headerFrame(NSInteger section, bool footer) const;
  bool validIndexPath(const NSIndexPath& indexPath) const;
  // Tiling: the cells, headers and footers in view, and the reuse pool.
  void updateVisibleCellsNow();
  void placeCell(UITableViewCell& cell, const NSIndexPath& indexPath);
  void enqueueCell(const std::shared_ptr<UITableViewCell>& cell, const NSIndexPath& indexPath);
  void tileHeadersAndFooters(const CGRect& visible);
  std::shared_ptr<UIView> makeHeaderFooter(NSInteger section, bool footer);
  void layoutTableHeaderFooterViews();
  void updateIndexView();
  void drawPlaceholderSeparators(const CGRect& visible);

  // Updates (UITableViewUpdates.cpp).
  void recordUpdate(int kind, const std::vector<NSIndexPath>& rows, const std::vector<NSInteger>& sections);
  void applyUpdates();
  static void report(const std::string& reason);

  // Touches on cells, selection and editing (UITableViewInteraction.cpp).
  void cellTouchBegan(UITableViewCell& cell);
  void cellTouchEnded(UITableViewCell& cell);
  void cellTouchCancelled(UITableViewCell& cell);
  void userSelectRow(const NSIndexPath& indexPath);
  void userDeselectRow(const NSIndexPath& indexPath);
  void handleSwipe(UISwipeGestureRecognizer& swipe);
  bool rowCanShowActions(const NSIndexPath& indexPath);
  std::vector<std::shared_ptr<UITableViewRowAction>> actionsForRow(const NSIndexPath& indexPath);
  void editingControlTapped(UITableViewCell& cell);
  void indexTitleTouched(std::size_t index);

  UITableViewStyle style_;
  std::weak_ptr<UITableViewDataSource> dataSource_;
  std::weak_ptr<UITableViewDelegate> delegate_;
  CGFloat rowHeight_ = 44;
  CGFloat sectionHeaderHeight_;
  CGFloat sectionFooterHeight_;
  CGFloat estimatedRowHeight_ = 0;
  std::shared_ptr<UIView> tableHeaderView_;
  std::shared_ptr<UIView> tableFooterView_;
  std::shared_ptr<UIView> backgroundView_;
  UITableViewCellSeparatorStyle separatorStyle_ = UITableViewCellSeparatorStyleSingleLine;
  UIColor separatorColor_ = UIColor::colorWithRed(200 / 255.0, 199 / 255.0, 204 / 255.0, 1);
  UIEdgeInsets separatorInset_{0, 15, 0, 0};
  UIColor sectionIndexColor_;
  UIColor sectionIndexBackgroundColor_;

  bool loaded_ = false;
  bool needsTiling_ = true;
  std::vector<Section> sections_;
  CGFloat contentBottom_ = 0;  // end of the last section
  std::map<NSIndexPath, std::shared_ptr<UITableViewCell>> visibleCells_;
  std::map<NSInteger, std::shared_ptr<UIView>> visibleHeaders_;
  std::map<NSInteger, std::shared_ptr<UIView>> visibleFooters_;
  std::unordered_map<std::string, std::vector<std::shared_ptr<UITableViewCell>>> reusePool_;
  std::unordered_map<std::string, CellFactory> cellFactories_;
  std::unordered_map<std::string, std::vector<std::shared_ptr<UITableViewHeaderFooterView>>> headerPool_;
  std::unordered_map<std::string, HeaderFooterFactory> headerFactories_;

  int updateDepth_ = 0;
  std::vector<Update> pendingUpdates_;
  std::vector<NSInteger> rowCountsBeforeUpdate_;

  std::set<NSIndexPath> selected_;
  bool allowsSelection_ = true;
  bool allowsMultipleSelection_ = false;
  bool allowsSelectionDuringEditing_ = false;
  std::optional<NSIndexPath> pressedRow_;
  bool swallowTouch_ = false;

  bool editing_ = false;
  std::optional<NSIndexPath> actionsRow_;
  std::vector<std::shared_ptr<UITableViewRowAction>> shownActions_;
  std::shared_ptr<UIView> actionsView_;
  std::shared_ptr<UISwipeGestureRecognizer> swipeToDelete_;
  std::shared_ptr<UISwipeGestureRecognizer> swipeToHide_;

  std::vector<std::string> indexTitles_;
  std::shared_ptr<UITableViewIndex> indexView_;
};
