/*
 * Builds the views of one message row and fills them from a row value. The subviews are made once
 * at starting positions; each setData then rewrites texts and pictures and moves the views whose
 * place depends on the unread count or tag. The second line is laid out from the right edge
 * inwards: room is reserved for the badge or muted marker, then for the tag, and the last message
 * gets the rest. The pin picture starts hidden and is not touched by setData, so whoever reuses a
 * cell must set it for every row.
 */
#include "app/messages/MessageCell.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "app/contacts/VTContactManager.h"
#include "app/core/NSString_VTCategory.h"
#include "app/core/NSURL_extentsion.h"
#include "app/core/UIColor_HexRGB.h"
#include "app/messages/MessageThreadList.h"
#include "app/messages/RoundView.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NSDateFormatter.h"
#include "platform/foundation/NSStringUtf16.h"
#include "platform/services/UIImageView_WebCache.h"
#include "platform/uikit/BadgeView.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScreen.h"

namespace {

// Read again on each call. Frames set only in initWithFrame keep the width of that moment, while
// setData recomputes the second line with the current one.
CGFloat screenWidth() { return UIScreen::mainScreen().bounds().size.width; }

std::shared_ptr<UILabel> makeLabel(CGFloat size, const char* color) {
  auto label = UILabel::create();
  label->setFont(UIFont::systemFontOfSize(size));
  label->setTextColor(UIColor_HexRGB::colorFromHexRGB(color));
  label->setBackgroundColor(UIColor::clearColor());
  return label;
}

// Drops only the ASCII space; tabs and full-width spaces stay. Working on bytes cannot split a
// UTF-8 character, because no multi-byte sequence contains that byte.
std::string withoutSpaces(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
  return text;
}

}  // namespace

std::shared_ptr<MessageCell> MessageCell::create(const std::string& reuseIdentifier) {
  return construct<MessageCell>(CGRectMake(0, 0, screenWidth(), kHeight), UITableViewCellStyleDefault,
                                reuseIdentifier);
}

void MessageCell::initWithFrame(const CGRect& frame) {
  UITableViewCell::initWithFrame(frame);
  const CGFloat W = screenWidth();
  auto content = contentView();
  imgvFlag_ = UIImageView::create(CGRectMake(12, 8.5, 50, 50));
  imgvFlag_->layer().setMasksToBounds(true);
  // Half of the 50-point side, which makes the icon a circle; the mask set above is what clips the
  // picture to it.
  imgvFlag_->layer().setCornerRadius(25);
  lblName_ = makeLabel(16, "333333");
  lblName_->setFrame(CGRectMake(74, 12, W - 144, 21));
  lblDes_ = makeLabel(14, "999999");
  lblDes_->setFrame(CGRectMake(70, 37, W - 140, 21));
  lblDate_ = makeLabel(12, "aaaaaa");
  lblDate_->setFrame(CGRectMake(W - 78, 12, 70, 21));
  lblDate_->setTextAlignment(NSTextAlignmentRight);
  imgvTroubleFree_ = UIImageView::createWithImage(UIImage::imageNamed("msg_trouble_free"));
  imgvTroubleFree_->setFrame(CGRectMake(W - 22, 44, 11, 11));
  imgvTroubleFree_->setHidden(true);
  bv_ = BadgeView::create();
  bv_->setFont(UIFont::systemFontOfSize(11));
  bv_->setTextColor(UIColor::whiteColor());
  bv_->setBadgeColor(UIColor_HexRGB::colorFromHexRGB("ff4141"));
  // The frame gives the first size; the adjustment places it on the second line, where a muted
  // thread's red dot sits.
  bv_->setFrame(CGRectMake(W - 25, 38, 16, 16));
  bv_->setBadgePositionAdjustment(CGPointMake(-20, 50));
  rv_ = RoundView::create(CGRectMake(W - 20, 45, 8, 8));
  rv_->setBackgroundColor(UIColor::clearColor());
  rv_->setHidden(true);
  imgvTop_ = UIImageView::createWithImage(UIImage::imageNamed("top"));
  imgvTop_->setFrame(CGRectMake(W - 12, 0, 12, 12));
  imgvTop_->setHidden(true);
  lblMark_ = makeLabel(11, "ffffff");
  lblMark_->setFrame(CGRectMake(W - 60, 40, 24, 20));
  lblMark_->setTextAlignment(NSTextAlignmentCenter);
  lblMark_->layer().setMasksToBounds(true);
  lblMark_->layer().setCornerRadius(8);
  // Later subviews are drawn over earlier ones, so this order decides what covers what. The
  // element type is spelled out because the pointers have different types and a plain braced list
  // would not deduce one.
  for (const std::shared_ptr<UIView>& view :
       std::initializer_list<std::shared_ptr<UIView>>{imgvFlag_, lblName_, lblDes_, lblDate_, imgvTroubleFree_, bv_,
                                                      rv_, imgvTop_, lblMark_}) {
    content->addSubview(view);
  }
}

// Cuts fixed positions out of the text without parsing it, so the layout must be like "2024/03/05
// 14:07:09". That gives "14:07" on the same day and "3月5日" on any other; the year is not shown.
std::optional<std::string> MessageCell::getFormatDate(const std::string& time) {
  if (NSStringUtf16::length(time) < 19) return std::nullopt;
  std::string text = time;
  // Needed for the comparison with today, which is formatted with dashes.
  std::replace(text.begin(), text.end(), '/', '-');
  const std::string today = NSDateFormatter("yyyy-MM-dd").stringFromDate(Clock::current().now());
  // Positions count characters (UTF-16 units), so a text that is not the usual ASCII is never cut
  // inside a character.
  const auto part = [&](std::size_t from, std::size_t length) {
    return NSStringUtf16::substringWithRange(text, NSMakeRange(from, length));
  };
  if (part(0, 10) == today) return part(11, 5);
  std::string month = part(5, 2);
  std::string day = part(8, 2);
  // Takes off one leading zero only: "03" becomes "3", "10" stays.
  if (!month.empty() && month[0] == '0') month.erase(0, 1);
  if (!day.empty() && day[0] == '0') day.erase(0, 1);
  return month + "月" + day + "日";
}

