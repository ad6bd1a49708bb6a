/*
 * Covers a view with a transparent layer and centres in it a rounded box holding a spinner or
 * custom view above two labels. Changes to text, mode or spacing end in setNeedsLayout, and
 * layoutSubviews then measures what is present and sizes the box around it. show and hide set the
 * alpha and share hideSerial_, so a fade-out overtaken by a later show does not finish the hiding.
 * A delayed hide waits in hideTimer_, which both of them cancel. Animated or not, hiding ends in
 * finishHiding, which detaches the HUD if asked and runs the completion block.
 */
#include "platform/uikit/ProgressHUD.h"

#include <algorithm>

#include "platform/foundation/DispatchQueue.h"
#include "platform/uikit/UIActivityIndicatorView.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIWindow.h"

namespace {
constexpr CGFloat kHudPadding = 4;  // between the indicator and the labels
constexpr CGFloat kCornerRadius = 10;
}  // namespace

std::shared_ptr<ProgressHUD> ProgressHUD::create(const std::shared_ptr<UIView>& view) {
  return construct<ProgressHUD>(view ? view->bounds() : CGRectZero);
}

std::shared_ptr<ProgressHUD> ProgressHUD::showHUDAddedTo(const std::shared_ptr<UIView>& view, bool animated) {
  if (!view) return nullptr;
  auto hud = create(view);
  hud->setRemoveFromSuperViewOnHide(true);
  view->addSubview(hud);
  hud->show(animated);
  return hud;
}

std::shared_ptr<ProgressHUD> ProgressHUD::showHUDAddedToKeyWindow(bool animated) {
  auto window = UIApplication::sharedApplication().keyWindow();
  return window ? showHUDAddedTo(window, animated) : nullptr;
}

// Walks the subviews from the back because the last one lies on top. A HUD that is fading out has
// finished_ set and is passed over, while one that was added but not yet shown still counts.
std::shared_ptr<ProgressHUD> ProgressHUD::HUDForView(const UIView& view) {
  const auto& subs = view.subviews();
  for (auto it = subs.rbegin(); it != subs.rend(); ++it) {
    auto hud = std::dynamic_pointer_cast<ProgressHUD>(*it);
    if (hud && !hud->finished_) return hud;
  }
  return nullptr;
}

bool ProgressHUD::hideHUDForView(const UIView& view, bool animated) {
  auto hud = HUDForView(view);
  if (!hud) return false;
  // Set whatever the HUD was told before, so that hiding it this way also detaches it.
  hud->setRemoveFromSuperViewOnHide(true);
  hud->hide(animated);
  return true;
}

ProgressHUD::~ProgressHUD() { hideTimer_.cancel(); }

void ProgressHUD::initWithFrame(const CGRect& frame) {
  UIView::initWithFrame(frame);
  setBackgroundColor(UIColor::clearColor());
  setOpaque(false);
  setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
  // Starts invisible; show raises the alpha to 1.
  setAlpha(0);
  // The box goes in first so that the labels and the indicator, added after it, are drawn on top.
  box_ = UIView::create();
  box_->setBackgroundColor(UIColor::colorWithWhite(0, 0.8));
  box_->layer().setCornerRadius(kCornerRadius);
  addSubview(box_);
  label_ = UILabel::create();
  label_->setFont(UIFont::boldSystemFontOfSize(16));
  label_->setTextColor(UIColor::whiteColor());
  label_->setTextAlignment(NSTextAlignmentCenter);
  addSubview(label_);
  detailsLabel_ = UILabel::create();
  detailsLabel_->setFont(UIFont::boldSystemFontOfSize(12));
  detailsLabel_->setTextColor(UIColor::whiteColor());
  detailsLabel_->setTextAlignment(NSTextAlignmentCenter);
  detailsLabel_->setNumberOfLines(0);
  addSubview(detailsLabel_);
  // The mode starts as indeterminate, so this call creates the first spinner.
  updateIndicators();
}

UIColor ProgressHUD::boxColor() const { return box_->backgroundColor(); }

void ProgressHUD::setBoxColor(const UIColor& color) { box_->setBackgroundColor(color); }

