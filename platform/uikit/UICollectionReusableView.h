#pragma once

#include <memory>
#include <string>

#include "platform/uikit/UICollectionViewLayoutAttributes.h"
#include "platform/uikit/UIView.h"

// A view a collection reuses by identifier: cells and section headers and footers.
class UICollectionReusableView : public UIView {
 public:
  static std::shared_ptr<UICollectionReusableView> create(const CGRect& frame = CGRectZero) {
    return construct<UICollectionReusableView>(frame);
  }
  const std::string& reuseIdentifier() const { return reuseIdentifier_; }
  // Called when the collection hands the view out again (call the base).
  virtual void prepareForReuse() {}
  virtual void applyLayoutAttributes(const UICollectionViewLayoutAttributes& attributes);

 private:
  friend class UICollectionView;
  std::string reuseIdentifier_;
};
