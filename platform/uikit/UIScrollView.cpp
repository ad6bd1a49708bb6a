/*
 * Scrolls content by moving the view's bounds origin, from a drag or from code. A pan recogniser
 * feeds handlePan, which follows the finger and at the end has restingOffset choose where to stop.
 * Both paths meet in setContentOffset, which lays out and then notifies the subclass hook, the
 * observers and the delegate. Motion lands at once, and its end is reported by a block queued on
 * the main queue. motionSerial_ ties that block to its motion, so a newer drag or offset change
 * that raises the serial silences it.
 */
#include "platform/uikit/UIScrollView.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "platform/foundation/DispatchQueue.h"
#include "platform/uikit/UIEvent.h"
#include "platform/uikit/UIEventDispatcher.h"
#include "platform/uikit/UIPanGestureRecognizer.h"
#include "platform/uikit/UIScrollViewDelegate.h"
#include "platform/uikit/UIScrollViewObserver.h"
#include "platform/uikit/UITouch.h"

namespace {
// Past an edge, content follows the finger at half speed.
constexpr CGFloat kRubberBand = 0.5;
// A release faster than this (points per second) turns the page.
constexpr CGFloat kPageFlickVelocity = 300;
}  // namespace

std::shared_ptr<UIScrollView> UIScrollView::create(const CGRect& frame) {
  return construct<UIScrollView>(frame);
}

UIScrollView::~UIScrollView() = default;

void UIScrollView::initWithFrame(const CGRect& frame) {
  UIView::initWithFrame(frame);
  setClipsToBounds(true);
  pan_ = UIPanGestureRecognizer::create();
  // Done here and not in a constructor, where no shared pointer owns the object yet.
  pan_->addTarget(std::static_pointer_cast<UIScrollView>(shared()), &UIScrollView::handlePan);
  addGestureRecognizer(pan_);
}

void UIScrollView::addScrollObserver(std::weak_ptr<UIScrollViewObserver> observer) {
  observers_.push_back(std::move(observer));
}

void UIScrollView::removeScrollObserver(const UIScrollViewObserver* observer) {
  // Observers that have died are dropped in the same pass.
  std::erase_if(observers_, [observer](const auto& w) {
    auto o = w.lock();
    return !o || o.get() == observer;
  });
}

template <class F>
void UIScrollView::notifyObservers(F f) {
  std::erase_if(observers_, [](const auto& w) { return w.expired(); });
  // Walks a copy, so a callback may add or remove observers. One added during the round waits for
  // the next; one removed is still called if alive.
  for (const auto& weak : std::vector(observers_)) {
    if (auto o = weak.lock()) f(*o);
  }
}

void UIScrollView::setContentSize(const CGSize& size) {
  if (contentSize_ == size) return;
  contentSize_ = size;
  setNeedsLayout();
  notifyObservers([this](UIScrollViewObserver& o) { o.scrollViewDidChangeContentSize(*this); });
}

void UIScrollView::setContentInset(const UIEdgeInsets& inset) {
  if (contentInset_ == inset) return;
  contentInset_ = inset;
  setNeedsLayout();
}

void UIScrollView::setScrollEnabled(bool enabled) {
  scrollEnabled_ = enabled;
  pan_->setEnabled(enabled);
}

void UIScrollView::setContentOffset(const CGPoint& offset) {
  CGRect b = bounds();
  // Stops a delegate that sets the same offset again from scrollViewDidScroll from recursing. The
  // new offset is not clamped here.
  if (b.origin == offset) return;
  b.origin = offset;
  setBounds(b);
  setNeedsLayout();
  contentOffsetDidChange();
  notifyObservers([this](UIScrollViewObserver& o) { o.scrollViewDidChangeContentOffset(*this); });
  if (auto d = delegate()) d->scrollViewDidScroll(*this);
}

void UIScrollView::setContentOffset(const CGPoint& offset, bool animated) {
  // Compared before the move, since afterwards the two would be equal. An animated call that moves
  // nothing reports no end.
  const bool moves = offset != contentOffset();
  // Raised even when nothing moves, so the pending end of an earlier motion is dropped.
  ++motionSerial_;
  decelerating_ = false;
  setContentOffset(offset);
  if (!animated || !moves) return;
  std::weak_ptr<UIScrollView> weak = std::static_pointer_cast<UIScrollView>(shared());
  const unsigned long serial = motionSerial_;
  DispatchQueue::main().async([weak, serial] {
    auto self = weak.lock();
    if (!self || self->motionSerial_ != serial) return;
    if (auto d = self->delegate()) d->scrollViewDidEndScrollingAnimation(*self);
  });
}

// A top inset of 64 lets the content rest at y = -64, leaving a gap above it.
CGPoint UIScrollView::minimumContentOffset() const { return {-contentInset_.left, -contentInset_.top}; }

