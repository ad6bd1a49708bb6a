#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/UIInterface.h"
#include "platform/uikit/UIView.h"

class UINavigationController;
class UINavigationItem;
class UITabBarController;
class UITabBarItem;

enum UIModalPresentationStyle {
  UIModalPresentationFullScreen,      // the presenter's view leaves the window once the presented one is up
  UIModalPresentationOverFullScreen,  // the presenter stays beneath (alerts, popups)
};

// How a presented screen comes in and goes. Every animation here ends at once (UIView), so the
// style changes no frame the user sees; it is kept for what asks it.
enum UIModalTransitionStyle {
  UIModalTransitionStyleCoverVertical,
  UIModalTransitionStyleCrossDissolve,
};

enum UIRectEdge : unsigned {
  UIRectEdgeNone = 0,
  UIRectEdgeTop = 1 << 0,
  UIRectEdgeLeft = 1 << 1,
  UIRectEdgeBottom = 1 << 2,
  UIRectEdgeRight = 1 << 3,
  UIRectEdgeAll = 0xF,
};

// A screen: it owns a root view, loaded on first access (loadView, then viewDidLoad), and hears
// appearance callbacks in the platform's order: will-appear/will-disappear when a transition starts,
// did-appear/did-disappear on a later turn of the main loop (after the animation). Make controllers
// with create() (subclasses: std::make_shared).
class UIViewController : public UIResponder, public UIViewDelegate {
 public:
  static std::shared_ptr<UIViewController> create();
  // Whose view comes from the nib registered under `nibName` (UINib).
  static std::shared_ptr<UIViewController> createWithNibName(const std::string& nibName);
  UIViewController();
  ~UIViewController() override;

  std::shared_ptr<UIViewController> sharedController() {
    return std::static_pointer_cast<UIViewController>(shared_from_this());
  }

  // The root view.
  std::shared_ptr<UIView> view();
  void setView(std::shared_ptr<UIView> view);
  std::shared_ptr<UIView> viewIfLoaded() const { return view_; }
  bool isViewLoaded() const { return view_ != nullptr; }
  void loadViewIfNeeded() { (void)view(); }
  // Makes the view: the nib's when a nib name is set and registered, else a plain view of the screen's size.
  virtual void loadView();
  virtual void viewDidLoad() {}
  const std::string& nibName() const { return nibName_; }
  void setNibName(const std::string& name) { nibName_ = name; }

  // Appearance.
  virtual void viewWillAppear(bool animated) { (void)animated; }
  virtual void viewDidAppear(bool animated) { (void)animated; }
  virtual void viewWillDisappear(bool animated) { (void)animated; }
  virtual void viewDidDisappear(bool animated) { (void)animated; }
  void viewWillLayoutSubviews() override {}
  void viewDidLayoutSubviews() override {}
  virtual void didReceiveMemoryWarning() {}
  // Containers drive their children with these; a second begin in the same direction is ignored.
  void beginAppearanceTransition(bool isAppearing, bool animated);
  void endAppearanceTransition();
  // False: this container calls begin/end on its children itself.
  virtual bool shouldAutomaticallyForwardAppearanceMethods() const { return true; }
  // True between viewDidAppear and viewWillDisappear (and while appearing).
  bool isVisible() const { return appearance_ == Appearance::Appearing || appearance_ == Appearance::Appeared; }
  bool isMovingToParentViewController() const { return movingToParent_; }
  bool isMovingFromParentViewController() const { return movingFromParent_; }
  bool isBeingPresented() const { return beingPresented_; }
  bool isBeingDismissed() const { return beingDismissed_; }

  // Title and bar items. Setting the title also titles the navigation item and the tab item.
  const std::string& title() const { return title_; }
  virtual void setTitle(const std::string& title);
  UINavigationItem& navigationItem();
  std::shared_ptr<UINavigationItem> navigationItemPtr();
  UITabBarItem& tabBarItem();
  std::shared_ptr<UITabBarItem> tabBarItemPtr();
  void setTabBarItem(std::shared_ptr<UITabBarItem> item);
  bool hidesBottomBarWhenPushed() const { return hidesBottomBarWhenPushed_; }
  void setHidesBottomBarWhenPushed(bool hides) { hidesBottomBarWhenPushed_ = hides; }
  // Which edges the view reaches under translucent bars (UIRectEdge bits); all by default. A view
  // without the top edge starts below a translucent navigation bar as it does below an opaque one.
  unsigned edgesForExtendedLayout() const { return edgesForExtendedLayout_; }
  void setEdgesForExtendedLayout(unsigned edges) { edgesForExtendedLayout_ = edges; }

  // Status bar and orientation, asked of the key window's controllers.
  virtual UIStatusBarStyle preferredStatusBarStyle() const { return UIStatusBarStyleDefault; }
  virtual bool prefersStatusBarHidden() const { return false; }
  virtual UIStatusBarAnimation preferredStatusBarUpdateAnimation() const { return UIStatusBarAnimationFade; }
  virtual std::shared_ptr<UIViewController> childViewControllerForStatusBarStyle() const { return nullptr; }
  virtual std::shared_ptr<UIViewController> childViewControllerForStatusBarHidden() const { return nullptr; }
  void setNeedsStatusBarAppearanceUpdate();
  virtual unsigned supportedInterfaceOrientations() const { return UIInterfaceOrientationMaskPortrait; }
  virtual bool shouldAutorotate() const { return true; }

