/*
 * Runs a screen's life: it loads the root view on demand, steps appearance through begin and end,
 * and keeps the parent and child links. A begin or end runs this controller's own callback first
 * and then goes to the children, and the list taken at the begin is reused at the end. A view
 * moving in or out of a window can start the same pair on a child of a visible parent. Parents own
 * their children, while children point back weakly.
 */
#include "platform/uikit/UIViewController.h"

#include <algorithm>

#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UINib.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITabBarController.h"
#include "platform/uikit/UITabBarItem.h"

namespace {
// Every live controller, for memory warnings; controllers live on the main thread only.
std::vector<UIViewController*>& registry() {
  static std::vector<UIViewController*> list;
  return list;
}
}  // namespace

std::shared_ptr<UIViewController> UIViewController::create() { return std::make_shared<UIViewController>(); }

std::shared_ptr<UIViewController> UIViewController::createWithNibName(const std::string& nibName) {
  auto controller = create();
  controller->setNibName(nibName);
  return controller;
}

// The registry holds raw pointers, so the destructor has to take this one out again or
// allControllers() would read freed memory.
UIViewController::UIViewController() { registry().push_back(this); }

UIViewController::~UIViewController() {
  auto& list = registry();
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

std::vector<std::shared_ptr<UIViewController>> UIViewController::allControllers() {
  std::vector<std::shared_ptr<UIViewController>> out;
  for (UIViewController* c : registry()) {
    // lock() gives null for a controller that no shared_ptr owns, or one still in its constructor
    // or already in its destructor; those are skipped. The rest are held strongly while the caller
    // walks the result.
    if (auto strong = std::static_pointer_cast<UIViewController>(c->weak_from_this().lock())) out.push_back(strong);
  }
  return out;
}

// view_ is already set when viewDidLoad runs, so view() may be called there. A loadView override
// that calls view() before setView() would recurse without end.
std::shared_ptr<UIView> UIViewController::view() {
  if (!view_) {
    loadView();
    if (!view_) setView(UIView::create(UIScreen::mainScreen().bounds()));
    viewDidLoad();
  }
  return view_;
}

void UIViewController::setView(std::shared_ptr<UIView> view) {
  if (view_ && view_->viewDelegate().get() == static_cast<UIViewDelegate*>(this)) view_->setViewDelegate({});
  view_ = std::move(view);
  if (!view_) return;
  // In a constructor there is no owner yet, so a view set there gets no delegate. The pointer
  // built below shares ownership with the controller but points at its UIViewDelegate base.
  if (auto self = weak_from_this().lock()) {
    view_->setViewDelegate(std::shared_ptr<UIViewDelegate>(self, static_cast<UIViewDelegate*>(this)));
  }
}

void UIViewController::loadView() {
  if (!nibName_.empty()) {
    if (auto nib = UINib::nibWithNibName(nibName_)) {
      auto views = nib->instantiateWithOwner(this);
      if (!views.empty()) {
        setView(views.front());
        return;
      }
    }
  }
  setView(UIView::create(UIScreen::mainScreen().bounds()));
}

void UIViewController::setTitle(const std::string& title) {
  title_ = title;
  navigationItem().setTitle(title);
  tabBarItem().setTitle(title);
}

UINavigationItem& UIViewController::navigationItem() { return *navigationItemPtr(); }

std::shared_ptr<UINavigationItem> UIViewController::navigationItemPtr() {
  if (!navigationItem_) navigationItem_ = UINavigationItem::create(title_);
  return navigationItem_;
}

UITabBarItem& UIViewController::tabBarItem() { return *tabBarItemPtr(); }

std::shared_ptr<UITabBarItem> UIViewController::tabBarItemPtr() {
  if (!tabBarItem_) tabBarItem_ = UITabBarItem::create(title_);
  return tabBarItem_;
}

void UIViewController::setTabBarItem(std::shared_ptr<UITabBarItem> item) { tabBarItem_ = std::move(item); }

// A begin may reverse one still running: from Appearing, a begin with false moves to Disappearing,
// and the next end then reports viewDidDisappear with no viewDidAppear before it.
void UIViewController::beginAppearanceTransition(bool isAppearing, bool animated) {
  if (isAppearing) {
    if (appearance_ == Appearance::Appearing || appearance_ == Appearance::Appeared) return;
    // Loading comes before the state change, so viewDidLoad precedes viewWillAppear and still sees
    // isVisible() false.
    loadViewIfNeeded();
    appearance_ = Appearance::Appearing;
    appearanceAnimated_ = animated;
    viewWillAppear(animated);
  } else {
    if (appearance_ == Appearance::Disappeared || appearance_ == Appearance::Disappearing) return;
    appearance_ = Appearance::Disappearing;
    appearanceAnimated_ = animated;
    viewWillDisappear(animated);
  }
  forwardAppearance(true, isAppearing, animated);
}

// An end with no begin before it finds Appeared or Disappeared and does nothing. The moving and
// presenting flags are cleared last, so viewDidAppear and viewDidDisappear can still read them.
void UIViewController::endAppearanceTransition() {
  if (appearance_ == Appearance::Appearing) {
    appearance_ = Appearance::Appeared;
    viewDidAppear(appearanceAnimated_);
    forwardAppearance(false, true, appearanceAnimated_);
    movingToParent_ = false;
    beingPresented_ = false;
  } else if (appearance_ == Appearance::Disappearing) {
    appearance_ = Appearance::Disappeared;
    viewDidDisappear(appearanceAnimated_);
    forwardAppearance(false, false, appearanceAnimated_);
    movingFromParent_ = false;
    beingDismissed_ = false;
  }
}

void UIViewController::forwardAppearance(bool begin, bool isAppearing, bool animated) {
  if (!shouldAutomaticallyForwardAppearanceMethods()) return;
  if (begin) {
    // The same children hear the end, even if the container changed what it shows meanwhile.
    forwarded_.clear();
    for (auto& child : childViewControllersForAppearance()) {
      forwarded_.push_back(child);
      child->beginAppearanceTransition(isAppearing, animated);
    }
    return;
  }
  // Taken out of the member first: a callback may begin a new transition, which refills forwarded_
  // while this loop runs.
  auto told = std::move(forwarded_);
  forwarded_.clear();
  for (auto& weak : told) {
    if (auto child = weak.lock()) child->endAppearanceTransition();
  }
}

std::vector<std::shared_ptr<UIViewController>> UIViewController::childViewControllersForAppearance() const {
  std::vector<std::shared_ptr<UIViewController>> out;
  if (!view_) return out;
  for (auto& child : children_) {
    if (child->view_ && child->view_->isDescendantOfView(view_.get())) out.push_back(child);
  }
  return out;
}

void UIViewController::viewWillMoveToWindow(UIWindow* newWindow) {
  // A child whose view is added to (or taken from) a parent already on screen appears (disappears)
  // with the move; otherwise its parent or container tells it.
  auto parent = parent_.lock();
  if (!parent || parent->managesChildAppearance() || parent->appearance_ != Appearance::Appeared) return;
  windowMoveHandled_ = true;
  beginAppearanceTransition(newWindow != nullptr, false);
}

void UIViewController::viewDidMoveToWindow() {
  if (!windowMoveHandled_) return;
  // Cleared before the callbacks run, so a further move they cause, if viewWillMoveToWindow
  // declines it, does not end a transition.
  windowMoveHandled_ = false;
  endAppearanceTransition();
}

void UIViewController::setNeedsStatusBarAppearanceUpdate() {
  UIApplication::sharedApplication().updateStatusBarAppearance();
}

void UIViewController::addChildViewController(const std::shared_ptr<UIViewController>& child) {
  // Without a shared_ptr owner for this controller parent_ could not point here, so the call is
  // ignored, as it is for null, itself or a present child.
  if (!child || child.get() == this || child->parent_.lock().get() == this || weak_from_this().expired()) return;
  auto keep = child;
  if (child->parent_.lock()) child->removeFromParentViewController();
  // The hook runs before the link is made, so parentViewController() is still null in it.
  // didMoveToParentViewController is left to the caller.
  child->willMoveToParentViewController(this);
  children_.push_back(child);
  child->parent_ = sharedController();
  child->movingToParent_ = true;
}

void UIViewController::removeFromParentViewController() {
  auto parent = parent_.lock();
  if (!parent) return;
  // Erasing may drop the last owner; this reference keeps the controller alive until the hook
  // below returns.
  auto keep = std::static_pointer_cast<UIViewController>(weak_from_this().lock());
  auto& list = parent->children_;
  list.erase(std::remove(list.begin(), list.end(), keep), list.end());
  parent_.reset();
  movingToParent_ = false;
  didMoveToParentViewController(nullptr);
}

std::shared_ptr<UINavigationController> UIViewController::navigationController() const {
  for (auto p = parent_.lock(); p; p = p->parent_.lock()) {
    if (auto nav = std::dynamic_pointer_cast<UINavigationController>(p)) return nav;
  }
  return nullptr;
}

std::shared_ptr<UITabBarController> UIViewController::tabBarController() const {
  for (auto p = parent_.lock(); p; p = p->parent_.lock()) {
    if (auto tab = std::dynamic_pointer_cast<UITabBarController>(p)) return tab;
  }
  return nullptr;
}

std::shared_ptr<UIResponder> UIViewController::nextResponder() const {
  if (view_) {
    if (auto superview = view_->superview()) return superview;
  }
  if (auto parent = parent_.lock()) return parent;
  return presenting_.lock();
}
