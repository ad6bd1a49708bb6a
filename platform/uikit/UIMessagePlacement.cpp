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
  const unsigned long serial = ++serial_;
  if (newWindow || !old || message.superview() == nullptr) return;
  leftWindow_ = old;
  placeInWindow_ = message.superview()->convertRectToView(message.frame(), old.get());
  std::weak_ptr<UIView> weak = message.shared();
  // Moving it now would reorder the views in the middle of the removal that is telling it.
  DispatchQueue::main().async([this, weak, serial, moved = std::move(moved)] {
    auto self = weak.lock();
    if (!self || serial != serial_) return;
    auto window = leftWindow_.lock();
    // Removed itself (gone or hidden), or back in a window: nothing to do.
    if (!self->superview() || self->window() || !window) return;
    self->removeFromSuperview();
    self->setAutoresizingMask(UIViewAutoresizingNone);
    self->setFrame(placeInWindow_);
    window->addSubview(self);
    if (moved) moved(window);
  });
}
