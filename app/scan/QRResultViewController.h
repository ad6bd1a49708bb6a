#pragma once

#include <memory>
#include <string>

#include "app/core/VTViewController.h"
#include "platform/uikit/UIScrollViewObserver.h"

class UITextView;

// Shows a scanned text that opens nothing (not an address, or one that does not parse) in a
// bordered text view, kept vertically centred, with a button that copies it. The opener sets the
// result before pushing the screen. Main thread.
class QRResultViewController final : public VTViewController, public UIScrollViewObserver {
 public:
  static constexpr const char* kTitle = "提示";
  static constexpr const char* kCopyTitle = "复制";
  static constexpr const char* kCopiedTip = "复制成功";
  static constexpr const char* kBorderColor = "dfdfdf";
  static constexpr const char* kButtonColor = "249bFF";
  static constexpr CGFloat kFontSize = 16;
  static constexpr CGFloat kMargin = 10;
  static constexpr CGFloat kTextTop = 95;
  static constexpr CGFloat kMeasureWidth = 300;
  static constexpr CGFloat kMinTextHeight = 80;
  static constexpr CGFloat kTextPadding = 40;
  static constexpr CGFloat kButtonGap = 25;
  static constexpr CGFloat kButtonHeight = 44;
  static constexpr CGFloat kButtonRadius = 5;
  // What the screen keeps free beside the text view: its top, the button and two gaps (and the
  // phone's bars, SafeArea).
  static constexpr CGFloat kReservedHeight = kTextTop + kButtonHeight + kButtonGap + 20;

  static std::shared_ptr<QRResultViewController> create() { return std::make_shared<QRResultViewController>(); }
  ~QRResultViewController() override;

  const std::string& result() const { return result_; }
  void setResult(const std::string& result) { result_ = result; }

  void viewDidLoad() override;
  void setResultControlFrame();
  void btn_copy_touchUpInside(UIButton& sender);
  // The back button: pops this screen.
  void backView();

  std::shared_ptr<UITextView> txtResult() const { return txtResult_.lock(); }
  std::shared_ptr<UIButton> btn_copy() const { return btn_copy_.lock(); }

  // Keeps the text vertically centred as its content size changes.
  void scrollViewDidChangeContentSize(UIScrollView& scrollView) override;

 private:
  void buildInterface();
  void centreText(UIScrollView& textView);

  std::string result_;
  std::weak_ptr<UITextView> txtResult_;
  std::weak_ptr<UIButton> btn_copy_;
};
