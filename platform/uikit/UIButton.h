/*
 * Holds a button's values per control state and answers what a given state shows. Setters fill
 * values_, and the lookups behind the getters apply the fallback between states. The overrides for
 * state and tint changes lead to updateContent(), so the label and image view follow without help
 * from the caller. Subclasses change the layout through the three virtual rectangle methods, which
 * layoutSubviews() calls.
 */
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/NSAttributedString.h"
#include "platform/uikit/UIControl.h"
#include "platform/uikit/UIImage.h"

// Forward declarations are enough here, as the header holds these views just by shared pointer.
class UIImageView;
class UILabel;

// The button code tells custom from the rest and makes no difference among the others: they share
// the font size, tint colours, dimming and padding.
enum UIButtonType {
  UIButtonTypeCustom,
  UIButtonTypeSystem,
  UIButtonTypeDetailDisclosure,
  UIButtonTypeInfoLight,
  UIButtonTypeInfoDark,
  UIButtonTypeContactAdd,
  UIButtonTypeRoundedRect = UIButtonTypeSystem,
};

// A control with a title, an image and a background image per state. A state without a value of
// its own shows the normal state's (highlighted-and-selected falls back to selected first). System
// buttons take the tint colour for their title and dim it while highlighted.
class UIButton : public UIControl {
 public:
  static std::shared_ptr<UIButton> buttonWithType(UIButtonType type);
  // Gives a custom button, the default of buttonType_.
  static std::shared_ptr<UIButton> create(const CGRect& frame = CGRectZero) { return construct<UIButton>(frame); }
  UIButton() = default;
  explicit UIButton(UIButtonType type) : buttonType_(type) {}

  UIButtonType buttonType() const { return buttonType_; }

  void setTitle(const std::string& title, unsigned state);
  std::string titleForState(unsigned state) const;
  void setAttributedTitle(const NSAttributedString& title, unsigned state);
  std::optional<NSAttributedString> attributedTitleForState(unsigned state) const;
  void setTitleColor(const UIColor& color, unsigned state);
  UIColor titleColorForState(unsigned state) const;
  void setImage(std::shared_ptr<UIImage> image, unsigned state);
  std::shared_ptr<UIImage> imageForState(unsigned state) const;
  void setBackgroundImage(std::shared_ptr<UIImage> image, unsigned state);
  std::shared_ptr<UIImage> backgroundImageForState(unsigned state) const;

  // The current values are looked up from the live state at each call, not cached.
  std::string currentTitle() const { return titleForState(state()); }
  UIColor currentTitleColor() const { return titleColorForState(state()); }
  std::shared_ptr<UIImage> currentImage() const { return imageForState(state()); }
  std::shared_ptr<UIImage> currentBackgroundImage() const { return backgroundImageForState(state()); }

  // Text and colour set directly on the label last until the next updateContent(), which
  // overwrites them; go through the button's setters instead. The same holds for the image view's
  // image and alpha.
  const std::shared_ptr<UILabel>& titleLabel() const { return titleLabel_; }
  const std::shared_ptr<UIImageView>& imageView() const { return imageView_; }

  UIEdgeInsets contentEdgeInsets() const { return contentEdgeInsets_; }
  void setContentEdgeInsets(const UIEdgeInsets& insets);
  UIEdgeInsets titleEdgeInsets() const { return titleEdgeInsets_; }
  void setTitleEdgeInsets(const UIEdgeInsets& insets);
  UIEdgeInsets imageEdgeInsets() const { return imageEdgeInsets_; }
  void setImageEdgeInsets(const UIEdgeInsets& insets);
  bool adjustsImageWhenHighlighted() const { return adjustsImageWhenHighlighted_; }
  void setAdjustsImageWhenHighlighted(bool adjusts) { adjustsImageWhenHighlighted_ = adjusts; }
  bool adjustsImageWhenDisabled() const { return adjustsImageWhenDisabled_; }
  void setAdjustsImageWhenDisabled(bool adjusts) { adjustsImageWhenDisabled_ = adjusts; }
  bool showsTouchWhenHighlighted() const { return showsTouchWhenHighlighted_; }
  void setShowsTouchWhenHighlighted(bool shows) { showsTouchWhenHighlighted_ = shows; }

  // Layout of the content: the rectangles inside the bounds, overridable as on the platform.
  virtual CGRect contentRectForBounds(const CGRect& bounds) const;
  virtual CGRect titleRectForContentRect(const CGRect& contentRect) const;
  virtual CGRect imageRectForContentRect(const CGRect& contentRect) const;

  void layoutSubviews() override;
  CGSize sizeThatFits(const CGSize& size) const override;
  CGSize intrinsicContentSize() const override;
  std::string displayedText() const override { return currentTitle(); }
  void tintColorDidChange() override { updateContent(); }

 protected:
  void initWithFrame(const CGRect& frame) override;
  void stateDidChange() override { updateContent(); }
  void drawLayerContent(CGContextRef ctx) override;

 private:
  // An unset optional or a null image means "no value here" and lets the lookup go on. An empty
  // title string is a value, though, so a state can show no title while the normal state has one.
  struct StateValues {
    std::optional<std::string> title;
    std::optional<NSAttributedString> attributedTitle;
    std::optional<UIColor> titleColor;
    std::shared_ptr<UIImage> image;
    std::shared_ptr<UIImage> backgroundImage;
  };
  // The values of the first state that has the field: the state itself, then selected (for a
  // selected state), then normal.
  const StateValues* lookup(unsigned state, bool (*has)(const StateValues&)) const;
  // Both rectangles come from one computation, because the title starts where the image ends and
  // its width depends on the image's.
  struct Placement {
    CGRect image;
    CGRect title;
  };
  Placement place(const CGRect& contentRect) const;
  void updateContent();
  CGSize titleSize() const;
  CGSize imageSize() const;

  UIButtonType buttonType_ = UIButtonTypeCustom;
  // Keyed by the state's bit mask, with an entry created on first set. Map entries stay in place
  // when others are added, so a pointer from lookup() outlives later insertions.
  std::map<unsigned, StateValues> values_;
  // Null until initWithFrame() has run; updateContent() and titleSize() check for that.
  std::shared_ptr<UILabel> titleLabel_;
  std::shared_ptr<UIImageView> imageView_;
  // Shrinks the area that place() works in and adds to the fitted size, while the title and image
  // insets below move their part without changing that size.
  UIEdgeInsets contentEdgeInsets_;
  UIEdgeInsets titleEdgeInsets_;
  UIEdgeInsets imageEdgeInsets_;
  bool adjustsImageWhenHighlighted_ = true;
  bool adjustsImageWhenDisabled_ = true;
  bool showsTouchWhenHighlighted_ = false;
};
