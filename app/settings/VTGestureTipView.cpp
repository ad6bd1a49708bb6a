/*
 * Draws a nine-dot preview of a pattern with a prompt line under it. The owner hands in the first
 * pattern, reports a mismatch or starts over; each step sets the prompt, and only the steps that
 * touch the pass code ask for a redraw.
 */
#include "app/settings/VTGestureTipView.h"

#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UILabel.h"

namespace {
constexpr CGFloat kLabelHeight = 20;
constexpr CGFloat kDotSide = 6;
constexpr CGFloat kDotPitch = 15;
constexpr const char* kDrawPrompt = "绘制解锁图案";
constexpr const char* kAgainPrompt = "再次绘制解锁图案";
constexpr const char* kMismatchPrompt = "图案前后不一致，请重新绘制！";
constexpr const char* kDotImage = "GesturesPatternDot_iPhone.png";
constexpr const char* kMarkedDotImage = "GesturesPatternDot_yellow_iPhone.png";
}  // namespace

void VTGestureTipView::initWithFrame(const CGRect& frame) {
  UIView::initWithFrame(frame);
  tipLabel_ = UILabel::create({{0, frame.size.height - kLabelHeight}, {frame.size.width, kLabelHeight}});
  tipLabel_->setFont(UIFont::systemFontOfSize(14));
  tipLabel_->setTextAlignment(NSTextAlignmentCenter);
  tipLabel_->setBackgroundColor(UIColor::clearColor());
  setPrompt(kDrawPrompt, UIColor::whiteColor());
  addSubview(tipLabel_);
}

void VTGestureTipView::setPrompt(const std::string& text, const UIColor& color) {
  tipLabel_->setText(text);
  tipLabel_->setTextColor(color);
}

void VTGestureTipView::setPassCode(const std::optional<std::string>& passCode) {
  setPrompt(kAgainPrompt, UIColor::whiteColor());
  passCode_ = passCode;
  setNeedsDisplay();
}

void VTGestureTipView::createFail() { setPrompt(kMismatchPrompt, UIColor::redColor()); }

void VTGestureTipView::reset() {
  passCode_.reset();
  setPrompt(kDrawPrompt, UIColor::whiteColor());
  setNeedsDisplay();
}

// The block is centred on the view's own middle.
void VTGestureTipView::drawRect(const CGRect&) {
  const auto plain = UIImage::imageNamed(kDotImage);
  const auto marked = UIImage::imageNamed(kMarkedDotImage);
  const CGFloat middle = bounds().size.width / 2;
  for (int dot = 0; dot < 9; ++dot) {
    // Dots are numbered 0 to 8 row by row and the code names them by digit, so "048" marks the
    // falling diagonal. The order of the stroke is not shown.
    const bool inCode = passCode_ && passCode_->find(static_cast<char>('0' + dot)) != std::string::npos;
    const auto& image = inCode ? marked : plain;
    if (!image) continue;
    // Column 0, 1 or 2 becomes an offset of -15, 0 or 15. In a view 100 wide, dot 5 has its centre
    // at x 65, so it is drawn from x 62, y 15.
    const CGFloat centerX = middle + (dot % 3 - 1) * kDotPitch;
    image->drawInRect({{centerX - kDotSide / 2, (dot / 3) * kDotPitch}, {kDotSide, kDotSide}});
  }
}
