#pragma once

#include <memory>

#include "platform/uikit/UITableView.h"

// Told of every touch that begins on a `TouchTableView`, after the table handled it.
class TouchTableViewDelegate {
 public:
  virtual ~TouchTableViewDelegate() = default;
  virtual void tableTouchesBegan(const UITouchSet& touches, UIEvent* event) = 0;
};

// A table that passes the touches beginning on it to a delegate (held weakly), so a tap on its
// blank area can close the screen that shows it.
class TouchTableView final : public UITableView {
 public:
  static std::shared_ptr<TouchTableView> create(const CGRect& frame) { return construct<TouchTableView>(frame); }
  TouchTableView() : UITableView(UITableViewStylePlain) {}

  std::shared_ptr<TouchTableViewDelegate> touchDelgate() const { return touchDelgate_.lock(); }
  void setTouchDelgate(std::weak_ptr<TouchTableViewDelegate> delegate) { touchDelgate_ = std::move(delegate); }

  void touchesBegan(const UITouchSet& touches, UIEvent* event) override {
    UITableView::touchesBegan(touches, event);
    if (auto delegate = touchDelgate_.lock()) delegate->tableTouchesBegan(touches, event);
  }

 private:
  std::weak_ptr<TouchTableViewDelegate> touchDelgate_;
};
