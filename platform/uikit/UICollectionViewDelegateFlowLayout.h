/*
 * Lets a collection's delegate override the flow layout's measures per item and per section.
 * UICollectionViewFlowLayout::prepareLayout looks for this interface with a dynamic_cast on the
 * delegate, asks its questions while it rebuilds, and puts its own property in place of a negative
 * answer, so a delegate overrides just the questions it cares about.
 */
#pragma once

#include "platform/uikit/UICollectionViewDelegate.h"

class UICollectionViewLayout;

// The flow layout's questions; a negative size or spacing (the defaults) means "the layout's own".
class UICollectionViewDelegateFlowLayout : public UICollectionViewDelegate {
 public:
  // One negative component rejects the whole size: {-1, 80} gives the layout's itemSize, not a
  // height of 80.
  virtual CGSize sizeForItemAtIndexPath(UICollectionView& view, UICollectionViewLayout& layout,
                                        const NSIndexPath& indexPath) {
    (void)view;
    (void)layout;
    (void)indexPath;
    return {-1, -1};
  }
  // Zero edges are a real answer; a single negative edge discards all four.
  virtual UIEdgeInsets insetForSectionAtIndex(UICollectionView& view, UICollectionViewLayout& layout,
                                              NSInteger section) {
    (void)view;
    (void)layout;
    (void)section;
    return {-1, -1, -1, -1};
  }
  virtual CGFloat minimumLineSpacingForSectionAtIndex(UICollectionView& view, UICollectionViewLayout& layout,
                                                      NSInteger section) {
    (void)view;
    (void)layout;
    (void)section;
    return -1;
  }
  virtual CGFloat minimumInteritemSpacingForSectionAtIndex(UICollectionView& view,
                                                           UICollectionViewLayout& layout,
                                                           NSInteger section) {
    (void)view;
    (void)layout;
    (void)section;
    return -1;
  }
  // Zero along the scrolling axis means no header, while a negative component falls back to
  // headerReferenceSize.
  virtual CGSize referenceSizeForHeaderInSection(UICollectionView& view, UICollectionViewLayout& layout,
                                                 NSInteger section) {
    (void)view;
    (void)layout;
    (void)section;
    return {-1, -1};
  }
  virtual CGSize referenceSizeForFooterInSection(UICollectionView& view, UICollectionViewLayout& layout,
                                                 NSInteger section) {
    (void)view;
    (void)layout;
    (void)section;
    return {-1, -1};
  }
};
