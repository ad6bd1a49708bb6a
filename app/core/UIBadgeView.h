#pragma once

#include <memory>
#include <string>

#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIView.h"

class UITableViewCell;

// A rounded count badge with a glossy top for table rows, drawn from its top-left corner whatever
// its frame: 21 high and as wide as the text plus 13. It follows its row's highlight.
class UIBadgeView : public UIView {
 public:
  static std::shared_ptr<UIBadgeView> create(const CGRect& frame = CGRectZero) { return construct<UIBadgeView>(frame); }

  const std::string& badgeString() const { return badgeString_; }
  void setBadgeString(const std::string& text);
  const UIFont& font() const { return font_; }
  void setFont(const UIFont& font) { font_ = font; }
  // Clear means unset: the default blue body, or white while the row is highlighted or selected.
  UIColor badgeColor() const { return badgeColor_; }
  void setBadgeColor(const UIColor& color) { badgeColor_ = color; }
  UIColor badgeColorHighlighted() const { return badgeColorHighlighted_; }
  void setBadgeColorHighlighted(const UIColor& color) { badgeColorHighlighted_ = color; }
  std::shared_ptr<UITableViewCell> parent() const { return parent_.lock(); }
  void setParent(std::weak_ptr<UITableViewCell> cell) { parent_ = std::move(cell); }
  bool shadowEnabled() const { return shadowEnabled_; }
  void setShadowEnabled(bool enabled);
  // The text width + 16, for the owner's layout; set by every drawing.
  unsigned width() const { return width_; }

  // The body colour the next drawing uses.
  UIColor bodyColor() const;
  void drawRect(const CGRect& rect) override;
  static void drawRoundedRect(const CGRect& rect, CGContextRef context, CGFloat radius);

 protected:
  void initWithFrame(const CGRect& frame) override;

 private:
  std::string badgeString_;
  UIFont font_ = UIFont::boldSystemFontOfSize(14);
  UIColor badgeColor_;
  UIColor badgeColorHighlighted_;
  std::weak_ptr<UITableViewCell> parent_;
  bool shadowEnabled_ = false;
  unsigned width_ = 0;
};
