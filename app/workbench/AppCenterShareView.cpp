/*
 * Puts up a card for sharing one picture: a dimmed backdrop, the picture, and a row of targets.
 * The picture is finished while the card is built, with logo, tip and footer painted into it, so
 * what a target receives is what the screen shows. A picture not yet in the cache is not waited
 * for; it is fetched for the next card. A tap on a target hands the image to ShareManager or, for
 * the IM target, to the shared ImManager, and then removes the card; a tap on the backdrop just
 * removes it.
 */
#include "app/workbench/AppCenterShareView.h"

#include <algorithm>

#include "app/core/SafeArea.h"
#include "app/core/ShareManager.h"
#include "app/core/UIColor_HexRGB.h"
#include "app/core/Utility.h"
#include "app/core/VTSessionManager.h"
#include "app/im/ImManager.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NSDateFormatter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/services/ImageCache.h"
#include "platform/services/ImageLoader.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/NSAttributes.h"
#include "platform/uikit/NSStringDrawing.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UITapGestureRecognizer.h"
#include "platform/uikit/UIViewController.h"

namespace {

constexpr double kMargin = 15;
constexpr double kTextTop = 100;
constexpr double kTextMaxHeight = 70;
constexpr double kLineSpacing = 7;
constexpr double kFooterGap = 30;
constexpr double kLogoMaxHeight = 30;

std::string member(const Value& dictionary, const char* key) {
  return dictionary.is_object() ? Utility::noneNullString(dictionary.value(key, Value())) : "";
}

// The tip's values: anything but text counts as the empty text.
std::string tipText(const Value& tip, const char* key) {
  if (!tip.is_object()) return "";
  const auto found = tip.find(key);
  return found != tip.end() && found->is_string() ? found->get<std::string>() : "";
}

const char* titleOf(AppCenterShareView::Target target) {
  switch (target) {
    case AppCenterShareView::Chengfan: return "澄帆";
    case AppCenterShareView::WeChatFriend: return "微信好友";
    case AppCenterShareView::WeChatTimeline: return "微信朋友圈";
    case AppCenterShareView::QQFriend: return "QQ好友";
  }
  // Reached only by a value outside the enumeration. With no default label, a compiler can warn
  // about a target that has no title yet.
  return "";
}

const char* pictureOf(AppCenterShareView::Target target) {
  switch (target) {
    case AppCenterShareView::Chengfan: return "share_cfn";
    case AppCenterShareView::WeChatFriend: return "share_hy";
    case AppCenterShareView::WeChatTimeline: return "share_pyq";
    case AppCenterShareView::QQFriend: return "share_qqfriend";
  }
  return "";
}

// The cached picture of an address; otherwise a download that only fills the cache for next time.
std::shared_ptr<UIImage> cachedOrPrefetch(const std::string& address) {
  if (auto image = ImageCache::sharedImageCache().imageFromDiskCacheForKey(address)) return image;
  ImageLoader::sharedLoader().prefetchURLs({address});
  // The callers go on without it: build takes kShareBackground, text leaves the logo out.
  return nullptr;
}

}  // namespace

std::shared_ptr<AppCenterShareView> AppCenterShareView::initWithFrame(const CGRect& frame, const Value& shareData,
                                                                     const std::shared_ptr<UIViewController>& vc) {
  auto card = construct<AppCenterShareView>(frame);
  card->currentVC_ = vc;
  // build calls shared_from_this, which works only once a shared_ptr owns the card; it therefore
  // runs here and not in a constructor.
  card->build(shareData);
  return card;
}

// The order here is the order of the row. The flag is read as the card is built, giving four
// targets with it and three without; a later change shows only on the next card.
std::vector<AppCenterShareView::Target> AppCenterShareView::targets() {
  std::vector<Target> list{WeChatFriend, WeChatTimeline, QQFriend};
  if (Utility::boolWithObject(NSUserDefaults::standardUserDefaults().objectForKey(kImEnableKey), false)) {
    list.insert(list.begin(), Chengfan);
  }
  return list;
}

std::string AppCenterShareView::footerText(Clock::time_point date, const std::string& name) {
  return NSDateFormatter("MM月dd日 HH:mm").stringFromDate(date) + " 来自" + name + "的澄帆";
}

CGRect AppCenterShareView::pictureFrame(const CGSize& size, CGFloat statusStrip, CGFloat homeBand) {
  const double W = size.width;
  const double H = size.height;
  // What a square picture of the screen's width leaves over beside the panel and two gaps.
  const double A = H - kMargin - kPanelHeight - W - kMargin;
  // On a 375 by 812 screen A is 407 less kPanelHeight, and while that is above 69 the picture gets
  // a full-width square. Otherwise it starts at 44 and is H - 216 high: with H at 480, 264 high
  // and ending at 308. The view scales to fit, so the picture shrinks there without being
  // stretched.
  if (A > 69) return {{0, A - statusStrip - 5 - homeBand}, {W, W}};
  return {{0, 44}, {W, H - 216}};
}

