#pragma once

#include <memory>

#include "platform/uikit/UIView.h"

// Windows stack by level, then by the order they were shown.
using UIWindowLevel = CGFloat;
inline constexpr UIWindowLevel UIWindowLevelNormal = 0;
inline constexpr UIWindowLevel UIWindowLevelStatusBar = 1000;
inline constexpr UIWindowLevel UIWindowLevelAlert = 2000;

// The root of a view tree on the screen. A window starts hidden; makeKeyAndVisible shows it and
// makes it the key window (the one the driver and the keyboard work in). Its root controller's view
// fills it, beneath anything else added to it (overlays, toasts).
class UIWindow : public UIView {
 public:
  static std::shared_ptr<UIWindow> create();  // the main screen's bounds
  static std::shared_ptr<UIWindow> create(const CGRect& frame);
  ~UIWindow() override;

  UIWindow* asWindow() override { return this; }
  std::shared_ptr<UIWindow> sharedWindow() { return std::static_pointer_cast<UIWindow>(shared()); }

  UIWindowLevel windowLevel() const { return windowLevel_; }
  void setWindowLevel(UIWindowLevel level);

  // Replacing the root of a visible window: the old root disappears and the new one appears (their
  // did-callbacks on a later turn of the loop). The window keeps the controller alive.
  std::shared_ptr<UIViewController> rootViewController() const { return rootViewController_; }
  void setRootViewController(std::shared_ptr<UIViewController> controller);

  void makeKeyAndVisible();
  void makeKeyWindow();
  bool isKeyWindow() const;
  virtual void becomeKeyWindow() {}
  virtual void resignKeyWindow() {}

  // Showing and hiding a window makes its root controller appear and disappear.
  void setHidden(bool hidden) override;
  void layoutSubviews() override;

  // The order in which windows of one level were shown (the application sorts by it).
  unsigned long long orderShown() const { return orderShown_; }

 protected:
  void initWithFrame(const CGRect& frame) override;

 private:
  void attachRootView();

  UIWindowLevel windowLevel_ = UIWindowLevelNormal;
  std::shared_ptr<UIViewController> rootViewController_;
  unsigned long long orderShown_ = 0;
};
