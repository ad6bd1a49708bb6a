/*
 * Draws a column of short titles and turns touches on it into calls to the table. Drawing and hit
 * testing share the same title height and top, so a finger meets the title that is seen there. The
 * last touched title is remembered, so a sliding finger reports a title once on entering it.
 */
#include "platform/uikit/UITableViewIndex.h"

#include <algorithm>
#include <cmath>

#include "platform/uikit/NSAttributes.h"
#include "platform/uikit/NSStringDrawing.h"
#include "platform/uikit/UIBezierPath.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITouch.h"

namespace {
constexpr CGFloat kTitleHeight = 14;
}

std::shared_ptr<UITableViewIndex> UITableViewIndex::create(const std::shared_ptr<UITableView>& table) {
  auto view = construct<UITableViewIndex>(CGRectZero);
  // Held weakly, because the table owns this view through its indexView_.
  view->table_ = table;
  view->setBackgroundColor(UIColor::clearColor());
  view->setOpaque(false);
  return view;
}

void UITableViewIndex::setTitles(std::vector<std::string> titles) {
  titles_ = std::move(titles);
  setNeedsDisplay();
}

// Titles shrink when they do not fit: 27 titles in 270 points get 10 each instead of 14. The check
// for no titles avoids a division by zero.
CGFloat UITableViewIndex::titleHeight() const {
  if (titles_.empty()) return kTitleHeight;
  return std::min(kTitleHeight, bounds().size.height / static_cast<CGFloat>(titles_.size()));
}

// 26 titles of 14 take 364, so in a strip of 500 they start at 68. Shrunk titles fill the strip
// and start at 0.
CGFloat UITableViewIndex::titlesTop() const {
  // The titles sit as a block in the middle of the strip.
  return (bounds().size.height - titleHeight() * static_cast<CGFloat>(titles_.size())) / 2;
}

// With a top of 68, a touch at y 100 gives 32 / 14, about 2.3, so title 2. Touches above or below
// the block count as the first or last title. With no titles the result is 0, which is not a valid
// index.
std::size_t UITableViewIndex::titleIndexAtPoint(const CGPoint& point) const {
  if (titles_.empty()) return 0;
  const CGFloat at = (point.y - titlesTop()) / titleHeight();
  const auto last = static_cast<CGFloat>(titles_.size() - 1);
  return static_cast<std::size_t>(std::clamp(std::floor(at), CGFloat(0), last));
}

CGPoint UITableViewIndex::centerOfTitle(std::size_t index) const {
  return {bounds().size.width / 2, titlesTop() + titleHeight() * (static_cast<CGFloat>(index) + 0.5)};
}

void UITableViewIndex::drawRect(const CGRect&) {
  auto table = table_.lock();
  // A clear colour on the table counts as unset and gives way to the tint colour.
  const UIColor color =
      table && !table->sectionIndexColor().isClear() ? table->sectionIndexColor() : tintColor();
  if (table && !table->sectionIndexBackgroundColor().isClear()) {
    CGContextSetFillColorWithColor(UIGraphicsGetCurrentContext(), table->sectionIndexBackgroundColor());
    UIRectFill(bounds());
  }
  NSAttributeDictionary attributes;
  attributes.font = UIFont::boldSystemFontOfSize(11);
  attributes.foregroundColor = color;
  for (std::size_t i = 0; i < titles_.size(); ++i) {
    const CGPoint c = centerOfTitle(i);
    if (titles_[i] == UITableViewIndexSearch) {
      // A small magnifier: a ring and a handle.
      UIBezierPath ring = UIBezierPath::bezierPathWithOvalInRect(CGRectMake(c.x - 4, c.y - 5, 7, 7));
      ring.moveToPoint({c.x + 2, c.y + 1.5});
      ring.addLineToPoint({c.x + 4.5, c.y + 4});
      ring.setLineWidth(1.2);
      CGContextSetStrokeColorWithColor(UIGraphicsGetCurrentContext(), color);
      ring.stroke();
      continue;
    }
    const CGSize size = NSStringDrawing::sizeWithAttributes(titles_[i], attributes);
    NSStringDrawing::drawAtPoint(titles_[i], {c.x - size.width / 2, c.y - size.height / 2}, attributes);
  }
}

void UITableViewIndex::touchAt(const CGPoint& point) {
  if (titles_.empty()) return;
  const std::size_t index = titleIndexAtPoint(point);
  if (index == lastTouched_) return;
  lastTouched_ = index;
  if (auto table = table_.lock()) table->indexTitleTouched(index);
}

void UITableViewIndex::touchesBegan(const UITouchSet& touches, UIEvent*) {
  // The largest size_t stands for no title, so tapping the same title twice reports it both times.
  lastTouched_ = static_cast<std::size_t>(-1);
  touchAt(touches.front()->locationInView(this));
}

void UITableViewIndex::touchesMoved(const UITouchSet& touches, UIEvent*) {
  touchAt(touches.front()->locationInView(this));
}
void UITableViewIndex::touchesEnded(const UITouchSet&, UIEvent*) {
  lastTouched_ = static_cast<std::size_t>(-1);
}
void UITableViewIndex::touchesCancelled(const UITouchSet&, UIEvent*) {
  lastTouched_ = static_cast<std::size_t>(-1);
}
