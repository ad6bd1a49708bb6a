#include "app/signin/QNNavController.h"

#include "app/signin/SignInStoryboards.h"
#include "platform/uikit/UIScreenEdgePanGestureRecognizer.h"

namespace {
// Whoever links the stack controller (the shell does, for the sign-in root) can make the sign-in
// screens by their storyboard names.
const bool kStoryboardsRegistered = (registerSignInStoryboards(), true);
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
}

bool QNNavController::gestureRecognizerShouldBegin(UIGestureRecognizer& recognizer) {
  if (&recognizer != interactivePopGestureRecognizer().get()) return true;
  const auto& stack = viewControllers();
  return stack.size() >= 2 && visibleViewController() != stack.front();
}

std::shared_ptr<UIViewController> QNNavController::childViewControllerForStatusBarStyle() const {
  return topViewController();
}

std::shared_ptr<UIViewController> QNNavController::childViewControllerForStatusBarHidden() const {
  return topViewController();
}
