/*
 * Presents a list of actions and text fields as a modal controller whose view is filled by a
 * UIAlertPanel. Changes made before the view loads are only stored; loadView() then builds
 * everything, and later changes rebuild the panel. Taps, Return and Escape all end in
 * pressActionAtIndex(), which accepts one press, dismisses the controller and runs the action's
 * handler from the dismissal's completion.
 */
#include "platform/uikit/UIAlertController.h"

#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITextField.h"

namespace {
// The controller's view: it lays the panel out again when its size changes.
class AlertHostView final : public UIView {
 public:
  static std::shared_ptr<AlertHostView> create(const CGRect& frame, UIAlertPanel* panel) {
    auto view = construct<AlertHostView>(frame);
    view->panel_ = panel;
    return view;
  }
  void layoutSubviews() override {
    if (panel_) panel_->layout(*this);
  }
  // The view may outlive the controller and its panel; after this call a layout does nothing
  // instead of following a dangling pointer.
  void forget() { panel_ = nullptr; }

 private:
  UIAlertPanel* panel_ = nullptr;  // the controller's, which owns this view
};
}  // namespace

std::shared_ptr<UIAlertAction> UIAlertAction::create(const std::string& title, UIAlertActionStyle style,
                                                     Handler handler) {
  return std::make_shared<UIAlertAction>(title, style, std::move(handler));
}

UIAlertController::UIAlertController(std::string message, UIAlertControllerStyle style)
    : message_(std::move(message)),
      style_(style),
      panel_(style == UIAlertControllerStyleAlert ? UIAlertPanel::Style::Alert : UIAlertPanel::Style::ActionSheet) {
  setModalPresentationStyle(UIModalPresentationOverFullScreen);
}

UIAlertController::~UIAlertController() {
  // Asks only for a view that already exists, so destroying an alert that never showed does not
  // load one.
  if (auto host = std::dynamic_pointer_cast<AlertHostView>(viewIfLoaded())) host->forget();
}

std::shared_ptr<UIAlertController> UIAlertController::create(const std::string& title, const std::string& message,
                                                             UIAlertControllerStyle preferredStyle) {
  auto alert = std::make_shared<UIAlertController>(message, preferredStyle);
  // The qualified call goes past the override, whose rebuild would have no view to fill yet.
  alert->UIViewController::setTitle(title);
  return alert;
}

void UIAlertController::setMessage(const std::string& message) {
  message_ = message;
  rebuild();
}

void UIAlertController::setTitle(const std::string& title) {
  UIViewController::setTitle(title);
  rebuild();
}

void UIAlertController::addAction(std::shared_ptr<UIAlertAction> action) {
  if (!action) return;
  actions_.push_back(std::move(action));
  rebuild();
}

void UIAlertController::addTextFieldWithConfigurationHandler(const std::function<void(UITextField&)>& configure) {
  // The platform allows text fields on alerts only.
  if (style_ != UIAlertControllerStyleAlert) return;
  auto field = UITextField::create();
  if (configure) configure(*field);
  fields_.push_back(field);
  rebuild();
}

std::shared_ptr<UIButton> UIAlertController::buttonAtIndex(std::size_t index) {
  // Buttons are made while the view is being loaded, so before that there would be none to return.
  loadViewIfNeeded();
  return panel_.buttonAtIndex(index);
}

void UIAlertController::loadView() {
  // The view must be set before rebuild(), which returns early when no view is loaded.
  setView(AlertHostView::create(UIScreen::mainScreen().bounds(), &panel_));
  rebuild();
}

void UIAlertController::rebuild() {
  auto host = viewIfLoaded();
  if (!host) return;
  std::vector<UIAlertPanel::Button> buttons;
  for (auto& action : actions_) {
    auto kind = UIAlertPanel::ButtonKind::Default;
    if (action->style() == UIAlertActionStyleCancel) kind = UIAlertPanel::ButtonKind::Cancel;
    if (action->style() == UIAlertActionStyleDestructive) kind = UIAlertPanel::ButtonKind::Destructive;
    buttons.push_back({action->title(), kind});
  }
  // The panel's buttons keep this callback and the controller owns the panel, so a strong pointer
  // would form a cycle.
  std::weak_ptr<UIResponder> weak = weak_from_this();
  panel_.build(*host, title(), message_, buttons, fields_, [weak](std::size_t index) {
    if (auto alert = std::static_pointer_cast<UIAlertController>(weak.lock())) alert->pressActionAtIndex(index);
  });
  // The buttons take over the enabled state at each rebuild, while a press checks the action
  // itself.
  for (std::size_t i = 0; i < actions_.size(); ++i) {
    if (auto button = panel_.buttonAtIndex(i)) button->setEnabled(actions_[i]->isEnabled());
  }
}

void UIAlertController::viewDidAppear(bool animated) {
  UIViewController::viewDidAppear(animated);
  if (!fields_.empty()) fields_.front()->becomeFirstResponder();
}

bool UIAlertController::confirmWithDefaultButton() {
  if (style_ != UIAlertControllerStyleAlert || pressed_) return false;
  // A destructive action is never the default: Return must not delete anything.
  std::size_t chosen = actions_.size();
  for (std::size_t i = 0; i < actions_.size(); ++i) {
    if (actions_[i]->style() == UIAlertActionStyleDefault) {
      chosen = i;
      break;
    }
    if (actions_[i]->style() == UIAlertActionStyleCancel && chosen == actions_.size()) chosen = i;
  }
  // A disabled choice is not replaced by another action; the key then presses nothing.
  if (chosen == actions_.size() || !actions_[chosen]->isEnabled()) return false;
  pressActionAtIndex(chosen);
  return true;
}

bool UIAlertController::cancelWithCancelButton() {
  if (pressed_) return false;
  for (std::size_t i = 0; i < actions_.size(); ++i) {
    if (actions_[i]->style() != UIAlertActionStyleCancel) continue;
    // Only the first cancel action counts: if it is disabled, the search ends here.
    if (!actions_[i]->isEnabled()) return false;
    pressActionAtIndex(i);
    return true;
  }
  return false;
}

void UIAlertController::pressActionAtIndex(std::size_t index) {
  if (index >= actions_.size() || pressed_) return;
  auto action = actions_[index];
  if (!action->isEnabled()) return;
  // One press only: the alert is on its way out.
  pressed_ = true;
  // The completion holds both the controller and the action, so they live until the handler has
  // run, even if the presenter was the last owner.
  auto self = std::static_pointer_cast<UIAlertController>(sharedController());
  dismissViewControllerAnimated(true, [self, action] {
    if (action->handler()) action->handler()(*action);
  });
}
