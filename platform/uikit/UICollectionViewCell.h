/*
 * Declares the cell as a reusable view with its own content and state, whose selected and
 * highlighted flags are normally driven by the collection that shows it. Setting a flag here
 * changes only the look of this cell; the collection keeps the real selection.
 */
#pragma once

#include <memory>

#include "platform/uikit/UICollectionReusableView.h"

class UICollectionView;

// One item of a collection. Content goes into contentView; the selected background shows while the
// cell is highlighted or selected. A tap on the cell goes to its collection, which selects it.
class UICollectionViewCell : public UICollectionReusableView {
 public:
  static std::shared_ptr<UICollectionViewCell> create(const CGRect& frame = CGRectZero) {
    return construct<UICollectionViewCell>(frame);
  }

  const std::shared_ptr<UIView>& contentView() const { return contentView_; }
  std::shared_ptr<UIView> backgroundView() const { return backgroundView_; }
  void setBackgroundView(std::shared_ptr<UIView> view);
  std::shared_ptr<UIView> selectedBackgroundView() const { return selectedBackgroundView_; }
  void setSelectedBackgroundView(std::shared_ptr<UIView> view);

  bool isSelected() const { return selected_; }
  // Overrides should call the base, which stores the flag and updates the selected background.
  virtual void setSelected(bool selected);
  bool isHighlighted() const { return highlighted_; }
  virtual void setHighlighted(bool highlighted);

  void prepareForReuse() override;
  void layoutSubviews() override;
  void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
  void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
  void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
  void touchesCancelled(const UITouchSet& touches, UIEvent* event) override;

 protected:
  void initWithFrame(const CGRect& frame) override;

 private:
  // The collection sets collection_ when it first shows a cell.
  friend class UICollectionView;
  void updateBackground();
  std::shared_ptr<UICollectionView> owner() const;

  std::shared_ptr<UIView> contentView_;
  std::shared_ptr<UIView> backgroundView_;
  std::shared_ptr<UIView> selectedBackgroundView_;
  bool selected_ = false;
  bool highlighted_ = false;
  // Weak because the collection owns its cells through its visible map and pools; a strong link
  // would form a cycle and keep both alive.
  std::weak_ptr<UICollectionView> collection_;
};