UIEdgeInsets UIScrollView::adjustedContentInset() const {
  UIEdgeInsets inset = contentInset_;
  inset.bottom += safeAreaInsets().bottom;
  return inset;
}

CGPoint UIScrollView::maximumContentOffset() const {
  const CGSize size = bounds().size;
  const CGPoint min = minimumContentOffset();
  const UIEdgeInsets inset = adjustedContentInset();
  // Content 1000 high in a view 600 high with a bottom inset of 34 ends at 434. Content shorter
  // than the view would give less than the minimum, so the minimum wins; this also keeps the
  // bounds in the order std::clamp requires.
  return {std::max(min.x, contentSize_.width + inset.right - size.width),
          std::max(min.y, contentSize_.height + inset.bottom - size.height)};
}

CGPoint UIScrollView::clamp(const CGPoint& offset) const {
  const CGPoint min = minimumContentOffset();
  const CGPoint max = maximumContentOffset();
  return {std::clamp(offset.x, min.x, max.x), std::clamp(offset.y, min.y, max.y)};
}

bool UIScrollView::canScrollHorizontally() const {
  // Always bouncing makes the axis draggable even when the content fits.
  return alwaysBounceHorizontal_ || maximumContentOffset().x > minimumContentOffset().x;
}

bool UIScrollView::canScrollVertically() const {
  return alwaysBounceVertical_ || maximumContentOffset().y > minimumContentOffset().y;
}

void UIScrollView::scrollRectToVisible(const CGRect& rect, bool animated) {
  const CGRect visible = bounds();
  CGPoint offset = visible.origin;
  if (rect.origin.x < visible.origin.x) {
    offset.x = rect.origin.x;
  } else if (CGRectGetMaxX(rect) > CGRectGetMaxX(visible)) {
    // With y from 0 to 600 visible, a rect from 700 to 800 scrolls to 200. If it ran from 700 to
    // 1600, its end would ask for 1000, so min picks 700 and shows its start.
    offset.x = std::min(rect.origin.x, CGRectGetMaxX(rect) - visible.size.width);
  }
  if (rect.origin.y < visible.origin.y) {
    offset.y = rect.origin.y;
  } else if (CGRectGetMaxY(rect) > CGRectGetMaxY(visible)) {
    offset.y = std::min(rect.origin.y, CGRectGetMaxY(rect) - visible.size.height);
  }
  setContentOffset(clamp(offset), animated);
}

bool UIScrollView::touchesShouldCancelInContentView(UIView*) { return true; }

bool UIScrollView::gestureRecognizerShouldBegin(UIGestureRecognizer& recognizer) {
  if (&recognizer != pan_.get()) return UIView::gestureRecognizerShouldBegin(recognizer);
  const bool horizontal = canScrollHorizontally();
  const bool vertical = canScrollVertically();
  if (!horizontal && !vertical) return false;
  // A movement mostly along an axis that cannot scroll belongs to someone else (a swipe on a row).
  const CGPoint t = pan_->translationInView(this);
  // A stroke of (8, 3) is refused when only the vertical axis scrolls. Equal distances count as
  // vertical.
  if (std::abs(t.x) > std::abs(t.y) ? !horizontal : !vertical) return false;
  for (const auto& touch : UIEventDispatcher::currentEvent().touchesForGestureRecognizer(pan_.get())) {
    UIView* view = touch->view().get();
    // Only touches on other views need consent; one refusal stops the pan.
    if (!view || view == this) continue;
    if (!canCancelContentTouches_ || !touchesShouldCancelInContentView(view)) return false;
  }
  return true;
}

void UIScrollView::handlePan(UIPanGestureRecognizer& pan) {
  switch (pan.state()) {
    case UIGestureRecognizerStateBegan: {
      ++motionSerial_;
      decelerating_ = false;
      tracking_ = dragging_ = true;
      dragStartOffset_ = contentOffset();
      // The distance already travelled is subtracted later, so the content does not jump when the
      // pan is recognised.
      dragStartTranslation_ = pan.translationInView(this);
      notifyObservers([this](UIScrollViewObserver& o) { o.scrollViewDidBeginDragging(*this); });
      if (auto d = delegate()) d->scrollViewWillBeginDragging(*this);
      break;
    }
    case UIGestureRecognizerStateChanged: {
      const CGPoint t = pan.translationInView(this);
      CGPoint target = dragStartOffset_;
      if (canScrollHorizontally()) target.x -= t.x - dragStartTranslation_.x;
      if (canScrollVertically()) target.y -= t.y - dragStartTranslation_.y;
      // Within the limits target equals limited and stays as it is. With a maximum of 434, a
      // target of 474 is 40 past and lands at 454.
      const CGPoint limited = clamp(target);
      if (bounces_) {
        target = {limited.x + (target.x - limited.x) * kRubberBand,
                  limited.y + (target.y - limited.y) * kRubberBand};
      } else {
        target = limited;
      }
      setContentOffset(target);
      break;
    }
    case UIGestureRecognizerStateEnded:
      endDrag(pan.velocityInView(this));
      break;
    case UIGestureRecognizerStateCancelled:
      // Zero velocity means no fling, though paging or an overscroll may still move the content.
      endDrag(CGPointZero);
      break;
    default:
      break;
  }
}

