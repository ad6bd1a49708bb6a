#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/chat/EaseMessageViewController.h"
#include "app/im/groups/ModifyGroupNameVC.h"
#include "platform/foundation/Value.h"

class UIImageView;
class UILabel;

// The application's chat screen for one-to-one chats and discussions: the kit's conversation screen
// as its own delegate and data source, with the application's look, contact cards on avatar taps,
// and for discussions the info button, the watermark, the topic card and the discussion record kept
// on the app server (cached in the user defaults under the group id).
class ChatViewController final : public EaseMessageViewController,
                                 public EaseMessageViewControllerDelegate,
                                 public EaseMessageViewControllerDataSource,
                                 public DiscussionChatScreen {
 public:
  static std::shared_ptr<ChatViewController> initWithConversationChatter(const std::string& conversationChatter,
                                                                        int conversationType);
  // Makes the screen ImManager::openChat pushes.
  static void registerChatScreen();

  const std::string& im_title() const { return im_title_; }
  void setIm_title(const std::string& title) { im_title_ = title; }
  std::int32_t groupEntryType() const { return groupEntryType_; }
  void setGroupEntryType(std::int32_t type) { groupEntryType_ = type; }
  void setDicData(const Value& record) { dicData_ = record; }
  // The discussion record in use (local form), or nothing.
  const std::optional<Value>& dicPlugin() const { return dicPlugin_; }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  void backVC();
  void openGroupInfo();
  void topic_click();
  void groupRenamed(const std::string& name) override;
  void reloadChatListUserInfoChanged(const NSNotification& notification);
  void getGroupImUser();
  void configDiscussionInfo();
  void requestGetDiscussionGroupInfo();
  // The record's local form from the server's "discussion_group_info".
  static Value recordFromServer(const Value& info);
  // The open way of contact cards opened from this chat.
  int contactOpenWay() const;

  CGFloat heightForHeaderInSection(UITableView& tableView, NSInteger section) override;
  std::shared_ptr<UIView> viewForHeaderInSection(UITableView& tableView, NSInteger section) override;

  // Delegate and data source answers.
  bool didSelectAvatarMessageModel(EaseMessageViewController& screen, const IMessageModelPtr& model) override;
  std::optional<bool> isEmotionMessage(EaseMessageViewController& screen, const IMessageModelPtr& model) override;
  std::shared_ptr<EaseEmotion> emotionURLForMessage(EaseMessageViewController& screen,
                                                    const IMessageModelPtr& model) override;
  std::optional<std::vector<std::shared_ptr<EaseEmotionManager>>> emotions(EaseMessageViewController& screen) override;
  std::optional<Value> emotionExt(EaseMessageViewController& screen, const EaseEmotion& emotion) override;

  // The rename screen's tip goes into this conversation.
  void sendTextMessage(const std::string& text, const Value& ext) override { sendTextMessageWithExt(text, ext); }

  static constexpr double kTopicHeight = 60;

  using EaseMessageViewController::EaseMessageViewController;

 private:
  std::shared_ptr<ChatViewController> me();
  const Value* topic() const;
  void cacheRecord();
  // Asks the directory for the people of the record and of the IM group `id` (blocks: a worker's).
  static void requestGroupPeople(const Value& record, const std::string& id);

  std::string im_title_;
  std::int32_t groupEntryType_ = 0;
  Value dicData_;
  std::optional<Value> dicPlugin_;
};