void AppCenterShareView::build(const Value& shareData) {
  const CGSize screen = UIScreen::mainScreen().bounds().size;
  const double W = screen.width;
  const double H = screen.height;
  const double b = SafeArea::homeBand();
  auto self = std::static_pointer_cast<AppCenterShareView>(shared_from_this());

  backdrop_ = UIButton::buttonWithType(UIButtonTypeCustom);
  backdrop_->setFrame({{0, 0}, {W, H}});
  backdrop_->setBackgroundColor(UIColor::blackColor());
  backdrop_->setAlpha(0.6);
  backdrop_->addTarget(self, &AppCenterShareView::bgClick, UIControlEventTouchUpInside);
  addSubview(backdrop_);

  imageViewShare_ = UIImageView::create();
  imageViewShare_->setFrame(pictureFrame(screen, SafeArea::statusStrip(), b));
  imageViewShare_->setContentMode(UIViewContentModeScaleAspectFit);
  // A tap on the picture falls through to the backdrop and closes the card.
  imageViewShare_->setUserInteractionEnabled(false);
  addSubview(imageViewShare_);

  std::shared_ptr<UIImage> source = cachedOrPrefetch(tipText(shareData, "share_image"));
  if (!source) source = UIImage::imageNamed(kShareBackground);
  // Scaled before drawing, because text places logo, tip and footer in points reckoned from the
  // screen's width. Without a scaled picture the view stays empty, and makeThumbImage then returns
  // null.
  if (auto scaled = Utility::imageCompressForWidth(source, {W, W})) {
    imageViewShare_->setImage(text(tipText(shareData, "text"), scaled));
  }

  sharePanel_ = UIView::create();
  sharePanel_->setFrame({{kMargin, H - kMargin - kPanelHeight - b}, {W - 2 * kMargin, kPanelHeight}});
  sharePanel_->layer().setCornerRadius(8);
  sharePanel_->setClipsToBounds(true);
  sharePanel_->setBackgroundColor(UIColor_HexRGB::colorFromHexRGB("d0d0d1"));
  sharePanel_->setAlpha(0.8);
  addSubview(sharePanel_);

  // A sibling laid over the panel, not its child: inside it the icons would take on the panel's
  // alpha of 0.8.
  targetRow_ = UIScrollView::create(sharePanel_->frame());
  targetRow_->setBackgroundColor(UIColor::clearColor());
  addSubview(targetRow_);
  configScrollView(*targetRow_);
}

std::shared_ptr<UIImage> AppCenterShareView::text(const std::string& tip,
                                                  const std::shared_ptr<UIImage>& picture) const {
  if (!picture) return nullptr;
  const double W = UIScreen::mainScreen().bounds().size.width;
  const CGSize size = picture->size();
  // No return may stand between here and UIGraphicsEndImageContext: a context left open would stay
  // current and catch later drawing. That is why the null check comes before it.
  UIGraphicsBeginImageContextWithOptions(size, false, UIScreen::mainScreen().scale());
  picture->drawAtPoint({0, 0});

  const Value user = VTSessionManager::sharedInstance().loginUserInfo();
  if (auto logo = cachedOrPrefetch(member(user, "tenant_logo_url"))) {
    const CGSize logoSize = logo->size();
    if (logoSize.width > 0 && logoSize.height > 0) {
      const double h = std::min(kLogoMaxHeight, logoSize.height);
      // A 200 by 60 logo becomes 100 by 30 and a 40 by 20 one keeps its size. On a 375 wide screen
      // the width stops at 345.
      const double w = std::min(logoSize.width * h / logoSize.height, W - 2 * kMargin);
      logo->drawInRect({{kMargin, kMargin}, {w, h}});
    }
  }

  NSParagraphStyle spacing;
  spacing.setLineSpacing(kLineSpacing);
  NSAttributeDictionary tipAttributes;
  tipAttributes.font = UIFont::systemFontOfSize(W <= 320 ? 19 : 22, UIFontWeightThin);
  tipAttributes.foregroundColor = UIColor::whiteColor();
  tipAttributes.paragraphStyle = spacing;
  // The measured size is used twice: as the rectangle the tip is drawn in, and to push the footer
  // down. A tip 50 high puts the footer at 100 + 50 + 30 = 180.
  const CGSize tipSize = NSStringDrawing::boundingRectWithSize(tip, {W - 2 * kMargin, kTextMaxHeight},
                                                               NSStringDrawingUsesLineFragmentOrigin, tipAttributes)
                             .size;
  NSStringDrawing::drawInRect(tip, {{kMargin, kTextTop}, tipSize}, tipAttributes);

  const std::string footer = footerText(Clock::current().now(), member(user, "name"));
  NSAttributeDictionary footerAttributes;
  footerAttributes.font = UIFont::systemFontOfSize(13, UIFontWeightUltraLight);
  footerAttributes.foregroundColor = UIColor_HexRGB::colorFromHexRGB("ffffff");
  // Only this copy gets the line spacing: it serves for measuring, so the rectangle has room for
  // the footer's lines, which are drawn without it.
  NSAttributeDictionary measured = footerAttributes;
  measured.paragraphStyle = spacing;
  const CGSize footerSize =
      NSStringDrawing::boundingRectWithSize(footer, {W - 2 * kMargin, kNSStringDrawingUnlimited},
                                            NSStringDrawingUsesLineFragmentOrigin, measured)
          .size;
  NSStringDrawing::drawInRect(footer, {{kMargin, kTextTop + tipSize.height + kFooterGap}, footerSize},
                              footerAttributes);

  auto rendered = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  return rendered;
}

