/*
 * Keeps views alive only for the layout elements that meet the current bounds, and recycles the
 * rest. Changes to data, layout, frame or bounds just set needsTiling_ or invalidate the layout;
 * the work happens later in updateVisibleViewsNow, run by a layout pass, a reload of items, a
 * scroll to an item or a query that finds the flag set. That method first calls prepareIfNeeded,
 * which loads the item counts and then prepares the layout, in that order. Selection is held as
 * index paths apart from the cells, so it outlives their recycling. Touches arrive from the cells
 * and turn into highlight and selection changes, with the delegate asked and told along the way.
 */
#include "platform/uikit/UICollectionView.h"

#include <algorithm>
#include <cstdio>

#include "platform/uikit/UICollectionViewCell.h"
#include "platform/uikit/UICollectionViewDataSource.h"
#include "platform/uikit/UICollectionViewDelegate.h"

std::shared_ptr<UICollectionView> UICollectionView::create(const CGRect& frame,
                                                           std::shared_ptr<UICollectionViewLayout> layout) {
  // The layout is set only once the view exists under a shared pointer, because
  // setCollectionViewLayout calls shared() to link the layout back to it.
  auto view = construct<UICollectionView>(frame);
  view->setCollectionViewLayout(std::move(layout));
  return view;
}

UICollectionView::~UICollectionView() = default;

void UICollectionView::initWithFrame(const CGRect& frame) {
  UIScrollView::initWithFrame(frame);
  setBackgroundColor(UIColor::blackColor());  // the platform's default; screens set their own
}

void UICollectionView::report(const std::string& reason) {
  std::fprintf(stderr, "UICollectionView: %s\n", reason.c_str());
}

void UICollectionView::setCollectionViewLayout(std::shared_ptr<UICollectionViewLayout> layout) {
  // The old layout loses its link to this view before the new one gains it, so a replaced layout
  // no longer refers to a collection that has dropped it.
  if (layout_) layout_->collectionView_.reset();
  layout_ = std::move(layout);
  if (layout_) {
    layout_->collectionView_ = std::static_pointer_cast<UICollectionView>(shared());
    layout_->invalidateLayout();
  }
  needsTiling_ = true;
  setNeedsLayout();
}

void UICollectionView::setDataSource(std::weak_ptr<UICollectionViewDataSource> dataSource) {
  dataSource_ = std::move(dataSource);
  // Clearing the flag makes the next count query or prepare run reloadData, which also recycles
  // the views of the old source.
  loaded_ = false;  // asked when first needed, as the platform does
  if (layout_) layout_->invalidateLayout();
  needsTiling_ = true;
  setNeedsLayout();
}

void UICollectionView::setDelegate(std::weak_ptr<UICollectionViewDelegate> delegate) {
  delegate_ = delegate;
  // The same object is stored twice: here under its full type for the item calls, and in the base
  // as a plain scroll delegate. An expired delegate locks to null, so the base gets an empty
  // pointer.
  UIScrollView::setDelegate(std::weak_ptr<UIScrollViewDelegate>(delegate.lock()));
  if (layout_) layout_->invalidateLayout();
  needsTiling_ = true;
}

void UICollectionView::setBackgroundView(std::shared_ptr<UIView> view) {
  if (backgroundView_) backgroundView_->removeFromSuperview();
  backgroundView_ = std::move(view);
  if (backgroundView_) insertSubview(backgroundView_, 0);
  setNeedsLayout();
}

void UICollectionView::setFrame(const CGRect& frame) {
  const CGSize old = bounds().size;
  UIScrollView::setFrame(frame);
  // Only a new size invalidates the layout; a pure move keeps the prepared attributes. Going from
  // 320 by 480 to 320 by 400 invalidates, shifting the origin alone does not.
  if (layout_ && bounds().size != old) layout_->invalidateLayout();
  needsTiling_ = true;
}

