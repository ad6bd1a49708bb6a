/*
 * Keeps a stack of screens under a bar and shows the last one. Pushes, pops and whole-stack
 * changes, the back button and edge swipe included, meet in transitionTo, which works in two
 * halves: the stack, the bar items and the views change at once, and a scheduled block later ends
 * the appearance calls, removes old views and detaches parents. Each transition first flushes the
 * pending one, so it starts from a settled stack. The container view hands its layout back to the
 * controller, which sets the frames of the bar and the attached screens.
 */
#include "platform/uikit/UINavigationController.h"

#include <algorithm>
#include <cstdio>

#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIGestureRecognizerDelegate.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UIPendingTransitions.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIScreenEdgePanGestureRecognizer.h"
#include "platform/uikit/UITabBarController.h"

namespace {
// The navigation controller's own view: it lays out the bar and the top screen.
class NavigationContainerView final : public UIView {
 public:
  static std::shared_ptr<NavigationContainerView> create(const CGRect& frame, UINavigationController* owner) {
    auto view = construct<NavigationContainerView>(frame);
    view->owner_ = owner;
    return view;
  }
  void layoutSubviews() override {
    if (owner_) owner_->layoutNavigationViews();
  }
  void forget() { owner_ = nullptr; }
  // The platform's own rule for the back swipe while nobody else is its delegate.
  bool gestureRecognizerShouldBegin(UIGestureRecognizer& recognizer) override {
    // Decides just for this controller's own swipe, and only while it has no delegate; other
    // recognizers get the base view's answer. With a single screen there is nothing to pop, so the
    // swipe may not begin.
    if (owner_ && &recognizer == owner_->interactivePopGestureRecognizer().get() && !recognizer.delegate()) {
      return owner_->viewControllers().size() >= 2;
    }
    return UIView::gestureRecognizerShouldBegin(recognizer);
  }

 private:
  UINavigationController* owner_ = nullptr;  // owns this view, so outlives it while attached
};

bool contains(const std::vector<std::shared_ptr<UIViewController>>& list, const UIViewController* c) {
  return std::any_of(list.begin(), list.end(), [c](const auto& x) { return x.get() == c; });
}
}  // namespace

std::shared_ptr<UINavigationController> UINavigationController::create() {
  return std::make_shared<UINavigationController>();
}

std::shared_ptr<UINavigationController> UINavigationController::create(
    std::shared_ptr<UIViewController> rootViewController) {
  // The shared pointer must exist before the stack is set, because transitionTo needs one to this
  // controller for the children's parent link.
  auto nav = create();
  nav->initWithRootViewController(std::move(rootViewController));
  return nav;
}

// Somebody else may still hold the container view, so its plain pointer back to this controller is
// cleared; later layouts of that view then do nothing.
UINavigationController::~UINavigationController() {
  if (auto container = std::dynamic_pointer_cast<NavigationContainerView>(view_)) container->forget();
}

void UINavigationController::initWithRootViewController(std::shared_ptr<UIViewController> rootViewController) {
  std::vector<std::shared_ptr<UIViewController>> stack;
  if (rootViewController) stack.push_back(std::move(rootViewController));
  setViewControllers(std::move(stack), false);
}

// Made on first use, so the bar can be styled before the controller's view is loaded.
std::shared_ptr<UINavigationBar> UINavigationController::navigationBarPtr() {
  if (!navigationBar_) {
    navigationBar_ = UINavigationBar::create(CGRectMake(0, 0, UIScreen::mainScreen().bounds().size.width,
                                                        UINavigationBar::kHeight));
    // The controller owns the bar and the bar owns this action, so a strong pointer here would
    // keep both alive for good.
    std::weak_ptr<UIResponder> weak = weak_from_this();
    navigationBar_->setBackAction([weak] {
      if (auto nav = std::static_pointer_cast<UINavigationController>(weak.lock())) nav->popViewControllerAnimated(true);
    });
  }
  return navigationBar_;
}

UINavigationBar& UINavigationController::navigationBar() { return *navigationBarPtr(); }

