/*
 * Narrows a pan to strokes that start at the left edge and head right. Both overrides test only
 * while the gesture is still possible, and fail it before the base pan sees the touches; otherwise
 * the base does the recognising.
 */
#include "platform/uikit/UIScreenEdgePanGestureRecognizer.h"

#include <cmath>

#include "platform/uikit/UITouch.h"
#include "platform/uikit/UIView.h"

void UIScreenEdgePanGestureRecognizer::touchesBegan(const UITouchSet& touches, UIEvent& event) {
  if (state() == UIGestureRecognizerStatePossible && numberOfTouches() <= touches.size()) {
    auto host = view();
    for (const auto& touch : touches) {
      // One touch too far in, or no view to measure against, fails the whole gesture.
      if (!host || touch->locationInView(host.get()).x > kEdgeWidth) {
        setState(UIGestureRecognizerStateFailed);
        return;
      }
    }
  }
  UIPanGestureRecognizer::touchesBegan(touches, event);
}

void UIScreenEdgePanGestureRecognizer::touchesMoved(const UITouchSet& touches, UIEvent& event) {
  if (state() == UIGestureRecognizerStatePossible) {
    // A stroke of (9, 5) is 10.3 long and passes; (6, 9) is 10.8 long but mostly vertical, so it
    // fails.
    const CGPoint t = translationInView(nullptr);
    // About to pass the pan's threshold: only a rightward stroke may become the edge gesture.
    if (std::hypot(t.x, t.y) >= 10 && (t.x <= 0 || std::fabs(t.y) > t.x)) {
      setState(UIGestureRecognizerStateFailed);
      return;
    }
  }
  UIPanGestureRecognizer::touchesMoved(touches, event);
}
