/*
 * Stacks labels, pictures and lines down a message card, then draws the card's outline, watermark
 * and header band. An add operation moves currentTopPos down by its gap, places its view there and
 * moves on by the height taken, so the order of calls is the order on screen. update turns the
 * final position into the frame and stores the colours that drawRect reads later. A card from
 * initWithEmpty takes the same calls and reaches the same height with few views, so a row can be
 * measured before it has a cell. The row cell owns one shown card and turns a long press into a
 * delete request to its delegate.
 */
#include "app/messages/MsgBackView.h"

#include <cmath>

#include "app/core/NSString_VTCategory.h"
#include "app/core/NSURL_extentsion.h"
#include "app/core/UIColor_HexRGB.h"
#include "app/core/Utility.h"
#include "app/messages/MessageMarkup.h"
#include "platform/services/UIImageView_WebCache.h"
#include "platform/uikit/CAShapeLayer.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/CGContext.h"
#include "platform/uikit/LinkLabel.h"
#include "platform/uikit/NSAttributedString.h"
#include "platform/uikit/PopoverMenu.h"
#include "platform/uikit/UIBezierPath.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UILongPressGestureRecognizer.h"
#include "platform/uikit/UIScreen.h"

namespace {

// The tail takes the leftmost 5 points of the frame, so the body of a tailed bubble begins at x =
// 5 and that of a plain card at x = 0.
constexpr CGFloat kTail = 5;
constexpr CGFloat kCorner = 8;
constexpr CGFloat kHeaderHeight = 40;

using UIColor_HexRGB::hex;
CGFloat backViewScreenWidth() { return UIScreen::mainScreen().bounds().size.width; }

// White counts as no band because the card itself is white. The comparison ignores case, so
// "FFFFFF", "ffffff" and an empty colour all give false.
bool drawsBand(const std::string& color) {
  std::string low = color;
  for (char& c : low) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return !low.empty() && low != "ffffff";
}

}  // namespace

std::shared_ptr<MsgBackView> MsgBackView::create() { return construct<MsgBackView>(CGRectZero); }

std::shared_ptr<MsgBackView> MsgBackView::initWithEmpty() {
  auto card = construct<MsgBackView>(CGRectZero);
  // initWithFrame sets createChild to true, so the flag has to be cleared after construction.
  card->createChild = false;
  return card;
}

void MsgBackView::initWithFrame(const CGRect& frame) {
  UIView::initWithFrame(frame);
  createChild = true;
  setInitData(0, backViewScreenWidth() - 90);
  currentTopPos = 0;
  setBackgroundColor(UIColor::whiteColor());
}

// Has to come before the add operations: they read the widths when called, and a later change does
// not move what is already placed. A width of 285 gives labels 265 wide.
void MsgBackView::setInitData(CGFloat x, CGFloat width) {
  viewBg_xAxis = x;
  viewBg_width = width;
  label_width = width - 20;
}

void MsgBackView::reset() {
  // The list is copied because removing a child changes the card's own list during the loop.
  const auto children = subviews();
  for (const auto& child : children) child->removeFromSuperview();
  // Without this a reused card would place its new content below the height of the old one.
  currentTopPos = 0;
}

// Text measured below 21 points gets 21; anything taller is scaled up with 5 points to spare. A
// measured 42 gives 42 / 14 * 15 + 5 = 50.
CGFloat MsgBackView::getLabelHeight(const std::string& text, CGFloat fontSize) const {
  const CGFloat h = NSString_VTCategory::getHeightByStr(Value(text), label_width, fontSize).size.height;
  return h < 21 ? 21 : h / 14 * 15 + 5;
}

// A positive height is taken as it is; 0 means that the label is measured. Empty text adds
// nothing, not even the gap above it.
void MsgBackView::addSubLabel(const std::string& text, const UIFont& font, const std::string& color, long lines,
                              CGFloat top, CGFloat height) {
  if (text.empty()) return;
  CGFloat h = height > 0 ? height : getLabelHeight(text, font.pointSize());
  currentTopPos += top;
  // A label of unknown height is built on a measuring card too, since its own layout, with the
  // line limit applied, decides how far the position moves.
  if (createChild || height == 0) {
    auto label = UILabel::create(CGRectMake(childLeftPos, currentTopPos, label_width, h));
    label->setNumberOfLines(lines);
    label->setBackgroundColor(UIColor::clearColor());
    label->setTextColor(hex(color));
    label->setFont(font);
    label->setText(text);
    if (height == 0) {
      // The height of 100000 sets no practical limit, so the width and the line count decide.
      // Rounding up, say from 43.2 to 44, keeps the last line from being cut.
      h = std::ceil(label->sizeThatFits(CGSizeMake(label_width, 100000)).height);
      label->setFrame(CGRectMake(childLeftPos, currentTopPos, label_width, h));
    }
    addSubview(label);
  }
  currentTopPos += h;
}

