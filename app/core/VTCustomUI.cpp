/*
 * Builds the buttons, labels and small pictures used in navigation bars, and sets the look of the
 * bars themselves. A bar item is made in one path: customButton creates the button and connects
 * its action, the builder gives it its look, and itemWith wraps it as a custom view. An Action
 * hides how a handler is attached behind one stored function, so the builders need not know what
 * kind it is. The two methods for pop controllers set appearance values for whole classes, so
 * their effect is not limited to one bar.
 */
#include "app/core/VTCustomUI.h"

#include <nlohmann/json.hpp>

#include "app/core/NSString_VTCategory.h"
#include "app/core/UIColor_HexRGB.h"
#include "platform/uikit/CGContext.h"
#include "platform/uikit/UIAppearance.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIBarButtonView.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UIScreen.h"

namespace {

constexpr const char* kBlueText = "249bFF";

using UIColor_HexRGB::hex;

// Connects the action here, so a builder has just the look left to set and cannot forget the
// handler. The frame given is also the size the item takes in the bar, except where the builder
// changes it afterwards.
std::shared_ptr<UIButton> customButton(const CGRect& frame, const VTCustomUI::Action& action) {
  auto button = UIButton::buttonWithType(UIButtonTypeCustom);
  button->setFrame(frame);
  action.wire(*button);
  return button;
}

std::shared_ptr<UIBarButtonItem> itemWith(const std::shared_ptr<UIButton>& button) {
  return UIBarButtonItem::createWithCustomView(button);
}

// The stretched button backgrounds keep 6 points at the left and 15 at the top.
std::shared_ptr<UIImage> stretched(const char* name) {
  // A missing picture gives null, and the button is then set up without a background.
  auto image = UIImage::imageNamed(name);
  return image ? image->stretchableImageWithLeftCapWidth(6, 15) : nullptr;
}

// Both pop controller methods take the title font from here, so their titles differ in colour
// alone.
NSAttributeDictionary barTitleAttributes(const UIColor& color) {
  NSAttributeDictionary attributes;
  attributes.font = UIFont::fontWithName("HelveticaNeue-Bold", 17);
  attributes.foregroundColor = color;
  return attributes;
}

}  // namespace

// The block is kept in wire_ and copied into each button that is wired, so one Action can serve
// several buttons and need not outlive them. What the block captures lives as long as the button
// does; an owner of the button should be captured weakly, or the two would keep each other alive.
// An empty block leaves the button without a handler.
VTCustomUI::Action::Action(std::function<void()> block)
    : wire_([block = std::move(block)](UIControl& button) {
        // Touch-up-inside fires when the finger is lifted within the button, so a user can still
        // slide off it to cancel.
        if (block) button.addAction([block](UIControl&) { block(); }, UIControlEventTouchUpInside);
      }) {}

void VTCustomUI::Action::wire(UIControl& button) const {
  // The test matters because calling an empty std::function throws.
  if (wire_) wire_(button);
}

std::shared_ptr<UIButton> VTCustomUI::whiteArrowButton(const Action& action) {
  auto button = customButton(CGRectMake(0, 0, 60, 44), action);
  // While this button tracks a touch, other views in the window get none, so going back cannot
  // coincide with a tap on another control.
  button->setExclusiveTouch(true);
  button->setImage(UIImage::imageNamed("btn_back.png"), UIControlStateNormal);
  button->setTitle("返回", UIControlStateNormal);
  button->setTitleColor(hex(kBlueText), UIControlStateNormal);
  // The negative left insets here and below draw the arrow and the title towards the left edge.
  // They move the contents only; the button and its touch area stay 60 by 44.
  button->setImageEdgeInsets(UIEdgeInsetsMake(0, -30, 0, 0));
  button->setTitleEdgeInsets(UIEdgeInsetsMake(0, -22, 0, 0));
  button->titleLabel()->setFont(UIFont::systemFontOfSize(16));
  return button;
}

std::shared_ptr<UIBarButtonItem> VTCustomUI::whiteArrowItem(const Action& action) {
  return itemWith(whiteArrowButton(action));
}

// The width is fixed at 70 and not measured from the title. Aligning the text to the right puts a
// short title at the outer edge of a right-hand item, and a title that is too long gets shortened.
std::shared_ptr<UIBarButtonItem> VTCustomUI::itemWithTitle(const std::string& title, const Action& action) {
  auto button = customButton(CGRectMake(0, 0, 70, 44), action);
  button->setTitle(title, UIControlStateNormal);
  button->setTitleColor(hex(kBlueText), UIControlStateNormal);
  button->titleLabel()->setFont(UIFont::fontWithName("Helvetica", 17));
  button->setContentHorizontalAlignment(UIControlContentHorizontalAlignmentRight);
  return itemWith(button);
}

std::shared_ptr<UIBarButtonItem> VTCustomUI::rightItem(const Action& action, std::shared_ptr<UIImage> image) {
  auto button = customButton(CGRectMake(0, 0, 44, 44), action);
  button->setImage(std::move(image), UIControlStateNormal);
  // The left inset pushes the picture to the right while the touch area stays 44 by 44.
  button->setImageEdgeInsets(UIEdgeInsetsMake(0, 15, 0, 0));
  return itemWith(button);
}

