/*
 * Keeps a table's section geometry, visible views, reuse pools and selection in step with its data
 * source and delegate. Two flags steer the work: loaded_ says whether the sections have been read,
 * and needsTiling_ says whether the views in place may be stale. Setters and scrolling raise or
 * clear these flags; layoutSubviews then tiles, geometry queries load on demand, and cell queries
 * tile on demand. Selection and scrolling by code work on the same geometry and cell maps.
 */
#include "platform/uikit/UITableView.h"

#include <algorithm>

#include "platform/uikit/UISwipeGestureRecognizer.h"
#include "platform/uikit/UITableViewDataSource.h"
#include "platform/uikit/UITableViewDelegate.h"
#include "platform/uikit/UITableViewHeaderFooterView.h"
#include "platform/uikit/UITableViewIndex.h"
#include "platform/uikit/UITableViewRowAction.h"

UITableView::UITableView(UITableViewStyle style)
    : style_(style),
      sectionHeaderHeight_(UITableViewAutomaticDimension),
      sectionFooterHeight_(UITableViewAutomaticDimension) {}

UITableView::~UITableView() = default;

void UITableView::initWithFrame(const CGRect& frame) {
  UIScrollView::initWithFrame(frame);
  setAlwaysBounceVertical(true);
  setBackgroundColor(style_ == UITableViewStyleGrouped ? UIColor::groupTableViewBackgroundColor()
                                                       : UIColor::whiteColor());
  // The recognizers are made with a shared pointer to the table, which its constructor could not
  // supply, so they are set up here. Both report to handleSwipe.
  auto self = std::static_pointer_cast<UITableView>(shared());
  swipeToDelete_ = UISwipeGestureRecognizer::create(self, &UITableView::handleSwipe);
  swipeToDelete_->setDirection(UISwipeGestureRecognizerDirectionLeft);
  addGestureRecognizer(swipeToDelete_);
  swipeToHide_ = UISwipeGestureRecognizer::create(self, &UITableView::handleSwipe);
  swipeToHide_->setDirection(UISwipeGestureRecognizerDirectionRight);
  addGestureRecognizer(swipeToHide_);
}

// Nothing is asked of the new source here. With loaded_ cleared, the next layout or query loads
// the sections again; until then sections_ still describes the previous source.
void UITableView::setDataSource(std::weak_ptr<UITableViewDataSource> dataSource) {
  dataSource_ = std::move(dataSource);
  loaded_ = false;
  needsTiling_ = true;
  setNeedsLayout();
}

void UITableView::setDelegate(std::weak_ptr<UITableViewDelegate> delegate) {
  delegate_ = delegate;
  UIScrollView::setDelegate(std::weak_ptr<UIScrollViewDelegate>(delegate.lock()));
  // Heights can come from the delegate, so a loaded table has to be measured again. Before the
  // first load there is nothing to redo.
  if (loaded_) reloadData();
}

void UITableView::setRowHeight(CGFloat height) {
  rowHeight_ = height;
  if (loaded_) reloadData();
}

void UITableView::setSectionHeaderHeight(CGFloat height) {
  sectionHeaderHeight_ = height;
  if (loaded_) reloadData();
}

void UITableView::setSectionFooterHeight(CGFloat height) {
  sectionFooterHeight_ = height;
  if (loaded_) reloadData();
}

// The old view must leave the hierarchy before the member is overwritten, or the table could no
// longer remove it. A loaded table reloads because this view sits above the first section.
void UITableView::setTableHeaderView(std::shared_ptr<UIView> view) {
  if (tableHeaderView_) tableHeaderView_->removeFromSuperview();
  tableHeaderView_ = std::move(view);
  if (tableHeaderView_) addSubview(tableHeaderView_);
  if (loaded_) reloadData();
  setNeedsLayout();
}