void UINavigationController::loadView() {
  auto container = NavigationContainerView::create(UIScreen::mainScreen().bounds(), this);
  // The view is set first, since the layout call at the end returns early without one.
  setView(container);
  container->addSubview(navigationBarPtr());
  updateBarItems();
  // Placed below the bar so that the bar stays in front of a screen that extends under it.
  if (auto top = topViewController()) container->insertSubviewBelow(top->view(), navigationBar_);
  container->addGestureRecognizer(interactivePopGestureRecognizer());
  layoutNavigationViews();
}

const std::shared_ptr<UIScreenEdgePanGestureRecognizer>& UINavigationController::interactivePopGestureRecognizer() {
  if (!interactivePop_) {
    interactivePop_ = UIScreenEdgePanGestureRecognizer::create();
    // Weak for the same reason as the bar's back action: the controller owns the recognizer that
    // holds this closure.
    std::weak_ptr<UIResponder> weak = weak_from_this();
    interactivePop_->addTarget([weak](UIGestureRecognizer& recognizer) {
      auto nav = std::static_pointer_cast<UINavigationController>(weak.lock());
      if (nav) nav->interactivePopChanged(static_cast<UIScreenEdgePanGestureRecognizer&>(recognizer));
    });
  }
  return interactivePop_;
}

bool UINavigationController::isInteractivePopGestureEnabled() { return interactivePopGestureRecognizer()->isEnabled(); }

void UINavigationController::setInteractivePopGestureEnabled(bool enabled) {
  interactivePopGestureRecognizer()->setEnabled(enabled);
}

// Tells whether a swipe would be let through at this moment: a disabled recognizer refuses, then a
// delegate decides alone, and without one the stack needs at least two screens.
bool UINavigationController::interactivePopGestureCanBegin() {
  auto& recognizer = *interactivePopGestureRecognizer();
  if (!recognizer.isEnabled()) return false;
  if (auto d = recognizer.delegate()) return d->gestureRecognizerShouldBegin(recognizer);
  return viewControllers().size() >= 2;
}

void UINavigationController::interactivePopChanged(UIScreenEdgePanGestureRecognizer& recognizer) {
  if (recognizer.state() != UIGestureRecognizerStateEnded || !view_) return;
  // The screen follows no finger here; the lift decides as the platform's would at that point.
  const CGFloat moved = recognizer.translationInView(view_.get()).x;
  const CGFloat speed = recognizer.velocityInView(view_.get()).x;
  // Distance or speed is enough. On a view 375 wide the distance is 125 points, so a slow drag of
  // 130 pops, and so does a drag of 40 that is moving at 600 when lifted.
  if (moved >= view_->bounds().size.width / 3 || speed > 500) popViewControllerAnimated(true);
}

std::shared_ptr<UIViewController> UINavigationController::topViewController() const {
  return childViewControllers().empty() ? nullptr : childViewControllers().back();
}

std::shared_ptr<UIViewController> UINavigationController::visibleViewController() const {
  if (auto presented = presentedViewController()) {
    while (auto next = presented->presentedViewController()) {
      // Ends the walk at a controller that reports itself as presented, which would otherwise loop
      // forever.
      if (next == presented) break;
      presented = next;
    }
    return presented;
  }
  return topViewController();
}

std::vector<std::shared_ptr<UIViewController>> UINavigationController::childViewControllersForAppearance() const {
  if (auto top = topViewController()) return {top};
  return {};
}

// The space left above the bar for the status bar. With a status bar 20 high, a stack at the top
// of the window gets 20 and one starting at y = 100 gets 0; a view in no window yet is treated as
// being at the top.
CGFloat UINavigationController::barTop() {
  const CGFloat statusBar = UIApplication::sharedApplication().statusBarFrame().size.height;
  if (!view_ || !view_->window()) return statusBar;
  // Only a stack at the top of the screen reaches under the status bar.
  return view_->convertPointToView(CGPointZero, nullptr).y <= 0 ? statusBar : 0;
}

// The room a screen gets in the container. With a status bar of 20 and an opaque bar of 44, a view
// 480 high gives y = 64 and height 416. A hidden bar, or a translucent one over a screen that
// extends its top edge, gives the full height from 0; a null child counts as extending.
CGRect UINavigationController::contentFrame(const UIViewController* child) {
  const CGRect b = view()->bounds();
  CGFloat top = 0;
  const bool underBar =
      navigationBarPtr()->isTranslucent() && (!child || (child->edgesForExtendedLayout() & UIRectEdgeTop));
  if (!navigationBarHidden_ && !underBar) top = barTop() + UINavigationBar::kHeight;
  return CGRectMake(0, top, b.size.width, std::max<CGFloat>(0, b.size.height - top));
}

