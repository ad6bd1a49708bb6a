#pragma once

#include <memory>

class UIView;

// Alerts, prompts and action sheets and the hardware keyboard: the one shown takes every key while
// it shows (its own fields type, nothing behind it does), Return confirms its default button and
// Escape presses its cancel button.
class UIAlertKeys {
 public:
  virtual ~UIAlertKeys() = default;
  // What Return does: presses the default button as a tap would. The default button is the first
  // one that is neither the cancel one nor destructive, else the cancel one; an action sheet has
  // none (false).
  virtual bool confirmWithDefaultButton() = 0;
  // What Escape does: presses the cancel button as a tap would; false when there is none.
  virtual bool cancelWithCancelButton() = 0;

  // The alert on top of the screen and its view, or null when none shows.
  static UIAlertKeys* shown(std::shared_ptr<UIView>* view = nullptr);
};
