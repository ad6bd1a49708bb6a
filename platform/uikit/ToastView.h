#pragma once

#include <memory>
#include <string>

#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIMessagePlacement.h"
#include "platform/uikit/UIView.h"

enum ToastPosition { ToastPositionTop, ToastPositionCenter, ToastPositionBottom };

// How a toast looks: the settings callers change (colours, text size, corners, a shadow, padding).
struct ToastStyle {
  UIColor backgroundColor = UIColor::colorWithWhite(0, 0.8);
  UIColor messageColor = UIColor::whiteColor();
  UIFont messageFont = UIFont::systemFontOfSize(16);
  CGFloat cornerRadius = 10;
  CGFloat horizontalPadding = 10;
  CGFloat verticalPadding = 10;
  bool displayShadow = false;
  // Of the view's width (and height) a toast may take at most.
  CGFloat maxWidthPercentage = 0.8;
  CGFloat maxHeightPercentage = 0.8;
};

// A short message over a view that goes away by itself after its duration (by the clock), or at once
// when tapped. Toasts of one view queue: a second toast waits until the first has gone. Showing and
// hiding fade; the fade ends at once and a hidden toast leaves its view on the next turn of the loop,
// before the next queued one shows. Toasts stay in sight as UIMessagePlacement says: one asked for a
// view in no window shows on the key window, and those of a view leaving its window (the showing one
// and its queue) go onto that window.
class ToastView final : public UIView {
 public:
  // The standing settings: 3.0 s, at the bottom, tap to dismiss, queued.
  static constexpr double kDefaultDuration = 3.0;

  // Shows `message` on `view` (or queues it behind the toast showing there).
  static std::shared_ptr<ToastView> makeToast(const std::shared_ptr<UIView>& view, const std::string& message,
                                              double duration = kDefaultDuration,
                                              ToastPosition position = ToastPositionBottom,
                                              const ToastStyle& style = ToastStyle());
  // The toast showing on `view` now, or null; and how many wait behind it.
  static std::shared_ptr<ToastView> activeToast(const UIView& view);
  static std::size_t queuedToastCount(const UIView& view);
  // Removes the toast showing on `view` and every one waiting there.
  static void hideAllToasts(const UIView& view);

  static bool isTapToDismissEnabled();
  static void setTapToDismissEnabled(bool enabled);
  static bool isQueueEnabled();
  static void setQueueEnabled(bool enabled);

  const std::string& message() const { return message_; }
  double duration() const { return duration_; }
  ToastPosition position() const { return position_; }
  // Goes away now (the next queued toast follows).
  void dismiss();

  void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
  void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
  std::string displayedText() const override { return message_; }
  void willMoveToWindow(UIWindow* newWindow) override;
  void willMoveToSuperview(UIView*) override { placement_.messageWillMoveToSuperview(); }
  void didMoveToSuperview() override { placement_.messageDidMoveToSuperview(); }

  ToastView(std::string message, double duration, ToastPosition position, ToastStyle style);

 private:
  struct Queue;
  static Queue& queueFor(const UIView& view);
  static void showNext(const std::shared_ptr<UIView>& view);
  void present(const std::shared_ptr<UIView>& view);
  void layoutIn(const UIView& view);
  void movedTo(const std::shared_ptr<UIWindow>& window);

  std::string message_;
  double duration_;
  ToastPosition position_;
  ToastStyle style_;
  std::weak_ptr<UIView> host_;
  RunLoop::TimerHandle timer_;
  bool dismissed_ = false;
  UIMessagePlacement placement_;
};
