/*
 * Builds and runs a modal dialog that asks the user to confirm a pending share before it is sent.
 * The share, its picture and the recipient's name are read from ImManager while the view is built,
 * and the card is stacked from top to bottom with alertView_ht_ as the running height. Buttons
 * come last because they hang from the finished card's bottom edge. Once shown, the dialog sits in
 * the key window; a button press goes to the delegate first and then dismisses it. Keyboard
 * notifications move the card up and back, working from the same stored height.
 */
#include "app/im/SRAlertView.h"

#include <algorithm>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "app/contacts/VTContactManager.h"
#include "app/core/NSURL_extentsion.h"
#include "app/core/SafeArea.h"
#include "app/core/UIColor_HexRGB.h"
#include "app/core/Utility.h"
#include "app/core/ValueFields.h"
#include "app/im/ImManager.h"
#include "app/im/SRAlertViewDelegate.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/services/UIImageView_WebCache.h"
#include "platform/uikit/PlaceholderTextView.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UIKeyboard.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITapGestureRecognizer.h"
#include "platform/uikit/UIWindow.h"

namespace {

// Widths follow from the screen: on one 375 wide the card is 335, leaving 20 at each side, and
// innerWidth() is 305, which is the card less kMargin on both sides. Changing kMargin alone would
// break that match, since the 70 in innerWidth() is written out.
constexpr CGFloat kMargin = 15;
constexpr CGFloat kFieldHeight = 35;

using UIColor_HexRGB::hex;

using ValueFields::member;
using ValueFields::text;

CGSize screenSize() { return UIScreen::mainScreen().bounds().size; }
CGFloat cardWidth() { return screenSize().width - 40; }
CGFloat innerWidth() { return screenSize().width - 70; }

// The link card's text: "[title] description" (or the address) for a web page's share with a
// title, else the title alone.
std::string linkText(const Value& topic, int type) {
  const std::string title = text(topic, "title");
  if (type != 0 || title.empty()) return title;
  std::string detail = text(topic, "description");
  // With neither a description nor an address the detail stays empty, and the result is the
  // bracketed title followed by a blank.
  if (detail.empty()) detail = text(topic, "openUrl");
  return "[" + title + "] " + detail;
}

}  // namespace

// The created pointer is a temporary, so after this call the dialog lives on only through the
// window that show() adds it to.
void SRAlertView::sr_showAlertViewWithTitle(const std::optional<std::string>& title,
                                            const std::optional<std::string>& message,
                                            const std::optional<std::string>& leftBtnTitle,
                                            const std::optional<std::string>& rightBtnTitle,
                                            long animationStyle,
                                            std::weak_ptr<SRAlertViewDelegate> delegate) {
  create(title, message, leftBtnTitle, rightBtnTitle, animationStyle, std::move(delegate))->show();
}

std::shared_ptr<SRAlertView> SRAlertView::create(const std::optional<std::string>& title,
                                                 const std::optional<std::string>& message,
                                                 const std::optional<std::string>& leftBtnTitle,
                                                 const std::optional<std::string>& rightBtnTitle,
                                                 long animationStyle,
                                                 std::weak_ptr<SRAlertViewDelegate> delegate) {
  return construct<SRAlertView>(UIScreen::mainScreen().bounds(), title, message, leftBtnTitle, rightBtnTitle,
                                animationStyle, std::move(delegate));
}

// Only stores the arguments; the views are built in initWithFrame, which already needs the button
// titles and therefore must run after this.
SRAlertView::SRAlertView(std::optional<std::string> title, std::optional<std::string> message,
                         std::optional<std::string> leftBtnTitle, std::optional<std::string> rightBtnTitle,
                         long animationStyle, std::weak_ptr<SRAlertViewDelegate> delegate)
    : delegate_(std::move(delegate)),
      animationStyle_(animationStyle),
      title_(std::move(title)),
      message_(std::move(message)),
      leftBtnTitle_(std::move(leftBtnTitle)),
      rightBtnTitle_(std::move(rightBtnTitle)) {}

