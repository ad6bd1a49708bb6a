/*
 * Shows short messages over a host view, one after another while queueing is enabled. makeToast
 * either presents a toast at once or lets it wait; a timer or a tap leads to dismiss, and the end
 * of the fade-out starts the next one through showNext. The queues live in one static map keyed by
 * view, and toasts reach them through queueFor. host_ is set only on presentation, which is how
 * dismiss tells a shown toast from a waiting one.
 */
#include "platform/uikit/ToastView.h"

#include <algorithm>
#include <deque>
#include <map>

#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIWindow.h"

// A shown toast is kept alive by its superview, so active is weak. A waiting one has no superview
// yet, so the queue must own it.
struct ToastView::Queue {
  std::weak_ptr<UIView> view;
  std::weak_ptr<ToastView> active;
  std::deque<std::shared_ptr<ToastView>> waiting;
};

namespace {
// Read when a toast is presented and again when a touch ends, so turning it off also stops taps on
// a toast already showing.
bool gTapToDismiss = true;
bool gQueueEnabled = true;

// Queues by view; an entry goes with its view.
std::map<const UIView*, std::shared_ptr<void>>& queues() {
  // A shared_ptr<void> still destroys its object as the Queue it was created as; users cast it
  // back.
  static std::map<const UIView*, std::shared_ptr<void>> all;
  return all;
}
}  // namespace

// Dropping the entries of dead views before the lookup matters: a new view may be allocated at an
// old one's address and would otherwise inherit its queue. The reference stays valid while the
// view lives, since the Queue itself sits on the heap.
ToastView::Queue& ToastView::queueFor(const UIView& view) {
  auto& all = queues();
  for (auto it = all.begin(); it != all.end();) {
    if (std::static_pointer_cast<Queue>(it->second)->view.expired()) {
      it = all.erase(it);
    } else {
      ++it;
    }
  }
  auto& slot = all[&view];
  if (!slot) {
    auto q = std::make_shared<Queue>();
    q->view = const_cast<UIView&>(view).shared();
    slot = q;
  }
  return *std::static_pointer_cast<Queue>(slot);
}

ToastView::ToastView(std::string message, double duration, ToastPosition position, ToastStyle style)
    : message_(std::move(message)), duration_(duration), position_(position), style_(std::move(style)) {}

bool ToastView::isTapToDismissEnabled() { return gTapToDismiss; }
void ToastView::setTapToDismissEnabled(bool enabled) { gTapToDismiss = enabled; }
bool ToastView::isQueueEnabled() { return gQueueEnabled; }
void ToastView::setQueueEnabled(bool enabled) { gQueueEnabled = enabled; }

std::shared_ptr<ToastView> ToastView::makeToast(const std::shared_ptr<UIView>& view,
                                                const std::string& message, double duration,
                                                ToastPosition position, const ToastStyle& style) {
  auto host = UIMessagePlacement::hostFor(view, message);
  // Without a host nothing is created and the caller gets null.
  if (!host) return nullptr;
  auto toast = construct<ToastView>(CGRectZero, message, duration, position, style);
  auto& queue = queueFor(*host);
  // With queueing off, a new toast appears at once, even over one still showing, and takes over
  // the active slot.
  if (gQueueEnabled && queue.active.lock()) {
    queue.waiting.push_back(toast);
  } else {
    toast->present(host);
  }
  return toast;
}

std::shared_ptr<ToastView> ToastView::activeToast(const UIView& view) { return queueFor(view).active.lock(); }

std::size_t ToastView::queuedToastCount(const UIView& view) { return queueFor(view).waiting.size(); }

void ToastView::hideAllToasts(const UIView& view) {
  auto& queue = queueFor(view);
  // Emptied first, or the end of the active toast's fade would bring up the next one.
  queue.waiting.clear();
  if (auto active = queue.active.lock()) active->dismiss();
}