void MsgBackView::addSubLabel(const std::string& text, CGFloat fontSize, const std::string& color, long lines,
                              CGFloat top, long height) {
  addSubLabel(text, UIFont::systemFontOfSize(fontSize), color, lines, top, static_cast<CGFloat>(height));
}

// Built on both kinds of card, because the height is known only once the styled text has been laid
// out at label_width.
void MsgBackView::addSubHtmlLabel(const std::string& markup, CGFloat fontSize, const std::string& color,
                                  CGFloat top) {
  if (markup.empty()) return;
  currentTopPos += top;
  auto label = LinkLabel::create(CGRectMake(childLeftPos, currentTopPos, label_width, 20));
  label->setBackgroundColor(UIColor::clearColor());
  label->setNumberOfLines(0);
  label->setAttributedText(MessageMarkup::attributedText(markup, UIFont::systemFontOfSize(fontSize), hex(color)));
  // The card's delegate is read at this moment, so callers set it before they add markup.
  label->setDelegate(delegate);
  label->setUserInteractionEnabled(true);
  const CGFloat h = std::ceil(label->sizeThatFits(CGSizeMake(label_width, 100000)).height);
  label->setFrame(CGRectMake(childLeftPos, currentTopPos, label_width, h));
  addSubview(label);
  currentTopPos += h;
}

// The height follows from label_width alone, so a measuring card needs no picture to be loaded. A
// card 355 wide has labels of 335 and a picture 335 / 1.8, about 186 points high, across its full
// width.
void MsgBackView::addSubImage(const std::string& url, CGFloat, CGFloat top) {
  if (url.empty()) return;
  const CGFloat h = label_width / 1.8;
  currentTopPos += top;
  if (createChild) {
    auto picture = UIImageView::create(CGRectMake(0, currentTopPos, viewBg_width, h));
    // Touches fall through to the button that a news card places beneath its content.
    picture->setUserInteractionEnabled(false);
    picture->setContentMode(UIViewContentModeScaleAspectFill);
    // Aspect fill makes the picture larger than its frame on one side; clipping cuts off the
    // excess.
    picture->setClipsToBounds(true);
    const auto address = NSURL_extentsion::cfn_URLWithString(Value(url));
    UIImageView_WebCache::setImageWithURL(picture, address.value_or(""), UIImage::imageNamed("default_big"));
    addSubview(picture);
  }
  currentTopPos += h;
}

// Key and value share one label. One font serves both parts and none means 14 points; a missing
// colour becomes black.
void MsgBackView::addSubAttributeLable(const std::string& key, const std::string& value,
                                       const std::vector<std::string>& colors, const std::vector<UIFont>& fonts,
                                       long top) {
  currentTopPos += static_cast<CGFloat>(top);
  const std::string text = key + "  " + value;
  const UIFont keyFont = fonts.empty() ? UIFont::systemFontOfSize(14) : fonts[0];
  const UIFont valueFont = fonts.size() > 1 ? fonts[1] : keyFont;
  // The joined text, with the same two spaces as the styled one, is measured in the key's font. A
  // 30-point number with a 14-point unit therefore gets the height of 30-point text.
  const CGFloat h = getLabelHeight(text, keyFont.pointSize());
  if (createChild) {
    NSMutableAttributedString styled;
    NSAttributeDictionary keyStyle;
    keyStyle.font = keyFont;
    keyStyle.foregroundColor = hex(colors.empty() ? "000000" : colors[0]);
    NSAttributeDictionary valueStyle;
    valueStyle.font = valueFont;
    valueStyle.foregroundColor = hex(colors.size() > 1 ? colors[1] : "000000");
    styled.appendAttributedString(NSAttributedString(key, keyStyle));
    styled.appendAttributedString(NSAttributedString("  " + value, valueStyle));
    auto label = UILabel::create(CGRectMake(childLeftPos, currentTopPos, label_width, h));
    label->setBackgroundColor(UIColor::clearColor());
    label->setNumberOfLines(0);
    label->setAttributedText(styled);
    addSubview(label);
  }
  currentTopPos += h;
}

