#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/UIView.h"

class UIButton;
class UIImage;
class UIImageView;
class UIScrollView;
class UITapGestureRecognizer;
class UIViewController;

// The tip share card: a full-screen overlay on the key window that draws the workbench tip into a
// picture (share picture, tenant logo, tip text, date and user name) and offers the in-app chat
// (when IM is on for the user), WeChat friend, WeChat moments and QQ friend. Any choice, a tap on
// the backdrop or on the picture closes it.
class AppCenterShareView final : public UIView {
 public:
  enum Target : long { Chengfan = 0, WeChatFriend = 1, WeChatTimeline = 2, QQFriend = 3 };

  static constexpr double kPanelHeight = 142;
  static constexpr double kItemSide = 64;
  static constexpr double kItemGap = 20;
  static constexpr const char* kShareBackground = "app_center_share_bg";
  static constexpr const char* kImEnableKey = "ud_im_enable";

  // The frame is the screen's bounds; `shareData` the tip {"text", "bg_image", "share_image"};
  // `vc` the screen that opened the card, over which the contact picker is presented.
  static std::shared_ptr<AppCenterShareView> initWithFrame(const CGRect& frame, const Value& shareData,
                                                           const std::shared_ptr<UIViewController>& vc);

  void bgClick();
  void itemClick(UITapGestureRecognizer& recognizer);
  // The rendered picture at a third of its width and height.
  std::shared_ptr<UIImage> makeThumbImage() const;
  // The picture with the logo, the tip text and the footer drawn over it.
  std::shared_ptr<UIImage> text(const std::string& text, const std::shared_ptr<UIImage>& addToView) const;
  void configScrollView(UIScrollView& scrollView);

  // The targets shown, in order: the chat first only when IM is on.
  static std::vector<Target> targets();
  // The footer line: the date as "MM月dd日 HH:mm", then who shares it.
  static std::string footerText(Clock::time_point date, const std::string& name);
  // The picture's frame on a screen of `size` whose status area and home band (SafeArea) are given.
  static CGRect pictureFrame(const CGSize& size, CGFloat statusStrip, CGFloat homeBand);

  const std::shared_ptr<UIImageView>& imageViewShare() const { return imageViewShare_; }
  std::shared_ptr<UIViewController> currentVC() const { return currentVC_; }
  const std::shared_ptr<UIButton>& backdrop() const { return backdrop_; }
  const std::shared_ptr<UIView>& sharePanel() const { return sharePanel_; }
  const std::shared_ptr<UIScrollView>& targetRow() const { return targetRow_; }

  AppCenterShareView() = default;

 private:
  void build(const Value& shareData);

  std::shared_ptr<UIImageView> imageViewShare_;
  std::shared_ptr<UIViewController> currentVC_;
  std::shared_ptr<UIButton> backdrop_;
  std::shared_ptr<UIView> sharePanel_;
  std::shared_ptr<UIScrollView> targetRow_;
};
