#pragma once

#include "platform/uikit/UIPanGestureRecognizer.h"

// A pan that starts at the left edge of its view and moves right: the finger must come down within
// kEdgeWidth points of the edge, and the first 10 points of movement must go mostly rightwards.
class UIScreenEdgePanGestureRecognizer : public UIPanGestureRecognizer {
 public:
  static constexpr CGFloat kEdgeWidth = 20;

  static std::shared_ptr<UIScreenEdgePanGestureRecognizer> create() {
    return std::make_shared<UIScreenEdgePanGestureRecognizer>();
  }

  void touchesBegan(const UITouchSet& touches, UIEvent& event) override;
  void touchesMoved(const UITouchSet& touches, UIEvent& event) override;
};
