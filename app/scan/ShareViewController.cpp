/*
 * Builds a share sheet of up to two rows of icons above a cancel button. viewDidLoad measures the
 * screen, lets buildSheet create the fixed parts and then picks a layout by shareType_: sharing
 * plus tools, chat plus tools, or tools alone. The layouts choose tags, look up titles and images
 * in one table and leave the drawing of both rows to initScrollView. A row's own tag decides which
 * tap handler its items get, so buildSheet has to set it before the row is filled.
 */
#include "app/scan/ShareViewController.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <iterator>

#include "app/core/UIColor_HexRGB.h"
#include "app/core/Utility.h"
#include "app/core/VTSessionManager.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/uikit/NSAttributes.h"
#include "platform/uikit/NSStringDrawing.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UITapGestureRecognizer.h"

namespace {

constexpr const char* kShareImEnable = "ud_im_enable";
constexpr double kTitleTop = 15;
constexpr double kShareTitleHeight = 20;
constexpr double kFirstRowTop = 50;
constexpr double kLineInset = 20;
constexpr double kLineGap = 15;
constexpr double kSecondRowGap = 20;
constexpr double kShareLabelGap = 6;
constexpr double kLabelFontSize = 11;
constexpr double kLabelMaxHeight = 30;

// Looked up by position, so the order of kItems has to follow the tag values; moving an entry
// would put a wrong title and image on an item.
struct ItemLook {
  const char* title;
  const char* image;
};

// By tag.
constexpr ItemLook kItems[] = {
    {"澄帆", "share_cfn"},          {"微信好友", "share_hy"},         {"微信朋友圈", "share_pyq"},
    {"QQ好友", "share_qqfriend"},   {"在safari中打开", "share_safari"}, {"复制链接", "share_copy"},
    {"调整字体", "share_fontsize"}, {"反馈", "share_feedback"},       {"刷新", "share_refresh"},
};

using UIColor_HexRGB::hex;

// Both conditions are needed for the chat target; a missing setting counts as off. configAllShare
// and configCfnShare share this test.
bool imEnabledAndSignedIn() {
  return Utility::boolWithObject(NSUserDefaults::standardUserDefaults().objectForKey(kShareImEnable), false) &&
         VTSessionManager::sharedInstance().isLogined();
}

}  // namespace

// A tag outside the table gives an empty title instead of reading past the array; itemImage does
// the same for the picture.
std::string ShareViewController::itemTitle(long tag) {
  return tag >= 0 && tag < static_cast<long>(std::size(kItems)) ? kItems[tag].title : "";
}

std::string ShareViewController::itemImage(long tag) {
  return tag >= 0 && tag < static_cast<long>(std::size(kItems)) ? kItems[tag].image : "";
}

void ShareViewController::viewDidLoad() {
  VTViewController::viewDidLoad();
  // Read before buildSheet, which uses the width for its frames; the rows use it again for their
  // content width.
  realWidth_ = Utility::getCurrentScreenWidth();
  realHeight_ = Utility::getCurrentScreenHeight();
  buildSheet();
  if (auto label = lblTitle()) label->setText(dialogTitle_);
  // 0 is the full sheet and 2 offers chat as the one share target; other values show the tools
  // alone.
  switch (shareType_) {
    case 0:
      configAllShare();
      break;
    case 2:
      configCfnShare();
      break;
    default:
      configNoShare();
      break;
  }
}

