/*
 * Keeps the one first responder of the process and moves that role between objects. The record is
 * a pair, a weak pointer for handing out ownership and a raw pointer for identity, and both are
 * set and cleared together. A change updates the record, then runs the subclass hook, then tells
 * the handler.
 */
#include "platform/uikit/UIResponder.h"

namespace {
std::weak_ptr<UIResponder>& firstResponder() {
  static std::weak_ptr<UIResponder> current;
  return current;
}
UIResponder* firstResponderRaw = nullptr;  // survives the owner's destruction, so ~UIResponder can clear it

UIResponder::FirstResponderHandler& handler() {
  static UIResponder::FirstResponderHandler h;
  return h;
}
}  // namespace

UIResponder::~UIResponder() {
  // By now the weak pointer has expired, so only the raw address can tell that this object held
  // the role.
  if (firstResponderRaw == this) {
    firstResponderRaw = nullptr;
    firstResponder().reset();
    // No previous responder is passed, since its subclass parts are already destroyed.
    if (handler()) handler()(nullptr, nullptr);
  }
}

bool UIResponder::isFirstResponder() const { return firstResponderRaw == this; }

std::shared_ptr<UIResponder> UIResponder::currentFirstResponder() { return firstResponder().lock(); }

void UIResponder::setFirstResponderHandler(FirstResponderHandler h) { handler() = std::move(h); }

bool UIResponder::becomeFirstResponder() {
  if (isFirstResponder()) return true;
  if (!canBecomeFirstResponder()) return false;
  std::shared_ptr<UIResponder> previous = firstResponder().lock();
  if (previous) {
    if (!previous->canResignFirstResponder()) return false;
    // Cleared before the hook, so the outgoing responder already sees isFirstResponder() as false
    // there.
    firstResponderRaw = nullptr;
    firstResponder().reset();
    previous->didResignFirstResponder();
  }
  std::weak_ptr<UIResponder> self = weak_from_this();
  firstResponder() = self;
  firstResponderRaw = this;
  didBecomeFirstResponder();
  // The record is read again because the hook may have resigned or passed on the role.
  if (handler()) handler()(previous.get(), firstResponderRaw);
  return true;
}

bool UIResponder::resignFirstResponder() {
  if (!isFirstResponder()) return true;
  if (!canResignFirstResponder()) return false;
  firstResponderRaw = nullptr;
  firstResponder().reset();
  didResignFirstResponder();
  if (handler()) handler()(this, nullptr);
  return true;
}
