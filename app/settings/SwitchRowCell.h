#pragma once

#include <memory>
#include <string>

#include "platform/uikit/UITableViewCell.h"

class UISwitch;

// The settings screens' switch row: a title on the left and a switch on the right that hands itself
// to the row's own action. Each kind of row keeps its own delegate protocol and action name.
class SwitchRowCell : public UITableViewCell {
 public:
  using UITableViewCell::UITableViewCell;

  const std::shared_ptr<UILabel>& lblTitle() const { return lblTitle_; }
  void layoutSubviews() override;

 protected:
  // Builds the title (empty when the screen sets it) and the switch, whose `event` reaches switchChanged.
  void buildRow(unsigned event, const std::string& title = "");
  const std::shared_ptr<UISwitch>& rowSwitch() const { return switch_; }
  virtual void switchChanged(UISwitch& sender) = 0;

 private:
  void onSwitch(UISwitch& sender) { switchChanged(sender); }

  std::shared_ptr<UILabel> lblTitle_;
  std::shared_ptr<UISwitch> switch_;
};