// What the sheet's interface file holds, placed as the sheet fixes it.
void ShareViewController::buildSheet() {
  const UIInterfaceOrientation orientation = UIApplication::sharedApplication().statusBarOrientation();
  // Upside down counts as portrait; other values, an unknown orientation included, take the short
  // sheet.
  const bool portrait =
      orientation == UIInterfaceOrientationPortrait || orientation == UIInterfaceOrientationPortraitUpsideDown;
  const double height = portrait ? kTallHeight : kShortHeight;
  const double cancelHeight = portrait ? kTallCancelHeight : kShortCancelHeight;
  auto root = view();
  root->setFrame(CGRectMake(0, 0, realWidth_, height));

  auto title = UILabel::create(CGRectMake(kLineInset, kTitleTop, realWidth_ - 2 * kLineInset, kShareTitleHeight));
  title->setTextAlignment(NSTextAlignmentCenter);
  title->setFont(UIFont::systemFontOfSize(13));
  title->setTextColor(hex("999999"));
  root->addSubview(title);
  lblTitle_ = title;

  auto first = UIScrollView::create(CGRectMake(0, kFirstRowTop, realWidth_, kRowHeight));
  // initScrollView reads this tag to choose between the two tap handlers.
  first->setTag(kFirstRowTag);
  root->addSubview(first);
  scr1_ = first;

  const double lineTop = kFirstRowTop + kRowHeight + kLineGap;
  auto line = UIView::create(CGRectMake(kLineInset, lineTop, realWidth_ - kLineInset, 1));
  line->setBackgroundColor(hex("dddddd"));
  root->addSubview(line);
  vline_ = line;

  auto second = UIScrollView::create(CGRectMake(0, lineTop + 1 + kSecondRowGap, realWidth_, kRowHeight));
  second->setTag(kSecondRowTag);
  root->addSubview(second);
  scr2_ = second;

  auto cancel = UIButton::create(CGRectMake(0, height - cancelHeight, realWidth_, cancelHeight));
  // The flexible top margin keeps the button at the lower edge when setSheetHeight changes the
  // sheet's height after this frame was set.
  cancel->setAutoresizingMask(UIViewAutoresizingFlexibleTopMargin | UIViewAutoresizingFlexibleWidth);
  cancel->setBackgroundColor(UIColor::whiteColor());
  cancel->setTitle(kCancelTitle, UIControlStateNormal);
  cancel->setTitleColor(hex("333333"), UIControlStateNormal);
  cancel->titleLabel()->setFont(UIFont::systemFontOfSize(16));
  auto self = std::static_pointer_cast<ShareViewController>(sharedController());
  cancel->addTarget(self, &ShareViewController::btnCancel_TouchUpInside, UIControlEventTouchUpInside);
  root->addSubview(cancel);
  btn_cancel_ = cancel;
}

// Changes the height alone; origin and width stay as they are.
void ShareViewController::setSheetHeight(double height) {
  auto root = view();
  CGRect frame = root->frame();
  frame.size.height = height;
  root->setFrame(frame);
}

// Appends to three parallel lists at once. initScrollView pairs them by index, so adding to one
// alone would shift titles against tags.
void ShareViewController::addFirstRowItem(long tag) {
  arrTitle1_.push_back(itemTitle(tag));
  arrImgs1_.push_back(itemImage(tag));
  arrTags1_.push_back(tag);
}

void ShareViewController::configAllShare() {
  if (auto row = scr1()) row->setHidden(false);
  if (auto line = vline()) line->setHidden(false);
  // Emptied first, so that a second run does not list the targets twice.
  arrTitle1_.clear();
  arrImgs1_.clear();
  arrTags1_.clear();
  // The recommend screen never offers the in-app chat.
  if (shareEntry_ != 0 && imEnabledAndSignedIn()) addFirstRowItem(Chengfan);
  for (long tag : {WeChatFriend, WeChatTimeline, QQFriend, Browser}) addFirstRowItem(tag);
  initScrollView(arrTitle1_, arrImgs1_, arrTags1_, scr1());
  drawSecondScrollView(true);
}

void ShareViewController::configNoShare() {
  if (auto row = scr1()) row->setHidden(true);
  if (auto line = vline()) line->setHidden(true);
  // Without the first row the sheet gets shorter, and the tools row moves up to the place the
  // first row had, at 50.
  setSheetHeight(kToolsOnlyHeight);
  if (auto row = scr2()) row->setFrame(CGRectMake(0, kFirstRowTop, realWidth_, kRowHeight));
  drawSecondScrollView(false);
}

void ShareViewController::configCfnShare() {
  // Without chat this sheet would have no share target, so it becomes the tools sheet.
  if (!imEnabledAndSignedIn()) {
    configNoShare();
    return;
  }
  arrTitle1_.clear();
  arrImgs1_.clear();
  arrTags1_.clear();
  addFirstRowItem(Chengfan);
  initScrollView(arrTitle1_, arrImgs1_, arrTags1_, scr1());
  drawSecondScrollView(false);
}

