#pragma once

#include <functional>
#include <memory>

class UIView;
class UIViewController;

// The category UIViewController(MJPopupViewController): any controller's view as a popup over a
// dimmed overlay on the top-most view of the screen stack. The three views find each other by tag
// inside the top view, so every controller of the same hierarchy reaches the same popup. One popup
// at a time. A presenter whose view leaves the window takes its popup along (the overlay lies over
// the whole hierarchy, and a presenter gone from it could never dismiss it), unless the overlay went
// with it under a screen presented over everything. Main thread.
namespace UIViewController_MJPopupViewController {

inline constexpr long kSourceViewTag = 23941;
inline constexpr long kPopupViewTag = 23942;
inline constexpr long kOverlayViewTag = 23945;
inline constexpr long kPresenterWatchTag = 23946;
inline constexpr double kAnimationDuration = 0.35;

// The caller keeps `popup` alive while its view shows. `presenterLeft` runs when the popup went
// because the presenter left (the caller drops what it keeps of the popup).
void presentPopupViewController(UIViewController& presenter, const std::shared_ptr<UIViewController>& popup,
                                std::function<void()> presenterLeft = {});
void presentPopupView(UIViewController& presenter, const std::shared_ptr<UIView>& popupView,
                      std::function<void()> presenterLeft = {});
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
