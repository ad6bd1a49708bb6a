#pragma once

#include <memory>
#include <string>

#include "app/core/VTViewController.h"
#include "platform/foundation/ValueFwd.h"
#include "platform/uikit/UITextField.h"

// A chat screen that can put a text message with extension keys into its own conversation (and
// show it at once); the rename screen sends its tip through it. Its rename screen tells it the new
// name directly, as the announced name says no group: it takes the title and writes the group's
// record (mode 2), whether or not the rename screen is still shown.
class DiscussionChatScreen {
 public:
  virtual ~DiscussionChatScreen() = default;
  virtual void sendTextMessage(const std::string& text, const Value& ext) = 0;
  virtual void groupRenamed(const std::string& name) = 0;
};

// A member renames the group on the IM server (off the main thread), announces the new name and
// tells the others with a tip in the chat. The name is at most 16 UTF-16 units outside composition.
class ModifyGroupNameVC final : public VTViewController, public UITextFieldDelegate {
 public:
  static constexpr const char* kStoryboard = "ModifyGroupNameVC";
  static constexpr std::size_t kMaxLength = 16;
  static constexpr const char* kEmptyNameText = "群组名称不能为空";
  static constexpr const char* kFailedText = "修改失败，请稍后再试";
  static std::shared_ptr<ModifyGroupNameVC> create() { return std::make_shared<ModifyGroupNameVC>(); }

  void setName(const std::string& name) { name_ = name; }
  const std::string& groupId() const { return groupId_; }
  void setGroupId(const std::string& id) { groupId_ = id; }
  void setChatVC(std::shared_ptr<UIViewController> chat) { chatVC_ = std::move(chat); }
  const std::shared_ptr<UITextField>& txtf_name() const { return txtf_name_; }
  bool isSuccess() const { return isSuccess_; }
  bool isRenaming() const { return renaming_; }

  void modifyGroupName();
  void sendTipMsg();
  void textFieldDidChange();
  // The first `limit` UTF-16 units of the text, without a character the cut would split.
  static std::string cutToLength(const std::string& text, std::size_t limit);

  void viewDidLoad() override;
  bool shouldChangeCharactersInRange(UITextField&, NSRange, const std::string&) override { return true; }

 private:
  std::shared_ptr<ModifyGroupNameVC> self();
  void renameDone(bool renamed, const std::string& name);

  std::shared_ptr<UITextField> txtf_name_;
  bool isSuccess_ = false;
  bool renaming_ = false;
  std::string name_;
  std::string groupId_;
  std::shared_ptr<UIViewController> chatVC_;
};
