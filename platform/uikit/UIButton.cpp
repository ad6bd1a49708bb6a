/*
 * Resolves titles, colours and images for the button's current state and shows them through a
 * label and an image view. Title, colour and image setters write to values_ and call
 * updateContent(), as do state and tint changes; it copies the resolved values into the subviews
 * and asks for layout. layoutSubviews() then gets both frames from place(), by way of the
 * overridable rectangle methods. The background image has no subview: drawLayerContent() paints it
 * into the button's own layer.
 */
#include "platform/uikit/UIButton.h"

#include <cairo.h>

#include <algorithm>

#include "platform/uikit/CairoSupport.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"

namespace {
const UIColor kSystemDisabledTitle(0.56, 0.56, 0.58, 1);
}  // namespace

// The type goes in through the constructor because initWithFrame() already reads it to choose the
// font size.
std::shared_ptr<UIButton> UIButton::buttonWithType(UIButtonType type) { return construct<UIButton>(CGRectZero, type); }

void UIButton::initWithFrame(const CGRect& frame) {
  UIControl::initWithFrame(frame);
  imageView_ = UIImageView::create();
  imageView_->setContentMode(UIViewContentModeCenter);
  titleLabel_ = UILabel::create();
  titleLabel_->setFont(UIFont::systemFontOfSize(buttonType_ == UIButtonTypeCustom ? 18 : 15));
  titleLabel_->setLineBreakMode(NSLineBreakByTruncatingMiddle);
  addSubview(imageView_);
  addSubview(titleLabel_);
  updateContent();
}

const UIButton::StateValues* UIButton::lookup(unsigned state, bool (*has)(const StateValues&)) const {
  // Highlighted and selected together tries that pair, then selected, then normal. For a state
  // without the selected bit the second entry repeats the first, which does no harm.
  const unsigned order[] = {state, (state & UIControlStateSelected) ? unsigned(UIControlStateSelected) : state,
                            UIControlStateNormal};
  for (unsigned s : order) {
    auto it = values_.find(s);
    // The test is made per field, so an entry that sets just a title doesn't hide the normal
    // state's image.
    if (it != values_.end() && has(it->second)) return &it->second;
  }
  return nullptr;
}

void UIButton::setTitle(const std::string& title, unsigned state) {
  values_[state].title = title;
  updateContent();
}

std::string UIButton::titleForState(unsigned state) const {
  const StateValues* v = lookup(state, [](const StateValues& s) { return s.title.has_value() || s.attributedTitle.has_value(); });
  if (!v) return "";
  // Attributed text wins over a plain title in the same entry. The lookup made sure that one of
  // them is set, so the plain title can be dereferenced.
  return v->attributedTitle ? v->attributedTitle->string() : *v->title;
}

void UIButton::setAttributedTitle(const NSAttributedString& title, unsigned state) {
  values_[state].attributedTitle = title;
  updateContent();
}

std::optional<NSAttributedString> UIButton::attributedTitleForState(unsigned state) const {
  const StateValues* v = lookup(state, [](const StateValues& s) { return s.attributedTitle.has_value(); });
  return v ? v->attributedTitle : std::nullopt;
}

void UIButton::setTitleColor(const UIColor& color, unsigned state) {
  values_[state].titleColor = color;
  updateContent();
}

UIColor UIButton::titleColorForState(unsigned state) const {
  // An explicit colour of the exact state first; system buttons then derive theirs from the tint.
  if (auto it = values_.find(state); it != values_.end() && it->second.titleColor) return *it->second.titleColor;
  if (buttonType_ != UIButtonTypeCustom) {
    // Disabled is tested before highlighted, so a button in both states gets the grey.
    if (state & UIControlStateDisabled) return kSystemDisabledTitle;
    const StateValues* normal = lookup(UIControlStateNormal, [](const StateValues& s) { return s.titleColor.has_value(); });
    const UIColor base = normal ? *normal->titleColor : tintColor();
    // Scales the colour's own alpha, so a title at 0.5 drops to 0.1 and does not jump to 0.2.
    return (state & UIControlStateHighlighted) ? base.colorWithAlphaComponent(base.alpha() * 0.2) : base;
  }
  const StateValues* v = lookup(state, [](const StateValues& s) { return s.titleColor.has_value(); });
  return v ? *v->titleColor : UIColor::whiteColor();
}