SRAlertView::~SRAlertView() { NSNotificationCenter::defaultCenter().removeObserver(this); }

// Subview order matters: the cover is added before the card, so the card lies on top and takes its
// own touches. The keyboard observers are added last, when alertView_ and its height exist for the
// handlers to use.
void SRAlertView::initWithFrame(const CGRect& frame) {
  UIView::initWithFrame(frame);
  setupCoverView();
  setupAlertView();
  auto self = std::static_pointer_cast<SRAlertView>(shared());
  auto& center = NSNotificationCenter::defaultCenter();
  center.addObserver(self, &SRAlertView::keyboardWasShown, UIKeyboardWillShowNotification);
  center.addObserver(self, &SRAlertView::keyboardWillBeHidden, UIKeyboardWillHideNotification);
}

void SRAlertView::setupCoverView() {
  coverView_ = UIView::create(bounds());
  coverView_->setBackgroundColor(UIColor::colorWithWhite(0, 0.5));
  // Starts invisible; show() fades it in. The dimming itself comes from the half-transparent
  // black, so an alpha of 1 still lets the screen behind show through.
  coverView_->setAlpha(0);
  // The dialog owns the cover, which owns the recogniser and its closure; a strong pointer here
  // would close that ring and the dialog would never be freed.
  std::weak_ptr<SRAlertView> weak = std::static_pointer_cast<SRAlertView>(shared());
  coverView_->addGestureRecognizer(UITapGestureRecognizer::create([weak](UIGestureRecognizer&) {
    if (auto self = weak.lock()) self->cover_click();
  }));
  addSubview(coverView_);
}

// Lays out the header row, then the section for the share type, then the buttons. A type other
// than 0, 1 or 2 adds no section, so the card has just the header and buttons and textView_ stays
// null.
void SRAlertView::setupAlertView() {
  alertView_ = UIView::create();
  alertView_->setBackgroundColor(hex("f8f8f8"));
  alertView_->layer().setCornerRadius(10);
  alertView_->setClipsToBounds(true);
  addSubview(alertView_);

  // Read once: a later share does not change an open dialog.
  ImManager& im = ImManager::sharedInstance();
  const Value share = im.dic_share();
  const Value topic = member(share, "topic");
  const Value talkTo = member(share, "talkTo");
  const int type = im.cfnShareType();
  shareImage_ = im.img_share();
  // The chat partner is used only if both id and name are present; otherwise the name comes from
  // dic_contact(), whose "im" entry is also where ImManager::sendMulitMsg looks when talkTo has no
  // id.
  if (!text(talkTo, "imUserId").empty() && !text(talkTo, "name").empty()) {
    contactName_ = text(talkTo, "name");
  } else {
    contactName_ = text(im.dic_contact(), "name");
  }

  const CGFloat W = screenSize().width;
  auto header = UILabel::create(CGRectMake(kMargin, 15, 47, 25));
  header->setText("发送给");
  header->setFont(UIFont::systemFontOfSize(15));
  header->setTextColor(hex("282828"));
  header->setBackgroundColor(UIColor::clearColor());
  alertView_->addSubview(header);

  const CGRect h = header->frame();
  // Starts at 15 + 47 + 10 = 72 and is W - 130 wide, so on a 375 wide screen it ends at 317, 18
  // short of the card's right edge.
  auto name =
      UILabel::create(CGRectMake(h.origin.x + h.size.width + 10, 15, W - 40 - 30 - h.size.width - 13, 25));
  name->setText(contactName_);
  name->setFont(UIFont::systemFontOfSize(17));
  name->setTextColor(hex("282828"));
  name->setBackgroundColor(UIColor::clearColor());
  alertView_->addSubview(name);

  // The header's bottom edge, 15 + 25 = 40; the section builders place their first element
  // relative to it.
  const CGFloat y0 = h.origin.y + h.size.height;
  if (type == 2) {
    initShareImageView(y0);
  } else if (type == 0 || type == 1) {
    initShareLink(y0, topic, type);
  }

  // The height is complete only after the section has added its part. The frame must be set before
  // addButton(), which reads the card's height to place the buttons.
  alertView_ht_ += kButtonHeight;
  alertView_->setFrame(CGRectMake(0, 0, cardWidth(), alertView_ht_));
  alertView_->setCenter(center());
  addButton();
}

