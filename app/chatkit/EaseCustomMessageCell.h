#pragma once

#include "app/chatkit/EaseBaseMessageCell.h"

// The row of a big emotion: the base row with the emotion bubble (a picture on no background,
// at most 100 points wide) instead of a bubble of the body kind. Always 100 high.
class EaseCustomMessageCell : public EaseBaseMessageCell {
 public:
  static std::shared_ptr<EaseCustomMessageCell> create(UITableViewCellStyle style, const std::string& reuseIdentifier,
                                                       IMessageModelPtr model) {
    return construct<EaseCustomMessageCell>(CGRectMake(0, 0, 320, 100), style, reuseIdentifier, std::move(model));
  }
  using EaseBaseMessageCell::EaseBaseMessageCell;

  static std::string cellIdentifierWithModel(const IMessageModel& model) {
    return model.isSender ? "EaseMessageCellSendGif" : "EaseMessageCellRecvGif";
  }
  static double cellHeightWithModel(const IMessageModel& model) {
    (void)model;
    return 100;
  }

  bool isCustomBubbleView(const IMessageModelPtr& model) override {
    (void)model;
    return true;
  }
  void setCustomBubbleView(const IMessageModelPtr& model) override;
  void setCustomModel(const IMessageModelPtr& model) override;
  void updateCustomBubbleViewMargin(const UIEdgeInsets& margin, const IMessageModelPtr& model) override;
};
