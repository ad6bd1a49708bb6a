/*
 * Builds and lays out the views that alerts and action sheets share: a dimmed backdrop, a rounded
 * panel with title, message, fields and buttons, and for sheets a separate cancel panel. build()
 * throws away the host's old views, makes new ones and ends with a layout; layout() can then run
 * again whenever the host's size changes. The button specs, buttons and separators are parallel
 * lists filled by build(), and the layout code relies on their order. A tap reports the button's
 * place in the list it was built from, wherever the button is drawn.
 */
#include "platform/uikit/UIAlertPanel.h"

#include <algorithm>

#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIKeyboard.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITextField.h"

namespace {
constexpr CGFloat kAlertWidth = 270;
constexpr CGFloat kPanelPadding = 16;
constexpr CGFloat kAlertButtonHeight = 44;
constexpr CGFloat kSheetButtonHeight = 57;
constexpr CGFloat kFieldHeight = 30;
const UIColor kSeparator(0, 0, 0, 0.15);

std::shared_ptr<UIView> separator() {
  auto line = UIView::create();
  line->setBackgroundColor(kSeparator);
  line->setUserInteractionEnabled(false);
  return line;
}

// Gives 0 for an empty text, which the callers use to leave out the gap after it. The height
// offered is large enough not to limit ordinary texts, and rounding up keeps the last line from
// being cut.
CGFloat labelHeight(UILabel& label, CGFloat width) {
  if (label.text().empty()) return 0;
  return std::ceil(label.sizeThatFits(CGSizeMake(width, 10000)).height);
}
}  // namespace

void UIAlertPanel::build(UIView& host, const std::string& title, const std::string& message,
                         const std::vector<Button>& buttons, const std::vector<std::shared_ptr<UITextField>>& fields,
                         Press press) {
  // Walks a copy, because removing a view changes the host's own list.
  for (auto& view : std::vector<std::shared_ptr<UIView>>(host.subviews())) view->removeFromSuperview();
  specs_ = buttons;
  fields_ = fields;
  buttons_.clear();
  separators_.clear();
  cancelPanel_.reset();

  // Added before the panels, so that it lies behind them.
  backdrop_ = UIView::create(host.bounds());
  backdrop_->setBackgroundColor(UIColor(0, 0, 0, 0.4));
  host.addSubview(backdrop_);
  panel_ = UIView::create();
  panel_->setBackgroundColor(UIColor(1, 1, 1, 1));
  panel_->layer().setCornerRadius(13);
  // Buttons and separators reach the panel's edges; without clipping they would stick out of the
  // rounded corners.
  panel_->setClipsToBounds(true);
  host.addSubview(panel_);

  const bool sheet = style_ == Style::ActionSheet;
  titleLabel_ = UILabel::create();
  titleLabel_->setText(title);
  titleLabel_->setFont(sheet ? UIFont::boldSystemFontOfSize(13) : UIFont::boldSystemFontOfSize(17));
  titleLabel_->setTextColor(sheet ? UIColor(0.56, 0.56, 0.58, 1) : UIColor::blackColor());
  titleLabel_->setTextAlignment(NSTextAlignmentCenter);
  titleLabel_->setNumberOfLines(0);
  panel_->addSubview(titleLabel_);
  messageLabel_ = UILabel::create();
  messageLabel_->setText(message);
  messageLabel_->setFont(UIFont::systemFontOfSize(13));
  messageLabel_->setTextColor(sheet ? UIColor(0.56, 0.56, 0.58, 1) : UIColor::blackColor());
  messageLabel_->setTextAlignment(NSTextAlignmentCenter);
  messageLabel_->setNumberOfLines(0);
  panel_->addSubview(messageLabel_);
  for (auto& field : fields_) {
    field->setBorderStyle(UITextBorderStyleLine);
    field->setFont(UIFont::systemFontOfSize(13));
    // A rebuild passes in the same field objects, which move here from the old panel.
    panel_->addSubview(field);
  }

  for (std::size_t i = 0; i < buttons.size(); ++i) {
    auto button = UIButton::buttonWithType(UIButtonTypeSystem);
    button->setTitle(buttons[i].title, UIControlStateNormal);
    const bool cancel = buttons[i].kind == ButtonKind::Cancel;
    if (buttons[i].kind == ButtonKind::Destructive) button->setTitleColor(UIColor(1, 0.23, 0.19, 1), UIControlStateNormal);
    if (button->titleLabel()) {
      button->titleLabel()->setFont(cancel ? UIFont::boldSystemFontOfSize(sheet ? 20 : 17)
                                           : UIFont::systemFontOfSize(sheet ? 20 : 17));
    }
    // Each button holds its own copy of the callback and its index, so neither depends on the
    // arguments of build() still being there.
    button->addAction([press, i](UIControl&) { press(i); }, UIControlEventTouchUpInside);
    buttons_.push_back(button);
  }
  if (sheet) {
    // The cancel button stands apart, in a panel of its own at the bottom.
    for (std::size_t i = 0; i < buttons.size(); ++i) {
      if (buttons[i].kind != ButtonKind::Cancel) continue;
      cancelPanel_ = UIView::create();
      cancelPanel_->setBackgroundColor(UIColor(1, 1, 1, 1));
      cancelPanel_->layer().setCornerRadius(13);
      cancelPanel_->setClipsToBounds(true);
      cancelPanel_->addSubview(buttons_[i]);
      host.addSubview(cancelPanel_);
    }
  }
  for (std::size_t i = 0; i < buttons_.size(); ++i) {
    // A button already in the cancel panel gets no separator. Delete, Save and Cancel thus make
    // two separators in a sheet but three in an alert, where layoutAlert() counts on one for each
    // button.
    if (buttons_[i]->superview()) continue;
    auto line = separator();
    separators_.push_back(line);
    panel_->addSubview(line);
    panel_->addSubview(buttons_[i]);
  }
  layout(host);
}

