#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/UIView.h"

class UILabel;

// A small preview of a pattern: a 3x3 block of tiny dots, the dots of the pass code highlighted,
// above a one-line prompt. Main thread.
class VTGestureTipView final : public UIView {
 public:
  static std::shared_ptr<VTGestureTipView> create(const CGRect& frame) {
    return construct<VTGestureTipView>(frame);
  }

  const std::shared_ptr<UILabel>& tipLabel() const { return tipLabel_; }
  const std::optional<std::string>& passCode() const { return passCode_; }
  // Shows the code's dots and asks for the pattern again.
  void setPassCode(const std::optional<std::string>& passCode);
  // The second pattern differed; the pass code stays.
  void createFail();
  void reset();

  void drawRect(const CGRect& rect) override;

 protected:
  void initWithFrame(const CGRect& frame) override;

 private:
  void setPrompt(const std::string& text, const UIColor& color);

  std::shared_ptr<UILabel> tipLabel_;
  std::optional<std::string> passCode_;
};
