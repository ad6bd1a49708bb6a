#pragma once

#include <memory>
#include <string>

#include "platform/uikit/NSIndexPath.h"

class UICollectionView;
class UICollectionViewCell;
class UICollectionReusableView;

// Where a collection's sections, items and views come from (held weakly). Cells and supplementary
// views must be dequeued from the collection under a registered identifier.
class UICollectionViewDataSource {
 public:
  virtual ~UICollectionViewDataSource() = default;
  virtual NSInteger numberOfSectionsInCollectionView(UICollectionView& view) {
    (void)view;
    return 1;
  }
  virtual NSInteger numberOfItemsInSection(UICollectionView& view, NSInteger section) = 0;
  virtual std::shared_ptr<UICollectionViewCell> cellForItemAtIndexPath(UICollectionView& view,
                                                                       const NSIndexPath& indexPath) = 0;
  virtual std::shared_ptr<UICollectionReusableView> viewForSupplementaryElementOfKind(
      UICollectionView& view, const std::string& kind, const NSIndexPath& indexPath) {
    (void)view;
    (void)kind;
    (void)indexPath;
    return nullptr;
  }
};
