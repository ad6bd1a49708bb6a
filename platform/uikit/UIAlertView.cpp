/*
 * Keeps an alert's text, buttons and text fields, and hands them all to its panel again after each
 * change. A tap comes back from the panel as an index to pressed(), which tells the delegate and
 * then dismisses; Return and Escape end in the same pressed(). visible_ guards the cycle: show()
 * does nothing while it is set, and presses and dismissals do nothing while it is clear. The
 * did-present and did-dismiss calls wait for a later turn of the main queue.
 */
#include "platform/uikit/UIAlertView.h"

#include "platform/foundation/DispatchQueue.h"
#include "platform/uikit/UIAlertWindow.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UITextField.h"

std::shared_ptr<UIAlertView> UIAlertView::create(const std::string& title, const std::string& message,
                                                 std::weak_ptr<UIAlertViewDelegate> delegate,
                                                 const std::string& cancelButtonTitle,
                                                 const std::vector<std::string>& otherButtonTitles) {
  // The members are set directly rather than through the setters, so the panel is built once, with
  // everything in place.
  auto alert = construct<UIAlertView>(CGRectZero);
  alert->title_ = title;
  alert->message_ = message;
  alert->delegate_ = std::move(delegate);
  // An empty cancel title adds no button and leaves cancelIndex_ at -1. Otherwise cancel goes in
  // first: "Cancel" with {"A", "B"} gives the indices 0, 1 and 2.
  if (!cancelButtonTitle.empty()) {
    alert->titles_.push_back(cancelButtonTitle);
    alert->cancelIndex_ = 0;
  }
  for (auto& other : otherButtonTitles) alert->titles_.push_back(other);
  alert->rebuild();
  return alert;
}

void UIAlertView::setTitle(const std::string& title) {
  title_ = title;
  rebuild();
}

void UIAlertView::setMessage(const std::string& message) {
  message_ = message;
  rebuild();
}

long UIAlertView::addButtonWithTitle(const std::string& title) {
  titles_.push_back(title);
  rebuild();
  return numberOfButtons() - 1;
}

std::string UIAlertView::buttonTitleAtIndex(long index) const {
  return index >= 0 && index < numberOfButtons() ? titles_[static_cast<std::size_t>(index)] : "";
}

void UIAlertView::setCancelButtonIndex(long index) {
  // An index out of range means no cancel button: with two buttons, 2 is stored as -1.
  cancelIndex_ = index >= 0 && index < numberOfButtons() ? index : -1;
  rebuild();
}

long UIAlertView::firstOtherButtonIndex() const {
  for (long i = 0; i < numberOfButtons(); ++i) {
    if (i != cancelIndex_) return i;
  }
  return -1;
}

void UIAlertView::setAlertViewStyle(UIAlertViewStyle style) {
  style_ = style;
  // The old fields go, with whatever was typed in them, even when the style is the one already
  // set.
  fields_.clear();
  if (style == UIAlertViewStylePlainTextInput || style == UIAlertViewStyleSecureTextInput) {
    auto field = UITextField::create();
    field->setSecureTextEntry(style == UIAlertViewStyleSecureTextInput);
    fields_.push_back(field);
  } else if (style == UIAlertViewStyleLoginAndPasswordInput) {
    fields_.push_back(UITextField::create());
    auto password = UITextField::create();
    password->setSecureTextEntry(true);
    fields_.push_back(password);
  }
  rebuild();
}

std::shared_ptr<UITextField> UIAlertView::textFieldAtIndex(long index) const {
  return index >= 0 && index < static_cast<long>(fields_.size()) ? fields_[static_cast<std::size_t>(index)] : nullptr;
}

std::shared_ptr<UIButton> UIAlertView::buttonAtIndex(long index) const {
  return index < 0 ? nullptr : panel_.buttonAtIndex(static_cast<std::size_t>(index));
}

void UIAlertView::rebuild() {
  std::vector<UIAlertPanel::Button> buttons;
  for (long i = 0; i < numberOfButtons(); ++i) {
    buttons.push_back({titles_[static_cast<std::size_t>(i)],
                       i == cancelIndex_ ? UIAlertPanel::ButtonKind::Cancel : UIAlertPanel::ButtonKind::Default});
  }
  // The panel belongs to the alert, so a strong pointer in its callback would make the alert keep
  // itself alive.
  std::weak_ptr<UIView> weak = weak_from_this().expired() ? std::weak_ptr<UIView>() : shared();
  panel_.build(*this, title_, message_, buttons, fields_, [weak](std::size_t index) {
    if (auto alert = std::static_pointer_cast<UIAlertView>(weak.lock())) alert->pressed(static_cast<long>(index));
  });
}

void UIAlertView::layoutSubviews() { panel_.layout(*this); }

void UIAlertView::show() {
  if (visible_) return;
  auto self = std::static_pointer_cast<UIAlertView>(shared());
  if (weak_from_this().lock() && !panel_.panel()) rebuild();
  if (auto d = delegate()) d->willPresentAlertView(*this);
  visible_ = true;
  UIAlertWindow::present(self);
  layoutIfNeeded();
  // The first field takes the keyboard, as the platform's input alerts do.
  if (!fields_.empty()) fields_.front()->becomeFirstResponder();
  std::weak_ptr<UIAlertView> weak = self;
  DispatchQueue::main().async([weak] {
    auto alert = weak.lock();
    // An alert dismissed before this turn came gets no did-present.
    if (!alert || !alert->visible_) return;
    if (auto d = alert->delegate()) d->didPresentAlertView(*alert);
  });
}

long UIAlertView::cancelingButtonIndex() const {
  if (cancelIndex_ >= 0) return cancelIndex_;
  // A pair is laid out as cancel and confirm: the left one only declines.
  return numberOfButtons() == 2 ? 0 : -1;
}

bool UIAlertView::confirmWithDefaultButton() {
  const long cancel = cancelingButtonIndex();
  // Starting from the cancelling button lets a lone cancel button answer Return: the loop finds no
  // other and index stays 0. With {"No", "Yes"} and none declared, cancel is 0 and Return presses
  // 1. Without buttons index stays -1 and nothing is pressed.
  long index = cancel;
  for (long i = 0; i < numberOfButtons(); ++i) {
    if (i != cancel) {
      index = i;
      break;
    }
  }
  if (!visible_ || index < 0) return false;
  pressed(index);
  return true;
}

bool UIAlertView::cancelWithCancelButton() {
  const long cancel = cancelingButtonIndex();
  if (!visible_ || cancel < 0) return false;
  pressed(cancel);
  return true;
}

void UIAlertView::pressed(long index) {
  if (!visible_) return;
  // Holds the alert through the delegate's call, which may dismiss it and drop the last other
  // reference. The dismissal below then finds visible_ false and does nothing.
  auto keep = shared();
  if (auto d = delegate()) d->alertViewClickedButtonAtIndex(*this, index);
  dismissWithClickedButtonIndex(index, true);
}

void UIAlertView::dismissWithClickedButtonIndex(long buttonIndex, bool) {
  if (!visible_) return;
  auto self = std::static_pointer_cast<UIAlertView>(shared());
  if (auto d = delegate()) d->alertViewWillDismissWithButtonIndex(*this, buttonIndex);
  visible_ = false;
  UIAlertWindow::dismiss(self);
  // The block owns the alert, because the alert window has just let go of it and the delegate is
  // still to be given a live one.
  DispatchQueue::main().async([self, buttonIndex] {
    if (auto d = self->delegate()) d->alertViewDidDismissWithButtonIndex(*self, buttonIndex);
  });
}
