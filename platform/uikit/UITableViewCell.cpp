/*
 * Builds and lays out one table row: a content view with optional image and labels, an accessory,
 * an editing control, separators and a selection background. Labels, image and controls are made
 * when first needed, and layoutSubviews decides the geometry, working inward from both edges
 * before layoutStyle places the labels. The table is held weakly; touches and control taps go
 * through it, and it tells which row the cell shows. initWithFrame must run before the label
 * getters, since they add to the content view.
 */
#include "platform/uikit/UITableViewCell.h"

#include <algorithm>

#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITableViewCellAccessory.h"
#include "platform/uikit/UITableViewCellEditingControl.h"
#include "platform/uikit/UITableViewDelegate.h"

namespace {
constexpr CGFloat kCellMargin = 15;
// The 22-point editing control starts at 8 and ends at 30, so 38 leaves 8 points before the
// content.
constexpr CGFloat kEditingControlWidth = 38;
constexpr CGFloat kValue2TitleWidth = 67;

// One device pixel in points: 0.5 at a scale of 2. The floor of 1 keeps a scale of zero from
// causing a division by zero.
CGFloat hairline() { return 1 / std::max<CGFloat>(1, UIView::defaultScale()); }
UIColor detailGrey() { return UIColor::colorWithRed(142 / 255.0, 142 / 255.0, 147 / 255.0, 1); }
}  // namespace

UITableViewCell::UITableViewCell(UITableViewCellStyle style, std::string reuseIdentifier)
    : style_(style), reuseIdentifier_(std::move(reuseIdentifier)) {}

UITableViewCell::~UITableViewCell() = default;

void UITableViewCell::initWithFrame(const CGRect& frame) {
  UIView::initWithFrame(frame);
  setBackgroundColor(UIColor::whiteColor());
  contentView_ = UIView::create(bounds());
  contentView_->setBackgroundColor(UIColor::clearColor());
  addSubview(contentView_);
  separator_ = UIView::create();
  topSeparator_ = UIView::create();
  topSeparator_->setHidden(true);
  separator_->setUserInteractionEnabled(false);
  topSeparator_->setUserInteractionEnabled(false);
  addSubview(separator_);
  addSubview(topSeparator_);
  separator_->setBackgroundColor(UIColor::colorWithRed(200 / 255.0, 199 / 255.0, 204 / 255.0, 1));
  topSeparator_->setBackgroundColor(separator_->backgroundColor());
}

// Resets only the highlight, the selection and the revealed actions. Texts, images and accessories
// keep the previous row's values here, so whoever fills the cell must set or clear them each time.
void UITableViewCell::prepareForReuse() {
  setHighlighted(false, false);
  setSelected(false, false);
  if (showingDeleteConfirmation_) setShowingDeleteConfirmation(false, 0);
}

std::shared_ptr<UILabel> UITableViewCell::textLabel() {
  if (!textLabel_) {
    textLabel_ = UILabel::create();
    textLabel_->setBackgroundColor(UIColor::clearColor());
    switch (style_) {
      case UITableViewCellStyleValue2:
        textLabel_->setFont(UIFont::systemFontOfSize(15));
        textLabel_->setTextColor(tintColor());
        textLabel_->setTextAlignment(NSTextAlignmentRight);
        break;
      default:
        textLabel_->setFont(UIFont::systemFontOfSize(17));
        break;
    }
    contentView_->addSubview(textLabel_);
    setNeedsLayout();
  }
  return textLabel_;
}

