/*
 * Keeps the state, the titles and the inset bookkeeping that the header and the footer share. On
 * entering a scroll view the band registers as an observer and has the subclass place it; on
 * leaving it returns its inset and unregisters. Subclasses turn scroll callbacks into setState
 * calls and extend setState with their own inset changes and scrolling.
 */
#include "platform/uikit/RefreshComponent.h"

#include "platform/foundation/DispatchQueue.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScrollView.h"

RefreshComponent::~RefreshComponent() = default;

void RefreshComponent::initWithFrame(const CGRect& frame) {
  UIView::initWithFrame(frame);
  setBackgroundColor(UIColor::clearColor());
  setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
  stateLabel_ = UILabel::create();
  stateLabel_->setFont(UIFont::boldSystemFontOfSize(14));
  stateLabel_->setTextColor(UIColor::colorWithWhite(0.4, 1));
  stateLabel_->setTextAlignment(NSTextAlignmentCenter);
  addSubview(stateLabel_);
}

void RefreshComponent::willMoveToSuperview(UIView* newSuperview) {
  UIView::willMoveToSuperview(newSuperview);
  auto old = scrollView_.lock();
  if (!old || old.get() == newSuperview) return;
  // Must come before scrollView_ is reset, since setInsetChange reaches the scroll view through
  // it.
  setInsetChange(0, 0);
  old->removeScrollObserver(this);
  scrollView_.reset();
}

void RefreshComponent::didMoveToSuperview() {
  UIView::didMoveToSuperview();
  auto scroll = std::dynamic_pointer_cast<UIScrollView>(superview());
  // Being added again to the same scroll view must not register the observer twice.
  if (!scroll || scroll == scrollView_.lock()) return;
  scrollView_ = scroll;
  addedTop_ = addedBottom_ = 0;
  scroll->addScrollObserver(std::static_pointer_cast<RefreshComponent>(shared()));
  placeInScrollView();
}

UIEdgeInsets RefreshComponent::originalInset() const {
  auto scroll = scrollView_.lock();
  if (!scroll) return UIEdgeInsetsZero;
  UIEdgeInsets inset = scroll->contentInset();
  inset.top -= addedTop_;
  inset.bottom -= addedBottom_;
  return inset;
}

// Only this band's own share changes, so a header and a footer refreshing together (or a screen
// changing the other edges) keep theirs.
void RefreshComponent::setInsetChange(CGFloat top, CGFloat bottom) {
  auto scroll = scrollView_.lock();
  if (!scroll) return;
  UIEdgeInsets inset = scroll->contentInset();
  // Applies only the difference from the last share. With a top inset of 64 of which 54 is this
  // band's, a new share of 0 adds -54 and leaves 10.
  inset.top += top - addedTop_;
  inset.bottom += bottom - addedBottom_;
  // Stored before the inset is set, so that code reached from that call already gets the right
  // originalInset.
  addedTop_ = top;
  addedBottom_ = bottom;
  scroll->setContentInset(inset);
}

void RefreshComponent::setState(RefreshState state) {
  // Stored first because updateLook reads the state back.
  state_ = state;
  if (stateLabel_) stateLabel_->setText(titleForState(state));
  updateLook();
  setNeedsLayout();
}

void RefreshComponent::beginRefreshing() {
  if (state_ == RefreshStateRefreshing) return;
  setState(RefreshStateRefreshing);
}

void RefreshComponent::endRefreshing() {
  if (state_ != RefreshStateRefreshing) return;
  setState(RefreshStateIdle);
}

void RefreshComponent::runRefreshingBlockLater() {
  std::weak_ptr<RefreshComponent> weak = std::static_pointer_cast<RefreshComponent>(shared());
  DispatchQueue::main().async([weak] {
    auto self = weak.lock();
    // Checked again here because refreshing may have ended, or the band gone, since the call was
    // queued. The copy below lets the block replace refreshingBlock_ while it runs.
    if (!self || !self->isRefreshing() || !self->refreshingBlock_) return;
    auto block = self->refreshingBlock_;
    block();
  });
}

void RefreshComponent::setTitle(const std::string& title, RefreshState state) {
  titles_[state] = title;
  if (state == state_) stateLabel_->setText(title);
}

std::string RefreshComponent::titleForState(RefreshState state) const {
  const auto it = titles_.find(state);
  return it == titles_.end() ? std::string() : it->second;
}

UIColor RefreshComponent::textColor() const { return stateLabel_->textColor(); }

void RefreshComponent::setTextColor(const UIColor& color) { stateLabel_->setTextColor(color); }