std::shared_ptr<UIBarButtonItem> VTCustomUI::rightItem(const std::string& title, const Action& action,
                                                       std::shared_ptr<UIImage> image) {
  auto button = customButton(CGRectMake(0, 0, 44, 30), action);
  // The background lies behind both the picture and the title, which UIKit sets side by side in
  // the button.
  button->setBackgroundImage(stretched("homeBottom_iphone.png"), UIControlStateNormal);
  button->setImage(std::move(image), UIControlStateNormal);
  button->setTitle(title, UIControlStateNormal);
  button->setTitleColor(UIColor::blackColor(), UIControlStateNormal);
  button->titleLabel()->setFont(UIFont::fontWithName("Helvetica", 16));
  return itemWith(button);
}

std::shared_ptr<UIBarButtonItem> VTCustomUI::imageItem(const Action& action, std::shared_ptr<UIImage> image) {
  // The size is read before the pointer is moved into the button below, since the pointer is empty
  // after that. Without an image the size is zero, which leaves an item with no visible area.
  const CGSize size = image ? image->size() : CGSizeZero;
  auto button = customButton(CGRectMake(0, 0, size.width, size.height), action);
  button->setImage(std::move(image), UIControlStateNormal);
  return itemWith(button);
}

std::shared_ptr<UIBarButtonItem> VTCustomUI::homeItem(const Action& action) {
  auto button = customButton(CGRectMake(0, 0, 22, 22), action);
  button->setImage(UIImage::imageNamed("btn_home.png"), UIControlStateNormal);
  return itemWith(button);
}

std::shared_ptr<UIBarButtonItem> VTCustomUI::editItem(const Action& action) {
  auto button = customButton(CGRectMake(0, 0, 22, 22), action);
  button->setImage(UIImage::imageNamed("button_edit.png"), UIControlStateNormal);
  return itemWith(button);
}

std::shared_ptr<UIBarButtonItem> VTCustomUI::refreshItem(const Action& action) {
  auto button = customButton(CGRectZero, action);
  // Setting the bounds changes the size around the centre. With the centre at 0, 0 the frame
  // becomes -22, -15, 44, 30; the origin does not matter, as the bar places the view itself.
  button->setBounds(CGRectMake(0, 0, 44, 30));
  button->setImage(UIImage::imageNamed("btn_refresh.png"), UIControlStateNormal);
  return itemWith(button);
}

std::shared_ptr<UIBarButtonItem> VTCustomUI::addItem(const Action& action) {
  auto button = customButton(CGRectMake(0, 0, 44, 30), action);
  button->setBackgroundImage(stretched("homeBottom_iphone.png"), UIControlStateNormal);
  button->setImage(UIImage::imageNamed("schedule_addEvent_iphone.png"), UIControlStateNormal);
  return itemWith(button);
}

std::shared_ptr<UIBarButtonItem> VTCustomUI::addItem_WF(const Action& action) {
  auto button = customButton(CGRectMake(0, 0, 44, 30), action);
  button->setImage(UIImage::imageNamed("btn_navAdd.png"), UIControlStateNormal);
  // A negative right inset lets the picture reach beyond the button's right edge, closer to the
  // edge of the screen.
  button->setImageEdgeInsets(UIEdgeInsetsMake(0, 0, 0, -17));
  return itemWith(button);
}

std::shared_ptr<UIBarButtonItem> VTCustomUI::blueItem(const std::string& title, const Action& action) {
  auto button = customButton(CGRectMake(0, 0, 48, 26), action);
  button->setTitle(title, UIControlStateNormal);
  button->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
  button->titleLabel()->setFont(UIFont::fontWithName("Helvetica", 14));
  button->setBackgroundImage(stretched("btn_nav_blue_normal.png"), UIControlStateNormal);
  // States without a picture of their own fall back to the normal one, so the highlighted state is
  // the one other state that needs setting.
  button->setBackgroundImage(stretched("btn_nav_blue_pressed.png"), UIControlStateHighlighted);
  return itemWith(button);
}

std::shared_ptr<UILabel> VTCustomUI::titleLabel(const std::string& text) {
  // The 44 and 17 given to the measurement are the label's height and font size below. They have
  // to change together, or the width no longer suits the text.
  const CGFloat width = NSString_VTCategory::getWidthByStr(Value(text), 44, 17).size.width;
  auto label = UILabel::create(CGRectMake(0, 0, width, 44));
  label->setTextColor(hex("000000"));
  label->setText(text);
  label->setBackgroundColor(UIColor::clearColor());
  label->setFont(UIFont::boldSystemFontOfSize(17));
  label->setTextAlignment(NSTextAlignmentCenter);
  return label;
}

