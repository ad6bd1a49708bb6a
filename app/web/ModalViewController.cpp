/*
 * Shows a card of swipeable pages, each with a picture, a title and a text, above one or two
 * buttons. The content is handed over through setDic and read once, when the view loads: "entity"
 * gives the pages and "buttonLabels" the buttons. Scrolling moves the page dots, and a tap on a
 * button is passed to the delegate, which tells the buttons apart by their tag. The card does not
 * close itself.
 */
#include "app/web/ModalViewController.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

#include "app/core/NSURL_extentsion.h"
#include "app/core/SafeArea.h"
#include "app/core/UIColor_HexRGB.h"
#include "app/core/Utility.h"
#include "app/core/ValueFields.h"
#include "app/web/ModalVcDelegate.h"
#include "platform/services/UIImageView_WebCache.h"
#include "platform/uikit/NSStringDrawing.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIPageControl.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIScrollView.h"

namespace {

using UIColor_HexRGB::hex;

using ValueFields::text;

// Missing or wrongly typed lists count as empty, so callers need no checks. The result refers into
// the object itself and is valid only while that object lives unchanged.
const Value& list(const Value& object, const char* key) {
  static const Value none = Value::array();
  if (!object.is_object()) return none;
  const auto it = object.find(key);
  return it != object.end() && it->is_array() ? *it : none;
}

CGSize screenSize() { return UIScreen::mainScreen().bounds().size; }

}  // namespace

// The object must be owned by a shared_ptr, since viewDidLoad and addButton call shared_from_this,
// which throws otherwise.
std::shared_ptr<ModalViewController> ModalViewController::create() { return std::make_shared<ModalViewController>(); }

// Starts as an empty object, so a card shown without setDic has no pages and no buttons instead of
// failing.
ModalViewController::ModalViewController() : dic_(std::make_unique<Value>(Value::object())) {}
ModalViewController::~ModalViewController() = default;

// Has to come before the view loads; later changes are stored but not shown.
void ModalViewController::setDic(const Value& dic) { *dic_ = dic; }

// Screens up to 480 high get the lower values, so picture and text take 175 + 165 = 340 there and
// 190 + 180 = 370 on taller ones.
CGFloat ModalViewController::pictureHeight() { return screenSize().height > 480 ? 190 : 175; }
CGFloat ModalViewController::textAreaHeight() { return screenSize().height > 480 ? 180 : 165; }

void ModalViewController::viewDidLoad() {
  UIViewController::viewDidLoad();
  const CGSize screen = screenSize();
  const CGFloat a = pictureHeight();
  const CGFloat b = textAreaHeight();
  const CGFloat width = screen.width - 2 * kCardX;
  const Value& entries = list(*dic_, "entity");
  const long n = static_cast<long>(entries.size());

  // The view covers the screen, so a tap beside the card never reaches the popup's dimming, which
  // would close the card without an answer to the page.
  view()->setFrame(CGRectMake(0, 0, screen.width, screen.height));
  view()->setBackgroundColor(UIColor::clearColor());

  vBg_ = UIView::create(CGRectMake(kCardX, SafeArea::topBars() + kCardBelowBars, width, a + b + kButtonHeight));
  vBg_->setBackgroundColor(UIColor::whiteColor());
  vBg_->layer().setCornerRadius(kCornerRadius);
  // Clips the pages and buttons to the card's rounded corners.
  vBg_->layer().setMasksToBounds(true);
  view()->addSubview(vBg_);

  scrlview_ = UIScrollView::create(CGRectMake(0, 0, width, a + b));
  scrlview_->setPagingEnabled(true);
  scrlview_->setBounces(false);
  scrlview_->setShowsHorizontalScrollIndicator(false);
  scrlview_->setShowsVerticalScrollIndicator(false);
  scrlview_->setBackgroundColor(UIColor::clearColor());
  scrlview_->setDelegate(std::static_pointer_cast<ModalViewController>(shared_from_this()));
  // Three pages on a card 300 wide make the content 900 wide, and paging stops at each 300.
  scrlview_->setContentSize(CGSizeMake(n * width, a + b));
  vBg_->addSubview(scrlview_);
  for (long i = 0; i < n; ++i) buildPage(i, entries[static_cast<std::size_t>(i)], width);

  // Three pages give 50, placed at (300 - 50) / 2 = 125 on a card 300 wide. One page gives 0 and
  // none gives -25, which does no harm because the dots are hidden below two pages.
  const CGFloat dots = 25.0 * n - 25;
  myPageControl_ = UIPageControl::create(CGRectMake((width - dots) / 2, a + b - 30, dots, 37));
  myPageControl_->setNumberOfPages(n);
  myPageControl_->setCurrentPage(0);
  myPageControl_->setPageIndicatorTintColor(hex("cfcfcf"));
  myPageControl_->setCurrentPageIndicatorTintColor(hex("A3A3A3"));
  myPageControl_->setHidden(n < 2);
  myPageControl_->setBackgroundColor(UIColor::clearColor());
  vBg_->addSubview(myPageControl_);

  auto line = UIView::create(CGRectMake(0, a + b, width, 1));
  line->setBackgroundColor(hex(kLineColor));
  vBg_->addSubview(line);

  // Only one or two labels make buttons; with any other number the row stays empty.
  const Value& labels = list(*dic_, "buttonLabels");
  if (labels.size() == 1) {
    addButton(Utility::noneNullString(labels[0]), 0, CGRectMake(0, a + b + 1, width, kButtonHeight));
  } else if (labels.size() == 2) {
    // On a card 300 wide this spans 1 to 151; the divider and the second button both begin at 151,
    // and the card clips the last point.
    const CGRect left = CGRectMake(1, a + b + 1, width / 2, kButtonHeight);
    addButton(Utility::noneNullString(labels[0]), 0, left);
    auto divider = UIView::create(CGRectMake(CGRectGetMaxX(left), a + b, 1, kButtonHeight));
    divider->setBackgroundColor(hex(kLineColor));
    vBg_->addSubview(divider);
    addButton(Utility::noneNullString(labels[1]), 1, CGRectMake(CGRectGetMaxX(left), a + b + 1, width / 2, kButtonHeight));
  }
}