void UICollectionView::setBounds(const CGRect& bounds) {
  // The layout is asked before the base applies the new bounds, so during the question bounds()
  // still gives the old rectangle to compare with.
  if (layout_ && layout_->shouldInvalidateLayoutForBoundsChange(bounds)) layout_->invalidateLayout();
  UIScrollView::setBounds(bounds);
  needsTiling_ = true;
}

void UICollectionView::registerCell(const std::string& reuseIdentifier, CellFactory factory) {
  cellFactories_[reuseIdentifier] = std::move(factory);
}

void UICollectionView::registerSupplementaryView(const std::string& kind, const std::string& reuseIdentifier,
                                                 SupplementaryFactory factory) {
  supplementaryFactories_[{kind, reuseIdentifier}] = std::move(factory);
}

std::shared_ptr<UICollectionViewCell> UICollectionView::dequeueReusableCellWithReuseIdentifier(
    const std::string& reuseIdentifier, const NSIndexPath& indexPath) {
  // Indexing creates an empty pool for an identifier seen for the first time, so the lookup needs
  // no separate check.
  auto& pool = cellPool_[reuseIdentifier];
  if (!pool.empty()) {
    auto cell = pool.back();
    pool.pop_back();
    // Only pooled cells are reset; a cell fresh from its factory goes out without a
    // prepareForReuse call.
    cell->prepareForReuse();
    return cell;
  }
  const auto factory = cellFactories_.find(reuseIdentifier);
  if (factory == cellFactories_.end()) {
    report("could not dequeue a cell with identifier " + reuseIdentifier + " for item " +
           indexPath.description() + " - a class must be registered for the identifier");
    return nullptr;
  }
  auto cell = factory->second();
  // The identifier is stamped on here because enqueueCell later reads it to pick the pool. A
  // factory may return null, which is passed on to the caller.
  if (cell) cell->reuseIdentifier_ = reuseIdentifier;
  return cell;
}

std::shared_ptr<UICollectionReusableView> UICollectionView::dequeueReusableSupplementaryViewOfKind(
    const std::string& kind, const std::string& reuseIdentifier, const NSIndexPath& indexPath) {
  // The pool key pairs kind with identifier, so a header and a footer registered under one
  // identifier never swap views.
  auto& pool = supplementaryPool_[{kind, reuseIdentifier}];
  if (!pool.empty()) {
    auto view = pool.back();
    pool.pop_back();
    view->prepareForReuse();
    return view;
  }
  const auto factory = supplementaryFactories_.find({kind, reuseIdentifier});
  if (factory == supplementaryFactories_.end()) {
    report("could not dequeue a view of kind " + kind + " with identifier " + reuseIdentifier + " for " +
           indexPath.description() + " - a class must be registered for the identifier");
    return nullptr;
  }
  auto view = factory->second();
  if (view) view->reuseIdentifier_ = reuseIdentifier;
  return view;
}

NSInteger UICollectionView::numberOfSections() {
  if (!loaded_) reloadData();
  return static_cast<NSInteger>(itemCounts_.size());
}

NSInteger UICollectionView::numberOfItemsInSection(NSInteger section) {
  if (!loaded_) reloadData();
  // An unknown section counts as empty instead of reading past the end of itemCounts_.
  if (section < 0 || section >= static_cast<NSInteger>(itemCounts_.size())) return 0;
  return itemCounts_[section];
}

