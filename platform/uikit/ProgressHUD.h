#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIMessagePlacement.h"
#include "platform/uikit/UIView.h"

class UIActivityIndicatorView;

enum ProgressHUDMode {
  ProgressHUDModeIndeterminate,  // a spinner above the labels
  ProgressHUDModeCustomView,     // the custom view (a picture) above the labels
  ProgressHUDModeText,           // the labels alone
};

// A rounded dark box in the middle of a view (or the key window) with a spinner, a picture or just
// text, that covers the view while it shows. It fades in and out (the fade ends at once; a hidden
// HUD leaves its view on the next turn of the main loop when it removes itself on hide). It can
// hide itself after a delay by the clock. Create one for a view, add it and show it, or let
// showHUDAddedTo do all three.
class ProgressHUD : public UIView {
 public:
  // A HUD the size of `view` (not yet added).
  static std::shared_ptr<ProgressHUD> create(const std::shared_ptr<UIView>& view);
  // Created, added to `view` and shown; it removes itself when hidden.
  static std::shared_ptr<ProgressHUD> showHUDAddedTo(const std::shared_ptr<UIView>& view, bool animated);
  // The same on the application's key window; null without one.
  static std::shared_ptr<ProgressHUD> showHUDAddedToKeyWindow(bool animated);
  // The topmost HUD of `view` that has not been hidden, or null.
  static std::shared_ptr<ProgressHUD> HUDForView(const UIView& view);
  // Hides (and removes) that HUD; false when there was none.
  static bool hideHUDForView(const UIView& view, bool animated);
  ~ProgressHUD() override;

  ProgressHUDMode mode() const { return mode_; }
  void setMode(ProgressHUDMode mode);
  std::string labelText() const;
  void setLabelText(const std::string& text);
  std::string detailsLabelText() const;
  void setDetailsLabelText(const std::string& text);
  const std::shared_ptr<UIView>& customView() const { return customView_; }
  void setCustomView(std::shared_ptr<UIView> view);
  // The box behind the text and spinner (black at 0.8 unless set).
  UIColor boxColor() const;
  void setBoxColor(const UIColor& color);
  // Space around the content inside the box (20; hints use 10).
  CGFloat margin() const { return margin_; }
  void setMargin(CGFloat margin);
  // The box's shift from the middle of the view, downwards.
  CGFloat yOffset() const { return yOffset_; }
  void setYOffset(CGFloat offset);
  bool removeFromSuperViewOnHide() const { return removeFromSuperViewOnHide_; }
  void setRemoveFromSuperViewOnHide(bool removes) { removeFromSuperViewOnHide_ = removes; }
  // Runs once the HUD has hidden.
  void setCompletionBlock(std::function<void()> block) { completionBlock_ = std::move(block); }

  void show(bool animated);
  void hide(bool animated);
  void hide(bool animated, double afterDelay);
  // Shown and not yet hidden.
  bool isShowing() const { return showing_; }
  // The box's frame in the HUD's coordinates.
  CGRect boxFrame() const { return box_->frame(); }

  void layoutSubviews() override;
  std::string displayedText() const override { return labelText(); }
  // A HUD that hides itself after a delay is a message: it stays in sight when its view leaves the
  // window (UIMessagePlacement). A waiting indicator goes with its view.
  void willMoveToWindow(UIWindow* newWindow) override;
  void willMoveToSuperview(UIView*) override { placement_.messageWillMoveToSuperview(); }
  void didMoveToSuperview() override { placement_.messageDidMoveToSuperview(); }

 protected:
  void initWithFrame(const CGRect& frame) override;

 private:
  void updateIndicators();
  void finishHiding();

  ProgressHUDMode mode_ = ProgressHUDModeIndeterminate;
  std::shared_ptr<UIView> box_;
  std::shared_ptr<UILabel> label_;
  std::shared_ptr<UILabel> detailsLabel_;
  std::shared_ptr<UIActivityIndicatorView> spinner_;
  std::shared_ptr<UIView> customView_;
  CGFloat margin_ = 20;
  CGFloat yOffset_ = 0;
  bool removeFromSuperViewOnHide_ = false;
  bool showing_ = false;
  bool finished_ = false;
  std::function<void()> completionBlock_;
  RunLoop::TimerHandle hideTimer_;
  UIMessagePlacement placement_;
  bool keepsPlace_ = false;
  unsigned long hideSerial_ = 0;
};
