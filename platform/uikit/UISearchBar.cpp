/*
 * Builds a search bar out of a text field and a Cancel button inside one content view, and
 * translates the field's events into the bar's own delegate calls. Questions and editing notices
 * travel from the field through FieldDelegate, while text changes and Cancel taps arrive as
 * control events on the bar itself. Both routes look up the weakly held delegate at the moment of
 * the event, so a missing delegate means questions are answered yes and notices are dropped.
 * Layout depends on whether the Cancel button is shown, and drawing on the style and tint.
 */
#include "platform/uikit/UISearchBar.h"

#include <algorithm>

#include "platform/uikit/UIBezierPath.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UISearchBarDelegate.h"
#include "platform/uikit/UITextField.h"

namespace {
constexpr CGFloat kSearchBarMargin = 8;
constexpr CGFloat kSearchFieldHeight = 28;

UIColor defaultBarColor() { return UIColor::colorWithRed(201 / 255.0, 201 / 255.0, 206 / 255.0, 1); }

// The icon for the field's left side, as tall as the field. The ring is centred on (14, 13) with
// radius 5, and the handle starts 3.5 right and 3.5 down of that centre, about 4.95 away, so it
// meets the ring's edge.
class Magnifier final : public UIView {
 public:
  static std::shared_ptr<Magnifier> create() { return construct<Magnifier>(CGRectMake(0, 0, 28, 28)); }
  void drawRect(const CGRect&) override {
    UIBezierPath ring = UIBezierPath::bezierPathWithOvalInRect(CGRectMake(9, 8, 10, 10));
    ring.moveToPoint({17.5, 16.5});
    ring.addLineToPoint({21, 20});
    ring.setLineWidth(1.5);
    CGContextSetStrokeColorWithColor(UIGraphicsGetCurrentContext(),
                                     UIColor::colorWithRed(142 / 255.0, 142 / 255.0, 147 / 255.0, 1));
    ring.stroke();
  }
};
}  // namespace

// The field's delegate: turns the field's questions into the search bar's.
class UISearchBar::FieldDelegate final : public UITextFieldDelegate {
 public:
  explicit FieldDelegate(std::weak_ptr<UISearchBar> bar) : bar_(std::move(bar)) {}

  bool textFieldShouldBeginEditing(UITextField&) override {
    auto [bar, d] = both();
    return !d || d->searchBarShouldBeginEditing(*bar);
  }
  void textFieldDidBeginEditing(UITextField&) override {
    auto [bar, d] = both();
    if (!bar) return;
    // The button changes before the delegate hears of it, so a delegate that sets the button's
    // state in this callback has the last word.
    bar->cancelButton_->setEnabled(true);
    if (d) d->searchBarTextDidBeginEditing(*bar);
  }
  bool textFieldShouldEndEditing(UITextField&) override {
    auto [bar, d] = both();
    return !d || d->searchBarShouldEndEditing(*bar);
  }
  void textFieldDidEndEditing(UITextField&) override {
    auto [bar, d] = both();
    if (!bar) return;
    bar->cancelButton_->setEnabled(false);
    if (d) d->searchBarTextDidEndEditing(*bar);
  }
  bool shouldChangeCharactersInRange(UITextField&, NSRange range, const std::string& replacement) override {
    auto [bar, d] = both();
    return !d || d->shouldChangeTextInRange(*bar, range, replacement);
  }
  bool textFieldShouldReturn(UITextField&) override {
    auto [bar, d] = both();
    if (d) d->searchBarSearchButtonClicked(*bar);
    // The answer is the same with or without a delegate; ending the editing after a search is left
    // to the delegate.
    return false;
  }

 private:
  // Locks both weak references so that bar and delegate stay alive for the whole callback. The
  // delegate is read through the bar, so a non-null delegate implies a non-null bar; that is why
  // callers may dereference the bar after testing only the delegate.
  std::pair<std::shared_ptr<UISearchBar>, std::shared_ptr<UISearchBarDelegate>> both() const {
    auto bar = bar_.lock();
    return {bar, bar ? bar->delegate() : nullptr};
  }
  std::weak_ptr<UISearchBar> bar_;
};

UISearchBar::~UISearchBar() = default;

