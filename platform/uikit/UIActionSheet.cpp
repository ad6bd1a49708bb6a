/*
 * Keeps a list of button titles with two marked indices and turns it into a panel shown in the
 * alert window. Changing the title, the buttons or a marked index rebuilds the whole panel, and
 * its taps come back through pressed(). Showing, pressing and dismissing all check visible_ first,
 * so a sheet that is not up ignores presses. The delegate hears of the finished show or dismissal
 * from a block queued on the main queue, after the call itself has returned.
 */
#include "platform/uikit/UIActionSheet.h"

#include "platform/foundation/DispatchQueue.h"
#include "platform/uikit/UIAlertWindow.h"
#include "platform/uikit/UIButton.h"

std::shared_ptr<UIActionSheet> UIActionSheet::create(const std::string& title,
                                                     std::weak_ptr<UIActionSheetDelegate> delegate,
                                                     const std::string& cancelButtonTitle,
                                                     const std::string& destructiveButtonTitle,
                                                     const std::vector<std::string>& otherButtonTitles) {
  auto sheet = construct<UIActionSheet>(CGRectZero);
  sheet->title_ = title;
  sheet->delegate_ = std::move(delegate);
  if (!destructiveButtonTitle.empty()) {
    sheet->titles_.push_back(destructiveButtonTitle);
    sheet->destructiveIndex_ = 0;
  }
  for (auto& other : otherButtonTitles) sheet->titles_.push_back(other);
  if (!cancelButtonTitle.empty()) {
    sheet->titles_.push_back(cancelButtonTitle);
    // The cancel title was just appended, so it is the last one: a destructive title, two others
    // and a cancel title get 0, 1, 2 and 3.
    sheet->cancelIndex_ = sheet->numberOfButtons() - 1;
  }
  sheet->rebuild();
  return sheet;
}

void UIActionSheet::setTitle(const std::string& title) {
  title_ = title;
  rebuild();
}

// The new button goes after all present ones, even the cancel button; the marked indices stay
// where they are.
long UIActionSheet::addButtonWithTitle(const std::string& title) {
  titles_.push_back(title);
  rebuild();
  return numberOfButtons() - 1;
}

std::string UIActionSheet::buttonTitleAtIndex(long index) const {
  return index >= 0 && index < numberOfButtons() ? titles_[static_cast<std::size_t>(index)] : "";
}

void UIActionSheet::setCancelButtonIndex(long index) {
  // An index out of range clears the mark instead of keeping the old one.
  cancelIndex_ = index >= 0 && index < numberOfButtons() ? index : -1;
  rebuild();
}

void UIActionSheet::setDestructiveButtonIndex(long index) {
  destructiveIndex_ = index >= 0 && index < numberOfButtons() ? index : -1;
  rebuild();
}

long UIActionSheet::firstOtherButtonIndex() const {
  for (long i = 0; i < numberOfButtons(); ++i) {
    if (i != cancelIndex_ && i != destructiveIndex_) return i;
  }
  return -1;
}

std::shared_ptr<UIButton> UIActionSheet::buttonAtIndex(long index) const {
  return index < 0 ? nullptr : panel_.buttonAtIndex(static_cast<std::size_t>(index));
}

void UIActionSheet::rebuild() {
  std::vector<UIAlertPanel::Button> buttons;
  for (long i = 0; i < numberOfButtons(); ++i) {
    auto kind = UIAlertPanel::ButtonKind::Default;
    if (i == cancelIndex_) kind = UIAlertPanel::ButtonKind::Cancel;
    // Tested last, so a button marked both ways counts as destructive.
    if (i == destructiveIndex_) kind = UIAlertPanel::ButtonKind::Destructive;
    buttons.push_back({titles_[static_cast<std::size_t>(i)], kind});
  }
  // The panel belongs to the sheet and its buttons hold this callback; a strong pointer here would
  // keep the sheet alive for ever.
  std::weak_ptr<UIView> weak = shared();
  panel_.build(*this, title_, "", buttons, {}, [weak](std::size_t index) {
    if (auto sheet = std::static_pointer_cast<UIActionSheet>(weak.lock())) sheet->pressed(static_cast<long>(index));
  });
}

void UIActionSheet::layoutSubviews() { panel_.layout(*this); }

void UIActionSheet::showInView(const std::shared_ptr<UIView>&) {
  if (visible_) return;
  auto self = std::static_pointer_cast<UIActionSheet>(shared());
  if (auto d = delegate()) d->willPresentActionSheet(*this);
  visible_ = true;
  UIAlertWindow::present(self);
  layoutIfNeeded();
  std::weak_ptr<UIActionSheet> weak = self;
  DispatchQueue::main().async([weak] {
    auto sheet = weak.lock();
    // A sheet dismissed before this block runs never reports that it was presented.
    if (!sheet || !sheet->visible_) return;
    if (auto d = sheet->delegate()) d->didPresentActionSheet(*sheet);
  });
}

bool UIActionSheet::cancelWithCancelButton() {
  if (!visible_ || cancelIndex_ < 0) return false;
  pressed(cancelIndex_);
  return true;
}

void UIActionSheet::pressed(long index) {
  if (!visible_) return;
  // The delegate may drop the last outside reference during the click, and the sheet is still
  // needed for the dismissal.
  auto keep = shared();
  if (auto d = delegate()) d->actionSheetClickedButtonAtIndex(*this, index);
  // If the delegate already dismissed the sheet in its click callback, visible_ is false and this
  // does nothing.
  dismissWithClickedButtonIndex(index, true);
}

void UIActionSheet::dismissWithClickedButtonIndex(long buttonIndex, bool) {
  if (!visible_) return;
  auto self = std::static_pointer_cast<UIActionSheet>(shared());
  if (auto d = delegate()) d->actionSheetWillDismissWithButtonIndex(*this, buttonIndex);
  visible_ = false;
  UIAlertWindow::dismiss(self);
  // The strong pointer keeps the sheet alive until the delegate has been told; the delegate is
  // looked up again then, as it may have gone.
  DispatchQueue::main().async([self, buttonIndex] {
    if (auto d = self->delegate()) d->actionSheetDidDismissWithButtonIndex(*self, buttonIndex);
  });
}
