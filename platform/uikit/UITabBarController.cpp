/*
 * Keeps a list of child controllers, shows the view of the selected one under a tab bar, and sends
 * the appearance callbacks when that changes. Taps go through selectTabByUser, which consults the
 * delegate; code goes through the setters; both end in select, which swaps the views. The second
 * half of a visible change is queued in UIPendingTransitions, and later changes flush that queue
 * first so callbacks stay paired. The selected index, the child list and the bar's items must
 * agree, and layoutTabViews places the bar and content from them.
 */
#include "platform/uikit/UITabBarController.h"

#include <algorithm>

#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIPendingTransitions.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITabBar.h"
#include "platform/uikit/UITabBarItem.h"

namespace {
// Root view that hands its layout pass to the controller, so a change of size repositions the bar
// and the selected screen.
class TabContainerView final : public UIView {
 public:
  static std::shared_ptr<TabContainerView> create(const CGRect& frame, UITabBarController* owner) {
    auto view = construct<TabContainerView>(frame);
    view->owner_ = owner;
    return view;
  }
  void layoutSubviews() override {
    if (owner_) owner_->layoutTabViews();
  }
  void forget() { owner_ = nullptr; }

 private:
  UITabBarController* owner_ = nullptr;  // owns this view
};
}  // namespace

std::shared_ptr<UITabBarController> UITabBarController::create() { return std::make_shared<UITabBarController>(); }

UITabBarController::~UITabBarController() {
  // Someone else may still hold the view after the controller is gone; clearing the raw pointer
  // stops a later layout from calling into a dead object.
  if (auto container = std::dynamic_pointer_cast<TabContainerView>(view_)) container->forget();
}

// Creates the bar on first use, so it can be configured before the view is loaded. The action
// holds the controller weakly, because the controller owns the bar.
std::shared_ptr<UITabBar> UITabBarController::tabBarPtr() {
  if (!tabBar_) {
    tabBar_ = UITabBar::create(CGRectMake(0, 0, UIScreen::mainScreen().bounds().size.width, barHeight()));
    std::weak_ptr<UIResponder> weak = weak_from_this();
    tabBar_->setSelectAction([weak](std::size_t index) {
      if (auto tab = std::static_pointer_cast<UITabBarController>(weak.lock())) tab->selectTabByUser(index);
    });
  }
  return tabBar_;
}

UITabBar& UITabBarController::tabBar() { return *tabBarPtr(); }

// The bar reaches down through the bottom safe area: with an inset of 34 it is 49 + 34 = 83 high.
CGFloat UITabBarController::barHeight() const {
  return UITabBar::kHeight + UIScreen::mainScreen().safeAreaInsets().bottom;
}

void UITabBarController::loadView() {
  auto container = TabContainerView::create(UIScreen::mainScreen().bounds(), this);
  // The view has to be set before the layout below, which returns at once without one and compares
  // superviews against it.
  setView(container);
  container->addSubview(tabBarPtr());
  if (auto selected = selectedViewController()) container->insertSubviewBelow(selected->view(), tabBar_);
  layoutTabViews();
}

std::shared_ptr<UIViewController> UITabBarController::selectedViewController() const {
  // With no tabs the index is NSNotFound, which fails this range check and yields null.
  return selectedIndex_ < childViewControllers().size() ? childViewControllers()[selectedIndex_] : nullptr;
}

std::vector<std::shared_ptr<UIViewController>> UITabBarController::childViewControllersForAppearance() const {
  if (auto selected = selectedViewController()) return {selected};
  return {};
}

// Replaces the tabs in order: removes those that left, adopts the new ones, rebuilds the bar, then
// settles the selection. Null entries, repeats and the controller itself are dropped from the
// list.
void UITabBarController::setViewControllers(std::vector<std::shared_ptr<UIViewController>> controllers, bool) {
  // Finishes a selection change still in progress, so its end callbacks run before any of its
  // screens is removed.
  UIPendingTransitions::flush();
  auto self = sharedController();
  auto previous = selectedViewController();
  std::vector<std::shared_ptr<UIViewController>> list;
  for (auto& c : controllers) {
    if (c && c != self && std::find(list.begin(), list.end(), c) == list.end()) list.push_back(c);
  }
  const bool visible = isVisible();
  // Iterates over a copy, because removing a child changes the list being walked.
  for (auto& old : std::vector<std::shared_ptr<UIViewController>>(childViewControllers())) {
    if (std::find(list.begin(), list.end(), old) != list.end()) continue;
    // A visible screen that leaves gets both halves of its disappearance right away, while its
    // view is still in place.
    if (old == previous && visible) {
      old->beginAppearanceTransition(false, false);
      old->endAppearanceTransition();
    }
    if (old->view_ && view_ && old->view_->superview() == view_) old->view_->removeFromSuperview();
    old->willMoveToParentViewController(nullptr);
    old->removeFromParentViewController();
  }
  for (auto& c : list) {
    if (c->parent_.lock() == self) continue;
    // A controller has one parent, so one taken from another container is detached there first.
    if (c->parent_.lock()) c->removeFromParentViewController();
    c->willMoveToParentViewController(this);
    c->parent_ = self;
    c->didMoveToParentViewController(this);
  }
  // Takes over the new order too, including children that were kept and skipped above.
  children_ = list;
  std::vector<std::shared_ptr<UITabBarItem>> items;
  for (auto& c : list) items.push_back(c->tabBarItemPtr());
  tabBarPtr()->setItems(std::move(items));

  auto keep = std::find(list.begin(), list.end(), previous);
  if (list.empty()) {
    selectedIndex_ = NSNotFound;
    tabBar_->setSelectedItem(nullptr);
    return;
  }
  if (keep != list.end()) {
    // The kept screen may have moved: with B selected in [A, B, C], a new list [B, D] changes the
    // index from 1 to 0, with no appearance callbacks.
    selectedIndex_ = static_cast<std::size_t>(keep - list.begin());
    tabBar_->setSelectedItem(list[selectedIndex_]->tabBarItemPtr());
    layoutTabViews();
    return;
  }
  // The old index would now point into the new list. Left at 0, it would make select(0) find the
  // same controller as old and new and return before adding its view.
  selectedIndex_ = NSNotFound;
  select(0);
}