void UIButton::setImage(std::shared_ptr<UIImage> image, unsigned state) {
  // A null image counts as unset in imageForState(), so passing null brings back the fallback
  // image.
  values_[state].image = std::move(image);
  updateContent();
}

std::shared_ptr<UIImage> UIButton::imageForState(unsigned state) const {
  const StateValues* v = lookup(state, [](const StateValues& s) { return s.image != nullptr; });
  return v ? v->image : nullptr;
}

void UIButton::setBackgroundImage(std::shared_ptr<UIImage> image, unsigned state) {
  values_[state].backgroundImage = std::move(image);
  // The background has no part in sizes or placement, so a redraw is enough.
  setNeedsDisplay();
}

std::shared_ptr<UIImage> UIButton::backgroundImageForState(unsigned state) const {
  const StateValues* v = lookup(state, [](const StateValues& s) { return s.backgroundImage != nullptr; });
  return v ? v->backgroundImage : nullptr;
}

void UIButton::setContentEdgeInsets(const UIEdgeInsets& insets) {
  contentEdgeInsets_ = insets;
  setNeedsLayout();
}
void UIButton::setTitleEdgeInsets(const UIEdgeInsets& insets) {
  titleEdgeInsets_ = insets;
  setNeedsLayout();
}
void UIButton::setImageEdgeInsets(const UIEdgeInsets& insets) {
  imageEdgeInsets_ = insets;
  setNeedsLayout();
}

void UIButton::updateContent() {
  // The image view is created before the label, so testing the label covers both.
  if (!titleLabel_) return;  // still constructing
  const unsigned s = state();
  if (auto attributed = attributedTitleForState(s)) {
    titleLabel_->setAttributedText(*attributed);
  } else {
    titleLabel_->setText(titleForState(s));
  }
  titleLabel_->setTextColor(titleColorForState(s));
  titleLabel_->setHidden(titleForState(s).empty());
  auto image = currentImage();
  imageView_->setImage(image);
  imageView_->setHidden(image == nullptr);
  // Custom buttons darken or fade their picture for touch and disabled states.
  CGFloat imageAlpha = 1;
  if (buttonType_ == UIButtonTypeCustom) {
    if ((s & UIControlStateHighlighted) && adjustsImageWhenHighlighted_ && !imageForState(s)) imageAlpha = 0.6;
    if ((s & UIControlStateDisabled) && adjustsImageWhenDisabled_ && !imageForState(s)) imageAlpha = 0.5;
  } else if (s & UIControlStateHighlighted) {
    // The same factor that titleColorForState() applies to a highlighted title, so picture and
    // text dim together.
    imageAlpha = 0.2;
  }
  imageView_->setAlpha(imageAlpha);
  // A new title or image can change the sizes that place() works from.
  setNeedsLayout();
  setNeedsDisplay();
}

CGSize UIButton::titleSize() const {
  if (!titleLabel_ || titleLabel_->text().empty()) return CGSizeZero;
  // Measured without limits to get the natural size; place() cuts it down to the room there is.
  return titleLabel_->sizeThatFits({kNSStringDrawingUnlimited, kNSStringDrawingUnlimited});
}

CGSize UIButton::imageSize() const {
  auto image = currentImage();
  return image ? image->size() : CGSizeZero;
}

CGRect UIButton::contentRectForBounds(const CGRect& bounds) const {
  return UIEdgeInsetsInsetRect(bounds, contentEdgeInsets_);
}

