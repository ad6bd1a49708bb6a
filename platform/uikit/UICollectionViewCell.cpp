/*
 * Stacks the cell's views from back to front as background, selected background and content, and
 * sends touches to the collection. The selected background joins the hierarchy only while the cell
 * is selected or highlighted, so each state change goes through updateBackground. Touches reach
 * the collection while it is still the superview, and otherwise take the normal view path.
 */
#include "platform/uikit/UICollectionViewCell.h"

#include "platform/uikit/UICollectionView.h"

void UICollectionViewCell::initWithFrame(const CGRect& frame) {
  UICollectionReusableView::initWithFrame(frame);
  contentView_ = UIView::create(bounds());
  contentView_->setBackgroundColor(UIColor::clearColor());
  contentView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
  addSubview(contentView_);
}

void UICollectionViewCell::setBackgroundView(std::shared_ptr<UIView> view) {
  if (backgroundView_) backgroundView_->removeFromSuperview();
  backgroundView_ = std::move(view);
  if (backgroundView_) insertSubview(backgroundView_, 0);
  setNeedsLayout();
}

void UICollectionViewCell::setSelectedBackgroundView(std::shared_ptr<UIView> view) {
  if (selectedBackgroundView_) selectedBackgroundView_->removeFromSuperview();
  selectedBackgroundView_ = std::move(view);
  updateBackground();
}

void UICollectionViewCell::setSelected(bool selected) {
  selected_ = selected;
  updateBackground();
}

void UICollectionViewCell::setHighlighted(bool highlighted) {
  highlighted_ = highlighted;
  updateBackground();
}

// Safe to call repeatedly: the superview test avoids inserting the view twice.
void UICollectionViewCell::updateBackground() {
  if (!selectedBackgroundView_) return;
  if (selected_ || highlighted_) {
    selectedBackgroundView_->setFrame(bounds());
    if (selectedBackgroundView_->superview().get() != this)
      insertSubview(selectedBackgroundView_, backgroundView_ ? 1 : 0);
  } else {
    selectedBackgroundView_->removeFromSuperview();
  }
}

void UICollectionViewCell::prepareForReuse() {
  UICollectionReusableView::prepareForReuse();
  // Goes through the virtual setters, so subclass overrides also see the reset.
  setHighlighted(false);
  setSelected(false);
}

void UICollectionViewCell::layoutSubviews() {
  contentView_->setFrame(bounds());
  if (backgroundView_) backgroundView_->setFrame(bounds());
  if (selectedBackgroundView_) selectedBackgroundView_->setFrame(bounds());
}

std::shared_ptr<UICollectionView> UICollectionViewCell::owner() const {
  auto view = collection_.lock();
  // A pooled cell still remembers its collection but has no superview, so it gets null here.
  return view && superview() == view ? view : nullptr;
}

void UICollectionViewCell::touchesBegan(const UITouchSet& touches, UIEvent* event) {
  if (auto view = owner()) {
    view->cellTouchBegan(*this);
    return;
  }
  UIView::touchesBegan(touches, event);
}

void UICollectionViewCell::touchesMoved(const UITouchSet& touches, UIEvent* event) {
  // Moves are swallowed, since the collection acts only on begin, end and cancel.
  if (owner()) return;
  UIView::touchesMoved(touches, event);
}

void UICollectionViewCell::touchesEnded(const UITouchSet& touches, UIEvent* event) {
  if (auto view = owner()) {
    view->cellTouchEnded(*this);
    return;
  }
  UIView::touchesEnded(touches, event);
}

void UICollectionViewCell::touchesCancelled(const UITouchSet& touches, UIEvent* event) {
  if (auto view = owner()) {
    view->cellTouchCancelled(*this);
    return;
  }
  UIView::touchesCancelled(touches, event);
}
