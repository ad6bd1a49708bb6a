/*
 * Turns the answers of the data source and delegate into vertical offsets, and keeps views only
 * for the rows and sections that meet the visible bounds. A reload recycles what is shown,
 * measures everything again and asks for a layout; the tiling pass then takes out cells that left,
 * places the wanted ones, and raises headers, footers and the index strip above them. Both halves
 * share the section list, which is replaced on each reload, so an index path kept across a call to
 * the data source has to be checked again.
 */
#include <algorithm>

#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITableViewDataSource.h"
#include "platform/uikit/UITableViewDelegate.h"
#include "platform/uikit/UITableViewHeaderFooterView.h"
#include "platform/uikit/UITableViewIndex.h"

namespace {
// The platform's heights when neither the delegate nor the table sets one.
constexpr CGFloat kPlainTitleHeight = 28;
constexpr CGFloat kGroupedTitleHeight = 38;
// Only for an untitled header of section 0.
constexpr CGFloat kGroupedFirstHeader = 35;
// For untitled headers after the first and for untitled footers, so two such sections lie 17.5 +
// 17.5 = 35 apart.
constexpr CGFloat kGroupedGap = 17.5;

// One over the scale: 0.5 at scale 2. A scale below 1 counts as 1, which also rules out a division
// by zero.
CGFloat geometryHairline() { return 1 / std::max<CGFloat>(1, UIView::defaultScale()); }
}  // namespace

// Rows are stacked without gaps, so the end of the last one is the end of all. An empty section
// ends where its rows would start; back() on an empty vector would be undefined.
CGFloat UITableView::Section::rowsBottom() const {
  if (rowTops.empty()) return rowsTop();
  return rowTops.back() + rowHeights.back();
}

CGFloat UITableView::Section::bottom() const { return rowsBottom() + footerHeight; }

void UITableView::ensureLoaded() {
  if (!loaded_) reloadData();
}

// A table-wide height of 0 or more wins over the rest, so setting 0 is a real choice and a
// negative value means unset. In a grouped table without such a height, an untitled header gets 35
// in section 0 and 17.5 in section 1.
CGFloat UITableView::defaultHeaderHeight(NSInteger section, bool hasTitle, bool footer) const {
  const CGFloat set = footer ? sectionFooterHeight_ : sectionHeaderHeight_;
  if (set >= 0) return set;
  if (style_ == UITableViewStylePlain) return hasTitle ? kPlainTitleHeight : 0;
  if (hasTitle) return kGroupedTitleHeight;
  return !footer && section == 0 ? kGroupedFirstHeader : kGroupedGap;
}

// Carries one running y down the table, so each section starts where the one before ended. With a
// table header of 50, a section header of 28 and two rows of 44, the rows start at 78 and 122 and
// end at 166. The delegate is asked for the height of every row here, so the cost grows with the
// whole table and not with the visible part.
void UITableView::rebuildGeometry() {
  auto ds = dataSource();
  auto dl = delegate();
  sections_.clear();
  CGFloat y = tableHeaderView_ ? tableHeaderView_->frame().size.height : 0;
  // A negative count is taken as 0. Without a data source the count is 0 too, so the loop can use
  // ds unchecked.
  const NSInteger count = ds ? std::max<NSInteger>(0, ds->numberOfSectionsInTableView(*this)) : 0;
  for (NSInteger si = 0; si < count; ++si) {
    Section s;
    s.top = y;
    s.headerTitle = ds->titleForHeaderInSection(*this, si);
    s.footerTitle = ds->titleForFooterInSection(*this, si);
    // Any negative answer picks the default. A plain table takes 0 as it is, and
    // tileHeadersAndFooters then shows no view for that header or footer.
    auto height = [&](CGFloat asked, bool hasTitle, bool footer) {
      // Grouped tables take 0 as "the default", as the platform does (so screens answer 0.1).
      if (asked < 0 || (asked == 0 && style_ == UITableViewStyleGrouped)) {
        return defaultHeaderHeight(si, hasTitle, footer);
      }
      return asked;
    };
    s.headerHeight = height(dl ? dl->heightForHeaderInSection(*this, si) : UITableViewAutomaticDimension,
                            s.headerTitle.has_value(), false);
    y += s.headerHeight;
    const NSInteger rows = std::max<NSInteger>(0, ds->numberOfRowsInSection(*this, si));
    s.rowTops.reserve(rows);
    s.rowHeights.reserve(rows);
    for (NSInteger r = 0; r < rows; ++r) {
      CGFloat h = dl ? dl->heightForRowAtIndexPath(*this, NSIndexPath(si, r)) : UITableViewAutomaticDimension;
      // Unlike section headers, a row keeps an answer of 0 in both styles.
      if (h < 0) h = rowHeight_;
      s.rowTops.push_back(y);
      s.rowHeights.push_back(h);
      y += h;
    }
    s.footerHeight = height(dl ? dl->heightForFooterInSection(*this, si) : UITableViewAutomaticDimension,
                            s.footerTitle.has_value(), true);
    y += s.footerHeight;
    sections_.push_back(std::move(s));
  }
  // Taken before the table footer is added: the footer view is placed here, and drawRect starts
  // its empty rows here.
  contentBottom_ = y;
  if (tableFooterView_) y += tableFooterView_->frame().size.height;
  setContentSize({bounds().size.width, y});
}

