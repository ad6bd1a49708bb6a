#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/UIView.h"

class VTGestureCodeViewDelegate;

// The 3x3 pattern pad: nine dots, a line that follows the finger from dot to dot and, when the finger
// lifts, the code of the visited dots (their indices 0-8, row by row from the top left, in visiting
// order, none twice). It knows no stored code: the owner marks a wrong stroke and clears the pad.
// Main thread.
class VTGestureCodeView final : public UIView {
 public:
  static std::shared_ptr<VTGestureCodeView> create(const CGRect& frame) {
    return construct<VTGestureCodeView>(frame);
  }

  // The side of a dot's square (drawing and hits). The dot centres keep the size of creation.
  CGFloat checkItemSize() const { return checkItemSize_; }
  void setCheckItemSize(CGFloat size) {
    checkItemSize_ = size;
    setNeedsDisplay();
  }
  const std::shared_ptr<UIImage>& itemBackgroundImage() const { return itemBackgroundImage_; }
  void setItemBackgroundImage(std::shared_ptr<UIImage> image) {
    itemBackgroundImage_ = std::move(image);
    setNeedsDisplay();
  }
  const std::shared_ptr<UIImage>& checkImage() const { return checkImage_; }
  void setCheckImage(std::shared_ptr<UIImage> image) {
    checkImage_ = std::move(image);
    setNeedsDisplay();
  }
  const std::shared_ptr<UIImage>& uncheckImage() const { return uncheckImage_; }
  void setUncheckImage(std::shared_ptr<UIImage> image) {
    uncheckImage_ = std::move(image);
    setNeedsDisplay();
  }
  const std::shared_ptr<UIImage>& warningImage() const { return warningImage_; }
  void setWarningImage(std::shared_ptr<UIImage> image) {
    warningImage_ = std::move(image);
    setNeedsDisplay();
  }
  UIColor strokeColor() const { return strokeColor_; }
  void setStrokeColor(const UIColor& color) {
    strokeColor_ = color;
    setNeedsDisplay();
  }
  UIColor warningColor() const { return warningColor_; }
  void setWarningColor(const UIColor& color) {
    warningColor_ = color;
    setNeedsDisplay();
  }
  CGFloat strokeLineWidth() const { return strokeLineWidth_; }
  void setStrokeLineWidth(CGFloat width) {
    strokeLineWidth_ = width;
    setNeedsDisplay();
  }

  std::shared_ptr<VTGestureCodeViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<VTGestureCodeViewDelegate> delegate) { delegate_ = std::move(delegate); }

  // The code of the finished stroke; nullopt while none is finished.
  const std::optional<std::string>& code() const { return code_; }
  bool isWarning() const { return warning_; }
  // YES also clears the pad 0.4 s later (that reset is never cancelled).
  void setWarning(bool warning);
  bool done() const { return done_; }
  // YES builds the code and tells the delegate; NO drops the code.
  void setDone(bool done);
  // Back to an empty pad: no dot visited, no warning, not done.
  void reset();

  void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
  void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
  void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
  void touchesCancelled(const UITouchSet& touches, UIEvent* event) override;
  void drawRect(const CGRect& rect) override;

  static CGRect squareRect(const CGPoint& center, CGFloat side);
  static float distance(const CGPoint& a, const CGPoint& b);

 protected:
  void initWithFrame(const CGRect& frame) override;

 private:
  static constexpr int kDots = 9;
  void track(const UITouchSet& touches);
  int hitItem(const CGPoint& point) const;
  void addPathWithIndex(int index);
  int pathCount() const;
  // A picture is drawn at the dot size, or at its own width when that is smaller.
  CGFloat pictureSide(const std::shared_ptr<UIImage>& image) const;

  CGFloat checkItemSize_ = 65;
  std::shared_ptr<UIImage> itemBackgroundImage_;
  std::shared_ptr<UIImage> checkImage_;
  std::shared_ptr<UIImage> uncheckImage_;
  std::shared_ptr<UIImage> warningImage_;
  UIColor strokeColor_ = UIColor::greenColor();
  UIColor warningColor_ = UIColor::redColor();
  CGFloat strokeLineWidth_ = 3.0;
  std::optional<std::string> code_;
  std::weak_ptr<VTGestureCodeViewDelegate> delegate_;
  bool warning_ = false;
  std::array<CGPoint, kDots> itemLocations_{};
  CGPoint currentPoint_{};
  std::array<int, kDots> status_{-1, -1, -1, -1, -1, -1, -1, -1, -1};
  std::array<int, kDots> pathIndex_{-1, -1, -1, -1, -1, -1, -1, -1, -1};
  bool done_ = false;
};
