#include "app/signin/QNNavController.h"

#include "app/core/LeavingRule.h"
#include "app/shell/AppDelegate.h"
#include "app/signin/SignInStoryboards.h"
#include "platform/uikit/UIScreenEdgePanGestureRecognizer.h"

namespace {
// Whoever links the stack controller (the shell does, for the sign-in root) can make the sign-in
// screens by their storyboard names.
const bool kStoryboardsRegistered = (registerSignInStoryboards(), true);

// How the top screen lets itself be swiped away; a screen without a rule pops.
LeavingRule::BackSwipe swipeRuleOf(const std::shared_ptr<UIViewController>& screen) {
  const auto* rule = dynamic_cast<const LeavingRule*>(screen.get());
  return rule ? rule->backSwipe() : LeavingRule::BackSwipe::Pop;
}
}  // namespace

std::shared_ptr<QNNavController> QNNavController::create(std::shared_ptr<UIViewController> rootViewController) {
  (void)kStoryboardsRegistered;
  auto navigation = std::make_shared<QNNavController>();
  navigation->initWithRootViewController(std::move(rootViewController));
  return navigation;
}

void QNNavController::viewDidLoad() {
  UINavigationController::viewDidLoad();
  auto self = std::static_pointer_cast<QNNavController>(sharedController());
  interactivePopGestureRecognizer()->setDelegate(std::weak_ptr<UIGestureRecognizerDelegate>(self));
  setDelegate(std::weak_ptr<UINavigationControllerDelegate>(self));
  view()->addGestureRecognizer(ruledBackSwipe());
}

const std::shared_ptr<UIScreenEdgePanGestureRecognizer>& QNNavController::ruledBackSwipe() {
  if (!ruledBackSwipe_) {
    ruledBackSwipe_ = UIScreenEdgePanGestureRecognizer::create();
    std::weak_ptr<QNNavController> weak = std::static_pointer_cast<QNNavController>(sharedController());
    ruledBackSwipe_->setDelegate(std::weak_ptr<UIGestureRecognizerDelegate>(weak.lock()));
    ruledBackSwipe_->addTarget([weak](UIGestureRecognizer& recognizer) {
      if (auto self = weak.lock()) self->ruledBackSwipeChanged(static_cast<UIScreenEdgePanGestureRecognizer&>(recognizer));
    });
  }
  return ruledBackSwipe_;
}

void QNNavController::ruledBackSwipeChanged(UIScreenEdgePanGestureRecognizer& recognizer) {
  if (recognizer.state() != UIGestureRecognizerStateEnded || !isViewLoaded()) return;
  // The lift decides as the stack's own back swipe decides.
  const CGFloat moved = recognizer.translationInView(view().get()).x;
  const CGFloat speed = recognizer.velocityInView(view().get()).x;
  if (moved < view()->bounds().size.width / 3 && speed <= 500) return;
  if (auto* rule = dynamic_cast<LeavingRule*>(topViewController().get())) rule->swipeBack();
}

// Screens pushed before the view loaded turned the swipe off with no delegate yet to hear them shown;
// once the stack is on screen its top screen is.
void QNNavController::viewDidAppear(bool animated) {
  UINavigationController::viewDidAppear(animated);
  interactivePopGestureRecognizer()->setEnabled(true);
}

// A swipe that starts while screens are moving would pop a screen that is not settled yet. An
// operation that moved nothing shows no screen, so it gives the swipe back at once.
void QNNavController::pushViewController(std::shared_ptr<UIViewController> controller, bool animated) {
  const auto before = topViewController();
  interactivePopGestureRecognizer()->setEnabled(false);
  UINavigationController::pushViewController(std::move(controller), animated);
  if (topViewController() == before) interactivePopGestureRecognizer()->setEnabled(true);
}

std::vector<std::shared_ptr<UIViewController>> QNNavController::popToRootViewControllerAnimated(bool animated) {
  interactivePopGestureRecognizer()->setEnabled(false);
  auto removed = UINavigationController::popToRootViewControllerAnimated(animated);
  if (removed.empty()) interactivePopGestureRecognizer()->setEnabled(true);
  return removed;
}

std::vector<std::shared_ptr<UIViewController>> QNNavController::popToViewController(
    const std::shared_ptr<UIViewController>& controller, bool animated) {
  interactivePopGestureRecognizer()->setEnabled(false);
  auto removed = UINavigationController::popToViewController(controller, animated);
  if (removed.empty()) interactivePopGestureRecognizer()->setEnabled(true);
  return removed;
}

void QNNavController::navigationControllerDidShowViewController(UINavigationController&, UIViewController&, bool) {
  interactivePopGestureRecognizer()->setEnabled(true);
  // A step an entry waited for may have left the stack just now.
  if (auto app = AppDelegate::shared()) app->runHeldEntry();
}

bool QNNavController::mayLeaveBySwipe() const {
  const auto& stack = viewControllers();
  return stack.size() >= 2 && visibleViewController() != stack.front();
}

bool QNNavController::gestureRecognizerShouldBegin(UIGestureRecognizer& recognizer) {
  if (&recognizer == interactivePopGestureRecognizer().get()) {
    return mayLeaveBySwipe() && swipeRuleOf(topViewController()) == LeavingRule::BackSwipe::Pop;
  }
  if (&recognizer == ruledBackSwipe_.get()) {
    // Like the pop, not while screens are moving.
    return interactivePopGestureRecognizer()->isEnabled() && mayLeaveBySwipe() &&
           swipeRuleOf(topViewController()) == LeavingRule::BackSwipe::Back;
  }
  return true;
}

std::shared_ptr<UIViewController> QNNavController::childViewControllerForStatusBarStyle() const {
  return topViewController();
}

std::shared_ptr<UIViewController> QNNavController::childViewControllerForStatusBarHidden() const {
  return topViewController();
}