void ToastView::layoutIn(const UIView& view) {
  auto label = UILabel::create();
  label->setText(message_);
  label->setFont(style_.messageFont);
  label->setTextColor(style_.messageColor);
  label->setNumberOfLines(0);
  label->setTextAlignment(NSTextAlignmentCenter);
  label->setLineBreakMode(NSLineBreakByWordWrapping);
  const CGSize area = view.bounds().size;
  // Padding counts towards the share: an area 400 wide at 0.8 with padding 10 leaves 400 * 0.8 -
  // 20 = 300 for the text.
  const CGSize maxText{area.width * style_.maxWidthPercentage - 2 * style_.horizontalPadding,
                       area.height * style_.maxHeightPercentage - 2 * style_.verticalPadding};
  CGSize text = label->sizeThatFits(maxText);
  text = {std::min(text.width, maxText.width), std::min(text.height, maxText.height)};
  const CGSize size{text.width + 2 * style_.horizontalPadding, text.height + 2 * style_.verticalPadding};
  label->setFrame(CGRectMake(style_.horizontalPadding, style_.verticalPadding, text.width, text.height));
  addSubview(label);

  // At the top or the bottom, clear of the status area and the home indicator's band.
  const UIEdgeInsets safe = view.safeAreaInsets();
  CGFloat centerY = area.height / 2;
  if (position_ == ToastPositionTop) centerY = safe.top + style_.verticalPadding + size.height / 2;
  // In an area 800 high with a bottom inset of 34, padding 10 and a toast 40 high, the centre is
  // 800 - 34 - 10 - 20 = 736.
  if (position_ == ToastPositionBottom) centerY = area.height - safe.bottom - style_.verticalPadding - size.height / 2;
  // Adding the bounds' origin keeps the toast in the visible part of a host that is scrolled.
  setFrame(CGRectMake(view.bounds().origin.x + (area.width - size.width) / 2,
                      view.bounds().origin.y + centerY - size.height / 2, size.width, size.height));
  setBackgroundColor(style_.backgroundColor);
  layer().setCornerRadius(style_.cornerRadius);
  if (style_.displayShadow) {
    layer().setShadowColor(UIColor::blackColor());
    layer().setShadowOpacity(0.8);
    layer().setShadowRadius(6);
    layer().setShadowOffset({4, 4});
  }
}

void ToastView::present(const std::shared_ptr<UIView>& view) {
  host_ = view;
  queueFor(*view).active = std::static_pointer_cast<ToastView>(shared());
  layoutIn(*view);
  setUserInteractionEnabled(gTapToDismiss);  // otherwise taps go through to the view below
  // Made invisible before it joins the view, so the fade has somewhere to start from.
  setAlpha(0);
  view->addSubview(shared());
  UIView::animateWithDuration(0.2, [this] { setAlpha(1); });
  // The timer holds the toast weakly, so a pending timer does not keep a removed toast alive.
  std::weak_ptr<ToastView> weak = std::static_pointer_cast<ToastView>(shared());
  timer_ = RunLoop::schedule(Clock::current().now() + Clock::seconds(duration_), [weak] {
    if (auto self = weak.lock()) self->dismiss();
  });
}

void ToastView::dismiss() {
  // A toast dismissed early must not be dismissed again when its time runs out.
  timer_.cancel();
  // Erasing the toast from its queue may drop the last other reference, so this one keeps it alive
  // until the method returns.
  auto self = std::static_pointer_cast<ToastView>(shared());
  auto view = host_.lock();
  if (!view) {
    // Still waiting: it just leaves the queue.
    for (auto& [key, slot] : queues()) std::erase(std::static_pointer_cast<Queue>(slot)->waiting, self);
    return;
  }
  // Further taps during the fade would otherwise start a second fade and a second completion.
  if (dismissed_) return;
  dismissed_ = true;
  UIView::animateWithDuration(
      0.2, [this] { setAlpha(0); },
      [self, view](bool) {
        self->removeFromSuperview();
        auto& queue = queueFor(*view);
        // The slot may already belong to a later toast shown with queueing off; only its own entry
        // is cleared.
        if (queue.active.lock() == self) queue.active.reset();
        showNext(view);
      });
}

void ToastView::willMoveToWindow(UIWindow* newWindow) {
  // Once dismissal has begun, the fade's completion works on the host it captured, so the toast no
  // longer changes hosts.
  if (dismissed_) return;
  placement_.messageWillMoveToWindow(*this, newWindow, [this](const std::shared_ptr<UIWindow>& window) {
    movedTo(window);
  });
}

void ToastView::movedTo(const std::shared_ptr<UIWindow>& window) {
  auto self = std::static_pointer_cast<ToastView>(shared());
  auto& onWindow = queueFor(*window);
  if (auto left = host_.lock()) {
    auto& queue = queueFor(*left);
    if (queue.active.lock() == self) queue.active.reset();
    onWindow.waiting.insert(onWindow.waiting.end(), queue.waiting.begin(), queue.waiting.end());
    queue.waiting.clear();
  }
  // From here on dismiss works with the window's queue, where the toasts that were waiting behind
  // this one now are.
  host_ = window;
  // A toast already active on the window keeps its slot.
  if (!onWindow.active.lock()) onWindow.active = self;
}

void ToastView::showNext(const std::shared_ptr<UIView>& view) {
  auto& queue = queueFor(*view);
  // Does nothing while another toast is active; that one's own dismissal comes back here.
  if (queue.active.lock() || queue.waiting.empty()) return;
  // Copied out before the pop, since the queue may hold the only strong reference.
  auto next = queue.waiting.front();
  queue.waiting.pop_front();
  next->present(view);
}

// Nothing happens on touch down; the toast reacts when the touch ends.
void ToastView::touchesBegan(const UITouchSet&, UIEvent*) {}

void ToastView::touchesEnded(const UITouchSet&, UIEvent*) {
  if (gTapToDismiss) dismiss();
}
