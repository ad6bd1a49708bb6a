/*
 * Fills a list entry from its conversation; a null one gets an empty title.
 */
#include "app/im/EaseConversationModel.h"

#include "platform/uikit/UIImage.h"

// The title and avatar read conversation_, not the moved-from argument, so it must stay declared
// first.
EaseConversationModel::EaseConversationModel(IMConversationPtr conversation)
    : conversation_(std::move(conversation)),
      title_(conversation_ ? conversation_->conversationId() : std::string()),
      avatarImage_(UIImage::imageNamed(avatarImageName(conversation_ ? conversation_->type() : 0))) {}

const char* EaseConversationModel::avatarImageName(int conversationType) {
  return conversationType == IMConversation::Chat ? "TolvaneResource.bundle/user" : "TolvaneResource.bundle/group";
}