void UINavigationController::layoutNavigationViews() {
  if (!view_) return;
  const CGRect b = view_->bounds();
  auto bar = navigationBarPtr();
  bar->setFrame(CGRectMake(0, barTop(), b.size.width, UINavigationBar::kHeight));
  bar->setHidden(navigationBarHidden_);
  for (auto& child : childViewControllers()) {
    // Reads the stored views directly, so a covered screen that has not loaded its view is passed
    // over rather than loaded.
    if (child->view_ && child->view_->superview() == view_) child->view_->setFrame(contentFrame(child.get()));
  }
}

void UINavigationController::setNavigationBarHidden(bool hidden, bool) {
  // Stored even without a view; loadView lays out with the flag later.
  navigationBarHidden_ = hidden;
  if (!view_) return;
  layoutNavigationViews();
  if (auto tab = tabBarController()) tab->updateBottomBar();
}

void UINavigationController::updateBarItems() {
  std::vector<std::shared_ptr<UINavigationItem>> items;
  // One item per screen in stack order, which makes the last screen's item the bar's top item and
  // the one before it the back item.
  for (auto& child : childViewControllers()) items.push_back(child->navigationItemPtr());
  navigationBarPtr()->setItems(std::move(items));
}

void UINavigationController::pushViewController(std::shared_ptr<UIViewController> controller, bool animated) {
  if (!controller) return;
  if (contains(childViewControllers(), controller.get()) || controller->parent_.lock() ||
      controller.get() == static_cast<UIViewController*>(this)) {
    std::fprintf(stderr, "UINavigationController: pushing a controller that is already in a container\n");
    return;
  }
  auto stack = childViewControllers();
  stack.push_back(std::move(controller));
  transitionTo(std::move(stack), animated, true);
}

std::shared_ptr<UIViewController> UINavigationController::popViewControllerAnimated(bool animated) {
  auto stack = childViewControllers();
  // The root screen stays: popping a stack of one changes nothing and returns null.
  if (stack.size() < 2) return nullptr;
  auto popped = stack.back();
  stack.pop_back();
  transitionTo(std::move(stack), animated, false);
  return popped;
}

std::vector<std::shared_ptr<UIViewController>> UINavigationController::popToRootViewControllerAnimated(bool animated) {
  if (childViewControllers().empty()) return {};
  return popToViewController(childViewControllers().front(), animated);
}

// Returns the screens taken off, lowest first. From Home, List, Detail, going to Home returns List
// and Detail; a controller that is not in the stack, or is already on top, changes nothing and
// gives an empty list.
std::vector<std::shared_ptr<UIViewController>> UINavigationController::popToViewController(
    const std::shared_ptr<UIViewController>& controller, bool animated) {
  auto stack = childViewControllers();
  auto it = std::find(stack.begin(), stack.end(), controller);
  if (it == stack.end() || it + 1 == stack.end()) return {};
  std::vector<std::shared_ptr<UIViewController>> removed(it + 1, stack.end());
  stack.erase(it + 1, stack.end());
  transitionTo(std::move(stack), animated, false);
  return removed;
}

void UINavigationController::setViewControllers(std::vector<std::shared_ptr<UIViewController>> controllers,
                                                bool animated) {
  // Duplicates and null entries cannot stand in a stack.
  std::vector<std::shared_ptr<UIViewController>> stack;
  for (auto& c : controllers) {
    if (c && c.get() != static_cast<UIViewController*>(this) && !contains(stack, c.get())) stack.push_back(c);
  }
  // A new top screen that was not in the stack before counts as a push. From Home, List to Home,
  // Detail is a push; back to Home alone is a pop. This decides which of the two views lies in
  // front during the change.
  const bool isPush = !stack.empty() && !contains(childViewControllers(), stack.back().get());
  transitionTo(std::move(stack), animated, isPush);
}