void ModalViewController::buildPage(long index, const Value& entry, CGFloat width) {
  const CGFloat a = pictureHeight();
  const CGFloat b = textAreaHeight();
  auto page = UIView::create(CGRectMake(index * width, 0, width, a + b));
  page->setBackgroundColor(UIColor::clearColor());
  scrlview_->addSubview(page);

  auto picture = UIImageView::create(CGRectMake(0, 0, width, a));
  picture->setContentMode(UIViewContentModeScaleAspectFill);
  picture->layer().setCornerRadius(kCornerRadius);
  // Only the two upper corners are rounded, as the text follows directly below the picture.
  picture->layer().setMaskedCorners(kCALayerMinXMinYCorner | kCALayerMaxXMinYCorner);
  picture->layer().setMasksToBounds(true);
  page->addSubview(picture);
  const auto address = NSURL_extentsion::cfn_URLWithString(Value(text(entry, "image")));
  // An address that cannot be turned into a URL is passed on as an empty one, together with the
  // placeholder.
  UIImageView_WebCache::setImageWithURL(picture, address.value_or(""), UIImage::imageNamed(kPlaceholder));

  auto title = UILabel::create(CGRectMake(0, CGRectGetMaxY(picture->frame()) + 14, width, 20));
  title->setTextAlignment(NSTextAlignmentCenter);
  title->setFont(UIFont::systemFontOfSize(17));
  title->setBackgroundColor(UIColor::clearColor());
  title->setText(text(entry, "title"));
  page->addSubview(title);

  const std::string content = text(entry, "content");
  const UIFont font = UIFont::systemFontOfSize(15);
  const CGFloat textWidth = width - 40;
  const CGFloat needed =
      NSStringDrawing::sizeWithFont(content, font, CGSizeMake(textWidth, 100000), NSLineBreakByWordWrapping).height;
  // Gaps and title use 14 + 20 + 12 = 46 above the text, and 40 stay free below it, which makes
  // 86. With b = 180 the text gets at most 94, so one that needs 120 is cut, and it ends 10 above
  // the dots. Rounding up keeps a fractional height from costing the last line.
  auto body = UILabel::create(
      CGRectMake(20, CGRectGetMaxY(title->frame()) + 12, textWidth, std::min<CGFloat>(std::ceil(needed), b - 86)));
  body->setTextColor(hex(kTextColor));
  body->setFont(font);
  body->setTextAlignment(NSTextAlignmentLeft);
  // Zero means no limit on lines; only the frame's height cuts the text.
  body->setNumberOfLines(0);
  body->setBackgroundColor(UIColor::clearColor());
  body->setText(content);
  page->addSubview(body);
}

void ModalViewController::addButton(const std::string& title, long tag, const CGRect& frame) {
  auto button = UIButton::buttonWithType(UIButtonTypeCustom);
  button->setFrame(frame);
  button->setTag(tag);
  button->setBackgroundColor(UIColor::clearColor());
  button->setTitle(title, UIControlStateNormal);
  button->setTitleColor(hex(kButtonColor), UIControlStateNormal);
  button->addTarget(std::static_pointer_cast<ModalViewController>(shared_from_this()), &ModalViewController::buttonTapped,
                    UIControlEventTouchUpInside);
  vBg_->addSubview(button);
}

void ModalViewController::buttonTapped(UIButton& sender) {
  // Without a delegate the tap has no effect.
  if (auto delegate = delegate_modalVC()) delegate->btn_touchUpInside(sender);
}

void ModalViewController::scrollViewDidScroll(UIScrollView& scrollView) {
  const CGFloat w = scrollView.frame().size.width;
  // Guards the division, and covers a scroll reported while viewDidLoad is still running: the
  // delegate is set there before the dots exist.
  if (w <= 0 || !myPageControl_) return;
  // Switches at the middle of a page. With w = 300, offset 149 gives floor(-0.003) + 1 = 0, while
  // offset 150 gives 0 + 1 = 1.
  myPageControl_->setCurrentPage(static_cast<long>(std::floor((scrollView.contentOffset().x - w / 2) / w)) + 1);
}
