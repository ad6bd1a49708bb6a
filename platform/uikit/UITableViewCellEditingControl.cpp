/*
 * Builds the 22-point round editing button and paints its disc first, then the white bars over it,
 * with the insert flag choosing both the colour and the second bar.
 */
#include "platform/uikit/UITableViewCellEditingControl.h"

#include "platform/uikit/UIBezierPath.h"
#include "platform/uikit/UIGraphics.h"

std::shared_ptr<UITableViewCellEditingControl> UITableViewCellEditingControl::create(
    bool insert, std::function<void()> onTap) {
  auto view = construct<UITableViewCellEditingControl>(CGRectMake(0, 0, 22, 22));
  view->insert_ = insert;
  view->setBackgroundColor(UIColor::clearColor());
  view->setOpaque(false);
  // An empty callback registers no action, so a tap then calls nothing.
  if (onTap)
    view->addAction([onTap = std::move(onTap)](UIControl&) { onTap(); }, UIControlEventTouchUpInside);
  return view;
}

void UITableViewCellEditingControl::drawRect(const CGRect&) {
  CGContextRef ctx = UIGraphicsGetCurrentContext();
  const CGRect b = bounds();
  CGContextSetFillColorWithColor(ctx, insert_ ? UIColor::colorWithRed(76 / 255.0, 217 / 255.0, 100 / 255.0, 1)
                                              : UIColor::colorWithRed(1, 59 / 255.0, 48 / 255.0, 1));
  UIBezierPath::bezierPathWithOvalInRect(b).fill();
  CGContextSetFillColorWithColor(ctx, UIColor::whiteColor());
  const CGFloat mid = b.size.height / 2;
  // At 22 by 22 this bar covers x 5 to 17 and y 10 to 12; the upright one swaps the axes, making a
  // centred plus.
  CGContextFillRect(ctx, CGRectMake(5, mid - 1, b.size.width - 10, 2));
  if (insert_) CGContextFillRect(ctx, CGRectMake(b.size.width / 2 - 1, 5, 2, b.size.height - 10));
}
