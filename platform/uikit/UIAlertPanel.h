#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/CGGeometry.h"
#include "platform/uikit/UIKitFwd.h"

// Internal to the view layer: the look shared by alert views, action sheets and alert controllers,
// drawn plainly: a dimmed backdrop over the whole host and a white rounded panel with the title, the
// message, any text fields and the buttons. Buttons are real buttons; a press on the one at
// `index` (in the order given) calls back with that index.
class UIAlertPanel final {
 public:
  enum class Style { Alert, ActionSheet };
  enum class ButtonKind { Default, Cancel, Destructive };
  struct Button {
    std::string title;
    ButtonKind kind = ButtonKind::Default;
  };
  using Press = std::function<void(std::size_t index)>;

  explicit UIAlertPanel(Style style) : style_(style) {}

  // Replaces whatever an earlier build put into `host`.
  void build(UIView& host, const std::string& title, const std::string& message, const std::vector<Button>& buttons,
             const std::vector<std::shared_ptr<UITextField>>& fields, Press press);
  // Places backdrop and panel in the host's bounds (above the keyboard while it shows).
  void layout(UIView& host);

  // The button of index `index` in build order, or null.
  std::shared_ptr<UIButton> buttonAtIndex(std::size_t index) const;
  const std::shared_ptr<UIView>& panel() const { return panel_; }

 private:
  void layoutAlert(const CGRect& area);
  void layoutSheet(const CGRect& area, const CGRect& hostBounds);

  Style style_;
  std::vector<Button> specs_;
  std::shared_ptr<UIView> backdrop_;
  std::shared_ptr<UIView> panel_;
  std::shared_ptr<UIView> cancelPanel_;
  std::shared_ptr<UILabel> titleLabel_;
  std::shared_ptr<UILabel> messageLabel_;
  std::vector<std::shared_ptr<UITextField>> fields_;
  std::vector<std::shared_ptr<UIButton>> buttons_;
  std::vector<std::shared_ptr<UIView>> separators_;
};
