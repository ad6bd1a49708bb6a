/*
 * Copies the frame, alpha, hidden flag and z order a layout chose onto a view.
 */
#include "platform/uikit/UICollectionReusableView.h"

void UICollectionReusableView::applyLayoutAttributes(const UICollectionViewLayoutAttributes& attributes) {
  setFrame(attributes.frame());
  setAlpha(attributes.alpha());
  setHidden(attributes.isHidden());
  layer().setZPosition(static_cast<CGFloat>(attributes.zIndex()));
}
