/*
 * Draws a sound level as vertical strokes on both sides of a centred text label. A timer runs the
 * stored callback, which can pass a number to setLevel; that shifts the level history by one place
 * and redraws the strokes from it. Sizes are taken once at set-up, and levels fed before the first
 * callback has made the strokes are only remembered.
 */
#include "app/search/SpectrumView.h"

#include <algorithm>
#include <cmath>

#include "app/core/UIColor_HexRGB.h"
#include "platform/foundation/NSTimer.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/CAShapeLayer.h"
#include "platform/uikit/UIBezierPath.h"
#include "platform/uikit/UILabel.h"

SpectrumView::~SpectrumView() {
  if (displayLink_) displayLink_->invalidate();
}

void SpectrumView::initWithFrame(const CGRect& frame) {
  UIView::initWithFrame(frame);
  itemHeight_ = bounds().size.height;
  itemWidth_ = bounds().size.width;
  timeLabel_ = UILabel::create(CGRectMake(0.4 * itemWidth_, 0, 0.2 * itemWidth_, itemHeight_));
  timeLabel_->setTextColor(UIColor::grayColor());
  timeLabel_->setTextAlignment(NSTextAlignmentCenter);
  addSubview(timeLabel_);
  levelArray_.assign(numberOfItems_ / 2, 1.0);
}

void SpectrumView::showVolume(int volume) {
  const std::weak_ptr<SpectrumView> weak = std::static_pointer_cast<SpectrumView>(shared_from_this());
  // The view stores this callback, so a strong pointer here would keep the view alive through its
  // own member.
  setItemLevelCallback([weak, volume] {
    if (auto view = weak.lock()) view->setLevel(static_cast<double>(volume - 30));
  });
}

void SpectrumView::setItemLevelCallback(LevelCallback callback) {
  const bool first = !itemLevelCallback_;
  itemLevelCallback_ = std::move(callback);
  if (!first) return;
  // Every sixth frame of a 60 Hz display.
  const std::weak_ptr<SpectrumView> weak = std::static_pointer_cast<SpectrumView>(shared_from_this());
  displayLink_ = NSTimer::scheduledTimer(0.1, true, [weak](NSTimer& timer) {
    auto view = weak.lock();
    if (!view) {
      timer.invalidate();
      return;
    }
    if (view->itemLevelCallback_) view->itemLevelCallback_();
  });
  const UIColor colour = UIColor_HexRGB::colorFromHexRGB(Value("118af3"));
  for (std::size_t i = 0; i < numberOfItems_; ++i) {
    auto item = CAShapeLayer::create();
    item->setFillColor(UIColor::clearColor());
    item->setLineWidth(itemWidth_ * 0.4 / static_cast<double>(numberOfItems_));
    item->setStrokeColor(colour);
    layer().addSublayer(item);
    itemArray_.push_back(item);
  }
}

void SpectrumView::setLevel(double level) {
  // Volume 0 arrives as -30 and gives 7.5 * 3.2 = 24, stored as 4; volume 30 arrives as 0 and
  // gives 120, stored as 20. Lower input is held at 1.
  const double l = std::max(0.0, (level + 37.5) * 3.2);
  levelArray_.pop_back();
  levelArray_.insert(levelArray_.begin(), std::max(1.0, l / 6));
  updateItems();
}

void SpectrumView::setText(const std::string& text) { timeLabel_->setText(text); }

void SpectrumView::updateItems() {
  if (itemArray_.size() != numberOfItems_) return;
  const double n = static_cast<double>(numberOfItems_);
  // Both are cut to whole points: a width of 320 gives step 12 and unit 3, so the right half runs
  // from x 201 to 309 and the left from 119 down to 11.
  const long step = static_cast<long>(itemWidth_ * 0.8 / n);
  const long unit = static_cast<long>(itemWidth_ * 0.2 / n);
  const std::size_t half = numberOfItems_ / 2;
  auto draw = [&](std::size_t bar, long x, double level) {
    // With unit 3, level 4 gives 15 / 2 = 7 points above and below the middle. Below a width of
    // 100 the unit is 0 and strokes have no length.
    const long h = ((static_cast<long>(level) + 1) * unit) / 2;
    UIBezierPath path = UIBezierPath::bezierPath();
    path.moveToPoint(CGPointMake(x, itemHeight_ / 2 + h));
    path.addLineToPoint(CGPointMake(x, itemHeight_ / 2 - h));
    itemArray_[bar]->setPath(path);
  };
  long x = static_cast<long>(itemWidth_ * 0.6) - unit;
  for (std::size_t i = 0; i < half; ++i) {
    x += step;
    draw(i, x, levelArray_[i]);
  }
  x = static_cast<long>(itemWidth_ * 0.4) + unit;
  for (std::size_t i = half; i < numberOfItems_; ++i) {
    x -= step;
    draw(i, x, levelArray_[i - half]);
  }
}