void UITableView::reloadData() {
  // Set before the data source is asked, so a call back into ensureLoaded does not start a second
  // load.
  loaded_ = true;
  // Has to run while visibleCells_ still holds the cell with the open buttons, since it looks the
  // cell up there.
  hideRowActions();
  // Walks a copy, because enqueueCell calls the delegate, which may change visibleCells_.
  for (auto& [ip, cell] : std::map(visibleCells_)) enqueueCell(cell, ip);
  visibleCells_.clear();
  for (auto& [s, view] : visibleHeaders_) view->removeFromSuperview();
  for (auto& [s, view] : visibleFooters_) view->removeFromSuperview();
  visibleHeaders_.clear();
  visibleFooters_.clear();
  rebuildGeometry();
  // Selections of rows that no longer exist go.
  std::erase_if(selected_, [this](const NSIndexPath& ip) { return !validIndexPath(ip); });
  auto ds = dataSource();
  indexTitles_ = ds ? ds->sectionIndexTitlesForTableView(*this) : std::vector<std::string>{};
  // No cell is asked for here; that waits for updateVisibleCellsNow.
  needsTiling_ = true;
  setNeedsLayout();
  setNeedsDisplay();
}

// Forgetting tableRect_ makes the next placeCell set a frame even if the cell returns to the same
// place. The delegate hears of it before the cell enters the pool, so it cannot be handed out
// again during that call. A cell without an identifier is not pooled.
void UITableView::enqueueCell(const std::shared_ptr<UITableViewCell>& cell, const NSIndexPath& indexPath) {
  cell->removeFromSuperview();
  cell->tableRect_.reset();
  if (auto dl = delegate()) dl->didEndDisplayingCell(*this, *cell, indexPath);
  if (!cell->reuseIdentifier().empty()) reusePool_[cell->reuseIdentifier()].push_back(cell);
}

// Serves both new cells and those already shown. The index path must fit the current sections_, as
// it is used without a check.
void UITableView::placeCell(UITableViewCell& cell, const NSIndexPath& ip) {
  const Section& s = sections_[ip.section()];
  // Screens may move a cell (to uncover buttons beside it); only a change of the row moves it back.
  const CGRect rect = CGRectMake(0, s.rowTops[ip.row()], bounds().size.width, s.rowHeights[ip.row()]);
  if (cell.tableRect_ != rect) {
    cell.setFrame(rect);
    cell.tableRect_ = rect;
  }
  cell.applyTableLook(*this, ip.row() + 1 == static_cast<NSInteger>(s.rowHeights.size()), ip.row() == 0);
  const CGFloat indexInset = indexTitles_.empty() ? 0 : UITableViewIndex::kWidth;
  // A relayout is asked for only when the strip appears or goes, not on every scroll step.
  if (cell.indexInset_ != indexInset) {
    cell.indexInset_ = indexInset;
    cell.setNeedsLayout();
  }
  cell.setSelected(selected_.count(ip) > 0, false);
  // A cell from the pool may have been shown in the other mode. The style is set first, so it is
  // in place when setEditing runs.
  if (cell.isEditing() != editing_) {
    auto dl = delegate();
    cell.editingStyle_ =
        dl ? dl->editingStyleForRowAtIndexPath(*this, ip) : UITableViewCellEditingStyleDelete;
    cell.setEditing(editing_, false);
  }
}

