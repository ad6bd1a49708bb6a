/*
 * Declares the time row's cell, which keeps its title, font and colour beside the label that shows
 * them. Cells are made through create(), and the setters update both the stored value and the
 * label.
 */
#pragma once

#include <memory>
#include <string>

#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UITableViewCell.h"

class UILabel;

// A centred time text between chat messages; its height comes from the chat table.
class EaseMessageTimeCell : public UITableViewCell {
 public:
  static std::shared_ptr<EaseMessageTimeCell> create(UITableViewCellStyle style, const std::string& reuseIdentifier) {
    return construct<EaseMessageTimeCell>(CGRectMake(0, 0, 320, 44), style, reuseIdentifier);
  }
  EaseMessageTimeCell(UITableViewCellStyle style, std::string reuseIdentifier);

  static std::string cellIdentifier() { return "MessageTimeCell"; }
  static void initializeAppearance();

  const std::string& title() const { return title_; }
  void setTitle(const std::string& title);
  const UIFont& titleLabelFont() const { return titleLabelFont_; }
  // May be called before the label exists; the font is then applied when the label is made.
  void setTitleLabelFont(UIFont font);
  const UIColor& titleLabelColor() const { return titleLabelColor_; }
  void setTitleLabelColor(UIColor color);
  const std::shared_ptr<UILabel>& titleLabel() const { return titleLabel_; }

  void layoutSubviews() override;

 protected:
  void initWithFrame(const CGRect& frame) override;

 private:
  std::string title_;
  // The same values as the registered class defaults, so a label made before any setter runs
  // already looks right.
  UIFont titleLabelFont_ = UIFont::systemFontOfSize(12);
  UIColor titleLabelColor_ = UIColor::grayColor();
  // Null until initWithFrame has run.
  std::shared_ptr<UILabel> titleLabel_;
};
