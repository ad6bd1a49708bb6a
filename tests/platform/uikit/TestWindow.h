#pragma once

#include "platform/uikit/UIWindow.h"

// A bare, visible window for view tests, without a root controller or the key-window role.
class TestWindow final : public UIWindow {
 public:
  static std::shared_ptr<TestWindow> create(const CGRect& frame) {
    auto window = construct<TestWindow>(frame);
    window->setHidden(false);
    return window;
  }
};
