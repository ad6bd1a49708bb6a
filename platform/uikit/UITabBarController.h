#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "platform/foundation/NSRange.h"
#include "platform/uikit/UIViewController.h"

class UITabBar;
class UITabBarController;

class UITabBarControllerDelegate {
 public:
  virtual ~UITabBarControllerDelegate() = default;
  // Asked when the user taps a tab (not when the selection is set in code).
  virtual bool tabBarControllerShouldSelectViewController(UITabBarController&, UIViewController&) { return true; }
  virtual void tabBarControllerDidSelectViewController(UITabBarController&, UIViewController&) {}
};

// Screens side by side under a tab bar; one is shown at a time. Changing the selection tells the screen
// leaving viewWillDisappear and the one coming viewWillAppear, their did-callbacks on a later turn.
// The bar hides while the selected navigation stack shows a screen pushed with
// hidesBottomBarWhenPushed.
class UITabBarController : public UIViewController {
 public:
  static std::shared_ptr<UITabBarController> create();
  ~UITabBarController() override;

  const std::vector<std::shared_ptr<UIViewController>>& viewControllers() const { return childViewControllers(); }
  // Keeps the selected controller when it stays, else selects the first.
  void setViewControllers(std::vector<std::shared_ptr<UIViewController>> controllers, bool animated = false);

  // NSNotFound when there are no tabs.
  std::size_t selectedIndex() const { return selectedIndex_; }
  void setSelectedIndex(std::size_t index);
  std::shared_ptr<UIViewController> selectedViewController() const;
  void setSelectedViewController(const std::shared_ptr<UIViewController>& controller);

  UITabBar& tabBar();
  std::shared_ptr<UITabBar> tabBarPtr();

  std::shared_ptr<UITabBarControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<UITabBarControllerDelegate> delegate) { delegate_ = std::move(delegate); }

  // A tap on the tab at `index`: asks the delegate, selects, tells the delegate. False when refused.
  bool selectTabByUser(std::size_t index);

  // Shows or hides the bar for what the selected stack shows now and lays out; containers below
  // call it when that changes.
  void updateBottomBar();
  bool isTabBarHidden() const;
  // Where the selected screen's view goes.
  CGRect contentFrame();
  void layoutTabViews();

  void loadView() override;
  std::shared_ptr<UIViewController> childViewControllerForStatusBarStyle() const override { return selectedViewController(); }
  std::shared_ptr<UIViewController> childViewControllerForStatusBarHidden() const override { return selectedViewController(); }

 protected:
  std::vector<std::shared_ptr<UIViewController>> childViewControllersForAppearance() const override;
  bool managesChildAppearance() const override { return true; }

 private:
  void select(std::size_t index);
  CGFloat barHeight() const;

  std::shared_ptr<UITabBar> tabBar_;
  std::size_t selectedIndex_ = NSNotFound;
  std::weak_ptr<UITabBarControllerDelegate> delegate_;
};
