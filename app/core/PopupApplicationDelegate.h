#pragma once

#include <memory>

class UIView;

// What the popup presenter asks of the application's delegate: how popups move (kind 0 slides up
// from the bottom, any other kind shows centred), and which popup went away. The shell's delegate
// implements it; without it popups slide and nothing is told.
class PopupApplicationDelegate {
 public:
  virtual ~PopupApplicationDelegate() = default;
  virtual long popType() const = 0;
  // Before the removal motion of an explicit dismissal (null when no popup was found).
  virtual void onPopViewRemove(const std::shared_ptr<UIView>& popupView) = 0;
  // The shake-feedback form, which a tap on the dim background must not remove.
  virtual bool isFeedbackView(const std::shared_ptr<UIView>& popupView) = 0;
};
