/*
 * Shows a list of entries over the whole root view and runs the one that is tapped. showFromView
 * closes an open menu, fills in the new one, has build fix the geometry once and then adds it to
 * the root. Drawing and touch handling both take the rows from frameOfItem, so what is seen and
 * what is hit agree. A touch marks a row when it begins; when it ends, the menu closes before the
 * row's action runs.
 */
#include "platform/uikit/PopoverMenu.h"

#include <algorithm>

#include "platform/uikit/NSAttributes.h"
#include "platform/uikit/NSStringDrawing.h"
#include "platform/uikit/UIBezierPath.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UITouch.h"

namespace {
constexpr CGFloat kEdge = 8;      // kept free at the window's edges
constexpr CGFloat kPopoverPadding = 14;  // inside the box, left and right
constexpr CGFloat kIconGap = 10;  // between a picture and its title
constexpr CGFloat kMinimumWidth = 120;

UIView& rootOf(UIView& view) {
  UIView* v = &view;
  while (auto up = v->superview()) v = up.get();
  return *v;
}

// Shared by build and drawRect, so the measured widths fit the drawn titles.
UIFont itemFont() { return UIFont::systemFontOfSize(16); }
}  // namespace

std::shared_ptr<PopoverMenu> PopoverMenu::showFromView(const std::shared_ptr<UIView>& anchor,
                                                       std::vector<PopoverMenuItem> items,
                                                       PopoverMenuStyle style, bool shade) {
  if (!anchor || items.empty()) return nullptr;
  UIView& root = rootOf(*anchor);
  if (auto open = visibleMenu(root)) open->dismiss();
  auto menu = construct<PopoverMenu>(root.bounds());
  menu->items_ = std::move(items);
  menu->style_ = style;
  menu->shade_ = shade;
  menu->setBackgroundColor(UIColor::clearColor());
  menu->setOpaque(false);
  // build reads items_ and bounds(), so both must be set by now. The menu covers the root's
  // bounds, so the anchor's rectangle in root coordinates serves as its own.
  menu->build(anchor->convertRectToView(anchor->bounds(), &root));
  root.addSubview(menu);
  menu->setAlpha(0);
  UIView::animateWithDuration(0.2, [m = menu.get()] { m->setAlpha(1); });
  return menu;
}

// Looks only at direct children, which is where showFromView puts a menu.
std::shared_ptr<PopoverMenu> PopoverMenu::visibleMenu(const UIView& root) {
  for (const auto& sub : root.subviews()) {
    if (auto menu = std::dynamic_pointer_cast<PopoverMenu>(sub)) return menu;
  }
  return nullptr;
}

void PopoverMenu::build(const CGRect& anchor) {
  const CGRect b = bounds();
  NSAttributeDictionary attributes;
  attributes.font = itemFont();
  CGFloat widest = 0;
  bool pictures = false;
  for (const auto& item : items_) {
    CGFloat w = NSStringDrawing::sizeWithAttributes(item.title, attributes).width;
    if (item.image) {
      w += item.image->size().width + kIconGap;
      pictures = true;
    }
    widest = std::max(widest, w);
  }
  (void)pictures;
  // A widest entry of 200 gives 228 with padding; in a window 320 wide the cap is 304. The cap
  // also keeps the upper bound of the clamp for x from falling below kEdge.
  const CGFloat width = std::min(b.size.width - 2 * kEdge, std::max(kMinimumWidth, widest + 2 * kPopoverPadding));
  const CGFloat height = kRowHeight * static_cast<CGFloat>(items_.size());
  // Three rows are 132 high. In a window 480 high, an anchor ending at 300 needs 440 of the 472
  // available, so the menu opens below; one ending at 340 needs 480, so it opens above.
  below_ = CGRectGetMaxY(anchor) + kArrowHeight + height <= b.size.height - kEdge;
  // Centred under the anchor, kept inside the window.
  const CGFloat x = std::clamp(CGRectGetMidX(anchor) - width / 2, kEdge, b.size.width - kEdge - width);
  const CGFloat y = below_ ? CGRectGetMaxY(anchor) + kArrowHeight : anchor.origin.y - kArrowHeight - height;
  box_ = CGRectMake(x, y, width, height);
  // The arrow follows the anchor even when the box was pushed aside: with the widths above, an
  // anchor centred at 300 gives x = 84, and the arrow may stand from 96 to 300.
  arrowX_ = std::clamp(CGRectGetMidX(anchor), x + 12, x + width - 12);
}

