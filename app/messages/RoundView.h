#pragma once

#include <memory>

#include "platform/uikit/UIView.h"

// A plain view that draws an 8-point red dot in its top left corner: the dot over a tab, or of a
// muted thread with unread messages.
class RoundView final : public UIView {
 public:
  static std::shared_ptr<RoundView> create(const CGRect& frame) { return construct<RoundView>(frame); }
  void drawRect(const CGRect& rect) override;
};
