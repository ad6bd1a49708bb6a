#pragma once

#include <memory>

#include "platform/uikit/UIViewController.h"

class NSNotification;
class UIButton;
class UIImage;
class UIImageView;
class UILabel;
class UIScrollView;
class UITapGestureRecognizer;
class UIView;

// The popup the shell lays over the window after the user took a screenshot: the screenshot in
// reduced size, a cancel button and a panel of share targets. Every target and the cancel button
// close it through the shell (AppDelegate::closeScreenShot); it reports nothing back. Main thread.
class ScreenShareController final : public UIViewController {
 public:
  enum Target : long { Chengfan = 0, WeChatFriend, WeChatTimeline, QQFriend };
  static constexpr double kItemSide = 64;
  static constexpr double kItemGap = 20;
  static constexpr double kPanelHeight = 142;
  static constexpr const char* kCancelTitle = "取消";
  static constexpr const char* kTitle = "分享";

  // The screenshot to share.
  static std::shared_ptr<ScreenShareController> create(std::shared_ptr<UIImage> image);
  ~ScreenShareController() override;

  static const char* targetTitle(long tag);
  static const char* targetImage(long tag);

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewWillMoveToWindow(UIWindow* newWindow) override;

  // The screen on top when the screenshot was taken; the chat target's contact picker comes from it.
  std::shared_ptr<UIViewController> currentVC() const { return currentVC_.lock(); }
  void setCurrentVC(std::weak_ptr<UIViewController> screen) { currentVC_ = std::move(screen); }
  const std::shared_ptr<UIImage>& imgScreen() const { return imgScreen_; }

  void cancelClick(UIButton& sender);
  void itemClick(UITapGestureRecognizer& recognizer);
  // A third of the screenshot's size.
  std::shared_ptr<UIImage> makeThumbImage() const;
  void initViews();
  void configScrollView();
  void orientChange(const NSNotification& notification);

  std::shared_ptr<UIButton> btnCancel() const { return btnCancel_.lock(); }
  std::shared_ptr<UILabel> lblTitle() const { return lblTitle_.lock(); }
  std::shared_ptr<UIImageView> imgViewScreen() const { return imgViewScreen_.lock(); }
  std::shared_ptr<UIView> viewShare() const { return viewShare_.lock(); }
  std::shared_ptr<UIScrollView> scrollViewShare() const { return scrollViewShare_.lock(); }

 private:
  void buildViews();
  void shareToChat(const std::shared_ptr<UIImage>& picture);

  std::weak_ptr<UIViewController> currentVC_;
  std::shared_ptr<UIImage> imgScreen_;
  std::weak_ptr<UIButton> btnCancel_;
  std::weak_ptr<UILabel> lblTitle_;
  std::weak_ptr<UIImageView> imgViewScreen_;
  std::weak_ptr<UIView> viewShare_;
  std::weak_ptr<UIScrollView> scrollViewShare_;
};