CGPoint UIScrollView::restingOffset(const CGPoint& offset, const CGPoint& v) const {
  if (pagingEnabled_) {
    const CGSize page = bounds().size;
    auto pick = [](CGFloat start, CGFloat now, CGFloat velocity, CGFloat pageSize) {
      // Avoids dividing by zero while the view has no size.
      if (pageSize <= 0) return now;
      const CGFloat startPage = std::round(start / pageSize);
      // With pages of 320, a drag from 320 to 420 rounds back to page 1, offset 320. A flick at
      // -500 goes to page 2, offset 640; counting from the start page limits a flick to one page.
      CGFloat target = std::round(now / pageSize);
      // Content moves against the finger: a finger moving left (negative) turns to the next page.
      if (velocity < -kPageFlickVelocity) target = startPage + 1;
      if (velocity > kPageFlickVelocity) target = startPage - 1;
      return target * pageSize;
    };
    return clamp({pick(dragStartOffset_.x, offset.x, v.x, page.width),
                  pick(dragStartOffset_.y, offset.y, v.y, page.height)});
  }
  // Deceleration by the rate per millisecond: the distance is v/1000 * r / (1 - r).
  const CGFloat factor = decelerationRate_ / (1 - decelerationRate_) / 1000;
  // The normal rate 0.998 gives a factor of 0.499, so a finger moving up at 1000 points per second
  // carries the content 499 further; the fast rate 0.99 gives 99.
  CGPoint target = offset;
  if (canScrollHorizontally()) target.x -= v.x * factor;
  if (canScrollVertically()) target.y -= v.y * factor;
  return clamp(target);
}

void UIScrollView::endDrag(const CGPoint& velocity) {
  // Keeps the view alive while observers and the delegate run.
  auto self = std::static_pointer_cast<UIScrollView>(shared());
  notifyObservers([this](UIScrollViewObserver& o) { o.scrollViewWillEndDragging(*this); });
  const CGPoint offset = contentOffset();
  CGPoint target = restingOffset(offset, velocity);
  if (auto d = delegate()) {
    // The sign flips because content offset grows against the finger: -500 points per second
    // becomes 0.5. The delegate may rewrite target, so it is clamped again.
    d->scrollViewWillEndDragging(*this, {-velocity.x / 1000, -velocity.y / 1000}, &target);
    target = clamp(target);
  }
  tracking_ = dragging_ = false;
  // An overscrolled offset differs from its clamped target, so a bounce back is reported as
  // deceleration too.
  const bool willDecelerate = target != offset;
  if (auto d = delegate()) d->scrollViewDidEndDragging(*this, willDecelerate);
  if (!willDecelerate) return;
  decelerating_ = true;
  const unsigned long serial = ++motionSerial_;
  if (auto d = delegate()) d->scrollViewWillBeginDecelerating(*this);
  // The overload without the animated flag leaves motionSerial_ alone; the other would raise it
  // and cancel the end report queued below.
  setContentOffset(target);
  std::weak_ptr<UIScrollView> weak = self;
  DispatchQueue::main().async([weak, serial] {
    auto strong = weak.lock();
    if (!strong || strong->motionSerial_ != serial) return;
    strong->decelerating_ = false;
    if (auto d = strong->delegate()) d->scrollViewDidEndDecelerating(*strong);
  });
}

bool UIScrollView::scrollToTopInView(UIView& root) {
  std::vector<UIScrollView*> found;
  std::function<void(UIView&)> walk = [&](UIView& view) {
    // Skips the whole subtree, so scroll views inside a hidden parent do not count.
    if (view.isHidden() || view.alpha() < 0.01) return;
    if (auto* scroll = dynamic_cast<UIScrollView*>(&view); scroll && scroll->scrollsToTop_)
      found.push_back(scroll);
    for (const auto& sub : view.subviews()) walk(*sub);
  };
  walk(root);
  // Nested scroll views that both allow it count as two, and neither moves.
  if (found.size() != 1) return false;
  auto scroll = std::static_pointer_cast<UIScrollView>(found.front()->shared());
  if (auto d = scroll->delegate(); d && !d->scrollViewShouldScrollToTop(*scroll)) return false;
  scroll->setContentOffset({scroll->contentOffset().x, -scroll->contentInset_.top}, true);
  std::weak_ptr<UIScrollView> weak = scroll;
  // Carries no serial check, so it is reported even if the view was already at its top or a new
  // motion has begun.
  DispatchQueue::main().async([weak] {
    if (auto strong = weak.lock()) {
      if (auto d = strong->delegate()) d->scrollViewDidScrollToTop(*strong);
    }
  });
  return true;
}