std::shared_ptr<UILabel> UITableViewCell::detailTextLabel() {
  if (style_ == UITableViewCellStyleDefault) return nullptr;
  if (!detailTextLabel_) {
    detailTextLabel_ = UILabel::create();
    detailTextLabel_->setBackgroundColor(UIColor::clearColor());
    switch (style_) {
      case UITableViewCellStyleValue1:
        detailTextLabel_->setFont(UIFont::systemFontOfSize(17));
        detailTextLabel_->setTextColor(detailGrey());
        detailTextLabel_->setTextAlignment(NSTextAlignmentRight);
        break;
      case UITableViewCellStyleValue2:
        detailTextLabel_->setFont(UIFont::systemFontOfSize(15));
        break;
      default:
        detailTextLabel_->setFont(UIFont::systemFontOfSize(12));
        break;
    }
    contentView_->addSubview(detailTextLabel_);
    setNeedsLayout();
  }
  return detailTextLabel_;
}

std::shared_ptr<UIImageView> UITableViewCell::imageView() {
  if (!imageView_) {
    imageView_ = UIImageView::create();
    // Index 0 keeps the image behind labels already made, whichever is asked for first.
    contentView_->insertSubview(imageView_, 0);
    setNeedsLayout();
  }
  return imageView_;
}

void UITableViewCell::setBackgroundView(std::shared_ptr<UIView> view) {
  if (backgroundView_) backgroundView_->removeFromSuperview();
  backgroundView_ = std::move(view);
  if (backgroundView_) insertSubview(backgroundView_, 0);
  setNeedsLayout();
}

// Makes the default grey view on demand but does not add it to the cell; updateSelectionLook
// inserts it when the cell lights up.
std::shared_ptr<UIView> UITableViewCell::selectedBackgroundView() {
  if (!selectedBackgroundView_) {
    selectedBackgroundView_ = UIView::create(bounds());
    selectedBackgroundView_->setBackgroundColor(
        UIColor::colorWithRed(217 / 255.0, 217 / 255.0, 217 / 255.0, 1));
  }
  return selectedBackgroundView_;
}

void UITableViewCell::setSelectedBackgroundView(std::shared_ptr<UIView> view) {
  if (selectedBackgroundView_) selectedBackgroundView_->removeFromSuperview();
  selectedBackgroundView_ = std::move(view);
  updateSelectionLook();
}

void UITableViewCell::setAccessoryType(UITableViewCellAccessoryType type) {
  accessoryType_ = type;
  updateAccessory();
}

void UITableViewCell::setAccessoryView(std::shared_ptr<UIView> view) {
  if (accessoryView_) accessoryView_->removeFromSuperview();
  accessoryView_ = std::move(view);
  if (accessoryView_) addSubview(accessoryView_);
  updateAccessory();
}

void UITableViewCell::setEditingAccessoryType(UITableViewCellAccessoryType type) {
  editingAccessoryType_ = type;
  updateAccessory();
}

// A custom accessory view wins over either type, in editing mode too. The drawn one is rebuilt
// only when its type differs, so repeated calls leave it in place.
void UITableViewCell::updateAccessory() {
  const UITableViewCellAccessoryType type = editing_ ? editingAccessoryType_ : accessoryType_;
  if (accessoryView_ || type == UITableViewCellAccessoryNone) {
    if (drawnAccessory_) drawnAccessory_->removeFromSuperview();
    drawnAccessory_.reset();
  } else {
    auto* current = dynamic_cast<UITableViewCellAccessory*>(drawnAccessory_.get());
    if (!current || current->type() != type) {
      if (drawnAccessory_) drawnAccessory_->removeFromSuperview();
      // The cell owns the accessory, so a callback holding the cell strongly could form a cycle
      // that keeps both alive.
      std::weak_ptr<UITableViewCell> weak = std::static_pointer_cast<UITableViewCell>(shared());
      drawnAccessory_ = UITableViewCellAccessory::create(type, [weak] {
        if (auto cell = weak.lock()) cell->accessoryTapped();
      });
      addSubview(drawnAccessory_);
    }
  }
  setNeedsLayout();
}

void UITableViewCell::accessoryTapped() {
  auto table = table_.lock();
  if (!table) return;
  // The row is looked up at tap time because a reused cell moves between rows. A cell no longer in
  // view has no index path, and the tap is dropped.
  if (auto ip = table->indexPathForCell(*this)) {
    if (auto dl = table->delegate()) dl->accessoryButtonTappedForRowWithIndexPath(*table, *ip);
  }
}

