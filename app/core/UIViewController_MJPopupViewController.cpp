/*
 * Shows a view as a popup over the whole screen of a presenter and takes it down again. Presenting
 * puts a dimming overlay, holding a full-size button and the popup, into the view of the outermost
 * parent controller, then starts the motion. Nothing but view tags records what is shown, so
 * dismissal finds the popup and overlay by tag and moves them out. The application's delegate
 * chooses between slide and fade and can hear of a removal. A hidden watch view in the presenter's
 * own view clears the popup when that screen goes away.
 */
#include "app/core/UIViewController_MJPopupViewController.h"

#include <algorithm>

#include "app/core/PopupApplicationDelegate.h"
#include "app/core/SafeArea.h"
#include "app/core/Utility.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIApplicationDelegate.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/UIViewController.h"

namespace UIViewController_MJPopupViewController {

namespace {

PopupApplicationDelegate* popupDelegate() {
  // The cast gives null when there is no delegate or it does not implement the popup interface, so
  // callers test the result.
  return dynamic_cast<PopupApplicationDelegate*>(UIApplication::sharedApplication().delegate().get());
}

long popType() {
  auto* delegate = popupDelegate();
  // Without a popup delegate the type is 0, which means sliding.
  return delegate ? delegate->popType() : 0;
}

// The popup's place at the bottom edge, just below the screen.
CGRect belowScreen(const UIView& popupView, const UIView& sourceView) {
  const CGSize size = popupView.bounds().size;
  // Centred across the source: a popup 300 wide in a source 400 wide starts at 50.
  const CGFloat x = (sourceView.bounds().size.width - size.width) / 2;
  return CGRectMake(x, Utility::getCurrentScreenHeight(), size.width, size.height);
}

struct Found {
  std::shared_ptr<UIView> source;
  std::shared_ptr<UIView> popup;
  std::shared_ptr<UIView> overlay;
};

// The search starts at the outermost view, so any controller in the same tree finds the same
// popup. Popup and overlay stay null when none is up, and moveOut copes with that.
Found find(const UIViewController& presenter) {
  Found found;
  found.source = topView(presenter);
  if (!found.source) return found;
  found.popup = found.source->viewWithTag(kPopupViewTag);
  found.overlay = found.source->viewWithTag(kOverlayViewTag);
  return found;
}

void moveOut(const Found& found) {
  // The type is asked again here, not remembered from the presentation, so the way out follows the
  // delegate's present answer.
  if (popType() == 0) {
    slideViewOut(found.popup, found.source, found.overlay);
  } else {
    fadeViewOut(found.popup, found.source, found.overlay);
  }
}

void removeAfterMotion(const std::shared_ptr<UIView>& popupView, const std::shared_ptr<UIView>& overlayView) {
  if (popupView) popupView->removeFromSuperview();
  if (overlayView) overlayView->removeFromSuperview();
}

// Out of its stack (a parent that no longer lists it) or its presentation being taken down.
bool leftForGood(const UIViewController& presenter) {
  // A controller can still point to a parent that has dropped it, so each parent's own list
  // decides. The dismissal test at the end is put to the outermost controller reached, not to the
  // presenter.
  const UIViewController* child = &presenter;
  for (auto parent = child->parentViewController(); parent; parent = parent->parentViewController()) {
    const auto& children = parent->childViewControllers();
    if (std::none_of(children.begin(), children.end(), [child](const auto& c) { return c.get() == child; })) {
      return true;
    }
    child = parent.get();
  }
  return child->isBeingDismissed();
}

// Lies hidden in the presenter's view and hears when that view leaves the window. The popup goes
// with its screen (popped, dismissed, covered by a push or another tab) unless the overlay left the
// window too under a screen presented over everything, with which it comes back.
class PresenterWatch final : public UIView {
 public:
  static std::shared_ptr<PresenterWatch> create() { return construct<PresenterWatch>(CGRectZero); }

  // These are weak because the watch sits in the presenter's view: a strong presenter would form a
  // cycle, and strong views would outlive their removal.
  std::weak_ptr<UIViewController> presenter;
  std::weak_ptr<UIView> popup;
  std::weak_ptr<UIView> overlay;
  std::function<void()> presenterLeft;

