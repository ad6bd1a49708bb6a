/*
 * Shows a screenshot with a row of share targets and passes the picked one on. viewDidLoad runs
 * three steps in a fixed order: buildViews creates the controls without frames, initViews places
 * them, and configScrollView fills the row using the height it was given. A tap reaches itemClick,
 * which reads the target from the tapped item's tag, hands the picture to ShareManager or
 * ImManager and then asks the shell to close the popup. The controls are held weakly and live
 * through the view tree, so the code checks them before use. The status bar is hidden while the
 * popup is up and restored when it leaves.
 */
#include "app/scan/ScreenShareController.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <iterator>
#include <vector>

#include "app/core/SafeArea.h"
#include "app/core/ShareManager.h"
#include "app/core/UIColor_HexRGB.h"
#include "app/core/Utility.h"
#include "app/im/ImManager.h"
#include "app/shell/AppDelegate.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UITapGestureRecognizer.h"

namespace {

constexpr const char* kImEnable = "ud_im_enable";
constexpr double kCancelWidth = 80;
constexpr double kCancelHeight = 30;
constexpr double kTitleWidth = 45;
constexpr double kTitleHeight = 25;
constexpr double kPreviewInset = 37;
constexpr double kPreviewGap = 10;
constexpr double kPreviewMinTop = 46;
constexpr double kPanelInset = 15;
constexpr double kPanelBottom = 15;
constexpr double kLabelGap = 10;
constexpr double kLabelHeight = 20;

// The position in kTargets is the tag, so its order has to follow the Target enum: entry 2 is
// WeChatTimeline. A new target needs its entry at the matching place.
struct TargetLook {
  const char* title;
  const char* image;
};

// By tag.
constexpr TargetLook kTargets[] = {
    {"澄帆", "share_cfn"}, {"微信好友", "share_hy"}, {"微信朋友圈", "share_pyq"}, {"QQ好友", "share_qqfriend"}};

using UIColor_HexRGB::hex;

}  // namespace

// A null image is accepted: the preview then gets no height and makeThumbImage returns null.
std::shared_ptr<ScreenShareController> ScreenShareController::create(std::shared_ptr<UIImage> image) {
  auto controller = std::make_shared<ScreenShareController>();
  controller->imgScreen_ = std::move(image);
  return controller;
}

// Ends the orientation registration made in viewDidLoad.
ScreenShareController::~ScreenShareController() { NSNotificationCenter::defaultCenter().removeObserver(this); }

// A tag outside the table, such as -1 or 4, gives "" instead of reading past the array. The size
// is cast to long so that a negative tag is compared as signed.
const char* ScreenShareController::targetTitle(long tag) {
  return tag >= 0 && tag < static_cast<long>(std::size(kTargets)) ? kTargets[tag].title : "";
}

const char* ScreenShareController::targetImage(long tag) {
  return tag >= 0 && tag < static_cast<long>(std::size(kTargets)) ? kTargets[tag].image : "";
}

void ScreenShareController::viewDidLoad() {
  UIViewController::viewDidLoad();
  // Closes a keyboard still open for the screen beneath, which could otherwise cover the share
  // panel.
  if (auto responder = UIResponder::currentFirstResponder()) responder->resignFirstResponder();
  auto self = std::static_pointer_cast<ScreenShareController>(sharedController());
  NSNotificationCenter::defaultCenter().addObserver(self, &ScreenShareController::orientChange,
                                                    UIDeviceOrientationDidChangeNotification);
  // The order matters: initViews skips controls that do not exist yet, and configScrollView takes
  // the item height from the row's frame, which is empty until initViews has run.
  buildViews();
  initViews();
  configScrollView();
}

void ScreenShareController::viewWillAppear(bool animated) {
  UIViewController::viewWillAppear(animated);
  UIApplication::sharedApplication().setStatusBarHidden(true);
}

void ScreenShareController::viewWillDisappear(bool animated) {
  UIViewController::viewWillDisappear(animated);
  UIApplication::sharedApplication().setStatusBarHidden(false);
}

void ScreenShareController::viewWillMoveToWindow(UIWindow* newWindow) {
  UIViewController::viewWillMoveToWindow(newWindow);
  // The shell lays the view on the window and takes it off, so no disappearing is ever told:
  // leaving the window is the popup's end, and the status bar it hid comes back.
  if (!newWindow) UIApplication::sharedApplication().setStatusBarHidden(false);
}