void ProgressHUD::setMode(ProgressHUDMode mode) {
  mode_ = mode;
  updateIndicators();
}

std::string ProgressHUD::labelText() const { return label_->text(); }

void ProgressHUD::setLabelText(const std::string& text) {
  label_->setText(text);
  setNeedsLayout();
}

std::string ProgressHUD::detailsLabelText() const { return detailsLabel_->text(); }

void ProgressHUD::setDetailsLabelText(const std::string& text) {
  detailsLabel_->setText(text);
  setNeedsLayout();
}

// The old view is detached before the pointer is replaced, because updateIndicators only knows the
// current one. Null leaves the HUD without a picture.
void ProgressHUD::setCustomView(std::shared_ptr<UIView> view) {
  if (customView_) customView_->removeFromSuperview();
  customView_ = std::move(view);
  updateIndicators();
}

void ProgressHUD::setMargin(CGFloat margin) {
  margin_ = margin;
  setNeedsLayout();
}

void ProgressHUD::setYOffset(CGFloat offset) {
  yOffset_ = offset;
  setNeedsLayout();
}

// Brings the subviews in line with mode_. The spinner exists only in indeterminate mode and is
// dropped in the others, whereas the custom view is merely detached and kept in customView_, so
// returning to its mode shows it again.
void ProgressHUD::updateIndicators() {
  if (mode_ == ProgressHUDModeIndeterminate) {
    if (!spinner_) {
      spinner_ = UIActivityIndicatorView::createWithStyle(UIActivityIndicatorViewStyleWhiteLarge);
      addSubview(spinner_);
    }
    spinner_->startAnimating();
  } else if (spinner_) {
    spinner_->removeFromSuperview();
    spinner_.reset();
  }
  if (customView_) {
    if (mode_ == ProgressHUDModeCustomView) {
      addSubview(customView_);
    } else {
      customView_->removeFromSuperview();
    }
  }
  setNeedsLayout();
}

void ProgressHUD::layoutSubviews() {
  // Moved onto the window, it keeps the place it had on its view.
  if (auto parent = superview(); parent && !keepsPlace_) setFrame(parent->bounds());
  const CGRect b = bounds();
  // Two margins lie inside the box and two are left outside it. With a width of 320 and a margin
  // of 20, text may take 240, the box then takes 280, and 20 stays free on either side.
  const CGFloat maxWidth = b.size.width - 4 * margin_;
  std::shared_ptr<UIView> indicator = mode_ == ProgressHUDModeIndeterminate
                                          ? std::static_pointer_cast<UIView>(spinner_)
                                      : mode_ == ProgressHUDModeCustomView ? customView_
                                                                           : nullptr;
  CGSize indicatorSize = indicator ? indicator->bounds().size : CGSizeZero;
  // A view that has no size yet is asked for its preferred one.
  if (indicator && indicatorSize == CGSizeZero) indicatorSize = indicator->sizeThatFits(b.size);
  const bool hasLabel = !label_->text().empty();
  const bool hasDetails = !detailsLabel_->text().empty();
  // The height of 1e7 is in effect no limit for the label, while the details are measured against
  // the HUD's own height.
  CGSize labelSize = hasLabel ? label_->sizeThatFits({maxWidth, 1e7}) : CGSizeZero;
  labelSize.width = std::min(labelSize.width, maxWidth);
  CGSize detailsSize = hasDetails ? detailsLabel_->sizeThatFits({maxWidth, b.size.height}) : CGSizeZero;
  detailsSize.width = std::min(detailsSize.width, maxWidth);

  // The widest part sets the width and the stacked parts set the height, with padding only between
  // parts that are present. For a 40 by 40 indicator, a 30 by 20 label and a margin of 20, the
  // width is 40 + 40 = 80 and the height is 40 + 40 + 20 + 4 = 104; the square rule below then
  // raises the width to 104.
  CGFloat width = std::max({indicatorSize.width, labelSize.width, detailsSize.width}) + 2 * margin_;
  CGFloat height = indicatorSize.height + 2 * margin_;
  if (hasLabel) height += labelSize.height + (indicator ? kHudPadding : 0);
  if (hasDetails) height += detailsSize.height + ((indicator || hasLabel) ? kHudPadding : 0);
  // A box with a spinner or picture is at least square.
  if (indicator) width = std::max(width, std::min(height, b.size.width));
  // The origin is rounded to whole points, with yOffset_ added before the rounding.
  const CGRect box = CGRectMake(std::round((b.size.width - width) / 2),
                                std::round((b.size.height - height) / 2 + yOffset_), width, height);
  box_->setFrame(box);
  // From here y moves down past each part plus its padding, in the same order as the height was
  // summed, so the last part ends one margin above the bottom of the box.
  CGFloat y = box.origin.y + margin_;
  if (indicator) {
    indicator->setFrame(CGRectMake(CGRectGetMidX(box) - indicatorSize.width / 2, y, indicatorSize.width,
                                   indicatorSize.height));
    y += indicatorSize.height + kHudPadding;
  }
  if (hasLabel) {
    label_->setFrame(
        CGRectMake(CGRectGetMidX(box) - labelSize.width / 2, y, labelSize.width, labelSize.height));
    y += labelSize.height + kHudPadding;
  } else {
    label_->setFrame(CGRectZero);
  }
  if (hasDetails) {
    detailsLabel_->setFrame(
        CGRectMake(CGRectGetMidX(box) - detailsSize.width / 2, y, detailsSize.width, detailsSize.height));
  } else {
    detailsLabel_->setFrame(CGRectZero);
  }
}

