/*
 * Builds a section header or footer from a content view holding one label, with an optional
 * background behind it. Styling sets fonts and colours at once but only records the grouped and
 * footer flags; the layout pass reads them to place the text, so each style change asks for a new
 * layout.
 */
#include "platform/uikit/UITableViewHeaderFooterView.h"

#include "platform/uikit/UIFont.h"
#include "platform/uikit/UILabel.h"

UITableViewHeaderFooterView::UITableViewHeaderFooterView(std::string reuseIdentifier)
    : reuseIdentifier_(std::move(reuseIdentifier)) {}

UITableViewHeaderFooterView::~UITableViewHeaderFooterView() = default;

// Creates the label that applyTitleStyle, layoutSubviews and displayedText use without a null
// check.
void UITableViewHeaderFooterView::initWithFrame(const CGRect& frame) {
  UIView::initWithFrame(frame);
  contentView_ = UIView::create(bounds());
  addSubview(contentView_);
  textLabel_ = UILabel::create();
  textLabel_->setBackgroundColor(UIColor::clearColor());
  contentView_->addSubview(textLabel_);
}

void UITableViewHeaderFooterView::setBackgroundView(std::shared_ptr<UIView> view) {
  if (backgroundView_) backgroundView_->removeFromSuperview();
  backgroundView_ = std::move(view);
  // Index 0 puts it below the content view. Passing null just removes the old one.
  if (backgroundView_) insertSubview(backgroundView_, 0);
  setNeedsLayout();
}

void UITableViewHeaderFooterView::applyTitleStyle(bool grouped, bool footer) {
  grouped_ = grouped;
  footer_ = footer;
  if (grouped) {
    setBackgroundColor(UIColor::clearColor());
    textLabel_->setFont(UIFont::systemFontOfSize(13));
    textLabel_->setTextColor(UIColor::colorWithRed(109 / 255.0, 109 / 255.0, 114 / 255.0, 1));
    // 0 means no limit, so long grouped titles wrap.
    textLabel_->setNumberOfLines(0);
  } else {
    setBackgroundColor(UIColor::colorWithRed(247 / 255.0, 247 / 255.0, 247 / 255.0, 1));
    textLabel_->setFont(UIFont::boldSystemFontOfSize(15));
    textLabel_->setTextColor(UIColor::blackColor());
    textLabel_->setNumberOfLines(1);
  }
  setNeedsLayout();
}

void UITableViewHeaderFooterView::layoutSubviews() {
  const CGRect b = bounds();
  contentView_->setFrame(b);
  if (backgroundView_) backgroundView_->setFrame(b);
  // 15 points on each side: a width of 320 leaves 290.
  const CGFloat width = b.size.width - 30;
  if (!grouped_) {
    textLabel_->setFrame(CGRectMake(15, 0, width, b.size.height));
    return;
  }
  // Grouped titles hug the rows: a header's text sits at its bottom, a footer's at its top.
  const CGSize fit = textLabel_->sizeThatFits({width, b.size.height});
  // Text taller than the view is capped to its height. In a view of 38 with text of 16, a header's
  // label starts at 38 - 16 - 7 = 15 and a footer's at 7.
  const CGFloat h = std::min(fit.height, b.size.height);
  textLabel_->setFrame(CGRectMake(15, footer_ ? 7 : b.size.height - h - 7, width, h));
}

std::string UITableViewHeaderFooterView::displayedText() const { return textLabel_->text(); }
