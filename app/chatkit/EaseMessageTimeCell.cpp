/*
 * A table cell with one centred label for a time text. Class-wide colour and font defaults are
 * registered from the constructor, while the label is made later, in initWithFrame. The style
 * setters therefore store their value and touch the label only if it exists, and initWithFrame
 * applies what was stored.
 */
#include "app/chatkit/EaseMessageTimeCell.h"

#include "platform/uikit/UIAppearance.h"
#include "platform/uikit/UILabel.h"

EaseMessageTimeCell::EaseMessageTimeCell(UITableViewCellStyle style, std::string reuseIdentifier)
    : UITableViewCell(style, std::move(reuseIdentifier)) {
  initializeAppearance();
}

void EaseMessageTimeCell::initializeAppearance() {
  auto proxy = UIAppearance::forClass<EaseMessageTimeCell>();
  // A value set earlier by the app is kept, which also makes the repeat for each new cell
  // harmless.
  if (!proxy.get<UIColor>("titleLabelColor")) {
    proxy.set("titleLabelColor", UIColor::grayColor(), &EaseMessageTimeCell::setTitleLabelColor);
  }
  if (!proxy.get<UIFont>("titleLabelFont")) {
    proxy.set("titleLabelFont", UIFont::systemFontOfSize(12), &EaseMessageTimeCell::setTitleLabelFont);
  }
}

void EaseMessageTimeCell::initWithFrame(const CGRect& frame) {
  UITableViewCell::initWithFrame(frame);
  setBackgroundColor(UIColor::clearColor());
  titleLabel_ = UILabel::create();
  titleLabel_->setTextAlignment(NSTextAlignmentCenter);
  titleLabel_->setBackgroundColor(UIColor::clearColor());
  titleLabel_->setTextColor(titleLabelColor_);
  titleLabel_->setFont(titleLabelFont_);
  contentView()->addSubview(titleLabel_);
}

void EaseMessageTimeCell::layoutSubviews() {
  UITableViewCell::layoutSubviews();
  // A content view of 320 × 44 gives a label of 310 × 34.
  const CGRect content = contentView()->bounds();
  // 5 points to every edge, centred vertically.
  titleLabel_->setFrame(CGRectInset(content, 5, 5));
}

// Needs the label, so it may be called only after initWithFrame.
void EaseMessageTimeCell::setTitle(const std::string& title) {
  title_ = title;
  titleLabel_->setText(title);
}

void EaseMessageTimeCell::setTitleLabelFont(UIFont font) {
  titleLabelFont_ = font;
  if (titleLabel_) titleLabel_->setFont(font);
}

void EaseMessageTimeCell::setTitleLabelColor(UIColor color) {
  titleLabelColor_ = color;
  if (titleLabel_) titleLabel_->setTextColor(color);
}
