/*
 * Gives every item event a default, so a delegate overrides only what it cares about. The
 * questions answer yes and the notices do nothing. During a tap the collection asks about
 * highlighting first, and a no there ends the matter, as no press is recorded.
 */
#pragma once

#include "platform/uikit/NSIndexPath.h"
#include "platform/uikit/UIScrollViewDelegate.h"

class UICollectionView;
class UICollectionViewCell;
class UICollectionReusableView;

// What a collection asks and tells its delegate (held weakly; also the scroll view's delegate).
// Operations are named after the platform's selectors without the leading "collectionView:".
class UICollectionViewDelegate : public UIScrollViewDelegate {
 public:
  virtual bool shouldHighlightItemAtIndexPath(UICollectionView& view, const NSIndexPath& indexPath) {
    (void)view;
    (void)indexPath;
    return true;
  }
  virtual void didHighlightItemAtIndexPath(UICollectionView& view, const NSIndexPath& indexPath) {
    (void)view;
    (void)indexPath;
  }
  virtual void didUnhighlightItemAtIndexPath(UICollectionView& view, const NSIndexPath& indexPath) {
    (void)view;
    (void)indexPath;
  }
  // Asked when the touch ends, after the unhighlight notice; a no leaves the present selection
  // alone.
  virtual bool shouldSelectItemAtIndexPath(UICollectionView& view, const NSIndexPath& indexPath) {
    (void)view;
    (void)indexPath;
    return true;
  }
  // Asked only when multiple selection is on and the tapped item is already selected.
  virtual bool shouldDeselectItemAtIndexPath(UICollectionView& view, const NSIndexPath& indexPath) {
    (void)view;
    (void)indexPath;
    return true;
  }
  virtual void didSelectItemAtIndexPath(UICollectionView& view, const NSIndexPath& indexPath) {
    (void)view;
    (void)indexPath;
  }
  virtual void didDeselectItemAtIndexPath(UICollectionView& view, const NSIndexPath& indexPath) {
    (void)view;
    (void)indexPath;
  }
  // Sent once the cell is in the view with its selection set.
  virtual void willDisplayCell(UICollectionView& view, UICollectionViewCell& cell,
                               const NSIndexPath& indexPath) {
    (void)view;
    (void)cell;
    (void)indexPath;
  }
  // Sent after the cell has left the view, just before it enters the pool.
  virtual void didEndDisplayingCell(UICollectionView& view, UICollectionViewCell& cell,
                                    const NSIndexPath& indexPath) {
    (void)view;
    (void)cell;
    (void)indexPath;
  }
};