void UITableView::updateVisibleCellsNow() {
  ensureLoaded();
  // Cleared before any callback, so a reload made during this pass sets it again and is not lost.
  needsTiling_ = false;
  auto keep = shared();  // the data source may drop the table while it is asked
  const CGRect visible = bounds();
  const auto wanted = indexPathsForRowsInRect(visible);
  const std::set<NSIndexPath> wantedSet(wanted.begin(), wanted.end());
  // Out first, so the data source gets back the cells that just left.
  for (auto it = visibleCells_.begin(); it != visibleCells_.end();) {
    if (wantedSet.count(it->first)) {
      ++it;
      continue;
    }
    // Copies, because erase destroys the map entry while the callbacks below still need the cell
    // and its path.
    auto cell = it->second;
    const NSIndexPath ip = it->first;
    it = visibleCells_.erase(it);
    if (actionsRow_ && *actionsRow_ == ip) hideRowActions();
    enqueueCell(cell, ip);
  }
  auto ds = dataSource();
  auto self = std::static_pointer_cast<UITableView>(keep);
  for (const auto& ip : wanted) {
    const auto found = visibleCells_.find(ip);
    if (found != visibleCells_.end()) {
      placeCell(*found->second, ip);
      continue;
    }
    if (!ds) break;
    auto cell = ds->cellForRowAtIndexPath(*this, ip);
    if (!cell) {
      // The row stays empty, and the remaining rows are still placed.
      report("the data source returned no cell for row " + ip.description());
      continue;
    }
    if (!validIndexPath(ip)) break;  // the data source changed its mind while asked; reloadData follows
    cell->table_ = self;
    visibleCells_[ip] = cell;
    if (cell->superview().get() != this) {
      // Index 1 keeps the cell above the background view; without one, the cell goes to the very
      // bottom. Either way it starts below the headers.
      insertSubview(cell, backgroundView_ ? 1 : 0);
    }
    placeCell(*cell, ip);
    // Sent only for cells new to the screen, and after placement, so the delegate sees the final
    // frame and can still change the look.
    if (auto dl = delegate()) dl->willDisplayCell(*this, *cell, ip);
  }
  tileHeadersAndFooters(visible);
  layoutTableHeaderFooterViews();
  if (backgroundView_) {
    // The bounds move with the scroll offset, so a frame equal to them makes the background seem
    // to stand still.
    backgroundView_->setFrame(visible);
    sendSubviewToBack(backgroundView_);
  }
  updateIndexView();
  // Comes last because the header and index steps also bring their views to the front.
  if (actionsRow_) {
    if (auto cell = visibleCells_.find(*actionsRow_); cell != visibleCells_.end())
      bringSubviewToFront(cell->second);
  }
}

CGRect UITableView::headerFrame(NSInteger section, bool footer) const {
  const Section& s = sections_[section];
  const CGFloat width = bounds().size.width;
  if (!footer) {
    CGFloat y = s.top;
    if (style_ == UITableViewStylePlain) {
      // A plain table keeps the header of the section in view at the top, until the section ends.
      const CGFloat edge = contentOffset().y + contentInset().top;
      // With a top of 100, a header of 28 and rows ending at 400, an edge of 50 gives 100, an edge
      // of 200 gives 200, and an edge of 390 gives 372, where the end of the section pushes the
      // header out.
      y = std::max(s.top, std::min(edge, s.rowsBottom() - s.headerHeight));
    }
    return CGRectMake(0, y, width, s.headerHeight);
  }
  CGFloat y = s.rowsBottom();
  if (style_ == UITableViewStylePlain) {
    const CGFloat edge = contentOffset().y + bounds().size.height - adjustedContentInset().bottom;
    // The mirror of the header: it sticks to the lower edge but does not rise above the first row.
    // With rows from 128 to 900, a footer of 28 and an edge at 600, y is 572; with an edge at 140
    // it is 128.
    y = std::max(s.rowsTop(), std::min(y, edge - s.footerHeight));
  }
  return CGRectMake(0, y, width, s.footerHeight);
}

// A view from the delegate wins over the title. With neither, the result is null and the section
// keeps its height as an empty gap.
std::shared_ptr<UIView> UITableView::makeHeaderFooter(NSInteger section, bool footer) {
  auto dl = delegate();
  std::shared_ptr<UIView> view =
      dl ? (footer ? dl->viewForFooterInSection(*this, section) : dl->viewForHeaderInSection(*this, section))
         : nullptr;
  if (view) return view;
  const auto& title = footer ? sections_[section].footerTitle : sections_[section].headerTitle;
  if (!title) return nullptr;
  auto titled = UITableViewHeaderFooterView::create("");
  titled->applyTitleStyle(style_ == UITableViewStyleGrouped, footer);
  titled->textLabel()->setText(*title);
  return titled;
}

