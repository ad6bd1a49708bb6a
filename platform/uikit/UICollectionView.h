/*
 * Declares the collection together with the state its passes share. Factories are registered by
 * identifier, the data source dequeues from the pools while a tiling pass runs, and each view it
 * returns is recorded as visible until a later pass sends it back to its pool. Two flags drive the
 * lazy work: loaded_ guards the item counts and needsTiling_ guards the set of visible views, so
 * queries can bring either up to date on demand. The layout is owned here, while the data source
 * and delegate are held weakly and may vanish at any time.
 */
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
#include "platform/uikit/UICollectionViewLayout.h"
#include "platform/uikit/UIScrollView.h"

class UICollectionReusableView;
class UICollectionViewCell;
class UICollectionViewDataSource;
class UICollectionViewDelegate;

// Bit flags, so one vertical and one horizontal choice can be joined with |. None means scroll
// only as far as needed to show the item.
enum UICollectionViewScrollPosition : unsigned {
  UICollectionViewScrollPositionNone = 0,
  UICollectionViewScrollPositionTop = 1 << 0,
  UICollectionViewScrollPositionCenteredVertically = 1 << 1,
  UICollectionViewScrollPositionBottom = 1 << 2,
  UICollectionViewScrollPositionLeft = 1 << 3,
  UICollectionViewScrollPositionCenteredHorizontally = 1 << 4,
  UICollectionViewScrollPositionRight = 1 << 5,
};

// A scrolling grid: a layout places the items and the section headers and footers; only the ones in
// view have views, and views that leave go into the reuse pool of their identifier, from which
// dequeue hands them back. Cells and supplementary views must be registered.
class UICollectionView : public UIScrollView {
 public:
  static std::shared_ptr<UICollectionView> create(const CGRect& frame,
                                                  std::shared_ptr<UICollectionViewLayout> layout);
  ~UICollectionView() override;

