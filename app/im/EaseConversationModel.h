#pragma once

#include <memory>
#include <string>

#include "platform/services/im/IMConversation.h"

class UIImage;

// One IM conversation as the chat kit's lists show it: the conversation, a title (its id until a
// name is known) and the default avatar of its kind.
class EaseConversationModel final {
 public:
  explicit EaseConversationModel(IMConversationPtr conversation);

  const IMConversationPtr& conversation() const { return conversation_; }
  const std::string& title() const { return title_; }
  void setTitle(std::string title) { title_ = std::move(title); }
  const std::string& avatarURLPath() const { return avatarURLPath_; }
  void setAvatarURLPath(std::string path) { avatarURLPath_ = std::move(path); }
  const std::shared_ptr<UIImage>& avatarImage() const { return avatarImage_; }
  void setAvatarImage(std::shared_ptr<UIImage> image) { avatarImage_ = std::move(image); }
  // The bundle picture of the conversation's kind.
  static const char* avatarImageName(int conversationType);

 private:
  IMConversationPtr conversation_;
  std::string title_;
  std::string avatarURLPath_;
  std::shared_ptr<UIImage> avatarImage_;
};