// Cancels a pending delayed hide and makes the serial held by a running fade-out stale. Layout is
// forced before the animation so that only the alpha fades and the box does not slide into place.
void ProgressHUD::show(bool animated) {
  hideTimer_.cancel();
  ++hideSerial_;
  showing_ = true;
  finished_ = false;
  setNeedsLayout();
  layoutIfNeeded();
  if (animated) {
    UIView::animateWithDuration(0.3, [this] { setAlpha(1); });
  } else {
    setAlpha(1);
  }
}

void ProgressHUD::hide(bool animated) {
  // Cancelled before the test below, so even a repeated hide drops a pending timer.
  hideTimer_.cancel();
  if (finished_) return;
  showing_ = false;
  finished_ = true;
  // The fade's completion compares this number with the current one. If show makes it 1, hide 2
  // and another show 3, the completion still holds 2, sees 3 and leaves the HUD in place.
  const unsigned long serial = ++hideSerial_;
  if (!animated) {
    setAlpha(0);
    finishHiding();
    return;
  }
  std::weak_ptr<ProgressHUD> weak = std::static_pointer_cast<ProgressHUD>(shared());
  UIView::animateWithDuration(
      0.3, [this] { setAlpha(0); },
      [weak, serial](bool) {
        auto self = weak.lock();
        if (self && self->hideSerial_ == serial) self->finishHiding();
      });
}

// A new delay replaces the earlier one. Call it after show, because show cancels the timer. The
// timer holds the HUD weakly and so does not keep it alive.
void ProgressHUD::hide(bool animated, double afterDelay) {
  hideTimer_.cancel();
  std::weak_ptr<ProgressHUD> weak = std::static_pointer_cast<ProgressHUD>(shared());
  hideTimer_ = RunLoop::schedule(Clock::current().now() + Clock::seconds(afterDelay), [weak, animated] {
    if (auto self = weak.lock()) self->hide(animated);
  });
}

void ProgressHUD::willMoveToWindow(UIWindow* newWindow) {
  // A pending timer is what marks the HUD as a message; without one it leaves with its view.
  // keepsPlace_, set below, stops layoutSubviews from resizing the HUD to its new parent.
  if (finished_ || !hideTimer_.isActive()) return;
  placement_.messageWillMoveToWindow(*this, newWindow, [this](const std::shared_ptr<UIWindow>&) { keepsPlace_ = true; });
}

void ProgressHUD::finishHiding() {
  // Leaving the superview may drop the last other reference, and members are still used after
  // that.
  auto keep = shared();
  if (spinner_) spinner_->stopAnimating();
  if (removeFromSuperViewOnHide_) removeFromSuperview();
  // Moved to a local first, so the block may set a new completion block while it runs.
  if (auto block = std::move(completionBlock_)) block();
}