// Each element placed is matched by an addition to alertView_ht_, so both must change together.
// From y = 40 the text and icon start at 52 and the icon ends at 92; without a picture the field
// starts at 107 and ends at 142, and the additions come to 52 + 55 + 55 = 162, leaving 20 below
// the field. A topic that is not an object adds nothing, not even the field.
void SRAlertView::initShareLink(CGFloat y, const Value& topic, int type) {
  if (!topic.is_object()) return;
  alertView_ht_ += y + 12;
  const CGFloat W = screenSize().width;
  auto label = UILabel::create(CGRectMake(kMargin, y + 12, W - 125, 40));
  label->setNumberOfLines(0);
  label->setFont(UIFont::systemFontOfSize(14));
  label->setTextColor(hex("666666"));
  label->setBackgroundColor(UIColor::clearColor());
  label->setText(linkText(topic, type));
  alertView_->addSubview(label);

  iconView_ = UIImageView::create(CGRectMake(W - 95, label->frame().origin.y, 40, 40));
  alertView_->addSubview(iconView_);
  // An iconUrl that gives no URL becomes an empty address; the placeholder icon is passed along in
  // either case.
  const std::string address = NSURL_extentsion::cfn_URLWithString(member(topic, "iconUrl")).value_or("");
  UIImageView_WebCache::setImageWithURL(iconView_, address, UIImage::imageNamed("im_share_icon"));
  alertView_ht_ += 40 + 15;

  CGFloat bottom = CGRectGetMaxY(iconView_->frame());
  // A link share may carry a picture too; it goes under a dividing line, and bottom moves down so
  // that the field follows the picture instead of the icon.
  if (shareImage_) {
    const CGRect line = CGRectMake(kMargin, bottom + 15, innerWidth(), 1);
    addLineView(line);
    alertView_ht_ += 1 + 15;
    const CGSize size = getCompressImageSize(shareImage_);
    auto picture = addShareImageView(
        CGRectMake((cardWidth() - size.width) / 2, line.origin.y + 15, size.width, size.height));
    alertView_ht_ += size.height + 15;
    bottom = CGRectGetMaxY(picture->frame());
  }
  addTextView(CGRectMake(kMargin, bottom + 15, innerWidth(), kFieldHeight));
  alertView_ht_ += kFieldHeight + 20;
}

// The picture-only layout: line, picture, field. From y = 40 the line is at 50 and the picture at
// 60; a missing image gives a zero size, so the picture view is empty and the field moves up to
// 75.
void SRAlertView::initShareImageView(CGFloat y) {
  alertView_ht_ += y + 10;
  const CGRect line = CGRectMake(kMargin, y + 10, innerWidth(), 1);
  addLineView(line);
  alertView_ht_ += 1 + 15;
  const CGSize size = getCompressImageSize(shareImage_);
  auto picture = addShareImageView(
      CGRectMake((cardWidth() - size.width) / 2, line.origin.y + 10, size.width, size.height));
  alertView_ht_ += size.height + 15;
  addTextView(CGRectMake(kMargin, CGRectGetMaxY(picture->frame()) + 15, innerWidth(), kFieldHeight));
  alertView_ht_ += kFieldHeight + 20;
}

// Scales to the fixed height kPreviewHeight and keeps the proportions: a 200 by 400 image becomes
// half as wide as kPreviewHeight. The height check also prevents a division by zero.
CGSize SRAlertView::getCompressImageSize(const std::shared_ptr<UIImage>& image) {
  if (!image || image->size().height <= 0) return CGSizeZero;
  const CGSize size = image->size();
  return {size.width * kPreviewHeight / size.height, kPreviewHeight};
}

