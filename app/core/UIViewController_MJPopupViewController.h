#pragma once

#include <memory>

class UIView;
class UIViewController;

// The category UIViewController(MJPopupViewController): any controller's view as a popup over a
// dimmed overlay on the top-most view of the screen stack. The three views find each other by tag
// inside the top view, so every controller of the same hierarchy reaches the same popup. One popup
// at a time. Main thread.
namespace UIViewController_MJPopupViewController {

inline constexpr long kSourceViewTag = 23941;
inline constexpr long kPopupViewTag = 23942;
inline constexpr long kOverlayViewTag = 23945;
inline constexpr double kAnimationDuration = 0.35;

// The caller keeps `popup` alive while its view shows.
void presentPopupViewController(UIViewController& presenter, const std::shared_ptr<UIViewController>& popup);
void presentPopupView(UIViewController& presenter, const std::shared_ptr<UIView>& popupView);
// Tells the application's delegate which popup goes, then slides or fades it out by the kind now.
void dismissPopupViewControllerWithanimation(UIViewController& presenter);
void dismissPopupViewControllerWithanimationTypeSlideBottomBottom(UIViewController& presenter);
// The dim background's tap: like a dismissal, untold, and never for the shake-feedback form.
void dismissButtonClick(UIViewController& presenter);
// The view of the top-most ancestor controller.
std::shared_ptr<UIView> topView(const UIViewController& presenter);

void slideViewIn(const std::shared_ptr<UIView>& popupView, const std::shared_ptr<UIView>& sourceView,
                 const std::shared_ptr<UIView>& overlayView);
void slideViewOut(const std::shared_ptr<UIView>& popupView, const std::shared_ptr<UIView>& sourceView,
                  const std::shared_ptr<UIView>& overlayView);
void fadeViewIn(const std::shared_ptr<UIView>& popupView, const std::shared_ptr<UIView>& sourceView,
                const std::shared_ptr<UIView>& overlayView);
void fadeViewOut(const std::shared_ptr<UIView>& popupView, const std::shared_ptr<UIView>& sourceView,
                 const std::shared_ptr<UIView>& overlayView);

}  // namespace UIViewController_MJPopupViewController
