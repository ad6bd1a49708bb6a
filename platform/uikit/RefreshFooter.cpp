/*
 * Runs the band under a scroll view's content. While the user drags, offset changes switch it
 * between idle and pulling; letting go in the pulling state starts refreshing, and setState then
 * makes room for the band and scrolls to it. Positions come from shortfall and appearingOffset,
 * which both use originalInset so that the room added by the band itself does not shift them.
 */
#include "platform/uikit/RefreshFooter.h"

#include <algorithm>

#include "platform/uikit/UIActivityIndicatorView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScrollView.h"

std::shared_ptr<RefreshFooter> RefreshFooter::footerWithRefreshingBlock(Block block) {
  // The width of 320 only lasts until placeInScrollView takes the scroll view's own width.
  auto footer = construct<RefreshFooter>(CGRectMake(0, 0, 320, kHeight));
  footer->setRefreshingBlock(std::move(block));
  return footer;
}

std::shared_ptr<RefreshFooter> RefreshFooter::footerOf(const UIScrollView& scrollView) {
  for (const auto& sub : scrollView.subviews()) {
    if (auto footer = std::dynamic_pointer_cast<RefreshFooter>(sub)) return footer;
  }
  return nullptr;
}

void RefreshFooter::initWithFrame(const CGRect& frame) {
  RefreshComponent::initWithFrame(frame);
  setTitle("上拉可以加载更多", RefreshStateIdle);
  setTitle("松开立即加载更多", RefreshStatePulling);
  setTitle("正在加载更多的数据...", RefreshStateRefreshing);
  setTitle("已经全部加载完毕", RefreshStateNoMoreData);
  spinner_ = UIActivityIndicatorView::createWithStyle(UIActivityIndicatorViewStyleGray);
  addSubview(spinner_);
  setState(RefreshStateIdle);
}

// How much space the content leaves empty. With a height of 480 and a top inset of 64, 416 is
// visible: content of 300 falls short by 116, and content of 1000 by 0.
CGFloat RefreshFooter::shortfall(const UIScrollView& scroll) const {
  const UIEdgeInsets inset = originalInset();
  const CGFloat visible = scroll.bounds().size.height - inset.top - inset.bottom;
  return std::max<CGFloat>(0, visible - scroll.contentSize().height);
}

// With the same 416 visible, content of 1000 gives 1000 - 416 - 64 = 520, the offset at which its
// end meets the bottom of the view. Short content gives -64, the resting offset.
CGFloat RefreshFooter::appearingOffset(const UIScrollView& scroll) const {
  const UIEdgeInsets inset = originalInset();
  const CGFloat visible = scroll.bounds().size.height - inset.top - inset.bottom;
  return std::max<CGFloat>(0, scroll.contentSize().height - visible) - inset.top;
}

void RefreshFooter::placeInScrollView() {
  auto scroll = scrollView();
  if (!scroll) return;
  // Adding the shortfall puts the band just past the visible area even under short content: 300 +
  // 116 = 416.
  const CGFloat y = scroll->contentSize().height + shortfall(*scroll);
  setFrame(CGRectMake(0, y, scroll->bounds().size.width, kHeight));
}

void RefreshFooter::setState(RefreshState state) {
  // Read before the base class overwrites it; the steps below depend on which state is being left.
  const RefreshState old = this->state();
  RefreshComponent::setState(state);
  auto scroll = scrollView();
  if (!scroll || old == state) return;
  if (state == RefreshStateRefreshing) {
    // Room below the content for the band, and for the gap when the content is shorter than the view.
    setInsetChange(0, kHeight + shortfall(*scroll));
    // The offset that shows the whole band, 520 + 54 = 574 in the example above. Nothing is
    // scrolled while a finger holds the content or when it is already that far.
    const CGFloat shown = appearingOffset(*scroll) + kHeight;
    if (!scroll->isDragging() && scroll->contentOffset().y < shown) {
      scroll->setContentOffset({scroll->contentOffset().x, shown}, true);
    }
    runRefreshingBlockLater();
  } else if (old == RefreshStateRefreshing) {
    setInsetChange(0, 0);
    // With the band's room gone the scroll range is shorter, so an offset beyond its end is
    // brought back.
    const CGFloat max = scroll->maximumContentOffset().y;
    if (!scroll->isDragging() && scroll->contentOffset().y > max) {
      scroll->setContentOffset({scroll->contentOffset().x, max}, true);
    }
  }
}

void RefreshFooter::endRefreshingWithNoMoreData() {
  // Passing through idle returns the inset before the final state is set.
  if (state() == RefreshStateRefreshing) setState(RefreshStateIdle);
  setState(RefreshStateNoMoreData);
}

void RefreshFooter::resetNoMoreData() {
  if (state() == RefreshStateNoMoreData) setState(RefreshStateIdle);
}

void RefreshFooter::updateLook() {
  if (!spinner_) return;
  if (state() == RefreshStateRefreshing) {
    spinner_->startAnimating();
  } else {
    spinner_->stopAnimating();
  }
}

void RefreshFooter::scrollViewDidChangeContentOffset(UIScrollView& scroll) {
  if (state() == RefreshStateRefreshing || state() == RefreshStateNoMoreData || !scroll.isDragging()) return;
  const CGFloat offsetY = scroll.contentOffset().y;
  const CGFloat happen = appearingOffset(scroll);
  if (offsetY <= happen) return;
  // The band must be pulled out by its full height. With the footer appearing at 520, an offset
  // above 574 means pulling, and 574 or less goes back to idle.
  const CGFloat pulling = happen + kHeight;
  if (state() == RefreshStateIdle && offsetY > pulling) {
    setState(RefreshStatePulling);
  } else if (state() == RefreshStatePulling && offsetY <= pulling) {
    setState(RefreshStateIdle);
  }
}

void RefreshFooter::scrollViewDidChangeContentSize(UIScrollView&) { placeInScrollView(); }

void RefreshFooter::scrollViewWillEndDragging(UIScrollView&) {
  if (state() == RefreshStatePulling) beginRefreshing();
}

void RefreshFooter::layoutSubviews() {
  const CGRect b = bounds();
  stateLabel()->setFrame(b);
  const CGFloat textWidth = stateLabel()->sizeThatFits(b.size).width;
  // The spinner's centre sits 20 left of the centred text: in a band 320 wide with text of 120, at
  // 160 - 60 - 20 = 80.
  spinner_->setCenter({b.size.width / 2 - textWidth / 2 - 20, b.size.height / 2});
}