void UITabBarController::setSelectedIndex(std::size_t index) {
  if (index >= childViewControllers().size()) return;
  select(index);
}

void UITabBarController::setSelectedViewController(const std::shared_ptr<UIViewController>& controller) {
  const auto& list = childViewControllers();
  auto it = std::find(list.begin(), list.end(), controller);
  if (it != list.end()) select(static_cast<std::size_t>(it - list.begin()));
}

// Holds the delegate strongly across both calls. Tapping the current tab still asks and tells the
// delegate, although select then swaps nothing.
bool UITabBarController::selectTabByUser(std::size_t index) {
  if (index >= childViewControllers().size()) return false;
  auto target = childViewControllers()[index];
  auto keep = delegate();
  if (keep && !keep->tabBarControllerShouldSelectViewController(*this, *target)) return false;
  select(index);
  if (keep) keep->tabBarControllerDidSelectViewController(*this, *target);
  return true;
}

// The index must be in range; callers check it. Before the view is loaded this only records the
// choice, and loadView adds the selected screen later.
void UITabBarController::select(std::size_t index) {
  UIPendingTransitions::flush();
  auto oldSelected = selectedViewController();
  auto newSelected = childViewControllers()[index];
  selectedIndex_ = index;
  tabBarPtr()->setSelectedItem(newSelected->tabBarItemPtr());
  if (oldSelected == newSelected) return;
  const bool visible = isVisible();
  // Sent while the old view is still in the hierarchy; the new screen gets its counterpart once
  // its view is inserted and laid out.
  if (visible && oldSelected) oldSelected->beginAppearanceTransition(false, false);
  if (view_) {
    if (oldSelected && oldSelected->view_ && oldSelected->view_->superview() == view_)
      oldSelected->view_->removeFromSuperview();
    view_->insertSubviewBelow(newSelected->view(), tabBar_);
    layoutTabViews();
  }
  if (visible) newSelected->beginAppearanceTransition(true, false);
  if (!visible) return;
  // The closure owns both controllers, so they stay alive until their end callbacks even if the
  // tabs are replaced meanwhile.
  UIPendingTransitions::schedule([oldSelected, newSelected] {
    if (oldSelected) oldSelected->endAppearanceTransition();
    newSelected->endAppearanceTransition();
    UIApplication::sharedApplication().updateStatusBarAppearance();
  });
}

bool UITabBarController::isTabBarHidden() const {
  auto nav = std::dynamic_pointer_cast<UINavigationController>(selectedViewController());
  if (!nav) return false;
  const auto& stack = nav->viewControllers();
  // The root of a stack keeps the bar; a screen pushed with the flag hides it, and so do those above it.
  for (std::size_t i = 1; i < stack.size(); ++i) {
    if (stack[i]->hidesBottomBarWhenPushed()) return true;
  }
  return false;
}

// Content runs under a translucent bar and takes the full bounds; above an opaque one it is
// shortened, for example 667 - 49 = 618 with no bottom inset. The lower limit of 0 guards against
// a view shorter than the bar.
CGRect UITabBarController::contentFrame() {
  const CGRect b = view()->bounds();
  if (isTabBarHidden() || tabBarPtr()->isTranslucent()) return b;
  return CGRectMake(0, 0, b.size.width, std::max<CGFloat>(0, b.size.height - barHeight()));
}

void UITabBarController::updateBottomBar() {
  if (view_) layoutTabViews();
}

void UITabBarController::layoutTabViews() {
  if (!view_) return;
  const CGRect b = view_->bounds();
  auto bar = tabBarPtr();
  bar->setFrame(CGRectMake(0, b.size.height - barHeight(), b.size.width, barHeight()));
  bar->setHidden(isTabBarHidden());
  if (auto selected = selectedViewController()) {
    // Touches the selected view only while it sits in this container, so a screen not yet inserted
    // is neither loaded nor moved.
    if (selected->view_ && selected->view_->superview() == view_) selected->view_->setFrame(contentFrame());
  }
}
