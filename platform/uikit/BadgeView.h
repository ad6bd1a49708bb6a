#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIView.h"

// A red pill with a short white text (an unread count); hidden while its text is empty. It sizes
// itself around the text, at least as wide as it is high, keeping its centre. With a position
// adjustment it is centred on its superview's top right corner moved by the adjustment instead.
class BadgeView : public UIView {
 public:
  static std::shared_ptr<BadgeView> create() { return construct<BadgeView>(CGRectZero); }

  const std::string& badgeValue() const { return badgeValue_; }
  void setBadgeValue(const std::string& value);
  UIColor badgeColor() const { return badgeColor_; }
  void setBadgeColor(const UIColor& color);
  UIColor textColor() const { return textColor_; }
  void setTextColor(const UIColor& color);
  const UIFont& font() const { return font_; }
  void setFont(const UIFont& font);
  const std::optional<CGPoint>& badgePositionAdjustment() const { return adjustment_; }
  void setBadgePositionAdjustment(const CGPoint& adjustment);

  CGSize sizeThatFits(const CGSize& size) const override;
  void drawRect(const CGRect& rect) override;
  std::string displayedText() const override { return badgeValue_; }

 protected:
  void initWithFrame(const CGRect& frame) override;

 private:
  void resize();
  void didMoveToSuperview() override;

  std::string badgeValue_;
  UIColor badgeColor_ = UIColor::colorWithRed(1, 59 / 255.0, 48 / 255.0, 1);
  UIColor textColor_ = UIColor::whiteColor();
  UIFont font_ = UIFont::systemFontOfSize(12);
  std::optional<CGPoint> adjustment_;
};