void UICollectionView::reloadData() {
  // Set before the data source is called, so a count query it makes on this view reads itemCounts_
  // as filled so far and does not start another reload.
  loaded_ = true;
  itemCounts_.clear();
  if (auto ds = dataSource()) {
    // Negative answers are treated as zero, here and for the items of each section.
    const NSInteger sections = std::max<NSInteger>(0, ds->numberOfSectionsInCollectionView(*this));
    for (NSInteger s = 0; s < sections; ++s)
      itemCounts_.push_back(std::max<NSInteger>(0, ds->numberOfItemsInSection(*this, s)));
  }
  // Walks a copy, because enqueueCell calls the delegate, and a callback that changes
  // visibleCells_ would otherwise upset the loop.
  for (auto& [ip, cell] : std::map(visibleCells_)) enqueueCell(cell, ip);
  visibleCells_.clear();
  for (auto& [key, view] : visibleSupplementary_) {
    view->removeFromSuperview();
    supplementaryPool_[{key.first, view->reuseIdentifier()}].push_back(view);
  }
  visibleSupplementary_.clear();
  // Drops selected paths that no longer exist. With counts {3, 2}, section 1 item 2 goes because 2
  // >= 2, and so does anything in section 2. The section test must come first, as it guards the
  // index into itemCounts_.
  std::erase_if(selected_, [this](const NSIndexPath& ip) {
    return ip.section() >= static_cast<NSInteger>(itemCounts_.size()) ||
           ip.item() >= itemCounts_[ip.section()];
  });
  if (layout_) layout_->invalidateLayout();
  needsTiling_ = true;
  setNeedsLayout();
}

// Recycles the cells at these paths, so the tiling pass at the end finds them missing and asks the
// data source again. Paths without a visible cell are skipped, since they get a new cell when they
// scroll in. The item counts are not read again; that takes reloadData.
void UICollectionView::reloadItemsAtIndexPaths(const std::vector<NSIndexPath>& indexPaths) {
  for (const auto& ip : indexPaths) {
    const auto it = visibleCells_.find(ip);
    if (it == visibleCells_.end()) continue;
    auto cell = it->second;
    visibleCells_.erase(it);
    enqueueCell(cell, ip);
  }
  if (layout_) layout_->invalidateLayout();
  updateVisibleViewsNow();
}

void UICollectionView::prepareIfNeeded() {
  if (!loaded_) reloadData();
  if (!layout_ || layout_->isValid()) return;
  // Marked valid before prepareLayout runs, so a layout that queries this view while preparing
  // returns early above and does not prepare again without end.
  layout_->valid_ = true;
  layout_->prepareLayout();
  // The content size is read after preparing, when the layout has worked out its geometry.
  setContentSize(layout_->collectionViewContentSize());
}

// Callers take the cell out of visibleCells_ first, or work on a copy and clear the map
// afterwards. The cell enters the pool last, so a dequeue made inside didEndDisplayingCell cannot
// be handed the cell being reported.
void UICollectionView::enqueueCell(const std::shared_ptr<UICollectionViewCell>& cell,
                                   const NSIndexPath& indexPath) {
  cell->removeFromSuperview();
  if (auto dl = delegate()) dl->didEndDisplayingCell(*this, *cell, indexPath);
  cellPool_[cell->reuseIdentifier()].push_back(cell);
}

void UICollectionView::layoutSubviews() {
  UIScrollView::layoutSubviews();
  updateVisibleViewsNow();
}

