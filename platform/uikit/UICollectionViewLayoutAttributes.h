/*
 * Holds the answer a layout gives for one element: which element it is, and where and how it is
 * shown. A factory fixes the category, kind and index path, which have no setters; the layout then
 * fills in the frame and may adjust stacking, alpha and visibility.
 */
#pragma once

#include <string>

#include "platform/uikit/CGGeometry.h"
#include "platform/uikit/NSIndexPath.h"

enum UICollectionElementCategory {
  UICollectionElementCategoryCell,
  UICollectionElementCategorySupplementaryView,
};

// The layout compares kinds as std::string, by content, so an equal string from elsewhere matches
// as well.
inline constexpr const char* UICollectionElementKindSectionHeader = "UICollectionElementKindSectionHeader";
inline constexpr const char* UICollectionElementKindSectionFooter = "UICollectionElementKindSectionFooter";

// Where a layout puts one item or one supplementary view (a section header or footer). A value.
class UICollectionViewLayoutAttributes final {
 public:
  static UICollectionViewLayoutAttributes layoutAttributesForCellWithIndexPath(const NSIndexPath& indexPath);
  static UICollectionViewLayoutAttributes layoutAttributesForSupplementaryViewOfKind(
      const std::string& kind, const NSIndexPath& indexPath);

  UICollectionElementCategory representedElementCategory() const { return category_; }
  // Empty for cells.
  const std::string& representedElementKind() const { return kind_; }
  const NSIndexPath& indexPath() const { return indexPath_; }

  const CGRect& frame() const { return frame_; }
  void setFrame(const CGRect& frame) { frame_ = frame; }
  // Derived from the frame on each call, so it can't drift from it: origin (10, 20) with size 50
  // by 50 gives (35, 45).
  CGPoint center() const { return {CGRectGetMidX(frame_), CGRectGetMidY(frame_)}; }
  CGSize size() const { return frame_.size; }
  long zIndex() const { return zIndex_; }
  void setZIndex(long z) { zIndex_ = z; }
  CGFloat alpha() const { return alpha_; }
  void setAlpha(CGFloat alpha) { alpha_ = alpha; }
  bool isHidden() const { return hidden_; }
  void setHidden(bool hidden) { hidden_ = hidden; }

 private:
  UICollectionElementCategory category_ = UICollectionElementCategoryCell;
  std::string kind_;
  NSIndexPath indexPath_;
  CGRect frame_;
  // Cells keep 0, below the 10 that the supplementary factory sets.
  long zIndex_ = 0;
  CGFloat alpha_ = 1;
  bool hidden_ = false;
};
