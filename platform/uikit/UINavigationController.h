#pragma once

#include <memory>
#include <vector>

#include "platform/uikit/UIViewController.h"

class UINavigationBar;
class UINavigationController;
class UIScreenEdgePanGestureRecognizer;

class UINavigationControllerDelegate {
 public:
  virtual ~UINavigationControllerDelegate() = default;
  // Will: after the appearing screen's viewWillAppear. Did: after its viewDidAppear.
  virtual void navigationControllerWillShowViewController(UINavigationController&, UIViewController&, bool animated) {
    (void)animated;
  }
  virtual void navigationControllerDidShowViewController(UINavigationController&, UIViewController&, bool animated) {
    (void)animated;
  }
};

// A stack of screens under a navigation bar. A push or pop tells the screen going away
// viewWillDisappear before the screen coming viewWillAppear, then the delegate's will-show; on a
// later turn of the loop (after the animation) viewDidDisappear, viewDidAppear, the parent moves
// (didMoveToParentViewController) and the delegate's did-show. The stack is up to date at once.
class UINavigationController : public UIViewController {
 public:
  static std::shared_ptr<UINavigationController> create();
  static std::shared_ptr<UINavigationController> create(std::shared_ptr<UIViewController> rootViewController);
  // For subclasses made with make_shared: sets the stack to the root alone.
  virtual void initWithRootViewController(std::shared_ptr<UIViewController> rootViewController);
  ~UINavigationController() override;

  const std::vector<std::shared_ptr<UIViewController>>& viewControllers() const { return childViewControllers(); }
  virtual void setViewControllers(std::vector<std::shared_ptr<UIViewController>> controllers, bool animated = false);
  std::shared_ptr<UIViewController> topViewController() const;
  // What is presented over the stack, else the top.
  std::shared_ptr<UIViewController> visibleViewController() const;

  // Pushing a controller already in the stack (or in another container) is refused.
  virtual void pushViewController(std::shared_ptr<UIViewController> controller, bool animated);
  // Null (and nothing happens) on the root.
  virtual std::shared_ptr<UIViewController> popViewControllerAnimated(bool animated);
  // The screens removed, top last; empty when `controller` is not in the stack or already on top.
  virtual std::vector<std::shared_ptr<UIViewController>> popToRootViewControllerAnimated(bool animated);
  virtual std::vector<std::shared_ptr<UIViewController>> popToViewController(
      const std::shared_ptr<UIViewController>& controller, bool animated);

  UINavigationBar& navigationBar();
  std::shared_ptr<UINavigationBar> navigationBarPtr();
  bool isNavigationBarHidden() const { return navigationBarHidden_; }
  void setNavigationBarHidden(bool hidden, bool animated = false);

  std::shared_ptr<UINavigationControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<UINavigationControllerDelegate> delegate) { delegate_ = std::move(delegate); }

  // The back swipe: a pan from the left edge of the stack's view that pops the top screen when the
  // finger lifts having moved right (a third of the width, or quickly). Without a delegate of its own
  // it can only begin with two or more screens; a delegate replaces that rule.
  const std::shared_ptr<UIScreenEdgePanGestureRecognizer>& interactivePopGestureRecognizer();
  bool isInteractivePopGestureEnabled();
  void setInteractivePopGestureEnabled(bool enabled);
  bool interactivePopGestureCanBegin();

  // Where a screen's view goes: the view's bounds, less the bar when it is opaque or the screen
  // does not extend under it.
  CGRect contentFrame(const UIViewController* child = nullptr);
  void layoutNavigationViews();

  void loadView() override;

 protected:
  std::vector<std::shared_ptr<UIViewController>> childViewControllersForAppearance() const override;
  bool managesChildAppearance() const override { return true; }

 private:
  void transitionTo(std::vector<std::shared_ptr<UIViewController>> stack, bool animated, bool isPush);
  void updateBarItems();
  void interactivePopChanged(UIScreenEdgePanGestureRecognizer& recognizer);
  CGFloat barTop();

  std::shared_ptr<UINavigationBar> navigationBar_;
  bool navigationBarHidden_ = false;
  std::shared_ptr<UIScreenEdgePanGestureRecognizer> interactivePop_;
  std::weak_ptr<UINavigationControllerDelegate> delegate_;
};