// One tiling pass: gather the attributes that meet the bounds, recycle views that have left, fetch
// views for new elements, then apply attributes to old and new alike. Say items 0 to 5 are shown
// under one identifier with an empty pool, and 2 to 7 are wanted. Cells 0 and 1 enter the pool in
// that order, item 6 then gets the old cell 1 and item 7 the old cell 0.
void UICollectionView::updateVisibleViewsNow() {
  prepareIfNeeded();
  // Cleared after preparing, since a reload in there sets it, and before the callbacks, so that
  // cellForItemAtIndexPath called from one of them looks up the map instead of starting a nested
  // pass.
  needsTiling_ = false;
  if (!layout_) return;
  // Holds the collection alive through the data source and delegate calls below, which might drop
  // the last outside reference.
  auto keep = shared();
  const CGRect visible = bounds();
  std::map<NSIndexPath, UICollectionViewLayoutAttributes> items;
  std::map<SupplementaryKey, UICollectionViewLayoutAttributes> supplementary;
  for (const auto& a : layout_->layoutAttributesForElementsInRect(visible)) {
    if (a.representedElementCategory() == UICollectionElementCategoryCell) {
      items.emplace(a.indexPath(), a);
    } else {
      // Anything that is not a cell is keyed by kind and index path, so a header and a footer at
      // the same path stay apart. If the layout repeats a key, emplace keeps the first entry.
      supplementary.emplace(SupplementaryKey{a.representedElementKind(), a.indexPath()}, a);
    }
  }
  // Out first, so dequeue hands back what just left.
  for (auto it = visibleCells_.begin(); it != visibleCells_.end();) {
    if (items.count(it->first)) {
      ++it;
      continue;
    }
    // Cell and path are copied before the erase destroys their map node, and the erase comes
    // before enqueueCell, so the delegate call inside it sees the item as already gone.
    auto cell = it->second;
    const NSIndexPath ip = it->first;
    it = visibleCells_.erase(it);
    enqueueCell(cell, ip);
  }
  for (auto it = visibleSupplementary_.begin(); it != visibleSupplementary_.end();) {
    if (supplementary.count(it->first)) {
      ++it;
      continue;
    }
    it->second->removeFromSuperview();
    supplementaryPool_[{it->first.first, it->second->reuseIdentifier()}].push_back(it->second);
    it = visibleSupplementary_.erase(it);
  }
  auto ds = dataSource();
  auto self = std::static_pointer_cast<UICollectionView>(keep);
  for (const auto& [ip, attributes] : items) {
    auto found = visibleCells_.find(ip);
    if (found == visibleCells_.end()) {
      if (!ds) break;
      auto cell = ds->cellForItemAtIndexPath(*this, ip);
      if (!cell) {
        report("the data source returned no cell for item " + ip.description());
        continue;
      }
      // Gives the cell its way back for touches; UICollectionViewCell::owner() accepts it only
      // while this view is also the superview.
      cell->collection_ = self;
      found = visibleCells_.emplace(ip, cell).first;
      addSubview(cell);
      // A recycled cell had its selection cleared by prepareForReuse, so the state is restored
      // from selected_ before the delegate hears of the cell.
      cell->setSelected(selected_.count(ip) > 0);
      if (auto dl = delegate()) dl->willDisplayCell(*this, *cell, ip);
    }
    // Runs for cells that stayed as well, so a changed layout moves them without a new fetch. A
    // new cell gets its attributes after willDisplayCell.
    found->second->applyLayoutAttributes(attributes);
  }
  for (const auto& [key, attributes] : supplementary) {
    auto found = visibleSupplementary_.find(key);
    if (found == visibleSupplementary_.end()) {
      auto view = ds ? ds->viewForSupplementaryElementOfKind(*this, key.first, key.second) : nullptr;
      // No report here, unlike for cells, because a data source that supplies no such views
      // returns null by default.
      if (!view) continue;
      found = visibleSupplementary_.emplace(key, view).first;
      addSubview(view);
    }
    found->second->applyLayoutAttributes(attributes);
  }
  if (backgroundView_) {
    // Follows the visible rectangle rather than the content, so the background appears to stand
    // still while items scroll over it.
    backgroundView_->setFrame(visible);
    sendSubviewToBack(backgroundView_);
  }
}

