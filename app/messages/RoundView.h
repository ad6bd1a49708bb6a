#pragma once

#include <memory>

#include "platform/uikit/UIView.h"

// A small view that draws a filled red circle: the red dot over a tab.
class RoundView final : public UIView {
 public:
  static std::shared_ptr<RoundView> create(const CGRect& frame) { return construct<RoundView>(frame); }
  void drawRect(const CGRect& rect) override;
};
