#pragma once

#include <memory>
#include <vector>

#include "platform/uikit/UIGestureRecognizerDelegate.h"
#include "platform/uikit/UINavigationController.h"

class UIScreenEdgePanGestureRecognizer;

// The navigation controller of every screen stack: the back swipe is off while a push or a pop-to
// runs and never starts on the first screen, and the top screen chooses the status bar style.
// The top screen also rules the swipe (LeavingRule): a screen whose back button does more than
// pop it has the swipe do that instead, and a page with history of its own keeps the swipe.
// Made with create(root). Main thread.
class QNNavController : public UINavigationController,
                        public UIGestureRecognizerDelegate,
                        public UINavigationControllerDelegate {
 public:
  static std::shared_ptr<QNNavController> create(std::shared_ptr<UIViewController> rootViewController);

  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  void pushViewController(std::shared_ptr<UIViewController> controller, bool animated) override;
  std::vector<std::shared_ptr<UIViewController>> popToRootViewControllerAnimated(bool animated) override;
  std::vector<std::shared_ptr<UIViewController>> popToViewController(const std::shared_ptr<UIViewController>& controller,
                                                                     bool animated) override;
  void navigationControllerDidShowViewController(UINavigationController& navigation, UIViewController& shown,
                                                 bool animated) override;
  bool gestureRecognizerShouldBegin(UIGestureRecognizer& recognizer) override;
  std::shared_ptr<UIViewController> childViewControllerForStatusBarStyle() const override;
  // As the platform's stacks do: the top screen also decides whether the bar shows (the guide hides it).
  std::shared_ptr<UIViewController> childViewControllerForStatusBarHidden() const override;

  // The swipe from the edge on a screen that rules its back: it runs the screen's back when the
  // finger lifts as far or as fast as a back swipe pops.
  const std::shared_ptr<UIScreenEdgePanGestureRecognizer>& ruledBackSwipe();

 private:
  bool mayLeaveBySwipe() const;
  void ruledBackSwipeChanged(UIScreenEdgePanGestureRecognizer& recognizer);

  std::shared_ptr<UIScreenEdgePanGestureRecognizer> ruledBackSwipe_;
};