CGRect PopoverMenu::frameOfItem(std::size_t index) const {
  return CGRectMake(box_.origin.x, box_.origin.y + kRowHeight * static_cast<CGFloat>(index), box_.size.width,
                    kRowHeight);
}

void PopoverMenu::drawRect(const CGRect&) {
  CGContextRef ctx = UIGraphicsGetCurrentContext();
  if (shade_) {
    CGContextSetFillColorWithColor(ctx, UIColor::colorWithWhite(0, 0.3));
    UIRectFill(bounds());
  }
  const bool light = style_ == PopoverMenuStyleLight;
  const UIColor fill = light ? UIColor::whiteColor() : UIColor::colorWithWhite(0.15, 0.95);
  const UIColor text = light ? UIColor::colorWithWhite(0.2, 1) : UIColor::whiteColor();
  const UIColor line = light ? UIColor::colorWithWhite(0.9, 1) : UIColor::colorWithWhite(0.35, 1);
  CGContextSetFillColorWithColor(ctx, fill);
  UIBezierPath::bezierPathWithRoundedRect(box_, 6).fill();
  UIBezierPath arrow = UIBezierPath::bezierPath();
  const CGFloat edge = below_ ? box_.origin.y : CGRectGetMaxY(box_);
  // The tip lies kArrowHeight outside the box, which puts it on the anchor's edge.
  const CGFloat tip = below_ ? edge - kArrowHeight : edge + kArrowHeight;
  arrow.moveToPoint({arrowX_ - kArrowHeight, edge});
  arrow.addLineToPoint({arrowX_, tip});
  arrow.addLineToPoint({arrowX_ + kArrowHeight, edge});
  arrow.closePath();
  arrow.fill();

  NSAttributeDictionary attributes;
  attributes.font = itemFont();
  attributes.foregroundColor = text;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    const CGRect row = frameOfItem(i);
    // With nothing pressed, pressed_ is the largest index there is and matches no row.
    if (i == pressed_) {
      CGContextSetFillColorWithColor(
          ctx, light ? UIColor::colorWithWhite(0.93, 1) : UIColor::colorWithWhite(0.3, 1));
      CGContextFillRect(ctx, CGRectInset(row, 0, 0.5));
    }
    CGFloat x = row.origin.x + kPopoverPadding;
    if (const auto& image = items_[i].image) {
      const CGSize size = image->size();
      image->drawInRect(CGRectMake(x, CGRectGetMidY(row) - size.height / 2, size.width, size.height));
      x += size.width + kIconGap;
    }
    const CGSize t = NSStringDrawing::sizeWithAttributes(items_[i].title, attributes);
    NSStringDrawing::drawAtPoint(items_[i].title, {x, CGRectGetMidY(row) - t.height / 2}, attributes);
    if (i + 1 < items_.size()) {
      CGContextSetFillColorWithColor(ctx, line);
      CGContextFillRect(ctx, CGRectMake(row.origin.x + kPopoverPadding, CGRectGetMaxY(row) - 0.5,
                                        row.size.width - 2 * kPopoverPadding, 0.5));
    }
  }
}

void PopoverMenu::touchesBegan(const UITouchSet& touches, UIEvent*) {
  const CGPoint p = touches.front()->locationInView(this);
  // A touch outside the rows leaves none marked, so its end just closes the menu.
  pressed_ = static_cast<std::size_t>(-1);
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (CGRectContainsPoint(frameOfItem(i), p)) pressed_ = i;
  }
  setNeedsDisplay();
}

void PopoverMenu::touchesEnded(const UITouchSet& touches, UIEvent*) {
  const CGPoint p = touches.front()->locationInView(this);
  const std::size_t pressed = pressed_;
  pressed_ = static_cast<std::size_t>(-1);
  // dismiss may drop the last owner of the menu, yet items_ is read after it; this reference keeps
  // the menu alive until the method returns.
  auto keep = std::static_pointer_cast<PopoverMenu>(shared());
  dismiss();
  // The finger must lift on the row it pressed; sliding to another row runs nothing.
  if (pressed < items_.size() && CGRectContainsPoint(frameOfItem(pressed), p) && items_[pressed].action) {
    auto action = items_[pressed].action;
    action();
  }
}

void PopoverMenu::dismiss() {
  // A repeated call finds no superview and does nothing.
  if (!superview()) return;
  auto self = shared();
  UIView::animateWithDuration(0.2, [this] { setAlpha(0); });
  removeFromSuperview();
}