std::shared_ptr<UICollectionViewCell> UICollectionView::cellForItemAtIndexPath(const NSIndexPath& indexPath) {
  // Catches up on pending work first, so the answer fits the current data and bounds. An item out
  // of view still gives null.
  if (needsTiling_ || !loaded_) updateVisibleViewsNow();
  const auto it = visibleCells_.find(indexPath);
  return it == visibleCells_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<UICollectionViewCell>> UICollectionView::visibleCells() {
  if (needsTiling_ || !loaded_) updateVisibleViewsNow();
  std::vector<std::shared_ptr<UICollectionViewCell>> out;
  for (const auto& [ip, cell] : visibleCells_) out.push_back(cell);
  return out;
}

std::vector<NSIndexPath> UICollectionView::indexPathsForVisibleItems() {
  if (needsTiling_ || !loaded_) updateVisibleViewsNow();
  std::vector<NSIndexPath> out;
  for (const auto& [ip, cell] : visibleCells_) out.push_back(ip);
  return out;
}

std::shared_ptr<UICollectionReusableView> UICollectionView::supplementaryViewForElementKind(
    const std::string& kind, const NSIndexPath& indexPath) {
  if (needsTiling_ || !loaded_) updateVisibleViewsNow();
  const auto it = visibleSupplementary_.find({kind, indexPath});
  return it == visibleSupplementary_.end() ? nullptr : it->second;
}

std::optional<NSIndexPath> UICollectionView::indexPathForItemAtPoint(const CGPoint& point) {
  prepareIfNeeded();
  if (!layout_) return std::nullopt;
  // Asks the layout for a one by one rectangle, then tests the exact point, because that rectangle
  // can touch a neighbour. For point (10, 10), an item starting at x 10.5 meets the rectangle but
  // does not contain the point.
  for (const auto& a : layout_->layoutAttributesForElementsInRect(CGRectMake(point.x, point.y, 1, 1))) {
    if (a.representedElementCategory() == UICollectionElementCategoryCell &&
        CGRectContainsPoint(a.frame(), point)) {
      return a.indexPath();
    }
  }
  return std::nullopt;
}

std::optional<NSIndexPath> UICollectionView::indexPathForCell(const UICollectionViewCell& cell) {
  // Compares addresses over the visible cells, so a cell waiting in a pool has no path.
  for (const auto& [ip, c] : visibleCells_) {
    if (c.get() == &cell) return ip;
  }
  return std::nullopt;
}

std::optional<UICollectionViewLayoutAttributes> UICollectionView::layoutAttributesForItemAtIndexPath(
    const NSIndexPath& indexPath) {
  prepareIfNeeded();
  return layout_ ? layout_->layoutAttributesForItemAtIndexPath(indexPath) : std::nullopt;
}

void UICollectionView::selectItemAtIndexPath(const std::optional<NSIndexPath>& indexPath, bool animated,
                                             unsigned scrollPosition) {
  if (!allowsMultipleSelection_ || !indexPath) {
    // Loops over a copy, since deselectItemAtIndexPath erases from selected_. A null path clears
    // the whole selection, even when several items may be selected.
    for (const auto& ip : std::set<NSIndexPath>(selected_)) {
      if (!indexPath || !(ip == *indexPath)) deselectItemAtIndexPath(ip, animated);
    }
  }
  if (!indexPath || !layoutAttributesForItemAtIndexPath(*indexPath)) return;
  // Inserted before the cell is looked up, because that lookup may tile and fetch the cell, which
  // then reads its state from selected_.
  selected_.insert(*indexPath);
  if (auto cell = cellForItemAtIndexPath(*indexPath)) cell->setSelected(true);
  if (scrollPosition != UICollectionViewScrollPositionNone)
    scrollToItemAtIndexPath(*indexPath, scrollPosition, animated);
}

void UICollectionView::deselectItemAtIndexPath(const NSIndexPath& indexPath, bool) {
  selected_.erase(indexPath);
  if (auto it = visibleCells_.find(indexPath); it != visibleCells_.end()) it->second->setSelected(false);
}

// Turns the position flags into an offset, one axis at a time; an axis without a flag keeps its
// current offset. For an item at y 500 and 100 high, in a view 400 high without insets, top gives
// 500, centred gives 550 - 200 = 350 and bottom gives 600 - 400 = 200. If flags of one axis are
// combined, the last one tested wins.
void UICollectionView::scrollToItemAtIndexPath(const NSIndexPath& indexPath, unsigned position,
                                               bool animated) {
  const auto attributes = layoutAttributesForItemAtIndexPath(indexPath);
  if (!attributes) {
    report("attempt to scroll to invalid index path: " + indexPath.description());
    return;
  }
  const CGRect f = attributes->frame();
  const CGSize size = bounds().size;
  const UIEdgeInsets inset = adjustedContentInset();
  CGPoint offset = contentOffset();
  if (position & UICollectionViewScrollPositionTop) offset.y = f.origin.y - inset.top;
  if (position & UICollectionViewScrollPositionCenteredVertically)
    offset.y = CGRectGetMidY(f) - size.height / 2;
  if (position & UICollectionViewScrollPositionBottom)
    offset.y = CGRectGetMaxY(f) - size.height + inset.bottom;
  if (position & UICollectionViewScrollPositionLeft) offset.x = f.origin.x - inset.left;
  if (position & UICollectionViewScrollPositionCenteredHorizontally)
    offset.x = CGRectGetMidX(f) - size.width / 2;
  if (position & UICollectionViewScrollPositionRight) offset.x = CGRectGetMaxX(f) - size.width + inset.right;
  if (position == UICollectionViewScrollPositionNone) {
    scrollRectToVisible(f, animated);
  } else {
    const CGPoint min = minimumContentOffset();
    const CGPoint max = maximumContentOffset();
    // Keeps the target inside the scrollable range: with a largest y of 300, the centred offset
    // 350 becomes 300.
    setContentOffset({std::clamp(offset.x, min.x, max.x), std::clamp(offset.y, min.y, max.y)}, animated);
  }
  updateVisibleViewsNow();
}

void UICollectionView::cellTouchBegan(UICollectionViewCell& cell) {
  // Any earlier press is forgotten first, so when this touch is refused below, the matching end or
  // cancel finds nothing to do.
  pressed_.reset();
  const auto ip = indexPathForCell(cell);
  if (!ip || !allowsSelection_) return;
  auto dl = delegate();
  if (dl && !dl->shouldHighlightItemAtIndexPath(*this, *ip)) return;
  pressed_ = ip;
  cell.setHighlighted(true);
  if (dl) dl->didHighlightItemAtIndexPath(*this, *ip);
}

void UICollectionView::cellTouchEnded(UICollectionViewCell& cell) {
  if (!pressed_) return;
  const NSIndexPath ip = *pressed_;
  // The press is cleared before any delegate call, so a callback that leads back here cannot
  // handle the same press twice.
  pressed_.reset();
  auto keep = shared();
  cell.setHighlighted(false);
  auto dl = delegate();
  if (dl) dl->didUnhighlightItemAtIndexPath(*this, ip);
  // With multiple selection, a tap on a selected item toggles it off. With single selection the
  // tap falls through, and didSelectItemAtIndexPath is sent again for the same item.
  if (selected_.count(ip) && allowsMultipleSelection_) {
    if (dl && !dl->shouldDeselectItemAtIndexPath(*this, ip)) return;
    deselectItemAtIndexPath(ip, false);
    if (dl) dl->didDeselectItemAtIndexPath(*this, ip);
    return;
  }
  if (dl && !dl->shouldSelectItemAtIndexPath(*this, ip)) return;
  if (!allowsMultipleSelection_) {
    // With item 0 selected and item 2 tapped, the delegate sees the unhighlight of 2, the question
    // whether to select 2, the deselect of 0, then the select of 2. A refusal above leaves item 0
    // selected.
    for (const auto& other : std::set<NSIndexPath>(selected_)) {
      if (other == ip) continue;
      deselectItemAtIndexPath(other, false);
      if (dl) dl->didDeselectItemAtIndexPath(*this, other);
    }
  }
  selected_.insert(ip);
  cell.setSelected(true);
  if (dl) dl->didSelectItemAtIndexPath(*this, ip);
}

// Ends the highlight of a pressed cell and leaves the selection as it was.
void UICollectionView::cellTouchCancelled(UICollectionViewCell& cell) {
  if (!pressed_) return;
  const NSIndexPath ip = *pressed_;
  pressed_.reset();
  cell.setHighlighted(false);
  if (auto dl = delegate()) dl->didUnhighlightItemAtIndexPath(*this, ip);
}
