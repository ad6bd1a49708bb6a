#pragma once

#include "platform/uikit/UIView.h"

// A bare window for view tests: a root that counts as a window, without the application around it.
class TestWindow final : public UIView {
 public:
  static std::shared_ptr<TestWindow> create(const CGRect& frame) { return construct<TestWindow>(frame); }
  UIWindow* asWindow() override { return reinterpret_cast<UIWindow*>(this); }
};