void MsgBackView::addSubAttributeLable(const std::string& key, const std::string& value,
                                       const std::vector<std::string>& colors, const std::vector<CGFloat>& sizes,
                                       long top) {
  std::vector<UIFont> fonts;
  for (CGFloat size : sizes) fonts.push_back(UIFont::systemFontOfSize(size));
  addSubAttributeLable(key, value, colors, fonts, top);
}

// Places up to two pills side by side. A card 345 wide gives each (345 - 35) / 2 = 155 points: the
// first starts at 15, the second at 15 + 10 + 155 = 180.
void MsgBackView::addFilecountAndRelation(const Value& fileCount, const Value& relation) {
  const std::string a = Utility::noneNullString(fileCount);
  const std::string b = Utility::noneNullString(relation);
  if (a.empty() && b.empty()) return;
  currentTopPos += 10;
  const CGFloat pw = (viewBg_width - 5 - 30) / 2;
  CGFloat x = 15;
  for (const std::string& pill : {a, b}) {
    // Skipping leaves x where it is, so a lone second text takes the left place.
    if (pill.empty()) continue;
    if (createChild) {
      auto back = UIImageView::create(CGRectMake(x, currentTopPos, pw, 24));
      if (auto image = UIImage::imageNamed("msg_detail_attach")) {
        // The 50-point caps keep the ends of the image in shape while its middle stretches to the
        // pill's width.
        back->setImage(image->resizableImageWithCapInsets(UIEdgeInsetsMake(0, 50, 24, 50)));
      }
      addSubview(back);
      auto label = UILabel::create(CGRectMake(x + 2, currentTopPos + 1, pw - 5, 21));
      label->setBackgroundColor(UIColor::clearColor());
      label->setFont(UIFont::systemFontOfSize(11));
      label->setTextAlignment(NSTextAlignmentCenter);
      label->setTextColor(hex("6d7279"));
      label->setText(pill);
      addSubview(label);
    }
    x = std::floor(x + 10 + pw);
  }
  currentTopPos += 24;
}

// The address only decides whether the row appears. Opening it is left to the button that covers
// the whole card. The row adds 10 + 0.5 + 10 + 21 = 41.5 points.
void MsgBackView::addDetail(const std::string& url) {
  if (url.empty()) return;
  addLine(10);
  addDetailButton(10);
}

void MsgBackView::addLine(CGFloat top) {
  currentTopPos += top;
  if (createChild) {
    auto line = UIView::create(CGRectMake(childLeftPos, currentTopPos, label_width, 0.5));
    line->setBackgroundColor(hex("d6d6d9"));
    addSubview(line);
  }
  currentTopPos += 0.5;
}

void MsgBackView::addDetailButton(CGFloat top) {
  currentTopPos += top;
  if (createChild) {
    auto label = UILabel::create(CGRectMake(childLeftPos, currentTopPos, label_width, 21));
    label->setBackgroundColor(UIColor::clearColor());
    label->setText("查看详情");
    label->setFont(UIFont::systemFontOfSize(13));
    label->setTextColor(hex("000000"));
    label->setUserInteractionEnabled(false);
    addSubview(label);
    auto arrow = UIImageView::createWithImage(UIImage::imageNamed("msg_detail_arrow"));
    arrow->setFrame(CGRectMake(viewBg_width - 22, currentTopPos + 5, 13, 13));
    arrow->setUserInteractionEnabled(false);
    addSubview(arrow);
  }
  currentTopPos += 21;
}

// The closing step after the last add operation: callers read the row height from the frame set
// here. Markup 40 high with 10 points above and 10 below gives 60.
void MsgBackView::update(CGFloat bottom, const std::string& headerColor, const std::string& borderColor) {
  setFrame(CGRectMake(viewBg_xAxis, 0, viewBg_width, currentTopPos + bottom));
  setHeaderColor(headerColor);
  setBorderColor(hex(borderColor));
}

void MsgBackView::setHeaderColor(const std::string& color) {
  headerColor_ = color;
  // A changed colour does not redraw the view by itself, and the band is painted in drawRect.
  setNeedsDisplay();
}

void MsgBackView::setBorderColor(const UIColor& color) {
  borderColor_ = color;
  setNeedsDisplay();
}