std::shared_ptr<UIButton> UIAlertPanel::buttonAtIndex(std::size_t index) const {
  return index < buttons_.size() ? buttons_[index] : nullptr;
}

void UIAlertPanel::layout(UIView& host) {
  // The host can be laid out before the first build(), when there are no views yet.
  if (!panel_) return;
  const CGRect bounds = host.bounds();
  backdrop_->setFrame(bounds);
  CGRect area = bounds;
  // Keep clear of the keyboard (alert hosts fill the screen, so screen and host coordinates agree).
  if (UIKeyboard::sharedKeyboard().isVisible()) {
    // The area ends at the keyboard's top: a height of 667 with the keyboard at 409 leaves 409.
    // The backdrop keeps the full bounds, and the height never goes below 0.
    area.size.height = std::max<CGFloat>(0, std::min(area.size.height, UIKeyboard::sharedKeyboard().frame().origin.y));
  }
  if (style_ == Style::Alert) {
    layoutAlert(area);
  } else {
    layoutSheet(area, bounds);
  }
}

void UIAlertPanel::layoutAlert(const CGRect& area) {
  // 270 less 16 on both sides leaves 238 for texts and fields.
  const CGFloat inner = kAlertWidth - 2 * kPanelPadding;
  CGFloat y = 20;
  const CGFloat titleHeight = labelHeight(*titleLabel_, inner);
  titleLabel_->setFrame(CGRectMake(kPanelPadding, y, inner, titleHeight));
  if (titleHeight > 0) y += titleHeight + 4;
  const CGFloat messageHeight = labelHeight(*messageLabel_, inner);
  messageLabel_->setFrame(CGRectMake(kPanelPadding, y, inner, messageHeight));
  y += messageHeight;
  for (auto& field : fields_) {
    y += 8;
    field->setFrame(CGRectMake(kPanelPadding, y, inner, kFieldHeight));
    y += kFieldHeight;
  }
  y += 20;
  // Two buttons side by side (cancel on the left); otherwise one per row, cancel last.
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < buttons_.size(); ++i) {
    if (specs_[i].kind != ButtonKind::Cancel) order.push_back(i);
  }
  for (std::size_t i = 0; i < buttons_.size(); ++i) {
    if (specs_[i].kind == ButtonKind::Cancel) order.insert(buttons_.size() == 2 ? order.begin() : order.end(), i);
  }
  if (order.size() == 2) {
    separators_[0]->setFrame(CGRectMake(0, y, kAlertWidth, 0.5));
    // In this layout the second separator stands upright between the two buttons instead of lying
    // above one.
    separators_[1]->setFrame(CGRectMake(kAlertWidth / 2, y, 0.5, kAlertButtonHeight));
    buttons_[order[0]]->setFrame(CGRectMake(0, y, kAlertWidth / 2, kAlertButtonHeight));
    buttons_[order[1]]->setFrame(CGRectMake(kAlertWidth / 2, y, kAlertWidth / 2, kAlertButtonHeight));
    y += kAlertButtonHeight;
  } else {
    // Here k is the row and order[k] the button in it; separators are alike, so they are simply
    // used in turn.
    for (std::size_t k = 0; k < order.size(); ++k) {
      separators_[k]->setFrame(CGRectMake(0, y, kAlertWidth, 0.5));
      buttons_[order[k]]->setFrame(CGRectMake(0, y, kAlertWidth, kAlertButtonHeight));
      y += kAlertButtonHeight;
    }
  }
  // By now y is the panel's full height. The panel is centred in the area on whole points, and one
  // taller than the area starts at its top, so that the title stays in view and the overflow is at
  // the bottom.
  panel_->setFrame(CGRectMake(std::round(area.origin.x + (area.size.width - kAlertWidth) / 2),
                              std::round(area.origin.y + std::max<CGFloat>(0, (area.size.height - y) / 2)),
                              kAlertWidth, y));
}

