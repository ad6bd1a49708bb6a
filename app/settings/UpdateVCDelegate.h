#pragma once

#include <memory>

class UIView;

// Who decides what a button of the new-version dialog does; told the dialog's view (whose tag tells
// dialogs apart) and the button: 0 cancel, 1 update.
class UpdateVCDelegate {
 public:
  virtual ~UpdateVCDelegate() = default;
  virtual void updateView(const std::shared_ptr<UIView>& view, long buttonIndex) = 0;
};