void UITableViewCell::setSelectionStyle(UITableViewCellSelectionStyle style) {
  selectionStyle_ = style;
  updateSelectionLook();
}

void UITableViewCell::setSelected(bool selected, bool) {
  selected_ = selected;
  updateSelectionLook();
}

void UITableViewCell::setHighlighted(bool highlighted, bool) {
  highlighted_ = highlighted;
  updateSelectionLook();
}

void UITableViewCell::updateSelectionLook() {
  const bool lit = (selected_ || highlighted_) && selectionStyle_ != UITableViewCellSelectionStyleNone;
  if (textLabel_) textLabel_->setHighlighted(lit);
  if (detailTextLabel_) detailTextLabel_->setHighlighted(lit);
  if (imageView_) imageView_->setHighlighted(lit);
  if (!lit) {
    if (selectedBackgroundView_) selectedBackgroundView_->removeFromSuperview();
    return;
  }
  auto view = selectedBackgroundView();
  view->setFrame(bounds());
  // Slot 1 lies above the custom background and below the content; without a custom background,
  // slot 0 does the same. The superview check avoids inserting the view again on each update.
  if (view->superview().get() != this) insertSubview(view, backgroundView_ ? 1 : 0);
}

void UITableViewCell::setEditing(bool editing, bool) {
  editing_ = editing;
  if (editing && editingStyle_ != UITableViewCellEditingStyleNone) {
    const bool insert = editingStyle_ == UITableViewCellEditingStyleInsert;
    auto* control = dynamic_cast<UITableViewCellEditingControl*>(editingControl_.get());
    if (!control || control->isInsert() != insert) {
      if (editingControl_) editingControl_->removeFromSuperview();
      std::weak_ptr<UITableViewCell> weak = std::static_pointer_cast<UITableViewCell>(shared());
      editingControl_ = UITableViewCellEditingControl::create(insert, [weak] {
        if (auto cell = weak.lock()) cell->editingControlTapped();
      });
      addSubview(editingControl_);
    }
  } else if (editingControl_) {
    editingControl_->removeFromSuperview();
    editingControl_.reset();
  }
  updateAccessory();
}

void UITableViewCell::editingControlTapped() {
  if (auto table = table_.lock()) table->editingControlTapped(*this);
}

// Hiding forces the width to 0 whatever is passed. layoutIfNeeded moves the content at once
// instead of at the next layout pass.
void UITableViewCell::setShowingDeleteConfirmation(bool showing, CGFloat actionsWidth) {
  showingDeleteConfirmation_ = showing;
  actionsWidth_ = showing ? actionsWidth : 0;
  setNeedsLayout();
  layoutIfNeeded();
}

void UITableViewCell::setIndentationLevel(long level) {
  indentationLevel_ = level;
  setNeedsLayout();
}

void UITableViewCell::setIndentationWidth(CGFloat width) {
  indentationWidth_ = width;
  setNeedsLayout();
}

UIEdgeInsets UITableViewCell::separatorInset() const {
  return separatorInset_.value_or(tableSeparatorInset_);
}

void UITableViewCell::setSeparatorInset(const UIEdgeInsets& insets) {
  separatorInset_ = insets;
  setNeedsLayout();
}

// Copies the table's separator settings into the cell, so it has to run again when they change or
// when the row becomes, or stops being, the first or last of its section.
void UITableViewCell::applyTableLook(const UITableView& table, bool lastInSection, bool firstInSection) {
  tableSeparatorInset_ = table.separatorInset();
  const bool lines = table.separatorStyle() != UITableViewCellSeparatorStyleNone;
  const bool grouped = table.style() == UITableViewStyleGrouped;
  separator_->setBackgroundColor(table.separatorColor());
  topSeparator_->setBackgroundColor(table.separatorColor());
  separator_->setHidden(!lines);
  topSeparator_->setHidden(!lines || !grouped || !firstInSection);
  // Grouped sections are closed by full-width lines.
  separatorFullWidth_ = grouped && lastInSection;
  setNeedsLayout();
}

