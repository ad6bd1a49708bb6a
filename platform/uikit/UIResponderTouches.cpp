/*
 * Supplies the default touch and motion handling, which hands each call unchanged to the next
 * responder. That responder's own override or default then decides, so an event climbs until an
 * override keeps it or nextResponder() returns null, where it is dropped silently. The local
 * shared pointer keeps the next responder alive during the call.
 */
#include "platform/uikit/UIResponder.h"

void UIResponder::touchesBegan(const UITouchSet& touches, UIEvent* event) {
  if (auto next = nextResponder()) next->touchesBegan(touches, event);
}

void UIResponder::touchesMoved(const UITouchSet& touches, UIEvent* event) {
  if (auto next = nextResponder()) next->touchesMoved(touches, event);
}

void UIResponder::touchesEnded(const UITouchSet& touches, UIEvent* event) {
  if (auto next = nextResponder()) next->touchesEnded(touches, event);
}

void UIResponder::touchesCancelled(const UITouchSet& touches, UIEvent* event) {
  if (auto next = nextResponder()) next->touchesCancelled(touches, event);
}

void UIResponder::motionBegan(UIEventSubtype motion, UIEvent* event) {
  if (auto next = nextResponder()) next->motionBegan(motion, event);
}

void UIResponder::motionEnded(UIEventSubtype motion, UIEvent* event) {
  if (auto next = nextResponder()) next->motionEnded(motion, event);
}

void UIResponder::motionCancelled(UIEventSubtype motion, UIEvent* event) {
  if (auto next = nextResponder()) next->motionCancelled(motion, event);
}