void UITableView::tileHeadersAndFooters(const CGRect& visible) {
  for (const bool footer : {false, true}) {
    auto& shown = footer ? visibleFooters_ : visibleHeaders_;
    for (NSInteger si = 0; si < static_cast<NSInteger>(sections_.size()); ++si) {
      const CGFloat h = footer ? sections_[si].footerHeight : sections_[si].headerHeight;
      const CGRect frame = headerFrame(si, footer);
      const bool inView = h > 0 && CGRectIntersectsRect(frame, visible);
      auto it = shown.find(si);
      if (!inView) {
        if (it == shown.end()) continue;
        it->second->removeFromSuperview();
        if (auto* hf = dynamic_cast<UITableViewHeaderFooterView*>(it->second.get());
            hf && !hf->reuseIdentifier().empty()) {
          headerPool_[hf->reuseIdentifier()].push_back(
              std::static_pointer_cast<UITableViewHeaderFooterView>(it->second));
        }
        shown.erase(it);
        continue;
      }
      if (it == shown.end()) {
        auto view = makeHeaderFooter(si, footer);
        // Nothing is stored, so the next pass asks again while the section is in view.
        if (!view) continue;
        it = shown.emplace(si, view).first;
      }
      it->second->setFrame(frame);
      if (it->second->superview().get() != this) addSubview(it->second);
      // Repeated on each pass, so that headers stay above cells inserted since the last one.
      bringSubviewToFront(it->second);
    }
    // The loop above stops at the current section count, so views of sections beyond it have to be
    // removed here.
    for (auto it = shown.begin(); it != shown.end();) {
      if (it->first >= static_cast<NSInteger>(sections_.size())) {
        it->second->removeFromSuperview();
        it = shown.erase(it);
      } else {
        ++it;
      }
    }
  }
}

// Only width and position are set. The heights are the views' own, the same ones rebuildGeometry
// reads for the content size.
void UITableView::layoutTableHeaderFooterViews() {
  const CGFloat width = bounds().size.width;
  if (tableHeaderView_) {
    tableHeaderView_->setFrame(CGRectMake(0, 0, width, tableHeaderView_->frame().size.height));
  }
  if (tableFooterView_) {
    tableFooterView_->setFrame(CGRectMake(0, contentBottom_, width, tableFooterView_->frame().size.height));
  }
}

void UITableView::updateIndexView() {
  if (indexTitles_.empty()) {
    if (indexView_) {
      indexView_->removeFromSuperview();
      indexView_.reset();
    }
    return;
  }
  if (!indexView_) indexView_ = UITableViewIndex::create(std::static_pointer_cast<UITableView>(shared()));
  const CGRect b = bounds();
  const UIEdgeInsets inset = contentInset();
  // Starting from the bounds' origin keeps the strip in place while rows scroll. With an offset of
  // 300, a height of 667 and insets of 64 and 49, it starts at 364 and is 554 high.
  indexView_->setFrame(CGRectMake(CGRectGetMaxX(b) - UITableViewIndex::kWidth, b.origin.y + inset.top,
                                  UITableViewIndex::kWidth, b.size.height - inset.top - inset.bottom));
  if (indexView_->titles() != indexTitles_) indexView_->setTitles(indexTitles_);
  if (indexView_->superview().get() != this) addSubview(indexView_);
  bringSubviewToFront(indexView_);
}

void UITableView::drawRect(const CGRect&) {
  // A plain table without a footer view draws separators on in the empty space below its rows.
  if (style_ != UITableViewStylePlain || tableFooterView_ ||
      separatorStyle_ == UITableViewCellSeparatorStyleNone || rowHeight_ <= 0) {
    // A row height of 0 or less must leave here, since the loop below steps by it and would never
    // end.
    return;
  }
  const CGRect visible = bounds();
  CGContextRef ctx = UIGraphicsGetCurrentContext();
  if (!ctx) return;
  CGContextSetFillColorWithColor(ctx, separatorColor_);
  const CGFloat line = geometryHairline();
  const CGFloat width = visible.size.width - separatorInset_.left - separatorInset_.right;
  // y is the lower edge of an empty row. With content ending at 100 and rows of 44, lines end at
  // 144, 188 and so on, until a row would start below the visible part.
  for (CGFloat y = contentBottom_ + rowHeight_; y - rowHeight_ < CGRectGetMaxY(visible); y += rowHeight_) {
    if (y < visible.origin.y) continue;
    CGContextFillRect(ctx, CGRectMake(separatorInset_.left, y - line, width, line));
  }
}