// For entry 1 withCopy decides whether copying the link is offered: with it and the feedback flag
// set, the row is CopyLink, FontSize, Feedback, Refresh. For other entries the flag has no effect
// and CopyLink is the single tool.
void ShareViewController::drawSecondScrollView(bool withCopy) {
  std::vector<long> tags;
  if (shareEntry_ == 1) {
    if (withCopy) tags.push_back(CopyLink);
    tags.push_back(FontSize);
    if (showFeedbackButton_) tags.push_back(Feedback);
    tags.push_back(Refresh);
  } else {
    tags.push_back(CopyLink);
  }
  std::vector<std::string> titles;
  std::vector<std::string> images;
  for (long tag : tags) {
    titles.push_back(itemTitle(tag));
    images.push_back(itemImage(tag));
  }
  initScrollView(titles, images, tags, scr2());
}

// Adds items without removing earlier ones, so it expects an empty row. A null row is skipped.
void ShareViewController::initScrollView(const std::vector<std::string>& arrTitles,
                                         const std::vector<std::string>& arrImgs, const std::vector<long>& arrTags,
                                         const std::shared_ptr<UIScrollView>& scrollview) {
  if (!scrollview) return;
  // The shortest list sets the count: lengths 3, 3 and 2 draw two items, and no index runs past an
  // end.
  const std::size_t count = std::min({arrTitles.size(), arrImgs.size(), arrTags.size()});
  const double rowHeight = scrollview->bounds().size.height;
  auto self = std::static_pointer_cast<ShareViewController>(sharedController());
  NSAttributeDictionary measure;
  // The same size as the label's font below; measuring with another would give a height that does
  // not fit the text.
  measure.font = UIFont::systemFontOfSize(kLabelFontSize);
  for (std::size_t i = 0; i < count; ++i) {
    // One gap before the first item, then one side plus one gap per step: the third starts at 3
    // gaps plus 2 sides.
    auto item = UIView::create(CGRectMake(kItemGap + (kItemSide + kItemGap) * static_cast<double>(i), 0, kItemSide,
                                          rowHeight));
    item->setBackgroundColor(UIColor::clearColor());
    item->setTag(arrTags[i]);
    auto tap = scrollview->tag() == kFirstRowTag
                   ? UITapGestureRecognizer::create(self, &ShareViewController::shareView_click1)
                   : UITapGestureRecognizer::create(self, &ShareViewController::shareView_click2);
    item->addGestureRecognizer(tap);

    auto picture = UIImageView::create(CGRectMake(0, 0, kItemSide, kItemSide));
    picture->setImage(UIImage::imageNamed(arrImgs[i]));
    item->addSubview(picture);

    // The width is fixed to the item and the height left open, so the result tells how tall the
    // wrapped title is.
    const CGRect needed = NSStringDrawing::boundingRectWithSize(
        arrTitles[i], {kItemSide, kNSStringDrawingUnlimited}, NSStringDrawingUsesLineFragmentOrigin, measure);
    // The label takes the measured height up to 30; a title needing 40 gets 30.
    auto label = UILabel::create(
        CGRectMake(0, kItemSide + kShareLabelGap, kItemSide, std::min(needed.size.height, kLabelMaxHeight)));
    label->setTextAlignment(NSTextAlignmentCenter);
    label->setTextColor(hex("666666"));
    label->setFont(UIFont::systemFontOfSize(kLabelFontSize));
    label->setNumberOfLines(0);
    label->setText(arrTitles[i]);
    item->addSubview(label);
    scrollview->addSubview(item);
  }
  const double n = static_cast<double>(count);
  // One gap more than items, to leave a margin at both ends: four items take 4 sides and 5 gaps.
  const double width = n * kItemSide + (n + 1) * kItemGap;
  // At least as wide as the sheet; the row scrolls sideways when the items need more.
  scrollview->setContentSize({realWidth_ >= width ? realWidth_ : width, kRowHeight});
}