  // Child controllers (custom containers). A child whose view enters the parent's visible view
  // appears with it; containers that place views themselves call willMove/didMove as the platform does.
  const std::vector<std::shared_ptr<UIViewController>>& childViewControllers() const { return children_; }
  std::shared_ptr<UIViewController> parentViewController() const { return parent_.lock(); }
  void addChildViewController(const std::shared_ptr<UIViewController>& child);
  void removeFromParentViewController();
  virtual void willMoveToParentViewController(UIViewController* parent) { (void)parent; }
  virtual void didMoveToParentViewController(UIViewController* parent) { (void)parent; }

  // The nearest navigation or tab bar controller above this one.
  std::shared_ptr<UINavigationController> navigationController() const;
  std::shared_ptr<UITabBarController> tabBarController() const;

  // Modal presentation. The presentation is made by the top-most ancestor of this controller; a
  // controller that already presents one refuses another (as the platform does). The completion
  // runs after the presented controller's viewDidAppear.
  using Completion = std::function<void()>;
  void presentViewController(const std::shared_ptr<UIViewController>& controller, bool animated,
                             Completion completion = {});
  // Dismisses what this controller (or its ancestor) presents, or, when it presents nothing, the
  // presentation it belongs to. Everything presented above goes too.
  void dismissViewControllerAnimated(bool animated, Completion completion = {});
  std::shared_ptr<UIViewController> presentedViewController() const;
  std::shared_ptr<UIViewController> presentingViewController() const;
  UIModalPresentationStyle modalPresentationStyle() const { return modalPresentationStyle_; }
  void setModalPresentationStyle(UIModalPresentationStyle style) { modalPresentationStyle_ = style; }
  UIModalTransitionStyle modalTransitionStyle() const { return modalTransitionStyle_; }
  void setModalTransitionStyle(UIModalTransitionStyle style) { modalTransitionStyle_ = style; }

  // The root's view's superview (usually the window), or the parent, or the presenter.
  std::shared_ptr<UIResponder> nextResponder() const override;
  std::shared_ptr<UIResponder> responderForView() override { return shared_from_this(); }
  void viewWillMoveToWindow(UIWindow* newWindow) override;
  void viewDidMoveToWindow() override;

  // Every live controller (memory warnings reach them all).
  static std::vector<std::shared_ptr<UIViewController>> allControllers();

 protected:
  enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };
  Appearance appearance() const { return appearance_; }

  // The children whose appearance follows this controller's: by default those whose views lie in
  // this controller's view. Containers answer with the child they show.
  virtual std::vector<std::shared_ptr<UIViewController>> childViewControllersForAppearance() const;
  // Containers that move their children's views themselves and tell them directly.
  virtual bool managesChildAppearance() const { return false; }

 private:
  friend class UIWindow;
  friend class UINavigationController;
  friend class UITabBarController;

  std::shared_ptr<UIViewController> presentationHost();
  void finishPresentation(const std::shared_ptr<UIViewController>& presented, bool animated, Completion completion);
  void forwardAppearance(bool begin, bool isAppearing, bool animated);
  // This controller and everything presented above it, bottom first.
  std::vector<std::shared_ptr<UIViewController>> presentationChain();
  void rememberTypingWhenCovered();
  void typeAgainWhenUncovered();

  std::shared_ptr<UIView> view_;
  std::string nibName_;
  std::string title_;
  std::shared_ptr<UINavigationItem> navigationItem_;
  std::shared_ptr<UITabBarItem> tabBarItem_;
  bool hidesBottomBarWhenPushed_ = false;
  unsigned edgesForExtendedLayout_ = UIRectEdgeAll;
  std::vector<std::shared_ptr<UIViewController>> children_;
  std::weak_ptr<UIViewController> parent_;
  std::shared_ptr<UIViewController> presented_;
  std::weak_ptr<UIViewController> presenting_;
  // The field that was typing when another screen covered this controller (pushed over it, or
  // presented full screen): it types again (the keyboard comes back) once this controller is
  // uncovered, so what was raised for the keyboard always stands on one that is really shown.
  std::weak_ptr<UIView> typingWhenCovered_;
  UIModalPresentationStyle modalPresentationStyle_ = UIModalPresentationFullScreen;
  UIModalTransitionStyle modalTransitionStyle_ = UIModalTransitionStyleCoverVertical;
  Appearance appearance_ = Appearance::Disappeared;
  bool appearanceAnimated_ = false;
  bool movingToParent_ = false;
  bool movingFromParent_ = false;
  bool beingPresented_ = false;
  bool beingDismissed_ = false;
  bool windowMoveHandled_ = false;
  std::vector<std::weak_ptr<UIViewController>> forwarded_;  // the children told at the last begin
};