void SRAlertView::addLineView(const CGRect& frame) {
  auto line = UIView::create(frame);
  line->setBackgroundColor(hex("cccccc"));
  alertView_->addSubview(line);
}

std::shared_ptr<UIImageView> SRAlertView::addShareImageView(const CGRect& frame) {
  auto picture = UIImageView::create(frame);
  picture->setImage(shareImage_);
  alertView_->addSubview(picture);
  return picture;
}

// The placeholder contains contactName_, so setupAlertView must have chosen the name before a
// section is built.
void SRAlertView::addTextView(const CGRect& frame) {
  textView_ = PlaceholderTextView::create(frame);
  textView_->layer().setCornerRadius(5);
  textView_->layer().setBorderWidth(1);
  textView_->layer().setBorderColor(hex("cccccc"));
  textView_->setBackgroundColor(UIColor::whiteColor());
  textView_->setPlaceholder("给" + contactName_ + "留言");
  alertView_->addSubview(textView_);
}

// One pixel is enough, as a button stretches its background image over its whole frame.
std::shared_ptr<UIImage> SRAlertView::imageWithColor(const UIColor& color) {
  return UIImage::imageWithColor(color, {1, 1});
}

void SRAlertView::addButton() {
  const CGFloat width = cardWidth();
  const CGFloat y = alertView_->frame().size.height - kButtonHeight;
  // The font grows with the screen: 16 points at a width of 375, about 13.7 at 320.
  const UIFont font = UIFont::systemFontOfSize(screenSize().width * 16 / 375);
  // Two buttons share the width equally; a single one takes all of it.
  const bool both = leftBtnTitle_ && rightBtnTitle_;
  auto self = std::static_pointer_cast<SRAlertView>(shared());
  // The tag is what btnAction passes to the delegate: 0 for cancel, 1 for send.
  auto make = [&](long tag, const char* title, const UIColor& color, const CGRect& frame) {
    auto button = UIButton::buttonWithType(UIButtonTypeCustom);
    button->setFrame(frame);
    button->setTag(tag);
    button->setTitle(title, UIControlStateNormal);
    button->setTitleColor(color, UIControlStateNormal);
    button->setBackgroundImage(imageWithColor(hex("e3e3e3")), UIControlStateHighlighted);
    button->titleLabel()->setFont(font);
    button->addTarget(self, &SRAlertView::btnAction, UIControlEventTouchUpInside);
    alertView_->addSubview(button);
    return button;
  };
  // The texts passed only decide which buttons exist; what they say is fixed.
  if (leftBtnTitle_) {
    leftBtn_ =
        make(0, "取消", UIColor::blackColor(), CGRectMake(0, y, both ? width * 0.5 : width, kButtonHeight));
  }
  if (rightBtnTitle_) {
    rightBtn_ = make(1, "发送", hex("239aff"),
                     both ? CGRectMake(width * 0.5, y, width * 0.5, kButtonHeight)
                          : CGRectMake(0, y, width, kButtonHeight));
  }
  // The lines are added after the buttons so that they stay visible above the highlighted
  // background.
  addLineView(CGRectMake(0, y, width, 1));
  if (both) addLineView(CGRectMake(width * 0.5, y, 1, kButtonHeight));
}