CGFloat UITableViewCell::accessoryWidth() const {
  if (accessoryView_) return accessoryView_->frame().size.width;
  if (drawnAccessory_) return drawnAccessory_->frame().size.width;
  return 0;
}

void UITableViewCell::layoutSubviews() {
  const CGRect b = bounds();
  if (backgroundView_) backgroundView_->setFrame(b);
  if (selectedBackgroundView_) selectedBackgroundView_->setFrame(b);
  // Revealed actions slide the editing control, accessory and content left. The shift is added to
  // positions, not widths: with 80 points of actions, content 290 wide stays 290 wide and starts
  // at -80. Backgrounds and separators stay put.
  const CGFloat shift = showingDeleteConfirmation_ ? -actionsWidth_ : 0;
  CGFloat left = 0;
  if (editingControl_) {
    editingControl_->setFrame(CGRectMake(shift + 8, (b.size.height - 22) / 2, 22, 22));
    left = kEditingControlWidth;
  }
  CGFloat right = b.size.width - indexInset_;
  if (auto accessory = accessoryView_ ? accessoryView_ : drawnAccessory_) {
    // On a 320-point cell with no index inset, a 10-point accessory lands at 320 - 15 - 10 = 295,
    // and the content ends at 290. With an editing control the content starts at 38, leaving 252.
    const CGSize size = accessory->frame().size;
    const CGFloat x = right - kCellMargin - size.width;
    accessory->setFrame(CGRectMake(x + shift, (b.size.height - size.height) / 2, size.width, size.height));
    right = x - 5;
  }
  // Level 2 at width 10 moves the content 20 points right and narrows it by 20; the max below
  // stops deep levels from giving a negative width.
  const CGFloat indent = static_cast<CGFloat>(indentationLevel_) * indentationWidth_;
  contentView_->setFrame(
      CGRectMake(left + indent + shift, 0, std::max<CGFloat>(0, right - left - indent), b.size.height));
  layoutStyle(contentView_->bounds());

  // A line that closes a grouped section ignores even the cell's own inset.
  const UIEdgeInsets inset = separatorFullWidth_ ? UIEdgeInsetsZero : separatorInset();
  const CGFloat line = hairline();
  separator_->setFrame(CGRectMake(inset.left, b.size.height - line,
                                  std::max<CGFloat>(0, b.size.width - inset.left - inset.right), line));
  topSeparator_->setFrame(CGRectMake(0, 0, b.size.width, line));
  // Subviews added later would cover the lines, so they are raised on every pass.
  bringSubviewToFront(separator_);
  bringSubviewToFront(topSeparator_);
}