void UIAlertPanel::layoutSheet(const CGRect& area, const CGRect& hostBounds) {
  const CGFloat margin = 8;
  const CGFloat width = area.size.width - 2 * margin;
  const CGFloat inner = width - 2 * kPanelPadding;
  CGFloat y = 0;
  const CGFloat titleHeight = labelHeight(*titleLabel_, inner);
  const CGFloat messageHeight = labelHeight(*messageLabel_, inner);
  if (titleHeight + messageHeight > 0) {
    y = 14;
    titleLabel_->setFrame(CGRectMake(kPanelPadding, y, inner, titleHeight));
    // The gap of 4 is there only when both texts are.
    y += titleHeight + (titleHeight > 0 && messageHeight > 0 ? 4 : 0);
    messageLabel_->setFrame(CGRectMake(kPanelPadding, y, inner, messageHeight));
    y += messageHeight + 14;
  } else {
    titleLabel_->setFrame(CGRectZero);
    messageLabel_->setFrame(CGRectZero);
  }
  // Counts separators apart from the buttons, because the cancel button is skipped below and has
  // none.
  std::size_t line = 0;
  for (std::size_t i = 0; i < buttons_.size(); ++i) {
    if (buttons_[i]->superview() != panel_) continue;
    // Without a title or message the first button starts at y = 0, where its separator gets no
    // height.
    separators_[line++]->setFrame(CGRectMake(0, y, width, y > 0 ? 0.5 : 0));
    buttons_[i]->setFrame(CGRectMake(0, y, width, kSheetButtonHeight));
    y += kSheetButtonHeight;
  }
  // Sheets are placed from the bottom up. With an area ending at 667 and no safe area inset,
  // bottom is 659, the cancel panel takes 602 to 659, and the main panel ends at 594.
  CGFloat bottom = CGRectGetMaxY(area) - margin - UIScreen::mainScreen().safeAreaInsets().bottom;
  if (cancelPanel_) {
    cancelPanel_->setFrame(CGRectMake(margin, bottom - kSheetButtonHeight, width, kSheetButtonHeight));
    cancelPanel_->subviews().front()->setFrame(CGRectMake(0, 0, width, kSheetButtonHeight));
    bottom -= kSheetButtonHeight + margin;
  }
  // A panel too tall for the space starts at the host's top edge rather than above it, and then
  // reaches down past bottom.
  panel_->setFrame(CGRectMake(margin, std::max<CGFloat>(hostBounds.origin.y, bottom - y), width, y));
}
