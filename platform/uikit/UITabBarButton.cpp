/*
 * Draws one tab from its item: image, title and badge, placed by fixed offsets from the top. The
 * item is read afresh at each redraw, so nothing but the two colours is cached here. The tab bar
 * supplies those colours and the selected flag, and layout copies the enabled state from the item.
 * A tap runs the action given at creation.
 */
#include "platform/uikit/UITabBarButton.h"

#include <algorithm>

#include "platform/uikit/CairoSupport.h"
#include "platform/uikit/NSStringDrawing.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UITabBarItem.h"

std::shared_ptr<UITabBarButton> UITabBarButton::create(std::shared_ptr<UITabBarItem> item,
                                                       std::function<void()> action) {
  auto button = construct<UITabBarButton>(CGRectZero);
  button->item_ = std::move(item);
  button->setOpaque(false);
  // An empty function is not registered, since calling one would throw.
  if (action) button->addAction([action = std::move(action)](UIControl&) { action(); }, UIControlEventTouchUpInside);
  return button;
}

void UITabBarButton::setColors(const UIColor& selected, const UIColor& unselected) {
  selectedColor_ = selected;
  unselectedColor_ = unselected;
  setNeedsDisplay();
}

void UITabBarButton::layoutSubviews() {
  // The item asks for layout when it changes; its enabled state is the button's.
  if (item_) setEnabled(item_->isEnabled());
}

std::string UITabBarButton::displayedText() const { return item_ ? item_->title() : ""; }

void UITabBarButton::drawRect(const CGRect&) {
  CGContextRef ctx = UIGraphicsGetCurrentContext();
  if (!ctx || !item_) return;
  const CGRect b = bounds();
  const UIColor color = isSelected() ? selectedColor_ : unselectedColor_;
  auto image = isSelected() ? item_->selectedImage() : item_->image();
  // A 30 × 30 box stands in when there is no image, so the badge still has a corner to hang on: in
  // a tab 64 wide it spans 17 to 47.
  CGRect imageRect = CGRectMake(b.size.width / 2 - 15, 4, 30, 30);
  if (image) {
    const CGSize s = image->size();
    imageRect = CGRectMake(std::round((b.size.width - s.width) / 2), 4, s.width, s.height);
    const UIEdgeInsets in = item_->imageInsets();
    // The insets move the image without resizing it: a top inset of 5 alone lowers it by 5, and
    // equal insets on opposite sides cancel out.
    imageRect = CGRectOffset(imageRect, in.left - in.right, in.top - in.bottom);
    image->drawInRect(imageRect);
  }
  if (!item_->title().empty()) {
    NSAttributeDictionary attrs = item_->titleTextAttributes();
    if (!attrs.font) attrs.font = UIFont::systemFontOfSize(10);
    // While selected, the tab's colour overrides the item's own title colour; otherwise the item's
    // colour wins and the unselected colour is only the fallback.
    if (!attrs.foregroundColor || isSelected()) attrs.foregroundColor = color;
    const CGSize s = NSStringDrawing::sizeWithAttributes(item_->title(), attrs);
    const UIOffset shift = item_->titlePositionAdjustment();
    NSStringDrawing::drawAtPoint(item_->title(),
                                 CGPointMake((b.size.width - s.width) / 2 + shift.horizontal, 35 + shift.vertical), attrs);
  }
  const auto& badge = item_->badgeValue();
  // No value means no badge, which differs from an empty string: that one goes on and gets the
  // dot.
  if (!badge) return;
  // A red pill at the image's top right; an empty badge is a bare dot.
  NSAttributeDictionary badgeAttrs;
  badgeAttrs.font = UIFont::systemFontOfSize(13);
  badgeAttrs.foregroundColor = UIColor::whiteColor();
  const CGSize textSize = badge->empty() ? CGSizeZero : NSStringDrawing::sizeWithAttributes(*badge, badgeAttrs);
  const CGFloat height = badge->empty() ? 10 : 18;
  // The width never falls below the height, so short texts give a circle: text 6 wide needs 16 and
  // gets 18, text 20 wide gets 30. The empty badge is 10 × 10.
  const CGFloat width = std::max(height, textSize.width + (badge->empty() ? 0 : 10));
  // Starts 8 points inside the image's right edge, after the insets were applied, so the badge
  // follows a shifted image.
  const CGRect pill = CGRectMake(CGRectGetMaxX(imageRect) - 8, 2, width, height);
  cairo_support::roundedRectPath(ctx, pill, height / 2, 0xF);
  cairo_support::setSource(ctx, UIColor(1, 0.23, 0.19, 1));
  cairo_fill(ctx);
  if (!badge->empty()) {
    NSStringDrawing::drawAtPoint(
        *badge, CGPointMake(pill.origin.x + (width - textSize.width) / 2, pill.origin.y + (height - textSize.height) / 2),
        badgeAttrs);
  }
}
