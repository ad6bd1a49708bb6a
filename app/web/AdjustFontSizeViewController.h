#pragma once

#include <memory>
#include <string>

#include "platform/uikit/CGGeometry.h"
#include "platform/uikit/UIViewController.h"

class AdjustFontSizeVCDelegate;
class UILabel;
class UISlider;
class UITapGestureRecognizer;
class UIView;

// The sheet at the bottom of a container that sets the page text size in five steps over a drawn
// scale. The level is kept for the whole application under "html_font_size".
class AdjustFontSizeViewController final : public UIViewController {
 public:
  static std::shared_ptr<AdjustFontSizeViewController> create();

  void viewDidLoad() override;
  // Places the sheet at the bottom of the screen for the interface orientation.
  void adaptOrientation();

  void valueChanged(UISlider& sender);
  void tapAction(UITapGestureRecognizer& recognizer);
  // The nearest whole number as text; halves go to the even neighbour.
  static std::string numberFormat(double number);
  // Stores the level and has the delegate apply it.
  void changeSize(const std::string& text);

  std::shared_ptr<AdjustFontSizeVCDelegate> delegate_adjustFontSize() const { return delegate_.lock(); }
  void setDelegate_adjustFontSize(std::weak_ptr<AdjustFontSizeVCDelegate> delegate) { delegate_ = std::move(delegate); }

  const std::shared_ptr<UISlider>& slider() const { return slider_; }
  std::shared_ptr<UILabel> lblMin() const { return lblMin_.lock(); }
  std::shared_ptr<UILabel> lblStandard() const { return lblStandard_.lock(); }
  std::shared_ptr<UILabel> lblMax() const { return lblMax_.lock(); }
  std::shared_ptr<UIView> vline_horizontal() const { return vline_horizontal_.lock(); }

 private:
  static bool isPortrait();

  std::weak_ptr<AdjustFontSizeVCDelegate> delegate_;
  std::shared_ptr<UISlider> slider_;
  // Held by the view, as outlets are.
  std::weak_ptr<UILabel> lblMin_;
  std::weak_ptr<UILabel> lblStandard_;
  std::weak_ptr<UILabel> lblMax_;
  std::weak_ptr<UIView> vline_horizontal_;

  CGFloat spacing_ = 0;
  CGFloat rowWidth_ = 0;
  CGFloat screenWidth_ = 0;
  CGFloat screenHeight_ = 0;
};
