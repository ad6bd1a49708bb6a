#include "platform/uikit/UIScreen.h"

#include "platform/uikit/UIView.h"

UIScreen& UIScreen::mainScreen() {
  static UIScreen screen;
  return screen;
}

UIScreen::UIScreen() { setModel(UIScreenModel::Phone375x667); }

void UIScreen::setModel(UIScreenModel model) {
  model_ = model;
  switch (model) {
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
  }
  UIView::setDefaultScale(scale_);
}

CGFloat UIScreen::statusBarHeight() const { return model_ == UIScreenModel::Phone375x812 ? 44 : 20; }

UIEdgeInsets UIScreen::safeAreaInsets() const {
  if (model_ == UIScreenModel::Phone375x812) return {44, 0, 34, 0};
  return {20, 0, 0, 0};
}

CGFloat UIScreen::keyboardHeight() const {
  // The system keyboard's portrait heights (letters, without the suggestion bar).
  switch (model_) {
    case UIScreenModel::Phone414x736:
      return 226;
    case UIScreenModel::Phone375x812:
      return 291;
    default:
      return 216;
  }
}