void UITableView::setTableFooterView(std::shared_ptr<UIView> view) {
  if (tableFooterView_) tableFooterView_->removeFromSuperview();
  tableFooterView_ = std::move(view);
  if (tableFooterView_) addSubview(tableFooterView_);
  if (loaded_) reloadData();
  setNeedsLayout();
  setNeedsDisplay();
}

void UITableView::setBackgroundView(std::shared_ptr<UIView> view) {
  if (backgroundView_) backgroundView_->removeFromSuperview();
  backgroundView_ = std::move(view);
  if (backgroundView_) insertSubview(backgroundView_, 0);
  setNeedsLayout();
}

// Cells hold their own copy of the separator look, taken in UITableViewCell::applyTableLook, so a
// change marks the tiling stale to reach cells already in view.
void UITableView::setSeparatorStyle(UITableViewCellSeparatorStyle style) {
  separatorStyle_ = style;
  needsTiling_ = true;
  setNeedsLayout();
  setNeedsDisplay();
}

void UITableView::setSeparatorColor(const UIColor& color) {
  separatorColor_ = color;
  needsTiling_ = true;
  setNeedsLayout();
}

void UITableView::setSeparatorInset(const UIEdgeInsets& insets) {
  separatorInset_ = insets;
  needsTiling_ = true;
  setNeedsLayout();
}

void UITableView::setFrame(const CGRect& frame) {
  // The width is read before the base call so that a change can be detected afterwards. Going from
  // 320 to 375 sets the content width to 375 and keeps the content height.
  const CGFloat oldWidth = bounds().size.width;
  UIScrollView::setFrame(frame);
  needsTiling_ = true;
  if (loaded_ && bounds().size.width != oldWidth) setContentSize({bounds().size.width, contentSize().height});
}

void UITableView::setBounds(const CGRect& bounds) {
  UIScrollView::setBounds(bounds);
  needsTiling_ = true;
}

void UITableView::contentOffsetDidChange() {
  needsTiling_ = true;
  // Scrolling by hand closes a row's buttons, as on the platform.
  if (actionsRow_ && isDragging()) hideRowActions();
}

void UITableView::layoutSubviews() {
  UIScrollView::layoutSubviews();
  updateVisibleCellsNow();
}

// --- Cells by identifier -----------------------------------------------------------------------

void UITableView::registerCell(const std::string& reuseIdentifier, CellFactory factory) {
  cellFactories_[reuseIdentifier] = std::move(factory);
}

std::shared_ptr<UITableViewCell> UITableView::dequeueReusableCellWithIdentifier(
    const std::string& reuseIdentifier) {
  auto& pool = reusePool_[reuseIdentifier];
  if (!pool.empty()) {
    // The cell that went out last comes back first.
    auto cell = pool.back();
    pool.pop_back();
    // Only pooled cells are reset here; a cell fresh from its factory skips prepareForReuse.
    cell->prepareForReuse();
    return cell;
  }
  const auto factory = cellFactories_.find(reuseIdentifier);
  if (factory == cellFactories_.end()) return nullptr;
  return factory->second(reuseIdentifier);
}

std::shared_ptr<UITableViewCell> UITableView::dequeueReusableCellWithIdentifier(
    const std::string& reuseIdentifier, const NSIndexPath& indexPath) {
  auto cell = dequeueReusableCellWithIdentifier(reuseIdentifier);
  if (!cell) {
    report("unable to dequeue a cell with identifier " + reuseIdentifier + " for row " +
           indexPath.description() + " - a cell class must be registered for the identifier");
  }
  return cell;
}

void UITableView::registerHeaderFooterView(const std::string& reuseIdentifier, HeaderFooterFactory factory) {
  headerFactories_[reuseIdentifier] = std::move(factory);
}

std::shared_ptr<UITableViewHeaderFooterView> UITableView::dequeueReusableHeaderFooterViewWithIdentifier(
    const std::string& reuseIdentifier) {
  auto& pool = headerPool_[reuseIdentifier];
  if (!pool.empty()) {
    auto view = pool.back();
    pool.pop_back();
    view->prepareForReuse();
    return view;
  }
  const auto factory = headerFactories_.find(reuseIdentifier);
  if (factory == headerFactories_.end()) return nullptr;
  return factory->second(reuseIdentifier);
}

