#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/UIView.h"

class UITableView;

// Internal to the table: the section index along its right edge. A touch on a title (and a finger
// sliding over the titles) scrolls the table to that title's section.
class UITableViewIndex final : public UIView {
 public:
  static std::shared_ptr<UITableViewIndex> create(const std::shared_ptr<UITableView>& table);

  void setTitles(std::vector<std::string> titles);
  const std::vector<std::string>& titles() const { return titles_; }
  // The title under a point in this view's coordinates.
  std::size_t titleIndexAtPoint(const CGPoint& point) const;
  // The middle of title `index`, for drivers.
  CGPoint centerOfTitle(std::size_t index) const;

  void drawRect(const CGRect& rect) override;
  void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
  void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
  void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
  void touchesCancelled(const UITouchSet& touches, UIEvent* event) override;

  static constexpr CGFloat kWidth = 16;

 private:
  void touchAt(const CGPoint& point);
  CGFloat titleHeight() const;
  CGFloat titlesTop() const;

  std::weak_ptr<UITableView> table_;
  std::vector<std::string> titles_;
  std::size_t lastTouched_ = static_cast<std::size_t>(-1);
};