// What the popup's interface file holds; initViews places it.
void ScreenShareController::buildViews() {
  auto self = std::static_pointer_cast<ScreenShareController>(sharedController());
  auto root = view();
  // Opaque: the header sits where the screen beneath shows its bar, and must not mix with it.
  root->setBackgroundColor(UIColor(0.1, 0.1, 0.1, 1));

  auto cancel = UIButton::create();
  cancel->setTitle(kCancelTitle, UIControlStateNormal);
  cancel->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
  cancel->titleLabel()->setFont(UIFont::systemFontOfSize(16));
  cancel->addTarget(self, &ScreenShareController::cancelClick, UIControlEventTouchUpInside);
  // The root view becomes the owner here. The member set below is weak, so without this the button
  // would go at the end of the method; the other controls follow the same pattern.
  root->addSubview(cancel);
  btnCancel_ = cancel;

  auto title = UILabel::create();
  title->setText(kTitle);
  title->setTextAlignment(NSTextAlignmentCenter);
  title->setTextColor(UIColor::whiteColor());
  title->setFont(UIFont::boldSystemFontOfSize(17));
  root->addSubview(title);
  lblTitle_ = title;

  auto preview = UIImageView::create();
  // itemClick later shares the image read back from this view, not imgScreen_ directly.
  preview->setImage(imgScreen_);
  root->addSubview(preview);
  imgViewScreen_ = preview;

  auto panel = UIView::create();
  panel->setBackgroundColor(hex("d0d0d1"));
  panel->setAlpha(0.8);
  panel->layer().setCornerRadius(8);
  panel->setClipsToBounds(true);
  root->addSubview(panel);
  viewShare_ = panel;

  // Over the panel rather than in it, so the panel's translucency leaves the targets opaque.
  auto row = UIScrollView::create();
  row->setBackgroundColor(UIColor::clearColor());
  root->addSubview(row);
  scrollViewShare_ = row;
}

// Sets frames and creates nothing, so it can run again after a rotation; orientChange relies on
// that. It also hides the status bar, so it should not run once the popup is off the screen.
void ScreenShareController::initViews() {
  const double width = Utility::getCurrentScreenWidth();
  const double height = Utility::getCurrentScreenHeight();
  // The status bar hides, but the controls keep below where it was (the sensor housing's band).
  const double top = SafeArea::statusStrip();
  UIApplication::sharedApplication().setStatusBarHidden(true);

  if (auto cancel = btnCancel()) cancel->setFrame(CGRectMake(0, top + 8, kCancelWidth, kCancelHeight));
  double titleBottom = 0;
  if (auto title = lblTitle()) {
    title->setFrame(CGRectMake((width - kTitleWidth) / 2, top + 10, kTitleWidth, kTitleHeight));
    titleBottom = CGRectGetMaxY(title->frame());
  }
  if (auto preview = imgViewScreen()) {
    const double previewWidth = width - 2 * kPreviewInset;
    // Stays 0 without an image or with an image of no width, which also avoids a division by zero.
    double previewHeight = 0;
    if (imgScreen_ && imgScreen_->size().width > 0) {
      // Keeps the picture's proportions: on a screen 375 wide the preview is 375 - 74 = 301 wide,
      // and a 750 by 1334 image gets a height of 301 * 1334 / 750, about 535.
      previewHeight = previewWidth * imgScreen_->size().height / imgScreen_->size().width;
    }
    // The top is 10 below the title but at least 46. With a strip of 20 the title ends at 55 and
    // the preview starts at 65; with no strip it ends at 35, and 46 wins over 45.
    preview->setFrame(
        CGRectMake(kPreviewInset, std::max(titleBottom + kPreviewGap, kPreviewMinTop), previewWidth, previewHeight));
  }
  // Measured up from the bottom: a height of 667 with no home band puts the panel at 667 - 15 -
  // 142 = 510.
  const CGRect panelFrame = CGRectMake(kPanelInset, height - SafeArea::homeBand() - kPanelBottom - kPanelHeight,
                                       width - 2 * kPanelInset, kPanelHeight);
  if (auto panel = viewShare()) panel->setFrame(panelFrame);
  // Panel and row are siblings, so they need the same frame to look like one piece.
  if (auto row = scrollViewShare()) row->setFrame(panelFrame);
}

