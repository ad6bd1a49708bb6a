/*
 * Shows a row of tab buttons built from a list of items and paints the background behind them.
 * Replacing the items rebuilds the buttons, so buttons_ and items_ share their indexes, and a tap
 * reports the index to the select action without changing the selection here. Selection and
 * colours are pushed to the buttons by refreshButtons, while the bar itself paints the fill, the
 * top line and the selection indicator.
 */
#include "platform/uikit/UITabBar.h"

#include <algorithm>

#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UITabBarButton.h"
#include "platform/uikit/UITabBarItem.h"

std::shared_ptr<UITabBar> UITabBar::create(const CGRect& frame) {
  auto bar = construct<UITabBar>(frame);
  bar->setOpaque(false);
  return bar;
}

// Rebuilds the buttons from nothing, even for items that stay. The selection survives only if its
// item is in the new list; no other item is chosen in its place.
void UITabBar::setItems(std::vector<std::shared_ptr<UITabBarItem>> items, bool) {
  for (auto& button : buttons_) button->removeFromSuperview();
  buttons_.clear();
  items_ = std::move(items);
  if (selectedItem_ && std::find(items_.begin(), items_.end(), selectedItem_) == items_.end()) selectedItem_.reset();
  // The bar owns the buttons and they own these closures, so a strong pointer here would form a
  // cycle and keep the bar alive.
  std::weak_ptr<UIView> weak = shared();
  for (std::size_t i = 0; i < items_.size(); ++i) {
    auto button = UITabBarButton::create(items_[i], [weak, i] {
      auto bar = std::static_pointer_cast<UITabBar>(weak.lock());
      if (bar && bar->selectAction_) {
        // Runs a copy, so an action that calls setSelectAction doesn't destroy the function being
        // executed.
        auto action = bar->selectAction_;
        action(i);
      }
    });
    items_[i]->setOwnerView(button);
    buttons_.push_back(button);
    // Below views added by the application (badges, dots) that sit over the tabs.
    insertSubview(button, i);
  }
  refreshButtons();
  setNeedsLayout();
}

void UITabBar::setSelectedItem(std::shared_ptr<UITabBarItem> item) {
  selectedItem_ = std::move(item);
  refreshButtons();
}

void UITabBar::setBarTintColor(const UIColor& color) {
  barTintColor_ = color;
  setNeedsDisplay();
}

void UITabBar::setUnselectedItemTintColor(const UIColor& color) {
  unselectedItemTintColor_ = color;
  refreshButtons();
}

void UITabBar::setTranslucent(bool translucent) {
  translucent_ = translucent;
  setNeedsDisplay();
  // The parent may size its content by translucency, as the tab bar controller does: full height
  // under a translucent bar, stopping above an opaque one.
  if (auto parent = superview()) parent->setNeedsLayout();
}

void UITabBar::setBackgroundImage(std::shared_ptr<UIImage> image) {
  backgroundImage_ = std::move(image);
  setNeedsDisplay();
}

void UITabBar::setSelectionIndicatorImage(std::shared_ptr<UIImage> image) {
  selectionIndicatorImage_ = std::move(image);
  setNeedsDisplay();
}

void UITabBar::setShadowImage(std::shared_ptr<UIImage> image) {
  shadowImage_ = std::move(image);
  setNeedsDisplay();
}

void UITabBar::setItemPositioning(UITabBarItemPositioning positioning) {
  itemPositioning_ = positioning;
  setNeedsLayout();
}

std::shared_ptr<UITabBarButton> UITabBar::buttonAtIndex(std::size_t index) const {
  return index < buttons_.size() ? buttons_[index] : nullptr;
}

void UITabBar::tintColorDidChange() { refreshButtons(); }

// Pushes colours and selection to the buttons. Anything that changes the tint, the unselected
// colour, the items or the selection has to end here, since buttons hold copies of the colours. A
// clear unselected colour stands for "not set" and gives the default grey.
void UITabBar::refreshButtons() {
  const UIColor unselected =
      unselectedItemTintColor_.isClear() ? UIColor(0.57, 0.57, 0.57, 1) : unselectedItemTintColor_;
  for (auto& button : buttons_) {
    button->setColors(tintColor(), unselected);
    button->setSelected(button->item() == selectedItem_);
  }
}

void UITabBar::layoutSubviews() {
  // Also keeps the division by the number of tabs below from dividing by zero.
  if (buttons_.empty()) return;
  const CGSize size = bounds().size;
  const CGFloat count = static_cast<CGFloat>(buttons_.size());
  // Filling shares the width; centring keeps tabs of a phone's width together in the middle.
  CGFloat itemWidth = size.width / count;
  CGFloat x = 0;
  // Automatic positioning behaves like filling. Centred, five tabs in a width of 768 are cut from
  // 153.6 to 76 each and start at (768 - 380) / 2 = 194; in a width of 320 they stay at 64 and
  // start at 0.
  if (itemPositioning_ == UITabBarItemPositioningCentered) {
    itemWidth = std::min<CGFloat>(itemWidth, 76);
    x = (size.width - itemWidth * count) / 2;
  }
  for (auto& button : buttons_) {
    // Uses the fixed 49 points and not the bar's own height, which the controller extends by the
    // bottom safe area; the buttons stay above that strip.
    button->setFrame(CGRectMake(x, 0, itemWidth, kHeight));
    x += itemWidth;
  }
}

void UITabBar::drawRect(const CGRect&) {
  CGContextRef ctx = UIGraphicsGetCurrentContext();
  if (!ctx) return;
  const CGRect b = bounds();
  if (backgroundImage_) {
    backgroundImage_->drawInRect(b);
  } else {
    // A clear tint means the default light grey. Translucency scales the alpha of this fill only,
    // so a background image is drawn as it is.
    const UIColor fill = barTintColor_.isClear() ? UIColor(0.97, 0.97, 0.97, 1) : barTintColor_;
    CGContextSetFillColorWithColor(ctx, translucent_ ? fill.colorWithAlphaComponent(fill.alpha() * 0.94) : fill);
    CGContextFillRect(ctx, b);
  }
  if (shadowImage_) {
    // A shadow image replaces the half-point line and is stretched across the width at its own
    // height; one of zero height leaves no line at all.
    const CGFloat h = shadowImage_->size().height;
    if (h > 0) shadowImage_->drawInRect(CGRectMake(0, 0, b.size.width, h));
  } else {
    CGContextSetFillColorWithColor(ctx, UIColor(0, 0, 0, 0.3));
    CGContextFillRect(ctx, CGRectMake(0, 0, b.size.width, 0.5));
  }
  if (selectionIndicatorImage_ && selectedItem_) {
    for (auto& button : buttons_) {
      // Drawn in the bar's own content, so it lies behind the button's image and title.
      if (button->item() == selectedItem_) selectionIndicatorImage_->drawInRect(button->frame());
    }
  }
}
