/*
 * Factories that label a fresh attributes value as a cell or a supplementary view; the frame is
 * left for the layout to set.
 */
#include "platform/uikit/UICollectionViewLayoutAttributes.h"

UICollectionViewLayoutAttributes UICollectionViewLayoutAttributes::layoutAttributesForCellWithIndexPath(
    const NSIndexPath& indexPath) {
  UICollectionViewLayoutAttributes a;
  a.indexPath_ = indexPath;
  return a;
}

UICollectionViewLayoutAttributes UICollectionViewLayoutAttributes::layoutAttributesForSupplementaryViewOfKind(
    const std::string& kind, const NSIndexPath& indexPath) {
  // The category starts out as cell, so it must be changed here along with the kind.
  UICollectionViewLayoutAttributes a;
  a.category_ = UICollectionElementCategorySupplementaryView;
  a.kind_ = kind;
  a.indexPath_ = indexPath;
  a.zIndex_ = 10;  // above the items, as the platform's headers are
  return a;
}
