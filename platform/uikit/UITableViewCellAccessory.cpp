/*
 * Draws a cell's accessory as vector shapes in the current graphics context. The type chosen at
 * creation fixes the frame size, and drawing later switches on the same stored type, so the size
 * table and the drawing offsets have to change together. The chevron keeps a fixed grey, while the
 * check mark and the detail ring take the view's tint when drawn.
 */
#include "platform/uikit/UITableViewCellAccessory.h"

#include "platform/uikit/NSAttributes.h"
#include "platform/uikit/NSStringDrawing.h"
#include "platform/uikit/UIBezierPath.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIGraphics.h"

namespace {
constexpr CGFloat kAccessoryChevronWidth = 8;
constexpr CGFloat kChevronHeight = 13;
constexpr CGFloat kDetailSize = 22;

CGSize sizeFor(UITableViewCellAccessoryType type) {
  switch (type) {
    case UITableViewCellAccessoryDisclosureIndicator:
      return {kAccessoryChevronWidth, kChevronHeight};
    case UITableViewCellAccessoryCheckmark:
      return {14, 11};
    case UITableViewCellAccessoryDetailButton:
      return {kDetailSize, kDetailSize};
    case UITableViewCellAccessoryDetailDisclosureButton:
      // Ring, gap and chevron side by side: 22 + 15 + 8 = 45 wide. drawRect repeats the 15 to
      // start the chevron at x = 37.
      return {kDetailSize + 15 + kAccessoryChevronWidth, kDetailSize};
    case UITableViewCellAccessoryNone:
      break;
  }
  return CGSizeZero;
}

// The points sit inside the 8 by 13 box because half of the 2-point stroke falls outside the path.
// With x = 0 and midY = 6.5 they are (1, 1), (6.5, 6.5) and (1, 12).
void drawChevron(CGFloat x, CGFloat midY) {
  UIBezierPath path = UIBezierPath::bezierPath();
  path.moveToPoint({x + 1, midY - kChevronHeight / 2 + 1});
  path.addLineToPoint({x + kAccessoryChevronWidth - 1.5, midY});
  path.addLineToPoint({x + 1, midY + kChevronHeight / 2 - 1});
  path.setLineWidth(2);
  CGContextSetStrokeColorWithColor(UIGraphicsGetCurrentContext(),
                                   UIColor::colorWithRed(199 / 255.0, 199 / 255.0, 204 / 255.0, 1));
  path.stroke();
}

void drawDetailButton(CGFloat x, CGFloat midY, const UIColor& tint) {
  UIBezierPath ring =
      UIBezierPath::bezierPathWithOvalInRect(CGRectMake(x + 1, midY - kDetailSize / 2 + 1, 20, 20));
  ring.setLineWidth(1);
  CGContextSetStrokeColorWithColor(UIGraphicsGetCurrentContext(), tint);
  ring.stroke();
  NSAttributeDictionary attributes;
  attributes.font = UIFont::boldSystemFontOfSize(13);
  attributes.foregroundColor = tint;
  // Measured first so that the letter can be centred in the 22-point box: a width of 4 puts it 9
  // points from x.
  const CGSize size = NSStringDrawing::sizeWithAttributes("i", attributes);
  NSStringDrawing::drawAtPoint("i", {x + (kDetailSize - size.width) / 2, midY - size.height / 2}, attributes);
}
}  // namespace

std::shared_ptr<UITableViewCellAccessory> UITableViewCellAccessory::create(
    UITableViewCellAccessoryType type, std::function<void()> onDetailTap) {
  auto view = construct<UITableViewCellAccessory>(CGRect{CGPointZero, sizeFor(type)});
  view->type_ = type;
  view->setBackgroundColor(UIColor::clearColor());
  view->setOpaque(false);
  const bool detail =
      type == UITableViewCellAccessoryDetailButton || type == UITableViewCellAccessoryDetailDisclosureButton;
  // Depends on the type alone, so a detail button with an empty callback still takes the touch.
  // The callback is tested separately because calling an empty std::function throws.
  view->setUserInteractionEnabled(detail);
  if (detail && onDetailTap) {
    view->addAction([onDetailTap = std::move(onDetailTap)](UIControl&) { onDetailTap(); },
                    UIControlEventTouchUpInside);
  }
  return view;
}

void UITableViewCellAccessory::drawRect(const CGRect&) {
  const CGRect b = bounds();
  const CGFloat midY = CGRectGetMidY(b);
  switch (type_) {
    case UITableViewCellAccessoryDisclosureIndicator:
      drawChevron(0, midY);
      break;
    case UITableViewCellAccessoryCheckmark: {
      UIBezierPath check = UIBezierPath::bezierPath();
      // In the 14 by 11 frame the stroke runs (1, 5.5), (5, 10), (13, 1).
      check.moveToPoint({1, midY});
      check.addLineToPoint({5, b.size.height - 1});
      check.addLineToPoint({b.size.width - 1, 1});
      check.setLineWidth(2);
      CGContextSetStrokeColorWithColor(UIGraphicsGetCurrentContext(), tintColor());
      check.stroke();
      break;
    }
    case UITableViewCellAccessoryDetailButton:
      drawDetailButton(0, midY, tintColor());
      break;
    case UITableViewCellAccessoryDetailDisclosureButton:
      drawDetailButton(0, midY, tintColor());
      drawChevron(kDetailSize + 15, midY);
      break;
    case UITableViewCellAccessoryNone:
      break;
  }
}