void ScreenShareController::configScrollView() {
  auto row = scrollViewShare();
  if (!row) return;
  // The order here is the order on screen, independent of the tag values.
  std::vector<long> tags{WeChatFriend, WeChatTimeline, QQFriend};
  // The shell opens the popup for a signed-in user only, so IM alone decides the chat target.
  if (Utility::boolWithObject(NSUserDefaults::standardUserDefaults().objectForKey(kImEnable), false)) {
    // Chat goes to the front when enabled; a setting that is missing counts as off through the
    // false default.
    tags.insert(tags.begin(), Chengfan);
  }
  auto self = std::static_pointer_cast<ScreenShareController>(sharedController());
  const double rowHeight = row->bounds().size.height;
  for (std::size_t i = 0; i < tags.size(); ++i) {
    // Items start one gap in and repeat every 64 + 20 points: x is 20, 104, 188 and 272.
    auto item = UIView::create(
        CGRectMake(kItemGap + (kItemSide + kItemGap) * static_cast<double>(i), 0, kItemSide, rowHeight));
    item->setBackgroundColor(UIColor::clearColor());
    item->setTag(tags[i]);
    // The recognizer sits on the item, not the row, because itemClick finds the target through the
    // recognizer's own view.
    item->addGestureRecognizer(UITapGestureRecognizer::create(self, &ScreenShareController::itemClick));

    const double pictureTop = (rowHeight - kItemSide - 6 - 15) / 2;
    auto picture = UIImageView::create(CGRectMake(0, pictureTop, kItemSide, kItemSide));
    picture->setImage(UIImage::imageNamed(targetImage(tags[i])));
    item->addSubview(picture);

    auto label = UILabel::create(CGRectMake(0, pictureTop + kItemSide + kLabelGap, kItemSide, kLabelHeight));
    label->setTextAlignment(NSTextAlignmentCenter);
    label->setTextColor(hex("4a494a"));
    label->setFont(UIFont::systemFontOfSize(12));
    label->setNumberOfLines(0);
    label->setText(targetTitle(tags[i]));
    item->addSubview(label);
    row->addSubview(item);
  }
  const double n = static_cast<double>(tags.size());
  const double contentWidth = n * kItemSide + (n - 1) * kItemGap;
  const double screenWidth = Utility::getCurrentScreenWidth();
  // A content height of 0 leaves nothing to scroll vertically.
  row->setContentSize({screenWidth >= contentWidth ? screenWidth : contentWidth, 0});
}

void ScreenShareController::orientChange(const NSNotification& notification) {
  (void)notification;
  auto app = AppDelegate::shared();
  // A device can turn while the popup is not showing; laying out then would hide the status bar
  // for the screen beneath.
  if (app && app->isShowingScreenShare()) initViews();
}

std::shared_ptr<UIImage> ScreenShareController::makeThumbImage() const {
  if (!imgScreen_) return nullptr;
  const CGSize size = imgScreen_->size();
  // Both sides are divided alike, so the shape is kept: 1170 by 2532 asks for 390 by 844.
  return Utility::imageCompressForWidth(imgScreen_, {size.width / 3, size.height / 3});
}

void ScreenShareController::cancelClick(UIButton& sender) {
  (void)sender;
  // Keeps the controller alive to the end of the method, since closeScreenShot drops the shell's
  // hold on it.
  auto self = sharedController();
  if (auto app = AppDelegate::shared()) app->closeScreenShot();
}

void ScreenShareController::itemClick(UITapGestureRecognizer& recognizer) {
  // The shell drops the popup in closeScreenShot, while this still runs.
  auto self = sharedController();
  const auto item = recognizer.view();
  const auto preview = imgViewScreen();
  // Taken before any share starts; it is null when the preview is gone, and the share calls below
  // then receive null.
  const std::shared_ptr<UIImage> picture = preview ? preview->image() : nullptr;
  ShareManager& share = ShareManager::sharedInstance();
  // A recognizer without a view gives -1, which matches no target: nothing is shared, but the
  // popup still closes.
  switch (item ? item->tag() : -1) {
    case Chengfan:
      shareToChat(picture);
      break;
    case WeChatFriend:
      share.shareImageWxFriend(picture, makeThumbImage());
      break;
    case WeChatTimeline:
      share.shareImageWxTimeline(picture, makeThumbImage());
      break;
    case QQFriend:
      share.shareImageQQ(picture, makeThumbImage(), "", "");
      break;
    default:
      break;
  }
  // Comes after the switch, so the share has been handed over, and currentVC() read for a chat
  // share, before the shell lets go of the popup.
  if (auto app = AppDelegate::shared()) app->closeScreenShot();
}

// Puts the share into the shared ImManager first and opens the contact picker last. The talk-to
// value is reset because no receiver has been chosen yet.
void ScreenShareController::shareToChat(const std::shared_ptr<UIImage>& picture) {
  ImManager& im = ImManager::sharedInstance();
  im.setDic_share(Value{{"mode", "share"}});
  im.setCfnShareType(2);
  im.setImg_share(picture);
  im.setDic_talkto(Value());
  // The receiver is picked from the screen the screenshot showed; gone, nothing opens.
  im.selectContact(currentVC());
}
