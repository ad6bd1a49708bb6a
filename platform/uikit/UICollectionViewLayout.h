#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/UICollectionViewLayoutAttributes.h"

class UICollectionView;

// Places a collection's items and supplementary views. The collection calls prepareLayout after
// invalidateLayout (a reload, a new size) and before it asks anything else.
class UICollectionViewLayout {
 public:
  virtual ~UICollectionViewLayout() = default;

  std::shared_ptr<UICollectionView> collectionView() const { return collectionView_.lock(); }

  virtual void prepareLayout() {}
  virtual CGSize collectionViewContentSize() const { return CGSizeZero; }
  virtual std::vector<UICollectionViewLayoutAttributes> layoutAttributesForElementsInRect(
      const CGRect& rect) const;
  virtual std::optional<UICollectionViewLayoutAttributes> layoutAttributesForItemAtIndexPath(
      const NSIndexPath& indexPath) const;
  virtual std::optional<UICollectionViewLayoutAttributes> layoutAttributesForSupplementaryViewOfKind(
      const std::string& kind, const NSIndexPath& indexPath) const;
  // A new bounds size asks for a new layout by default; a new offset does not.
  virtual bool shouldInvalidateLayoutForBoundsChange(const CGRect& newBounds) const;
  // Where a drag that would stop at `proposed` comes to rest.
  virtual CGPoint targetContentOffsetForProposedContentOffset(const CGPoint& proposed) const {
    return proposed;
  }

  void invalidateLayout() { valid_ = false; }
  bool isValid() const { return valid_; }

 private:
  friend class UICollectionView;
  std::weak_ptr<UICollectionView> collectionView_;
  bool valid_ = false;
};
