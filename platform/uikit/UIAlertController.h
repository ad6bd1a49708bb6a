#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/UIAlertKeys.h"
#include "platform/uikit/UIAlertPanel.h"
#include "platform/uikit/UIViewController.h"

enum UIAlertControllerStyle { UIAlertControllerStyleActionSheet, UIAlertControllerStyleAlert };
enum UIAlertActionStyle { UIAlertActionStyleDefault, UIAlertActionStyleCancel, UIAlertActionStyleDestructive };

// One button of an alert controller; its handler runs once the alert has gone.
class UIAlertAction final {
 public:
  using Handler = std::function<void(UIAlertAction&)>;
  static std::shared_ptr<UIAlertAction> create(const std::string& title, UIAlertActionStyle style,
                                               Handler handler = {});

  const std::string& title() const { return title_; }
  UIAlertActionStyle style() const { return style_; }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled) { enabled_ = enabled; }
  const Handler& handler() const { return handler_; }

  UIAlertAction(std::string title, UIAlertActionStyle style, Handler handler)
      : title_(std::move(title)), style_(style), handler_(std::move(handler)) {}

 private:
  std::string title_;
  UIAlertActionStyle style_;
  bool enabled_ = true;
  Handler handler_;
};

// An alert or action sheet presented like any controller (over the presenter, which stays). A press
// dismisses it and then runs the action's handler.
class UIAlertController final : public UIViewController, public UIAlertKeys {
 public:
  static std::shared_ptr<UIAlertController> create(const std::string& title, const std::string& message,
                                                   UIAlertControllerStyle preferredStyle);

  const std::string& message() const { return message_; }
  void setMessage(const std::string& message);
  void setTitle(const std::string& title) override;
  UIAlertControllerStyle preferredStyle() const { return style_; }

  // In the order added: the index of an action is its place here.
  void addAction(std::shared_ptr<UIAlertAction> action);
  const std::vector<std::shared_ptr<UIAlertAction>>& actions() const { return actions_; }
  // Alerts only; the handler configures the new field.
  void addTextFieldWithConfigurationHandler(const std::function<void(UITextField&)>& configure = {});
  const std::vector<std::shared_ptr<UITextField>>& textFields() const { return fields_; }

  // The button of the action at `index`, or null.
  std::shared_ptr<UIButton> buttonAtIndex(std::size_t index);
  // What a tap on the action's button does; nothing for a disabled action.
  void pressActionAtIndex(std::size_t index);
  bool confirmWithDefaultButton() override;
  bool cancelWithCancelButton() override;

  void loadView() override;
  void viewDidAppear(bool animated) override;

  UIAlertController(std::string message, UIAlertControllerStyle style);  // use create()
  ~UIAlertController() override;

 private:
  void rebuild();

  std::string message_;
  UIAlertControllerStyle style_;
  std::vector<std::shared_ptr<UIAlertAction>> actions_;
  std::vector<std::shared_ptr<UITextField>> fields_;
  UIAlertPanel panel_;
  bool pressed_ = false;
};