  const std::shared_ptr<UICollectionViewLayout>& collectionViewLayout() const { return layout_; }
  void setCollectionViewLayout(std::shared_ptr<UICollectionViewLayout> layout);
  // Locks the weak pointer, so the result is null once the source is gone; callers check it on
  // each use.
  std::shared_ptr<UICollectionViewDataSource> dataSource() const { return dataSource_.lock(); }
  void setDataSource(std::weak_ptr<UICollectionViewDataSource> dataSource);
  std::shared_ptr<UICollectionViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<UICollectionViewDelegate> delegate);
  std::shared_ptr<UIView> backgroundView() const { return backgroundView_; }
  void setBackgroundView(std::shared_ptr<UIView> view);

  using CellFactory = std::function<std::shared_ptr<UICollectionViewCell>()>;
  using SupplementaryFactory = std::function<std::shared_ptr<UICollectionReusableView>()>;
  // Registering an identifier again replaces its factory, but cells already pooled under it are
  // still handed out first.
  void registerCell(const std::string& reuseIdentifier, CellFactory factory);
  // Cell must derive from UICollectionViewCell and declare its own static create(). Without one,
  // the inherited create() is found and builds a plain UICollectionViewCell. The frame starts at
  // zero until layout attributes are applied.
  template <class Cell>
  void registerClass(const std::string& reuseIdentifier) {
    registerCell(reuseIdentifier, [] { return Cell::create(); });
  }
  void registerSupplementaryView(const std::string& kind, const std::string& reuseIdentifier,
                                 SupplementaryFactory factory);
  template <class View>
  void registerClassForSupplementaryViewOfKind(const std::string& kind, const std::string& reuseIdentifier) {
    registerSupplementaryView(kind, reuseIdentifier, [] { return View::create(); });
  }
  // From the pool or made new; an unregistered identifier is reported and gives null.
  std::shared_ptr<UICollectionViewCell> dequeueReusableCellWithReuseIdentifier(
      const std::string& reuseIdentifier, const NSIndexPath& indexPath);
  std::shared_ptr<UICollectionReusableView> dequeueReusableSupplementaryViewOfKind(
      const std::string& kind, const std::string& reuseIdentifier, const NSIndexPath& indexPath);

  // Both counts load the data on first use and then answer from the cached values until the next
  // reload.
  NSInteger numberOfSections();
  NSInteger numberOfItemsInSection(NSInteger section);
  void reloadData();
  void reloadItemsAtIndexPaths(const std::vector<NSIndexPath>& indexPaths);

  std::shared_ptr<UICollectionViewCell> cellForItemAtIndexPath(const NSIndexPath& indexPath);
  std::vector<std::shared_ptr<UICollectionViewCell>> visibleCells();
  std::vector<NSIndexPath> indexPathsForVisibleItems();
  std::shared_ptr<UICollectionReusableView> supplementaryViewForElementKind(const std::string& kind,
                                                                            const NSIndexPath& indexPath);
  std::optional<NSIndexPath> indexPathForItemAtPoint(const CGPoint& point);
  // Knows only cells now on display; the result is empty for others.
  std::optional<NSIndexPath> indexPathForCell(const UICollectionViewCell& cell);
  std::optional<UICollectionViewLayoutAttributes> layoutAttributesForItemAtIndexPath(
      const NSIndexPath& indexPath);

  bool allowsSelection() const { return allowsSelection_; }
  void setAllowsSelection(bool allows) { allowsSelection_ = allows; }
  bool allowsMultipleSelection() const { return allowsMultipleSelection_; }
  void setAllowsMultipleSelection(bool allows) { allowsMultipleSelection_ = allows; }
  // Comes out in index path order, not in the order of selection, and includes items scrolled out
  // of view.
  std::vector<NSIndexPath> indexPathsForSelectedItems() const { return {selected_.begin(), selected_.end()}; }
  // By code: the delegate is not asked or told.
  void selectItemAtIndexPath(const std::optional<NSIndexPath>& indexPath, bool animated,
                             unsigned scrollPosition);
  void deselectItemAtIndexPath(const NSIndexPath& indexPath, bool animated);

  void scrollToItemAtIndexPath(const NSIndexPath& indexPath, unsigned scrollPosition, bool animated);

  void layoutSubviews() override;
  void setFrame(const CGRect& frame) override;
  void setBounds(const CGRect& bounds) override;

 protected:
  void initWithFrame(const CGRect& frame) override;

 private:
  // Lets cells pass their touches to the private cellTouch methods.
  friend class UICollectionViewCell;
  using SupplementaryKey = std::pair<std::string, NSIndexPath>;
  void prepareIfNeeded();
  void updateVisibleViewsNow();
  void enqueueCell(const std::shared_ptr<UICollectionViewCell>& cell, const NSIndexPath& indexPath);
  void cellTouchBegan(UICollectionViewCell& cell);
  void cellTouchEnded(UICollectionViewCell& cell);
  void cellTouchCancelled(UICollectionViewCell& cell);
  static void report(const std::string& reason);

  std::shared_ptr<UICollectionViewLayout> layout_;
  std::weak_ptr<UICollectionViewDataSource> dataSource_;
  std::weak_ptr<UICollectionViewDelegate> delegate_;
  std::shared_ptr<UIView> backgroundView_;
  // One entry per section, as read by the last reloadData; its size is the number of sections.
  std::vector<NSInteger> itemCounts_;
  bool loaded_ = false;
  // Set when the visible views may no longer match the data, layout or bounds, and cleared by
  // updateVisibleViewsNow.
  bool needsTiling_ = true;
  // Ordered by index path, so visibleCells() and indexPathsForVisibleItems() return matching
  // orders.
  std::map<NSIndexPath, std::shared_ptr<UICollectionViewCell>> visibleCells_;
  // Keyed by kind and index path, which is the place of the view, unlike the pool below.
  std::map<SupplementaryKey, std::shared_ptr<UICollectionReusableView>> visibleSupplementary_;
  std::unordered_map<std::string, std::vector<std::shared_ptr<UICollectionViewCell>>> cellPool_;
  std::unordered_map<std::string, CellFactory> cellFactories_;
  // Keyed by kind and reuse identifier, the same pair the factories use.
  std::map<std::pair<std::string, std::string>, std::vector<std::shared_ptr<UICollectionReusableView>>>
      supplementaryPool_;
  std::map<std::pair<std::string, std::string>, SupplementaryFactory> supplementaryFactories_;
  // The truth about selection; a cell only mirrors it while it is shown.
  std::set<NSIndexPath> selected_;
  bool allowsSelection_ = true;
  bool allowsMultipleSelection_ = false;
  // The item under an accepted touch, set when it begins and cleared when it ends or is cancelled.
  // Empty means that end and cancel do nothing.
  std::optional<NSIndexPath> pressed_;
};
