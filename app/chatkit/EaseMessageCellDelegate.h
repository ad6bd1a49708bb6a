#pragma once

#include "app/chatkit/IMessageModel.h"

class EaseMessageCell;

// What a chat row reports; every operation is optional (the defaults do nothing).
class EaseMessageCellDelegate {
 public:
  virtual ~EaseMessageCellDelegate() = default;
  // A tap on the bubble of a row that reacts to taps.
  virtual void messageCellSelected(const IMessageModelPtr& model) { (void)model; }
  // A tap on the resend button.
  virtual void statusButtonSelcted(const IMessageModelPtr& model, EaseMessageCell& cell) {
    (void)model;
    (void)cell;
  }
  virtual void avatarViewSelcted(const IMessageModelPtr& model) { (void)model; }
};