// msg_type has to be set before drawing, as it decides whether the outline has a tail.
void MsgBackView::drawRect(const CGRect& rect) {
  const CGFloat t = (msg_type == "news" || msg_type == "oa") ? 0 : kTail;
  const CGFloat maxX = rect.origin.x + rect.size.width;
  const CGFloat maxY = rect.origin.y + rect.size.height;
  const CGFloat minY = rect.origin.y;
  UIBezierPath path = UIBezierPath::bezierPath();
  if (t > 0) {
    // The tail is a triangle with its tip at (0, 20), pointing left towards the app icon.
    path.moveToPoint(CGPointMake(5, 15));
    path.addLineToPoint(CGPointMake(0, 20));
    path.addLineToPoint(CGPointMake(5, 25));
  } else {
    path.moveToPoint(CGPointMake(0, 20));
  }
  path.addLineToPoint(CGPointMake(t, maxY - kCorner));
  // The outline runs down the left side, along the bottom, up the right and back along the top.
  // Angles are in radians with y growing downwards, so 3.14 is left, 1.57 is bottom and false
  // turns each corner the short way.
  path.addArcWithCenter(CGPointMake(t + kCorner, maxY - kCorner), kCorner, 3.14, 1.57, false);
  path.addLineToPoint(CGPointMake(maxX - kCorner, maxY));
  path.addArcWithCenter(CGPointMake(maxX - kCorner, maxY - kCorner), kCorner, 1.57, 0, false);
  path.addLineToPoint(CGPointMake(maxX, minY + kCorner));
  path.addArcWithCenter(CGPointMake(maxX - kCorner, minY + kCorner), kCorner, 0, -1.57, false);
  path.addLineToPoint(CGPointMake(t + kCorner, minY));
  path.addArcWithCenter(CGPointMake(t + kCorner, minY + kCorner), kCorner, -1.57, -3.14, false);
  path.closePath();
  auto mask = CAShapeLayer::create();
  mask->setPath(path);
  mask->setFrame(rect);
  // The mask cuts the child views as well, so pictures and the header band get the rounded corners
  // without clipping of their own.
  layer().setMask(mask);

  CGContextRef context = UIGraphicsGetCurrentContext();
  if (!context) return;
  borderColor_.set();
  if (app_code != "20001" && app_code != "20002" && app_code != "20003") {
    Utility::drawWatermarkText(frame().size, 16, hex("eeeeee"));
  }
  // Painted after the watermark so that the band covers it.
  if (drawsBand(headerColor_)) {
    CGContextSetFillColorWithColor(context, hex(headerColor_));
    CGContextFillRect(context, CGRectMake(0, 0, maxX, kHeaderHeight));
  }
}

// --- MsgDetailCell

std::shared_ptr<MsgDetailCell> MsgDetailCell::create(const std::string& reuseIdentifier) {
  return construct<MsgDetailCell>(CGRectMake(0, 0, backViewScreenWidth(), 100), UITableViewCellStyleDefault, reuseIdentifier);
}

void MsgDetailCell::initWithFrame(const CGRect& frame) {
  UITableViewCell::initWithFrame(frame);
  setBackgroundColor(UIColor::clearColor());
  appIconImage_ = UIImageView::create(CGRectMake(12, 0, 40, 40));
  appIconImage_->layer().setMasksToBounds(true);
  // Half of the 40-point side, which makes the icon a circle.
  appIconImage_->layer().setCornerRadius(20);
  contentView()->addSubview(appIconImage_);
  viewBg_ = MsgBackView::create();
  contentView()->addSubview(viewBg_);
  // The cell holds the recognizer, so a strong pointer in its handler would keep the cell alive
  // for good.
  const std::weak_ptr<MsgDetailCell> weak = std::static_pointer_cast<MsgDetailCell>(shared_from_this());
  auto press = UILongPressGestureRecognizer::create([weak](UIGestureRecognizer& recognizer) {
    auto cell = weak.lock();
    // A long press also reports movement and its end; reacting to the start alone opens the menu
    // once.
    if (cell && recognizer.state() == UIGestureRecognizerStateBegan) cell->showDeleteMenu();
  });
  addGestureRecognizer(press);
}

void MsgDetailCell::showDeleteMenu() {
  // A cell without a delegate offers no menu, which is how a screen switches deletion off.
  if (!delegate.lock()) return;
  const std::weak_ptr<MsgDetailCell> weak = std::static_pointer_cast<MsgDetailCell>(shared_from_this());
  PopoverMenu::showFromView(viewBg_, {{nullptr, "删除", [weak] {
                                         if (auto cell = weak.lock()) cell->deleteAction();
                                       }}},
                            PopoverMenuStyleDark, false);
}

void MsgDetailCell::deleteAction() {
  // The delegate is locked again because it may have gone while the menu was open.
  if (auto target = delegate.lock()) target->deleteMessage(*this);
}
