#pragma once

#include "platform/uikit/UIKitFwd.h"

// What a recogniser asks its delegate (held weakly). The defaults are the platform's answers when
// the delegate does not implement an operation.
class UIGestureRecognizerDelegate {
 public:
  virtual ~UIGestureRecognizerDelegate() = default;
  // False makes the recogniser fail instead of beginning (or recognising).
  virtual bool gestureRecognizerShouldBegin(UIGestureRecognizer& recognizer) {
    (void)recognizer;
    return true;
  }
  // Asked when a touch begins; false hides that touch from the recogniser.
  virtual bool shouldReceiveTouch(UIGestureRecognizer& recognizer, UITouch& touch) {
    (void)recognizer;
    (void)touch;
    return true;
  }
  // Two recognisers that share touches recognise together when either delegate says so.
  virtual bool shouldRecognizeSimultaneouslyWithGestureRecognizer(UIGestureRecognizer& recognizer,
                                                                  UIGestureRecognizer& other) {
    (void)recognizer;
    (void)other;
    return false;
  }
};
