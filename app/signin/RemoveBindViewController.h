#pragma once

#include <memory>
#include <string>

#include "app/core/VTViewController.h"
#include "platform/uikit/UIActionSheet.h"

class UILabel;

// The bound phone, with "更多" to remove the binding ("unbind-phone") and a button that binds
// another number instead. An enterprise that forces protection keeps the binding. The initial
// screen of the storyboard "RemoveBindViewController". Main thread.
class RemoveBindViewController final : public VTViewController, public UIActionSheetDelegate {
 public:
  static constexpr const char* kStoryboard = "RemoveBindViewController";
  static constexpr const char* kTitle = "手机号绑定";
  static constexpr const char* kMoreTitle = "更多";
  static constexpr const char* kPhonePrefix = "你绑定的手机号：";  // then the bound phone as stored
  static constexpr const char* kUnbindButton = "解除绑定";
  static constexpr const char* kCancel = "取消";
  static constexpr const char* kChangeTitle = "更换手机号";
  static constexpr const char* kForcedMessage = "当前企业要求必须开启帐号保护";

  static std::shared_ptr<RemoveBindViewController> create() { return std::make_shared<RemoveBindViewController>(); }
  static void registerStoryboard();

  void viewDidLoad() override;

  void moreAction();
  void actionSheetClickedButtonAtIndex(UIActionSheet& actionSheet, long buttonIndex) override;
  void btn_changePhone_touchUpInside();
  void requestRemoveBind();

  const std::shared_ptr<UILabel>& lblPhone() const { return lblPhone_; }
  const std::shared_ptr<UIButton>& btn_change() const { return btn_change_; }

 private:
  std::shared_ptr<UILabel> lblPhone_;
  std::shared_ptr<UIButton> btn_change_;
};
