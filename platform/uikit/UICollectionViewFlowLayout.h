#pragma once

#include <vector>

#include "platform/uikit/UICollectionViewLayout.h"

enum UICollectionViewScrollDirection {
  UICollectionViewScrollDirectionVertical,
  UICollectionViewScrollDirectionHorizontal
};

// Lines of items, filled across and then down (vertical scrolling) or down and then across
// (horizontal). Items of a full line are spread evenly, later lines keep that spacing, and the one
// item of a one-line section is centred, as on the platform. Headers and footers span the section.
// Sizes, spacings and insets come from the delegate (UICollectionViewDelegateFlowLayout) when it
// answers, else from these properties.
class UICollectionViewFlowLayout : public UICollectionViewLayout {
 public:
  static std::shared_ptr<UICollectionViewFlowLayout> create() {
    return std::make_shared<UICollectionViewFlowLayout>();
  }

  UICollectionViewScrollDirection scrollDirection() const { return scrollDirection_; }
  void setScrollDirection(UICollectionViewScrollDirection d) {
    scrollDirection_ = d;
    invalidateLayout();
  }
  CGSize itemSize() const { return itemSize_; }
  void setItemSize(const CGSize& size) {
    itemSize_ = size;
    invalidateLayout();
  }
  // Between lines (rows when vertical) and between items of a line.
  CGFloat minimumLineSpacing() const { return minimumLineSpacing_; }
  void setMinimumLineSpacing(CGFloat spacing) {
    minimumLineSpacing_ = spacing;
    invalidateLayout();
  }
  CGFloat minimumInteritemSpacing() const { return minimumInteritemSpacing_; }
  void setMinimumInteritemSpacing(CGFloat spacing) {
    minimumInteritemSpacing_ = spacing;
    invalidateLayout();
  }
  UIEdgeInsets sectionInset() const { return sectionInset_; }
  void setSectionInset(const UIEdgeInsets& inset) {
    sectionInset_ = inset;
    invalidateLayout();
  }
  // The height (vertical) or width (horizontal) of headers and footers; zero: none.
  CGSize headerReferenceSize() const { return headerReferenceSize_; }
  void setHeaderReferenceSize(const CGSize& size) {
    headerReferenceSize_ = size;
    invalidateLayout();
  }
  CGSize footerReferenceSize() const { return footerReferenceSize_; }
  void setFooterReferenceSize(const CGSize& size) {
    footerReferenceSize_ = size;
    invalidateLayout();
  }

  void prepareLayout() override;
  CGSize collectionViewContentSize() const override { return contentSize_; }
  std::vector<UICollectionViewLayoutAttributes> layoutAttributesForElementsInRect(
      const CGRect& rect) const override;
  std::optional<UICollectionViewLayoutAttributes> layoutAttributesForItemAtIndexPath(
      const NSIndexPath& indexPath) const override;
  std::optional<UICollectionViewLayoutAttributes> layoutAttributesForSupplementaryViewOfKind(
      const std::string& kind, const NSIndexPath& indexPath) const override;

 private:
  struct Section {
    std::vector<UICollectionViewLayoutAttributes> items;
    std::optional<UICollectionViewLayoutAttributes> header;
    std::optional<UICollectionViewLayoutAttributes> footer;
  };

  UICollectionViewScrollDirection scrollDirection_ = UICollectionViewScrollDirectionVertical;
  CGSize itemSize_{50, 50};
  CGFloat minimumLineSpacing_ = 10;
  CGFloat minimumInteritemSpacing_ = 10;
  UIEdgeInsets sectionInset_;
  CGSize headerReferenceSize_;
  CGSize footerReferenceSize_;
  std::vector<Section> sections_;
  CGSize contentSize_;
};