  void didMoveToWindow() override {
    // This is called on entering a window as well; only leaving matters.
    if (window()) return;
    auto shown = overlay.lock();
    // A null source means the overlay is already gone or out of its parent, so the popup was taken
    // down earlier. The watch then only removes itself and runs no callback.
    const auto source = shown ? shown->superview() : nullptr;
    auto owner = presenter.lock();
    // The watch stays in place on this return, so a later departure is judged anew.
    if (source && !source->window() && owner && !leftForGood(*owner)) return;
    // Leaving the superview can drop the last other reference to this view, and its members are
    // still used below.
    auto self = shared();
    removeFromSuperview();
    if (!source) return;
    auto view = popup.lock();
    // The delegate hears before the views go, and presenterLeft runs after they are gone. There is
    // no motion, as the screen is already out of the window.
    if (auto* delegate = popupDelegate()) delegate->onPopViewRemove(view);
    removeAfterMotion(view, shown);
    if (presenterLeft) presenterLeft();
  }
};

void watchPresenter(UIViewController& presenter, const std::shared_ptr<UIView>& popupView,
                    const std::shared_ptr<UIView>& overlayView, std::function<void()> presenterLeft) {
  auto view = presenter.view();
  // One popup at a time: an earlier watch has nothing left to guard.
  while (auto earlier = view->viewWithTag(kPresenterWatchTag)) earlier->removeFromSuperview();
  auto watch = PresenterWatch::create();
  watch->setTag(kPresenterWatchTag);
  // Hidden and without interaction, the watch draws nothing and takes no taps.
  watch->setHidden(true);
  watch->setUserInteractionEnabled(false);
  watch->presenter = presenter.sharedController();
  watch->popup = popupView;
  watch->overlay = overlayView;
  watch->presenterLeft = std::move(presenterLeft);
  view->addSubview(watch);
}

}  // namespace

// Climbs to the outermost parent, such as a tab bar controller around a navigation controller, so
// that the overlay also covers their bars.
std::shared_ptr<UIView> topView(const UIViewController& presenter) {
  const UIViewController* top = &presenter;
  std::shared_ptr<UIViewController> parent = top->parentViewController();
  while (parent) {
    top = parent.get();
    parent = parent->parentViewController();
  }
  return const_cast<UIViewController*>(top)->view();
}

void presentPopupViewController(UIViewController& presenter, const std::shared_ptr<UIViewController>& popup,
                                std::function<void()> presenterLeft) {
  // Only the view is handed on. Nothing here holds the popup's controller, so its owner must keep
  // it alive while the popup is up.
  if (popup) presentPopupView(presenter, popup->view(), std::move(presenterLeft));
}

void presentPopupView(UIViewController& presenter, const std::shared_ptr<UIView>& popupView,
                      std::function<void()> presenterLeft) {
  auto source = topView(presenter);
  if (!source || !popupView) return;
  // These tags are what find() searches for later. They replace whatever tags the two views had,
  // so neither view can use its tag for something else.
  source->setTag(kSourceViewTag);
  popupView->setTag(kPopupViewTag);

  const CGRect area = source->bounds();
  auto overlay = UIView::create(area);
  overlay->setBackgroundColor(UIColor::colorWithRed(0.2, 0.2, 0.2, 0.4));
  overlay->setTag(kOverlayViewTag);

  auto background = UIButton::buttonWithType(UIButtonTypeCustom);
  background->setBackgroundColor(UIColor::clearColor());
  background->setFrame(area);
  // The button ends up inside the presenter's view tree, so a strong reference in its action would
  // keep the presenter alive.
  std::weak_ptr<UIViewController> weak = presenter.sharedController();
  background->addAction(
      [weak](UIControl&) {
        if (auto strong = weak.lock()) dismissButtonClick(*strong);
      },
      UIControlEventTouchUpInside);

  // The button goes in before the popup and so lies beneath it: taps beside the popup dismiss it,
  // taps on the popup do not reach the button.
  overlay->addSubview(background);
  overlay->addSubview(popupView);
  source->addSubview(overlay);
  // The watch comes after the overlay has joined the source, since it reads an overlay without a
  // superview as a popup already gone.
  watchPresenter(presenter, popupView, overlay, std::move(presenterLeft));

  if (popType() == 0) {
    slideViewIn(popupView, source, overlay);
  } else {
    fadeViewIn(popupView, source, overlay);
  }
}

void dismissPopupViewControllerWithanimation(UIViewController& presenter) {
  const Found found = find(presenter);
  // The delegate is told before the motion starts, and with a null view when no popup is up.
  if (auto* delegate = popupDelegate()) delegate->onPopViewRemove(found.popup);
  moveOut(found);
}

void dismissPopupViewControllerWithanimationTypeSlideBottomBottom(UIViewController& presenter) {
  // Despite the name, the motion still follows popType().
  dismissPopupViewControllerWithanimation(presenter);
}

void dismissButtonClick(UIViewController& presenter) {
  const Found found = find(presenter);
  // A tap beside a feedback view is ignored, so that popup has to be closed another way. On this
  // route onPopViewRemove is not called.
  if (auto* delegate = popupDelegate(); delegate && delegate->isFeedbackView(found.popup)) return;
  moveOut(found);
}

void slideViewIn(const std::shared_ptr<UIView>& popupView, const std::shared_ptr<UIView>& sourceView,
                 const std::shared_ptr<UIView>& overlayView) {
  (void)overlayView;
  if (!popupView || !sourceView) return;
  const CGRect start = belowScreen(*popupView, *sourceView);
  // Set outside the animation, so that the motion starts from below the screen.
  popupView->setFrame(start);
  // Its bottom above the home band; a popup as tall as the screen (a card over a clear page that
  // takes every tap) is not lifted off the top.
  const CGFloat top = std::max<CGFloat>(0, start.origin.y - start.size.height - SafeArea::homeBand());
  // On a screen 800 high with a home band of 34, a popup 300 high stops at 466; one 800 high would
  // give -34 and stops at 0.
  const CGRect end = CGRectMake(start.origin.x, top, start.size.width, start.size.height);
  UIView::animateWithDuration(kAnimationDuration, [popupView, end] { popupView->setFrame(end); });
}

void slideViewOut(const std::shared_ptr<UIView>& popupView, const std::shared_ptr<UIView>& sourceView,
                  const std::shared_ptr<UIView>& overlayView) {
  if (!popupView || !sourceView) {
    // With no popup or source there is nothing to move, so whatever exists is removed at once.
    removeAfterMotion(popupView, overlayView);
    return;
  }
  const CGRect end = belowScreen(*popupView, *sourceView);
  UIView::animateWithDuration(
      kAnimationDuration,
      [popupView, end] {
        popupView->setFrame(end);
        popupView->setBackgroundColor(UIColor::whiteColor());
      },
      [popupView, overlayView](bool) { removeAfterMotion(popupView, overlayView); });
}

void fadeViewIn(const std::shared_ptr<UIView>& popupView, const std::shared_ptr<UIView>& sourceView,
                const std::shared_ptr<UIView>& overlayView) {
  (void)overlayView;
  if (!popupView || !sourceView) return;
  const CGSize size = popupView->bounds().size;
  const CGSize area = sourceView->bounds().size;
  // The popup is centred at once, without animation; only the way out fades. In an area of 400 by
  // 800, a popup of 300 by 200 lands at 50, 300.
  popupView->setFrame(
      CGRectMake((area.width - size.width) / 2, (area.height - size.height) / 2, size.width, size.height));
}

void fadeViewOut(const std::shared_ptr<UIView>& popupView, const std::shared_ptr<UIView>& sourceView,
                 const std::shared_ptr<UIView>& overlayView) {
  (void)sourceView;
  if (!popupView) {
    removeAfterMotion(popupView, overlayView);
    return;
  }
  // Only the popup fades; the dimming overlay stays as it is until the completion removes both.
  UIView::animateWithDuration(
      kAnimationDuration, [popupView] { popupView->setAlpha(0); },
      [popupView, overlayView](bool) { removeAfterMotion(popupView, overlayView); });
}

}  // namespace UIViewController_MJPopupViewController
