#pragma once

#include <memory>

#include "app/scan/ActivityDelegate.h"
#include "platform/uikit/UIViewController.h"

class UIButton;
class UIImageView;
class UITapGestureRecognizer;
class UIView;

// The activity poster: a full-screen popup with the cached poster picture in the middle and a close
// button under it. Any way of closing records the user and activity as seen, so the poster never
// shows again for the pair. The shell presents it with the popup presenter. Main thread.
class ActivityController final : public UIViewController {
 public:
  static constexpr const char* kCloseImage = "activity_close_new";
  static constexpr const char* kPictureKey = "activity_pic_url";
  static constexpr const char* kActivityIdKey = "activity_id";
  static constexpr const char* kUsersKey = "activity_users";
  static constexpr double kSideInset = 30;
  static constexpr double kAspect = 1.23;
  static constexpr double kCloseSide = 40;
  static constexpr double kCloseGap = 15;

  static std::shared_ptr<ActivityController> create() { return std::make_shared<ActivityController>(); }

  void viewDidLoad() override;

  std::shared_ptr<ActivityDelegate> delegate_activity() const { return delegate_activity_.lock(); }
  void setDelegate_activity(std::weak_ptr<ActivityDelegate> delegate) { delegate_activity_ = std::move(delegate); }

  void activityImage_click(UITapGestureRecognizer& recognizer);
  void btnClose_click(UIButton& sender);
  void view_transparent_click(UITapGestureRecognizer& recognizer);
  // Records the pair, clears the shell's flag and has the delegate take the popup down.
  void removePoster();

  std::shared_ptr<UIView> viewTransparent() const { return viewTransparent_.lock(); }
  std::shared_ptr<UIImageView> imageView() const { return imageView_.lock(); }
  std::shared_ptr<UIButton> btnClose() const { return btnClose_.lock(); }

 private:
  std::weak_ptr<ActivityDelegate> delegate_activity_;
  std::weak_ptr<UIView> viewTransparent_;
  std::weak_ptr<UIImageView> imageView_;
  std::weak_ptr<UIButton> btnClose_;
};