void SRAlertView::show() {
  auto window = UIApplication::sharedApplication().keyWindow();
  if (!window) return;  // nothing to lay it on: the dialog goes with its last owner
  window->addSubview(shared());
  // Springs (damping 0.5, velocity 1.0) would only shape the way; animations here end at once.
  auto cover = coverView_;
  UIView::animateWithDuration(0.75, 0, 0, [cover] { cover->setAlpha(1); });

  auto card = alertView_;
  // The dialog fills the screen, so its own centre is also the card's resting place, where
  // setupAlertView has already put it.
  const CGPoint middle = center();
  const CGFloat W = screenSize().width;
  const CGFloat H = screenSize().height;
  std::optional<CGPoint> start;
  switch (animationStyle_) {
    case 1:
      card->setTransform(CGAffineTransformMakeScale(0, 0));
      UIView::animateWithDuration(0.75, 0, 0, [card] { card->setTransform(CGAffineTransformIdentity); });
      // Scaling moves nothing, so this style returns before start is dereferenced below; the
      // default does too and leaves the card centred.
      return;
    case 2:
      // The position is the card's centre, so one full height above the top edge hides it
      // entirely.
      start = CGPointMake(middle.x, -card->frame().size.height);
      break;
    case 3:
      start = CGPointMake(middle.x, H);
      break;
    case 4:
      start = CGPointMake(-(W - 40), middle.y);
      break;
    case 5:
      // For a width of 375 the centre starts at 710 and the card's left edge at 542.5, past the
      // right side of the screen.
      start = CGPointMake(W + (W - 40), middle.y);
      break;
    default:
      return;
  }
  card->layer().setPosition(*start);
  UIView::animateWithDuration(0.9, 0, 0, [card, middle] { card->layer().setPosition(middle); });
}

// The card disappears at once, while the cover takes half a second to fade before the whole dialog
// leaves the window.
void SRAlertView::dismiss() {
  auto self = std::static_pointer_cast<SRAlertView>(shared());
  alertView_->removeFromSuperview();
  auto cover = coverView_;
  // The window owns the dialog; the completion keeps it until the cover has faded.
  UIView::animateWithDuration(
      0.5, 0, 0, [cover] { cover->setAlpha(0); }, [self](bool) { self->removeFromSuperview(); });
}

void SRAlertView::btnAction(UIButton& sender) {
  // Holds the dialog until the end of this method, even if the delegate's callback drops other
  // references to it.
  auto keep = shared();
  const long tag = sender.tag();
  // Only sending ends the contact selection mode that ImManager::selectContact turned on;
  // cancelling leaves it set.
  if (tag == 1) VTContactManager::sharedInstance().setSelectIm(false);
  // The delegate is held weakly and may be gone; the dialog closes all the same. It is called
  // before dismiss(), while the views, including the typed text, are still in place.
  if (auto owner = delegate()) {
    if (textView_) textView_->resignFirstResponder();
    owner->alertViewDidClickBtn(tag, *this);
  }
  dismiss();
}

// A tap outside the card only puts the keyboard away; closing the dialog takes a button.
void SRAlertView::cover_click() {
  if (textView_) textView_->resignFirstResponder();
}

void SRAlertView::keyboardWasShown(const NSNotification& notification) {
  const CGRect keyboard =
      UIKeyboard::rectFromUserInfo(notification.userInfo(), UIKeyboardFrameEndUserInfoKey);
  const CGFloat buttonY = leftBtn_ ? leftBtn_->frame().origin.y : 0;
  // Measured from the centred position rather than the card's current frame, so repeated
  // notifications, such as a change of keyboard height, do not add up.
  const CGFloat buttonTop = (screenSize().height - alertView_ht_) / 2 + buttonY;
  // The cast drops the fraction: a button top of 393.5 and a keyboard top of 409 give -45.5, so d
  // is -45 and the card's top becomes 45, unless the status strip is taller.
  const auto d = static_cast<std::int32_t>(buttonTop - keyboard.origin.y - 30);
  // A card taller than the room above the keyboard (a picture on a small phone) stops under the
  // status area: what is typed and to whom stay readable; the keyboard's hiding gives the buttons back.
  const CGFloat top = std::max<CGFloat>(-d, SafeArea::statusStrip());
  alertView_->setFrame(CGRectMake(20, top, cardWidth(), alertView_ht_));
}

// Restores the size and centre set in setupAlertView; the origin passed here does not matter,
// because setCenter replaces it.
void SRAlertView::keyboardWillBeHidden(const NSNotification&) {
  alertView_->setFrame(CGRectMake(0, 0, cardWidth(), alertView_ht_));
  alertView_->setCenter(center());
}