// --- What the table knows ----------------------------------------------------------------------

NSInteger UITableView::numberOfSections() {
  ensureLoaded();
  return static_cast<NSInteger>(sections_.size());
}

NSInteger UITableView::numberOfRowsInSection(NSInteger section) {
  ensureLoaded();
  if (section < 0 || section >= static_cast<NSInteger>(sections_.size())) return 0;
  return static_cast<NSInteger>(sections_[section].rowHeights.size());
}

// Does not load the table, so callers run ensureLoaded first. The section is checked before the
// row because the row check indexes sections_.
bool UITableView::validIndexPath(const NSIndexPath& ip) const {
  return ip.section() >= 0 && ip.section() < static_cast<NSInteger>(sections_.size()) && ip.row() >= 0 &&
         ip.row() < static_cast<NSInteger>(sections_[ip.section()].rowHeights.size());
}

CGRect UITableView::rectForSection(NSInteger section) {
  ensureLoaded();
  if (section < 0 || section >= static_cast<NSInteger>(sections_.size())) return CGRectZero;
  const Section& s = sections_[section];
  return CGRectMake(0, s.top, bounds().size.width, s.bottom() - s.top);
}

CGRect UITableView::rectForRowAtIndexPath(const NSIndexPath& ip) {
  ensureLoaded();
  if (!validIndexPath(ip)) return CGRectZero;
  const Section& s = sections_[ip.section()];
  return CGRectMake(0, s.rowTops[ip.row()], bounds().size.width, s.rowHeights[ip.row()]);
}

CGRect UITableView::rectForHeaderInSection(NSInteger section) {
  ensureLoaded();
  if (section < 0 || section >= static_cast<NSInteger>(sections_.size())) return CGRectZero;
  const Section& s = sections_[section];
  return CGRectMake(0, s.top, bounds().size.width, s.headerHeight);
}

CGRect UITableView::rectForFooterInSection(NSInteger section) {
  ensureLoaded();
  if (section < 0 || section >= static_cast<NSInteger>(sections_.size())) return CGRectZero;
  const Section& s = sections_[section];
  return CGRectMake(0, s.rowsBottom(), bounds().size.width, s.footerHeight);
}

// Finds rows by vertical overlap only; the rectangle's x and width are ignored. With 44-point rows
// at 0, 44 and 88 and a rectangle from 50 to 100, upper_bound lands on row 2, one step back gives
// row 1, and rows 1 and 2 are returned. The search relies on rowTops being in ascending order.
std::vector<NSIndexPath> UITableView::indexPathsForRowsInRect(const CGRect& rect) {
  ensureLoaded();
  std::vector<NSIndexPath> out;
  const CGFloat top = CGRectGetMinY(rect);
  const CGFloat bottom = CGRectGetMaxY(rect);
  for (std::size_t si = 0; si < sections_.size(); ++si) {
    const Section& s = sections_[si];
    if (s.rowsBottom() <= top || s.rowsTop() >= bottom) continue;
    // First row ending below the top edge, then on while rows start above the bottom edge.
    auto first = std::upper_bound(s.rowTops.begin(), s.rowTops.end(), top);
    std::size_t r = first == s.rowTops.begin() ? 0 : static_cast<std::size_t>(first - s.rowTops.begin()) - 1;
    for (; r < s.rowTops.size() && s.rowTops[r] < bottom; ++r) {
      // Rows without height are left out, and so is a row that ends exactly at the top edge.
      if (s.rowHeights[r] <= 0 || s.rowTops[r] + s.rowHeights[r] <= top) continue;
      out.push_back(NSIndexPath(static_cast<NSInteger>(si), static_cast<NSInteger>(r)));
    }
  }
  return out;
}

