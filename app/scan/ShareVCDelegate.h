#pragma once

#include <string>

// What the share sheet leaves to its owner. Every operation is optional: a delegate names the ones it
// answers in respondsToShareOperation, and the sheet calls nothing else (an unanswered action is
// skipped silently).
class ShareVCDelegate {
 public:
  enum class Operation {
    cancel_share_click,
    check_result,
    refresh_click,
    feedback_click,
    openAdjustFontSize,
    shareByChengfna,
  };

  virtual ~ShareVCDelegate() = default;

  virtual bool respondsToShareOperation(Operation operation) const {
    (void)operation;
    return false;
  }

  // The sheet wants to close: after every action and on its cancel button.
  virtual void cancel_share_click() {}
  virtual void check_result(bool success, const std::string& tip) {
    (void)success;
    (void)tip;
  }
  virtual void refresh_click() {}
  virtual void feedback_click() {}
  virtual void openAdjustFontSize() {}
  // The link into the in-app chat.
  virtual void shareByChengfna(const std::string& title, const std::string& desc, const std::string& imgUrl,
                               const std::string& openUrl) {
    (void)title;
    (void)desc;
    (void)imgUrl;
    (void)openUrl;
  }
};
