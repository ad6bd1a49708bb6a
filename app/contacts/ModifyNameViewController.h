#pragma once

#include <memory>
#include <string>

#include "app/core/VTViewController.h"
#include "platform/uikit/UITextField.h"

class ModifyNameDelegate;

// The own name's editor: at most 20 characters, a name of blanks refused; "完成" hands the name as
// typed to the delegate and leaves. Main thread.
class ModifyNameViewController final : public VTViewController, public UITextFieldDelegate {
 public:
  static constexpr std::size_t kMaxNameLength = 20;
  static std::shared_ptr<ModifyNameViewController> create() { return std::make_shared<ModifyNameViewController>(); }

  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;

  void done();
  void textFieldDidChange();
  bool shouldChangeCharactersInRange(UITextField& textField, NSRange range, const std::string& replacement) override;

  const std::string& name() const { return name_; }
  void setName(const std::string& name) { name_ = name; }
  void setDelegate_modifyName(std::weak_ptr<ModifyNameDelegate> delegate) { delegate_ = std::move(delegate); }
  const std::shared_ptr<UIView>& viewContent() const { return viewContent_; }
  const std::shared_ptr<UITextField>& txtf_name() const { return txtf_name_; }

 private:
  std::string name_;
  std::weak_ptr<ModifyNameDelegate> delegate_;
  std::shared_ptr<UIView> viewContent_;
  std::shared_ptr<UITextField> txtf_name_;
};