std::optional<NSIndexPath> UITableView::indexPathForRowAtPoint(const CGPoint& point) {
  if (point.x < 0 || point.x >= bounds().size.width) return std::nullopt;
  // The rectangle needs some height because a row must start strictly above its bottom edge. A
  // point at y 44 gives 44 to 44.001, which finds the row starting at 44; with no height that row
  // would be missed. If the sliver crosses a boundary, the upper row wins.
  const auto rows = indexPathsForRowsInRect(CGRectMake(0, point.y, 1, 0.001));
  if (rows.empty()) return std::nullopt;
  return rows.front();
}

std::optional<NSIndexPath> UITableView::indexPathForCell(const UITableViewCell& cell) {
  // Scrolling may have left the map stale, so it is refreshed before the search. The cell is
  // matched by address, and one that is not in view gives no path.
  if (needsTiling_ || !loaded_) updateVisibleCellsNow();
  for (const auto& [ip, c] : visibleCells_) {
    if (c.get() == &cell) return ip;
  }
  return std::nullopt;
}

std::shared_ptr<UITableViewCell> UITableView::cellForRowAtIndexPath(const NSIndexPath& indexPath) {
  if (needsTiling_ || !loaded_) updateVisibleCellsNow();
  const auto it = visibleCells_.find(indexPath);
  return it == visibleCells_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<UITableViewCell>> UITableView::visibleCells() {
  if (needsTiling_ || !loaded_) updateVisibleCellsNow();
  std::vector<std::shared_ptr<UITableViewCell>> out;
  for (const auto& [ip, cell] : visibleCells_) out.push_back(cell);
  return out;
}

std::vector<NSIndexPath> UITableView::indexPathsForVisibleRows() {
  if (needsTiling_ || !loaded_) updateVisibleCellsNow();
  std::vector<NSIndexPath> out;
  for (const auto& [ip, cell] : visibleCells_) out.push_back(ip);
  return out;
}

std::shared_ptr<UIView> UITableView::headerViewForSection(NSInteger section) {
  if (needsTiling_ || !loaded_) updateVisibleCellsNow();
  const auto it = visibleHeaders_.find(section);
  return it == visibleHeaders_.end() ? nullptr : it->second;
}

std::shared_ptr<UIView> UITableView::footerViewForSection(NSInteger section) {
  if (needsTiling_ || !loaded_) updateVisibleCellsNow();
  const auto it = visibleFooters_.find(section);
  return it == visibleFooters_.end() ? nullptr : it->second;
}

// --- Selection and scrolling by code -------------------------------------------------------------

std::optional<NSIndexPath> UITableView::indexPathForSelectedRow() const {
  if (selected_.empty()) return std::nullopt;
  // The set is ordered by index path, so with several rows selected this is the first in that
  // order, not the one selected last.
  return *selected_.begin();
}

std::vector<NSIndexPath> UITableView::indexPathsForSelectedRows() const {
  return {selected_.begin(), selected_.end()};
}

void UITableView::selectRowAtIndexPath(const std::optional<NSIndexPath>& indexPath, bool animated,
                                       UITableViewScrollPosition scrollPosition) {
  ensureLoaded();
  // A null path clears the whole selection even when multiple selection is allowed. In
  // single-selection mode the other rows are cleared before the path is validated, so an invalid
  // path still deselects them.
  if (!allowsMultipleSelection_ || !indexPath) {
    // Iterates over a copy because deselectRowAtIndexPath erases from selected_.
    for (const auto& ip : std::set<NSIndexPath>(selected_)) {
      if (!indexPath || !(ip == *indexPath)) deselectRowAtIndexPath(ip, animated);
    }
  }
  if (!indexPath || !validIndexPath(*indexPath)) return;
  // The row is recorded even when it has no cell in view, so selected_ is the record of the
  // selection, not the cells.
  selected_.insert(*indexPath);
  if (auto cell = cellForRowAtIndexPath(*indexPath)) cell->setSelected(true, animated);
  if (scrollPosition != UITableViewScrollPositionNone)
    scrollToRowAtIndexPath(*indexPath, scrollPosition, animated);
}

void UITableView::deselectRowAtIndexPath(const NSIndexPath& indexPath, bool animated) {
  selected_.erase(indexPath);
  // Looks at the cells as they stand, without tiling; a row out of view is only dropped from the
  // set.
  const auto it = visibleCells_.find(indexPath);
  if (it != visibleCells_.end()) it->second->setSelected(false, animated);
}

void UITableView::scrollToRowAtIndexPath(const NSIndexPath& indexPath, UITableViewScrollPosition position,
                                         bool animated) {
  ensureLoaded();
  if (indexPath.section() < 0 || indexPath.section() >= static_cast<NSInteger>(sections_.size())) {
    report("attempt to scroll to invalid index path: " + indexPath.description());
    return;
  }
  CGRect target;
  if (validIndexPath(indexPath)) {
    target = rectForRowAtIndexPath(indexPath);
  } else if (indexPath.row() == 0 || indexPath.row() == NSInteger(-1)) {
    // Row 0 gets here only when the section has no rows, while row -1 gets here for any section.
    target = rectForHeaderInSection(indexPath.section());  // an empty section: its header
  } else {
    report("attempt to scroll to invalid index path: " + indexPath.description());
    return;
  }
  const UIEdgeInsets inset = adjustedContentInset();
  const CGFloat visibleHeight = bounds().size.height - inset.top - inset.bottom;
  // A plain table's floating header covers the top of its section.
  const CGFloat header = style_ == UITableViewStylePlain ? sections_[indexPath.section()].headerHeight : 0;
  CGFloat y = contentOffset().y;
  switch (position) {
    case UITableViewScrollPositionTop:
      // A row at 500 with a 28-point header and a 64-point top inset gives 408, which shows the
      // row 92 points down, just below both.
      y = target.origin.y - header - inset.top;
      break;
    case UITableViewScrollPositionMiddle:
      // With bounds 600 high and a top inset of 64 alone, the visible height is 536, and a row
      // from 500 to 544 gives 522 - 64 - 268 = 190. Its middle then shows at 332, halfway between
      // 64 and 600.
      y = CGRectGetMidY(target) - inset.top - visibleHeight / 2;
      break;
    case UITableViewScrollPositionBottom:
      y = CGRectGetMaxY(target) - inset.top - visibleHeight;
      break;
    case UITableViewScrollPositionNone: {
      // Moves only as far as needed: a row starting above the visible part goes to the top, one
      // ending below it goes to the bottom, and a row in full view leaves y as it is.
      const CGFloat top = contentOffset().y + inset.top + header;
      const CGFloat bottom = contentOffset().y + inset.top + visibleHeight;
      if (target.origin.y < top) {
        y = target.origin.y - header - inset.top;
      } else if (CGRectGetMaxY(target) > bottom) {
        y = CGRectGetMaxY(target) - inset.top - visibleHeight;
      }
      break;
    }
  }
  // Rows near either end may be unable to reach the requested position, so the scroll limits win.
  // std::clamp requires the minimum not to exceed the maximum.
  y = std::clamp(y, minimumContentOffset().y, maximumContentOffset().y);
  setContentOffset({contentOffset().x, y}, animated);
  updateVisibleCellsNow();
}

void UITableView::scrollToNearestSelectedRowAtScrollPosition(UITableViewScrollPosition position,
                                                             bool animated) {
  // Goes to the first selected row in index path order, and does nothing without a selection.
  if (auto selected = indexPathForSelectedRow()) scrollToRowAtIndexPath(*selected, position, animated);
}

void UITableView::reloadSectionIndexTitles() {
  auto ds = dataSource();
  indexTitles_ = ds ? ds->sectionIndexTitlesForTableView(*this) : std::vector<std::string>{};
  updateIndexView();
}