void MessageCell::setData(const Value& row) {
  if (!row.is_object()) return;
  using MessageThreadList::integer;
  using MessageThreadList::text;
  const CGFloat W = screenWidth();
  const std::string name = text(row, "app_name");
  lblName_->setText(name);

  const bool im = MessageThreadList::isIm(row);
  const long kind = integer(row, "conversationType", 0);
  if (im && kind == 1) {
    // A download started for the cell's former row could otherwise finish later and replace the
    // group picture.
    UIImageView_WebCache::cancelCurrentImageLoad(*imgvFlag_);
    imgvFlag_->setImage(UIImage::imageNamed("msg_im_group"));
  } else {
    // Serves twice: shown while the logo loads, and as the final picture when the row has no
    // usable logo address.
    std::shared_ptr<UIImage> placeholder;
    if (im && kind == 0) {
      placeholder = name.empty() ? UIImage::imageNamed("im_user_default_100")
                                 : VTContactManager::getHeaderImage(name, CGSizeMake(50, 50));
    } else {
      placeholder = UIImage::imageNamed("webapp_icon");
    }
    const std::string logo = text(row, "app_logo_url");
    const std::optional<std::string> url = logo.empty() ? std::nullopt : NSURL_extentsion::cfn_URLWithString(Value(logo));
    if (url) {
      UIImageView_WebCache::setImageWithURL(imgvFlag_, *url, placeholder);
    } else {
      UIImageView_WebCache::cancelCurrentImageLoad(*imgvFlag_);
      imgvFlag_->setImage(placeholder);
    }
  }

  lblDes_->setText(NSString_VTCategory::clearHtml(text(row, "last_msg_content")));
  // No date becomes an empty text, which clears the one left by the former row.
  lblDate_->setText(getFormatDate(text(row, "last_msg_time")).value_or(""));

  const long n = integer(row, "new_msg_count", 0);
  // The width kept free at the right end of the second line, measured from the screen edge. Every
  // branch below must set it to match what it shows, since the description and the tag are placed
  // from it.
  CGFloat r = 6;
  if (integer(row, "is_avoid_disturbing", -1) == 1) {
    bv_->setHidden(true);
    imgvTroubleFree_->setHidden(false);
    rv_->setHidden(n < 1);
    // With unread messages the marker spans W-35 to W-24, left of the dot that starts at W-20;
    // without them it moves right, to W-22.
    r = n > 0 ? 35 : 22;
    imgvTroubleFree_->setFrame(CGRectMake(W - r, 44, 11, 11));
  } else {
    imgvTroubleFree_->setHidden(true);
    rv_->setHidden(true);
    // Grows with the badge text: 28 for one digit, 30 for two, 35 for "99+". A count below 1,
    // negative ones included, hides the badge and keeps just 6.
    r = n >= 100 ? 35 : n >= 10 ? 30 : n >= 1 ? 28 : 6;
    bv_->setHidden(n < 1);
    bv_->setBadgeValue(n < 1 ? "" : n < 100 ? std::to_string(n) : "99+");
  }
  // Leaves 3 points before the reserved width. With W = 375 and 5 unread, r is 28 and the label is
  // 270 wide, ending at 344.
  lblDes_->setFrame(CGRectMake(74, 37, W - 74 - r - 3, 21));

  // A missing key yields null, which fails the array test and counts as untagged. Only the first
  // entry of the array is used.
  const Value mark = row.value("mark", Value());
  const bool tagged = mark.is_array() && !mark.empty() && mark[0].is_object() && !text(mark[0], "text").empty();
  if (!tagged) {
    // The label is blanked rather than hidden, so the tagged path has no hidden flag to restore.
    // The description keeps the frame set above.
    lblMark_->setBackgroundColor(UIColor::clearColor());
    lblMark_->setText("");
    return;
  }
  std::string tag = withoutSpaces(text(mark[0], "text"));
  // Counts UTF-16 units, so two Chinese characters fit, and one emoji made of a surrogate pair
  // also fills both places.
  if (NSStringUtf16::length(tag) > 2) tag = NSStringUtf16::substringToIndex(tag, 2);
  if (NSStringUtf16::length(tag) == 2) {
    // Room for the 26-point tag and a 4-point gap. Continuing the example, r goes from 28 to 58
    // and the tag spans 317 to 343.
    r += 30;
    lblMark_->setFrame(CGRectMake(W - r, 42, 26, 17));
  } else {
    r += 20;
    lblMark_->setFrame(CGRectMake(W - r, 42, 17, 17));
  }
  // Replaces the frame set before the tag was known; in the example the width shrinks from 270 to
  // 240.
  lblDes_->setFrame(CGRectMake(74, 37, W - 74 - r - 3, 21));
  lblMark_->setText(tag);
  const std::string color = withoutSpaces(text(mark[0], "bgcolor"));
  // A colour text that isColorValid rejects falls back to the fixed one, so a tag still gets a
  // background.
  lblMark_->setBackgroundColor(
      UIColor_HexRGB::colorFromHexRGB(Value(UIColor_HexRGB::isColorValid(Value(color)) ? color : "8ccbff")));
}