void UITableViewCell::layoutStyle(const CGRect& cb) {
  const CGFloat h = cb.size.height;
  CGFloat x = kCellMargin;
  if (imageView_ && imageView_->image()) {
    CGSize size = imageView_->image()->size();
    // Tall images shrink to the row height with their proportions kept; small ones are not
    // enlarged. A 60 by 80 image in a 44-point row becomes 33 by 44, and the text then starts at
    // 15 + 33 + 15 = 63.
    if (size.height > h) size = {size.width * h / size.height, h};
    imageView_->setFrame(CGRectMake(kCellMargin, (h - size.height) / 2, size.width, size.height));
    x += size.width + kCellMargin;
  } else if (imageView_) {
    imageView_->setFrame(CGRectZero);
  }
  const CGFloat avail = std::max<CGFloat>(0, cb.size.width - x - kCellMargin);
  // A missing or empty label measures zero, so it takes no space. The huge height leaves only the
  // width as a limit, and the result is capped in case the label reports more.
  auto fit = [](const std::shared_ptr<UILabel>& label, CGFloat width) {
    if (!label || label->text().empty()) return CGSizeZero;
    const CGSize s = label->sizeThatFits({width, 1e7});
    return CGSize{std::min(s.width, width), s.height};
  };
  switch (style_) {
    case UITableViewCellStyleDefault:
      if (textLabel_) textLabel_->setFrame(CGRectMake(x, 0, avail, h));
      break;
    case UITableViewCellStyleValue1: {
      // The detail is measured first and so has priority: of 260 points, an 80-point detail leaves
      // 260 - 80 - 10 = 170 for the text.
      const CGSize detail = fit(detailTextLabel_, avail);
      const CGSize text =
          fit(textLabel_, std::max<CGFloat>(0, avail - (detail.width > 0 ? detail.width + 10 : 0)));
      if (textLabel_) textLabel_->setFrame(CGRectMake(x, (h - text.height) / 2, text.width, text.height));
      if (detailTextLabel_) {
        // The detail gives way only when it had taken nearly the whole row: at 260 of 260 the text
        // gets 0 and the detail is cut to 250.
        const CGFloat dw = std::min(detail.width, std::max<CGFloat>(0, avail - text.width - 10));
        detailTextLabel_->setFrame(
            CGRectMake(cb.size.width - kCellMargin - dw, (h - detail.height) / 2, dw, detail.height));
      }
      break;
    }
    case UITableViewCellStyleValue2: {
      const CGFloat titleWidth = std::min(kValue2TitleWidth, avail);
      if (textLabel_) textLabel_->setFrame(CGRectMake(x, 0, titleWidth, h));
      if (detailTextLabel_) {
        // Without an image the detail starts at 15 + 67 + 6 = 88, so details line up from row to
        // row whatever the length of the titles.
        const CGFloat dx = x + titleWidth + 6;
        detailTextLabel_->setFrame(CGRectMake(dx, 0, std::max<CGFloat>(0, cb.size.width - dx - kCellMargin), h));
      }
      break;
    }
    case UITableViewCellStyleSubtitle: {
      const CGSize text = fit(textLabel_, avail);
      const CGSize detail = fit(detailTextLabel_, avail);
      // The two lines are centred as one block: in 44 points, heights of 20 and 14 leave 5 above,
      // with the text at 5 and the detail at 25. An empty detail measures zero, so the text is
      // centred alone.
      const CGFloat top = (h - text.height - detail.height) / 2;
      if (textLabel_) textLabel_->setFrame(CGRectMake(x, top, avail, text.height));
      if (detailTextLabel_)
        detailTextLabel_->setFrame(CGRectMake(x, top + text.height, avail, detail.height));
      break;
    }
  }
}

void UITableViewCell::touchesBegan(const UITouchSet& touches, UIEvent* event) {
  // Only a cell directly inside its table hands touches over; anywhere else it behaves as an
  // ordinary view. All four touch methods use the same test, so a cell that stays in place keeps a
  // touch with the table from start to end.
  if (auto table = table_.lock(); table && superview() == table) {
    table->cellTouchBegan(*this);
    return;
  }
  UIView::touchesBegan(touches, event);
}

void UITableViewCell::touchesMoved(const UITouchSet& touches, UIEvent* event) {
  if (auto table = table_.lock(); table && superview() == table) return;
  UIView::touchesMoved(touches, event);
}

void UITableViewCell::touchesEnded(const UITouchSet& touches, UIEvent* event) {
  if (auto table = table_.lock(); table && superview() == table) {
    table->cellTouchEnded(*this);
    return;
  }
  UIView::touchesEnded(touches, event);
}

void UITableViewCell::touchesCancelled(const UITouchSet& touches, UIEvent* event) {
  if (auto table = table_.lock(); table && superview() == table) {
    table->cellTouchCancelled(*this);
    return;
  }
  UIView::touchesCancelled(touches, event);
}
