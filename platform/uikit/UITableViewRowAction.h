#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/uikit/NSIndexPath.h"
#include "platform/uikit/UIColor.h"

enum UITableViewRowActionStyle {
  UITableViewRowActionStyleDefault,  // red, as a destructive action
  UITableViewRowActionStyleDestructive = UITableViewRowActionStyleDefault,
  UITableViewRowActionStyleNormal,  // grey
};

// A button that a swipe on a row reveals; its handler gets the row.
class UITableViewRowAction final {
 public:
  using Handler = std::function<void(UITableViewRowAction& action, const NSIndexPath& indexPath)>;
  static std::shared_ptr<UITableViewRowAction> rowActionWithStyle(UITableViewRowActionStyle style,
                                                                  const std::string& title, Handler handler);

  UITableViewRowActionStyle style() const { return style_; }
  const std::string& title() const { return title_; }
  void setTitle(const std::string& title) { title_ = title; }
  // Until set, red for the default style and grey for the normal one.
  UIColor backgroundColor() const;
  void setBackgroundColor(const UIColor& color) { backgroundColor_ = color; }
  void perform(const NSIndexPath& indexPath);

  UITableViewRowAction(UITableViewRowActionStyle style, std::string title, Handler handler);

 private:
  UITableViewRowActionStyle style_;
  std::string title_;
  Handler handler_;
  UIColor backgroundColor_;
};