void UINavigationController::transitionTo(std::vector<std::shared_ptr<UIViewController>> stack, bool animated,
                                          bool isPush) {
  // Finishes the earlier transition first, so the stack and parent links read below are not still
  // waiting for their second half.
  UIPendingTransitions::flush();
  auto self = std::static_pointer_cast<UINavigationController>(sharedController());
  const std::vector<std::shared_ptr<UIViewController>> old = childViewControllers();
  auto oldTop = old.empty() ? nullptr : old.back();
  auto newTop = stack.empty() ? nullptr : stack.back();
  const bool topChanges = oldTop != newTop;

  std::vector<std::shared_ptr<UIViewController>> added, removed;
  for (auto& c : stack) {
    if (!contains(old, c.get())) added.push_back(c);
  }
  for (auto& c : old) {
    if (!contains(stack, c.get())) removed.push_back(c);
  }
  for (auto& c : added) {
    // Setting a whole stack may bring in a screen that sits in another container; it leaves that
    // one before it is adopted here.
    if (c->parent_.lock()) c->removeFromParentViewController();
    c->willMoveToParentViewController(this);
    c->parent_ = self;
    c->movingToParent_ = true;
  }
  for (auto& c : removed) {
    c->willMoveToParentViewController(nullptr);
    c->movingFromParent_ = true;
  }
  // The stack reads as the new one at once; screens leaving keep their parent until they are gone.
  children_ = stack;

  // Changes beneath an unchanged top screen, or in a controller that is not visible itself, send
  // no appearance calls.
  const bool visible = topChanges && isVisible();
  // A screen that stays in the stack under a pushed one keeps its typing field for its return.
  if (topChanges && oldTop && contains(stack, oldTop.get())) oldTop->rememberTypingWhenCovered();
  // The coming screen loads first, as on the platform (viewDidLoad before the old one's will-disappear).
  if (newTop && (view_ || visible)) newTop->loadViewIfNeeded();
  if (visible && oldTop) oldTop->beginAppearanceTransition(false, animated);
  if (view_) {
    updateBarItems();
    if (newTop) {
      auto topView = newTop->view();
      if (topView->superview() != view_) {
        // On a pop the old view is still attached, so the returning one goes beneath it; on a push
        // the new view goes right under the bar, in front of the old one.
        if (!isPush && oldTop && oldTop->view_ && oldTop->view_->superview() == view_) {
          view_->insertSubviewBelow(topView, oldTop->view_);
        } else {
          view_->insertSubviewBelow(topView, navigationBar_);
        }
      }
    }
    layoutNavigationViews();
  }
  if (auto tab = tabBarController()) tab->updateBottomBar();
  if (visible && newTop) newTop->beginAppearanceTransition(true, animated);
  if (topChanges && newTop) {
    if (auto d = delegate()) d->navigationControllerWillShowViewController(*this, *newTop, animated);
  }

  // The block does not keep the controller alive, but its copies of the lists keep the screens
  // alive until their last callbacks have run.
  std::weak_ptr<UINavigationController> weakSelf = self;
  UIPendingTransitions::schedule([weakSelf, old, oldTop, newTop, added, removed, visible, topChanges, animated] {
    auto nav = weakSelf.lock();
    // Uses the value captured at the start, so each begun appearance change is ended even if the
    // controller has gone by now.
    if (visible) {
      if (oldTop) oldTop->endAppearanceTransition();
      if (newTop) newTop->endAppearanceTransition();
    }
    if (nav && nav->view_) {
      for (auto& c : old) {
        // Covered and popped views leave the container here; a view that has moved to another
        // superview is not touched.
        if (c != newTop && c->view_ && c->view_->superview() == nav->view_) c->view_->removeFromSuperview();
      }
    }
    for (auto& c : removed) {
      // A screen that another container adopted in the meantime keeps its new parent and gets no
      // notice from this one.
      if (nav && c->parent_.lock() == nav) {
        c->parent_.reset();
        c->movingFromParent_ = false;
        c->didMoveToParentViewController(nullptr);
      }
    }
    for (auto& c : added) {
      if (nav && c->parent_.lock() == nav) c->didMoveToParentViewController(nav.get());
    }
    if (nav && topChanges && newTop) {
      if (auto d = nav->delegate()) d->navigationControllerDidShowViewController(*nav, *newTop, animated);
      // Back on top (the screens over it popped): its typing field types again.
      if (visible) newTop->typeAgainWhenUncovered();
    }
    UIApplication::sharedApplication().updateStatusBarAppearance();
  });
}