// Here the caller decides the width, so the text is centred in it and shortened if it does not
// fit.
std::shared_ptr<UILabel> VTCustomUI::titleLabelWidth(CGFloat width, const std::string& text) {
  auto label = UILabel::create(CGRectMake(0, 0, width, 20));
  label->setTextColor(UIColor::whiteColor());
  label->setText(text);
  label->setBackgroundColor(UIColor::clearColor());
  label->setFont(navigationBarTitleFont());
  label->setTextAlignment(NSTextAlignmentCenter);
  return label;
}

void VTCustomUI::customStyleForNavigationBar(UINavigationBar& bar) {
  // Every supported system is 7.0 or later: opaque, with the white picture for any position.
  bar.setTranslucent(false);
  // A picture of a single colour can be stretched over a bar of any size without a visible change.
  bar.setBackgroundImage(UIImage::imageWithColor(hex("ffffff")), UIBarPositionAny, UIBarMetricsDefault);
}

void VTCustomUI::navigationBarShadow(UINavigationBar& bar) {
  // The shadow falls outside the bar's bounds, so clipping would cut it away.
  bar.setClipsToBounds(false);
  bar.layer().setShadowColor(UIColor::colorWithRed(0.85, 0.85, 0.85, 1));
  bar.layer().setShadowOffset(CGSizeMake(0, 1));
  // A layer's shadow opacity starts at 0, so without this line the colour, offset and radius would
  // show nothing.
  bar.layer().setShadowOpacity(1);
  bar.layer().setShadowRadius(1);
}

UIFont VTCustomUI::baseFontWithSize(CGFloat size) { return UIFont::fontWithName("Helvetica", size); }

UIFont VTCustomUI::navigationBarTitleFont() { return UIFont::fontWithName("HelveticaNeue", 17); }

std::shared_ptr<UIImage> VTCustomUI::dotImageWithColor(const UIColor& color) {
  // The sizes below are multiples of the screen scale. At scale 2 the bitmap is 16 by 16 pixels,
  // and the ring is 12 wide, set in by 2 on each side.
  const CGFloat s = UIScreen::mainScreen().scale();
  // Drawn in pixels at scale 1, so the dot keeps its crispness on every screen.
  UIGraphicsBeginImageContextWithOptions(CGSizeMake(8 * s, 8 * s), false, 1);
  CGContextRef ctx = UIGraphicsGetCurrentContext();
  // The half-transparent disc is filled first and the solid ring is stroked over it; the other way
  // round the disc would tint the ring. The line width of 1 is one pixel at any screen scale,
  // because the context has scale 1.
  CGContextSetFillColorWithColor(ctx, color.colorWithAlphaComponent(0.5));
  CGContextFillEllipseInRect(ctx, CGRectMake(0, 0, 8 * s, 8 * s));
  CGContextSetStrokeColorWithColor(ctx, color);
  CGContextSetLineWidth(ctx, 1);
  CGContextStrokeEllipseInRect(ctx, CGRectMake(s, s, 6 * s, 6 * s));
  auto image = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  return image;
}

std::shared_ptr<UIImage> VTCustomUI::rectImageWithColor(const UIColor& color) {
  return UIImage::imageWithColor(color, CGSizeMake(15, 15));
}

void VTCustomUI::modifyPopController() {
  // A null picture takes away a background set through the appearance earlier, such as the one
  // from modifyPopControllerForFeedBack.
  UIAppearance::forClass<UINavigationBar>().set(
      "backgroundImage", [](UINavigationBar& bar) { bar.setBackgroundImage(nullptr, UIBarPositionAny, UIBarMetricsDefault); });
  // Bar button items show as the bar's button views; their tint is the items' tint.
  UIAppearance::forClass<UIBarButtonView>().set("tintColor", UIColor::blueColor(), &UIView::setTintColor);
  // The attribute dictionary has no shadow, so the title goes without one.
  UIAppearance::forClass<UINavigationBar>().set("titleTextAttributes", barTitleAttributes(UIColor::blackColor()),
                                                &UINavigationBar::setTitleTextAttributes);
}

// Sets the same three values as modifyPopController and, in addition, the tint of the bar itself.
// Calling modifyPopController afterwards does not put that fourth value back, since it does not
// touch it.
void VTCustomUI::modifyPopControllerForFeedBack() {
  // The picture is made inside the callback, so each bar the callback runs for gets one of its
  // own.
  UIAppearance::forClass<UINavigationBar>().set("backgroundImage", [](UINavigationBar& bar) {
    bar.setBackgroundImage(UIImage::imageWithColor(hex("ffffff")), UIBarPositionAny, UIBarMetricsDefault);
  });
  UIAppearance::forClass<UINavigationBar>().set("titleTextAttributes", barTitleAttributes(UIColor::whiteColor()),
                                                &UINavigationBar::setTitleTextAttributes);
  UIAppearance::forClass<UINavigationBar>().set("tintColor", UIColor::whiteColor(), &UIView::setTintColor);
  UIAppearance::forClass<UIBarButtonView>().set("tintColor", UIColor::whiteColor(), &UIView::setTintColor);
}

void VTCustomUI::customUIStyle() {}

void VTCustomUI::modifyDisController() { customUIStyle(); }
