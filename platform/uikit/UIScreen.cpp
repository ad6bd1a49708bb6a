/*
 * Simulates the main screen of a chosen phone. setModel picks size and scale together and passes
 * the scale on to the views, while the status bar, insets and keyboard height are worked out from
 * the stored model on each call. One shared instance is built on first use.
 */
#include "platform/uikit/UIScreen.h"

#include <cmath>

#include "platform/uikit/UIView.h"

UIScreen& UIScreen::mainScreen() {
  static UIScreen screen;
  return screen;
}

// Going through setModel also gives UIView its default scale, which the field initialisers alone
// would not.
UIScreen::UIScreen() { setModel(UIScreenModel::Phone375x667); }

void UIScreen::setModel(UIScreenModel model) {
  model_ = model;
  switch (model) {
    case UIScreenModel::Phone320x480:
      size_ = {320, 480};
      scale_ = 2;
      break;
    case UIScreenModel::Phone320x568:
      size_ = {320, 568};
      scale_ = 2;
      break;
    case UIScreenModel::Phone375x667:
      size_ = {375, 667};
      scale_ = 2;
      break;
    case UIScreenModel::Phone414x736:
      size_ = {414, 736};
      scale_ = 3;
      break;
    case UIScreenModel::Phone375x812:
      size_ = {375, 812};
      scale_ = 3;
      break;
    case UIScreenModel::Phone414x896:
      size_ = {414, 896};
      scale_ = 2;
      break;
  }
  UIView::setDefaultScale(scale_);
}

CGSize UIScreen::pixelsOfPoints(const CGSize& points) const {
  // Rounds up so a partly covered pixel counts: at 3 pixels per point, 10.5 points give 31.5, so
  // 32.
  return CGSizeMake(std::ceil(points.width * pixelsPerPoint()), std::ceil(points.height * pixelsPerPoint()));
}

namespace {
// The phones with the sensor housing at the top and the home indicator at the bottom.
bool hasHousing(UIScreenModel model) {
  return model == UIScreenModel::Phone375x812 || model == UIScreenModel::Phone414x896;
}
}  // namespace

CGFloat UIScreen::statusBarHeight() const { return hasHousing(model_) ? 44 : 20; }

UIEdgeInsets UIScreen::safeAreaInsets() const {
  // The top inset equals the status bar height for the same model; keep the two in step.
  if (hasHousing(model_)) return {44, 0, 34, 0};
  return {20, 0, 0, 0};
}

CGFloat UIScreen::keyboardHeight() const {
  // The system keyboard's portrait heights (letters, without the suggestion bar).
  switch (model_) {
    case UIScreenModel::Phone414x736:
      return 226;
    case UIScreenModel::Phone375x812:
      return 291;
    case UIScreenModel::Phone414x896:
      return 302;
    // Covers the 480, 568 and 667 point high phones.
    default:
      return 216;
  }
}
