/*
 * Base answers for a layout that places nothing: no elements and no attributes, until a subclass
 * overrides the queries.
 */
#include "platform/uikit/UICollectionViewLayout.h"

#include "platform/uikit/UICollectionView.h"

std::vector<UICollectionViewLayoutAttributes> UICollectionViewLayout::layoutAttributesForElementsInRect(
    const CGRect&) const {
  return {};
}

std::optional<UICollectionViewLayoutAttributes> UICollectionViewLayout::layoutAttributesForItemAtIndexPath(
    const NSIndexPath&) const {
  return std::nullopt;
}

std::optional<UICollectionViewLayoutAttributes>
UICollectionViewLayout::layoutAttributesForSupplementaryViewOfKind(const std::string&,
                                                                   const NSIndexPath&) const {
  return std::nullopt;
}

// Compares with the view's current bounds, so it has to be asked before the new ones are stored.
// Without a collection the answer is false.
bool UICollectionViewLayout::shouldInvalidateLayoutForBoundsChange(const CGRect& newBounds) const {
  auto view = collectionView();
  return view && view->bounds().size != newBounds.size;
}