void AppCenterShareView::configScrollView(UIScrollView& row) {
  const double W = UIScreen::mainScreen().bounds().size.width;
  const double rowHeight = row.bounds().size.height;
  const double pictureTop = (rowHeight - kItemSide - 6 - 15) / 2;
  auto self = std::static_pointer_cast<AppCenterShareView>(shared_from_this());
  const std::vector<Target> list = targets();
  for (std::size_t k = 0; k < list.size(); ++k) {
    auto item = UIView::create();
    item->setFrame({{kItemGap + (kItemSide + kItemGap) * static_cast<double>(k), 0}, {kItemSide, rowHeight}});
    item->setBackgroundColor(UIColor::clearColor());
    // The tag is all that links an item to its target: itemClick reads it back and switches on it.
    item->setTag(list[k]);
    item->addGestureRecognizer(UITapGestureRecognizer::create(self, &AppCenterShareView::itemClick));

    auto picture = UIImageView::create();
    picture->setFrame({{0, pictureTop}, {kItemSide, kItemSide}});
    picture->setImage(UIImage::imageNamed(pictureOf(list[k])));
    item->addSubview(picture);

    auto title = UILabel::create();
    title->setFrame({{0, pictureTop + kItemSide + 10}, {kItemSide, 20}});
    title->setBackgroundColor(UIColor::clearColor());
    title->setTextAlignment(NSTextAlignmentCenter);
    title->setTextColor(UIColor_HexRGB::colorFromHexRGB("4a494a"));
    title->setFont(UIFont::systemFontOfSize(12));
    title->setNumberOfLines(0);
    title->setText(titleOf(list[k]));
    item->addSubview(title);
    row.addSubview(item);
  }
  const double n = static_cast<double>(list.size());
  const double width = n * kItemSide + kItemGap * (n - 1);
  // The row is 30 narrower than the screen and its content at least as wide as the screen, so it
  // can be dragged sideways even with few targets. Height 0 leaves nothing to scroll up or down.
  row.setContentSize({width > W ? width : W, 0});
}

// A 375 by 375 picture is asked for at 125 by 125. No picture gives no thumbnail.
std::shared_ptr<UIImage> AppCenterShareView::makeThumbImage() const {
  const auto picture = imageViewShare_ ? imageViewShare_->image() : nullptr;
  if (!picture) return nullptr;
  const CGSize size = picture->size();
  return Utility::imageCompressForWidth(picture, {size.width / 3, size.height / 3});
}

void AppCenterShareView::bgClick() { removeFromSuperview(); }

void AppCenterShareView::itemClick(UITapGestureRecognizer& recognizer) {
  // The key window holds the only reference; keep the card until this handler is done.
  auto keep = shared_from_this();
  const auto item = recognizer.view();
  // A recognizer without a view gives -1. A tag that matches no target ends in default: nothing is
  // shared, and the card closes all the same.
  const long tag = item ? item->tag() : -1;
  const auto picture = imageViewShare_->image();
  switch (tag) {
    case WeChatFriend:
      ShareManager::sharedInstance().shareImageWxFriend(picture, makeThumbImage());
      break;
    case WeChatTimeline:
      ShareManager::sharedInstance().shareImageWxTimeline(picture, makeThumbImage());
      break;
    case QQFriend:
      ShareManager::sharedInstance().shareImageQQ(picture, makeThumbImage(), "", "");
      break;
    case Chengfan: {
      ImManager& im = ImManager::sharedInstance();
      // VantrelPlugin::createConversation uses the same shared manager, so what it may have left
      // there, the partner included, is overwritten before the contact choice starts.
      im.setDic_share(Value{{"mode", "share"}});
      im.setCfnShareType(2);
      im.setImg_share(picture);
      im.setDic_talkto(Value());
      im.selectContact(currentVC_);
      break;
    }
    default:
      break;
  }
  removeFromSuperview();
}