UIButton::Placement UIButton::place(const CGRect& content) const {
  const CGSize img = imageSize();
  CGSize ttl = titleSize();
  // The title's room is the content less the image, grown or shrunk by the title's insets: a
  // negative inset lets the title reach past the content box, as a narrow bar button's does.
  const UIEdgeInsets& ti = titleEdgeInsets_;
  // With content 100 wide and an image of 20, a title of 120 is cut to 80; a left inset of -10
  // allows 90. The inner maximum keeps the width from going negative when the image is wider than
  // the content.
  ttl.width = std::min(ttl.width, std::max<CGFloat>(0, content.size.width - img.width - ti.left - ti.right));
  ttl.height = std::min(ttl.height, std::max<CGFloat>(0, content.size.height - ti.top - ti.bottom));
  const CGFloat total = img.width + ttl.width;
  // Image and title are centred as one group: widths 20 and 40 in a content box of 100 start at
  // 20, with the title at 40.
  CGFloat x0 = CGRectGetMidX(content) - total / 2;
  const auto h = contentHorizontalAlignment();
  // Fill is placed like left; neither part is stretched.
  if (h == UIControlContentHorizontalAlignmentLeft || h == UIControlContentHorizontalAlignmentFill) {
    x0 = content.origin.x;
  } else if (h == UIControlContentHorizontalAlignmentRight) {
    x0 = CGRectGetMaxX(content) - total;
  }
  const auto v = contentVerticalAlignment();
  // Takes the height as an argument because image and title are aligned vertically on their own,
  // not as a group.
  auto top = [&](CGFloat height) {
    if (v == UIControlContentVerticalAlignmentTop || v == UIControlContentVerticalAlignmentFill) return content.origin.y;
    if (v == UIControlContentVerticalAlignmentBottom) return CGRectGetMaxY(content) - height;
    return CGRectGetMidY(content) - height / 2;
  };
  // Edge insets move each part: by half their difference when centred, else by the leading one.
  auto shift = [&](const UIEdgeInsets& in) {
    // When centred, a left inset of 10 with none on the right moves the part by 5. Aligned left it
    // moves the full 10, and aligned right the left inset has no effect.
    CGFloat dx = (in.left - in.right) / 2, dy = (in.top - in.bottom) / 2;
    if (h == UIControlContentHorizontalAlignmentLeft || h == UIControlContentHorizontalAlignmentFill) dx = in.left;
    if (h == UIControlContentHorizontalAlignmentRight) dx = -in.right;
    if (v == UIControlContentVerticalAlignmentTop || v == UIControlContentVerticalAlignmentFill) dy = in.top;
    if (v == UIControlContentVerticalAlignmentBottom) dy = -in.bottom;
    return CGPoint{dx, dy};
  };
  Placement p;
  const CGPoint is = shift(imageEdgeInsets_), ts = shift(titleEdgeInsets_);
  p.image = CGRectMake(x0 + is.x, top(img.height) + is.y, img.width, img.height);
  p.title = CGRectMake(x0 + img.width + ts.x, top(ttl.height) + ts.y, ttl.width, ttl.height);
  return p;
}

CGRect UIButton::titleRectForContentRect(const CGRect& contentRect) const { return place(contentRect).title; }
CGRect UIButton::imageRectForContentRect(const CGRect& contentRect) const { return place(contentRect).image; }

void UIButton::layoutSubviews() {
  const CGRect content = contentRectForBounds(bounds());
  // Goes through the virtual methods, not place() directly, so that a subclass's override decides
  // the frame.
  imageView_->setFrame(imageRectForContentRect(content));
  titleLabel_->setFrame(titleRectForContentRect(content));
}

CGSize UIButton::sizeThatFits(const CGSize&) const {
  const CGSize img = imageSize(), ttl = titleSize();
  // The offered size is ignored, and title and image insets don't count. A system button with a 20
  // by 20 image, a 50 by 18 title and zero content insets gets 70 by 32; a nonzero content inset
  // drops the extra 12.
  CGSize s{img.width + ttl.width + contentEdgeInsets_.left + contentEdgeInsets_.right,
           std::max(img.height, ttl.height) + contentEdgeInsets_.top + contentEdgeInsets_.bottom};
  // System buttons keep the platform's padding around a title.
  if (buttonType_ != UIButtonTypeCustom && ttl.height > 0 && contentEdgeInsets_ == UIEdgeInsetsZero) s.height += 12;
  return s;
}

CGSize UIButton::intrinsicContentSize() const { return sizeThatFits(CGSizeZero); }

void UIButton::drawLayerContent(CGContextRef ctx) {
  // The base class draws first, so the background image lies over what it paints.
  UIControl::drawLayerContent(ctx);
  auto background = currentBackgroundImage();
  if (!background) return;
  cairo_save(ctx);
  // The image is painted straight into this layer's content, so the rounded corners are cut here.
  // The surrounding save and restore keep the clip from reaching later drawing.
  if (layer().masksToBounds()) {
    cairo_support::roundedRectPath(ctx, bounds(), layer().cornerRadius(), layer().maskedCorners());
    cairo_clip(ctx);
  }
  // drawInRect() takes no context and draws into the current one, so ctx is made current for the
  // call. The pop must follow, or later drawing would land here.
  UIGraphicsPushContext(ctx);
  background->drawInRect(bounds());
  UIGraphicsPopContext();
  cairo_restore(ctx);
}
