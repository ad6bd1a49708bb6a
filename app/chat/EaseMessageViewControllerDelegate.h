#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/chat/EaseAtTarget.h"
#include "app/chatkit/IMessageModel.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Value.h"
#include "platform/services/im/IMMessage.h"
#include "platform/uikit/NSIndexPath.h"

class EaseMessageViewController;
class UITableView;
class UITableViewCell;
class UIView;

// What the conversation screen asks its delegate. Every operation is optional: the defaults here
// answer "not implemented" (nothing, nullopt or false), and the screen then applies its own rule.
class EaseMessageViewControllerDelegate {
 public:
  virtual ~EaseMessageViewControllerDelegate() = default;
  virtual std::shared_ptr<UITableViewCell> cellForMessageModel(UITableView& /*tableView*/,
                                                               const IMessageModelPtr& /*model*/) {
    return nullptr;
  }
  // 0 counts as not answered.
  virtual std::optional<double> heightForMessageModel(EaseMessageViewController& /*screen*/,
                                                      const IMessageModelPtr& /*model*/, double /*cellWidth*/) {
    return std::nullopt;
  }
  // Answered: true.
  virtual bool didReceiveHasReadAckForModel(EaseMessageViewController& /*screen*/, const IMessageModelPtr& /*model*/) {
    return false;
  }
  // YES: handled (the screen then acknowledges the message).
  virtual std::optional<bool> didSelectMessageModel(EaseMessageViewController& /*screen*/,
                                                    const IMessageModelPtr& /*model*/) {
    return std::nullopt;
  }
  virtual bool didSelectAvatarMessageModel(EaseMessageViewController& /*screen*/, const IMessageModelPtr& /*model*/) {
    return false;
  }
  virtual bool didSelectMoreView(EaseMessageViewController& /*screen*/, UIView& /*moreView*/, int /*index*/) {
    return false;
  }
  virtual bool didSelectRecordView(EaseMessageViewController& /*screen*/, UIView& /*recordView*/, int /*eventType*/) {
    return false;
  }
  using AtTargetCompletion = std::function<void(const std::optional<EaseAtTarget>&)>;
  virtual bool selectAtTarget(EaseMessageViewController& /*screen*/, AtTargetCompletion /*completion*/) { return false; }
};

#include "app/chatkit/EaseEmotionManager.h"

// What the conversation screen asks its data source; optional in the same way.
class EaseMessageViewControllerDataSource {
 public:
  virtual ~EaseMessageViewControllerDataSource() = default;
  // Asked before a picture, voice or video is sent, with the body's kind (IMMessageBody::Type). The
  // rows draw no upload progress, so what comes back is not kept.
  virtual std::shared_ptr<void> progressDelegateForMessageBodyType(EaseMessageViewController& /*screen*/,
                                                                   int /*bodyType*/) {
    return nullptr;
  }
  virtual bool updateProgress(EaseMessageViewController& /*screen*/, float /*progress*/,
                              const IMessageModelPtr& /*model*/, const IMMessageBody& /*body*/) {
    return false;
  }
  // Called on the formatting queue for appended messages.
  virtual std::optional<std::string> stringForDate(EaseMessageViewController& /*screen*/, Clock::time_point /*date*/) {
    return std::nullopt;
  }
  virtual IMessageModelPtr modelForMessage(EaseMessageViewController& /*screen*/, const IMMessagePtr& /*message*/) {
    return nullptr;
  }
  virtual std::optional<bool> canLongPressRowAtIndexPath(EaseMessageViewController& /*screen*/,
                                                         const NSIndexPath& /*indexPath*/) {
    return std::nullopt;
  }
  virtual std::optional<bool> didLongPressRowAtIndexPath(EaseMessageViewController& /*screen*/,
                                                         const NSIndexPath& /*indexPath*/) {
    return std::nullopt;
  }
  virtual std::optional<bool> shouldMarkMessagesAsRead(EaseMessageViewController& /*screen*/) { return std::nullopt; }
  virtual std::optional<bool> shouldSendHasReadAckForMessage(EaseMessageViewController& /*screen*/,
                                                             const IMMessagePtr& /*message*/, bool /*read*/) {
    return std::nullopt;
  }
  virtual std::optional<bool> isEmotionMessage(EaseMessageViewController& /*screen*/, const IMessageModelPtr& /*model*/) {
    return std::nullopt;
  }
  // The emotion a big-emotion row shows; nothing: the row keeps its model's picture.
  virtual std::shared_ptr<EaseEmotion> emotionURLForMessage(EaseMessageViewController& /*screen*/,
                                                            const IMessageModelPtr& /*model*/) {
    return nullptr;
  }
  virtual std::optional<std::vector<std::shared_ptr<EaseEmotionManager>>> emotions(
      EaseMessageViewController& /*screen*/) {
    return std::nullopt;
  }
  virtual std::optional<Value> emotionExt(EaseMessageViewController& /*screen*/, const EaseEmotion& /*emotion*/) {
    return std::nullopt;
  }
  virtual bool markAllMessagesAsRead(EaseMessageViewController& /*screen*/) { return false; }
};
