/*
 * Chooses the view a short message is shown on, and carries a message over to the window its
 * screen is leaving. Each carry-over takes a new serial number, and its queued block acts only if
 * that number is still the latest, the message has landed in no window and the old window still
 * exists.
 */
#include "platform/uikit/UIMessagePlacement.h"

#include "platform/foundation/DispatchQueue.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIWindow.h"

namespace {
UIMessagePlacement::UnseenHandler& unseenHandler() {
  static UIMessagePlacement::UnseenHandler handler;
  return handler;
}
}  // namespace

std::shared_ptr<UIView> UIMessagePlacement::hostFor(const std::shared_ptr<UIView>& view, const std::string& text) {
  if (view && view->window()) return view;
  if (auto key = UIApplication::sharedApplication().keyWindow()) return key;
  if (auto& handler = unseenHandler()) handler(text);
  return view;
}

void UIMessagePlacement::setUnseenMessageHandler(UnseenHandler handler) { unseenHandler() = std::move(handler); }

void UIMessagePlacement::messageWillMoveToWindow(UIView& message, UIWindow* newWindow,
                                                 std::function<void(const std::shared_ptr<UIWindow>&)> moved) {
  const auto old = message.window();
  if (movingItself_ || newWindow || !old || !message.superview()) return;
  const unsigned long serial = ++serial_;
  leftWindow_ = old;
  // Converted while the superview is still attached to the window; by the next turn that chain of
  // views may be broken.
  placeInWindow_ = message.superview()->convertRectToView(message.frame(), old.get());
  // Moving it now would reorder the views in the middle of the removal that is telling it.
  DispatchQueue::main().async([this, self = message.shared(), serial, moved = std::move(moved)] {
    auto window = leftWindow_.lock();
    if (serial != serial_ || self->window() || !window) return;
    self->removeFromSuperview();
    // The frame is now in window coordinates, so the resizing rules meant for the former superview
    // are dropped.
    self->setAutoresizingMask(UIViewAutoresizingNone);
    self->setFrame(placeInWindow_);
    // Over the screen shown now, it only tells: touches go to that screen.
    self->setUserInteractionEnabled(false);
    window->addSubview(self);
    if (moved) moved(window);
  });
}