void UISearchBar::initWithFrame(const CGRect& frame) {
  UIView::initWithFrame(frame);
  setBackgroundColor(UIColor::clearColor());
  // The field's delegate and the control targets need a shared pointer to this bar, so it must
  // already be owned by one when this runs.
  auto self = std::static_pointer_cast<UISearchBar>(shared());
  contentView_ = UIView::create(bounds());
  contentView_->setBackgroundColor(UIColor::clearColor());
  addSubview(contentView_);

  auto field = UITextField::create(CGRectZero);
  field_ = field;
  field_->setBackgroundColor(UIColor::whiteColor());
  field_->layer().setCornerRadius(5);
  field_->setClipsToBounds(true);
  field_->setFont(UIFont::systemFontOfSize(14));
  field_->setReturnKeyType(UIReturnKeySearch);
  field_->setClearButtonMode(UITextFieldViewModeWhileEditing);
  field_->setLeftView(Magnifier::create());
  field_->setLeftViewMode(UITextFieldViewModeAlways);
  // The bar owns this object and the object points back weakly, so the two do not keep each other
  // alive.
  fieldDelegate_ = std::make_shared<FieldDelegate>(self);
  field_->setDelegate(fieldDelegate_);
  field_->addTarget(self, &UISearchBar::fieldTextChanged, UIControlEventEditingChanged);
  contentView_->addSubview(field_);

  cancelButton_ = UIButton::buttonWithType(UIButtonTypeSystem);
  cancelButton_->setTitle("取消", UIControlStateNormal);
  cancelButton_->titleLabel()->setFont(UIFont::systemFontOfSize(16));
  cancelButton_->addTarget(self, &UISearchBar::cancelTapped, UIControlEventTouchUpInside);
  cancelButton_->setHidden(true);
  cancelButton_->setEnabled(false);
  contentView_->addSubview(cancelButton_);
}

std::string UISearchBar::text() const { return field_->text(); }
void UISearchBar::setText(const std::string& text) { field_->setText(text); }
std::string UISearchBar::placeholder() const { return field_->placeholder(); }
void UISearchBar::setPlaceholder(const std::string& placeholder) { field_->setPlaceholder(placeholder); }

// The flag is stored before the layout pass because layoutSubviews reads it to decide how much
// room the field gets. Layout is forced here, so the new frames are in place on return.
void UISearchBar::setShowsCancelButton(bool shows, bool) {
  showsCancelButton_ = shows;
  cancelButton_->setHidden(!shows);
  // The button is usable while the field edits (the platform's rule); screens may turn it on later.
  if (shows) cancelButton_->setEnabled(field_->isEditing());
  setNeedsLayout();
  layoutIfNeeded();
}

void UISearchBar::setBarTintColor(const UIColor& color) {
  barTintColor_ = color;
  setNeedsDisplay();
}

void UISearchBar::setSearchBarStyle(UISearchBarStyle style) {
  searchBarStyle_ = style;
  field_->setBackgroundColor(style == UISearchBarStyleMinimal
                                 ? UIColor::colorWithRed(142 / 255.0, 142 / 255.0, 147 / 255.0, 0.12)
                                 : UIColor::whiteColor());
  setNeedsDisplay();
}

bool UISearchBar::becomeFirstResponder() { return field_->becomeFirstResponder(); }
bool UISearchBar::resignFirstResponder() { return field_->resignFirstResponder(); }

void UISearchBar::cancelTapped() {
  // The strong pointer in the condition keeps the delegate alive until its handler returns.
  if (auto d = delegate()) d->searchBarCancelButtonClicked(*this);
}

void UISearchBar::fieldTextChanged() {
  if (auto d = delegate()) d->textDidChange(*this, field_->text());
}

// Works from the right edge inwards. In a 320 by 44 bar with a Cancel button 44 wide, the button
// starts at 312 - 44 = 268, the right limit drops to 260, and the field gets x 8, y 8 and width
// 252. Without the button the field is 304 wide.
void UISearchBar::layoutSubviews() {
  const CGRect b = bounds();
  contentView_->setFrame(b);
  CGFloat right = b.size.width - kSearchBarMargin;
  if (showsCancelButton_) {
    const CGSize size = cancelButton_->sizeThatFits(b.size);
    const CGFloat width = std::max<CGFloat>(44, size.width);
    cancelButton_->setFrame(CGRectMake(right - width, 0, width, b.size.height));
    right -= width + kSearchBarMargin;
  }
  // The width stops at zero, so a bar too narrow for the button and margins does not give the
  // field a negative width.
  field_->setFrame(CGRectMake(kSearchBarMargin, (b.size.height - kSearchFieldHeight) / 2,
                              std::max<CGFloat>(0, right - kSearchBarMargin), kSearchFieldHeight));
}

CGSize UISearchBar::sizeThatFits(const CGSize& size) const { return {size.width, 44}; }

void UISearchBar::drawRect(const CGRect&) {
  // The minimal style paints no bar, so whatever lies behind shows through around the field.
  if (searchBarStyle_ == UISearchBarStyleMinimal) return;
  CGContextRef ctx = UIGraphicsGetCurrentContext();
  // A clear tint counts as no tint and falls back to the default grey.
  CGContextSetFillColorWithColor(ctx, barTintColor_.isClear() ? defaultBarColor() : barTintColor_);
  CGContextFillRect(ctx, bounds());
}
