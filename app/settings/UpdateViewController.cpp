/*
 * Builds a card over a dimmed window, sizes it to the release notes and reports which button was
 * pressed. viewDidLoad creates the subviews before laying them out, as layoutCard uses them
 * without checking. The layout runs downwards: the height of the notes gives the top of the
 * buttons, that gives the height of the card, and the card is then centred on the screen. Both
 * buttons end in tell, which passes the view and a button index to the delegate.
 */
#include "app/settings/UpdateViewController.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

#include "app/core/UIColor_HexRGB.h"
#include "app/settings/UpdateVCDelegate.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/NSStringDrawing.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScreen.h"

namespace {

constexpr CGFloat kCardSide = 35;
// Margin inside the card, and also the space between the two buttons.
constexpr CGFloat kInset = 15;
constexpr CGFloat kUpdateButtonHeight = 33;
constexpr CGFloat kUpdateButtonGap = 25;
constexpr CGFloat kLeftCap = 125;

UIFont versionFont() { return UIFont::boldSystemFontOfSize(15); }
UIFont notesFont() { return UIFont::systemFontOfSize(14); }

// The card's background picture and its top cap for a screen width.
struct Background {
  const char* name;
  long topCap;
};
Background backgroundFor(CGFloat screenWidth) {
  // Exactly 375 gets the middle picture and 414 or more the largest; any other width, such as 320,
  // gets the base one. layoutCard picks the top of the notes by the same limits, so change them
  // together.
  if (screenWidth == 375) return {"updateTip_6", 170};
  if (screenWidth >= 414) return {"updateTip_6p", 180};
  return {"updateTip", 150};
}

}  // namespace

std::shared_ptr<UpdateViewController> UpdateViewController::initWithNotes(const std::string& notes,
                                                                          const std::string& version, bool forced) {
  return std::make_shared<UpdateViewController>(notes, version, forced);
}

UpdateViewController::UpdateViewController(std::string notes, std::string version, bool forced)
    : releaseNotes_(std::move(notes)), version_(std::move(version)), forced_(forced) {}

void UpdateViewController::viewDidLoad() {
  UIViewController::viewDidLoad();
  view()->setBackgroundColor(UIColor::colorWithWhite(0, 0.3));
  makeSubviews();
  layoutCard();
}

void UpdateViewController::makeSubviews() {
  auto self = std::static_pointer_cast<UpdateViewController>(sharedController());
  vContent_ = UIView::create();
  vContent_->setBackgroundColor(UIColor::clearColor());
  view()->addSubview(vContent_);
  imgvBg_ = UIImageView::create();
  // Added before the labels and buttons, so that it lies beneath them.
  vContent_->addSubview(imgvBg_);

  lblVersion_ = UILabel::create();
  lblVersion_->setFont(versionFont());
  lblVersion_->setTextColor(UIColor::whiteColor());
  lblVersion_->setText("V " + version_);
  vContent_->addSubview(lblVersion_);

  lblTips_ = UILabel::create();
  lblTips_->setFont(notesFont());
  lblTips_->setTextColor(UIColor_HexRGB::colorFromHexRGB(Value("333333")));
  // Zero lifts the label's own line limit; the frame set in layoutCard is what bounds the text.
  lblTips_->setNumberOfLines(0);
  lblTips_->setText(releaseNotes_);
  vContent_->addSubview(lblTips_);

  btnCancel_ = UIButton::create();
  btnCancel_->setTitle("以后再说", UIControlStateNormal);
  btnCancel_->setTitleColor(UIColor_HexRGB::colorFromHexRGB(Value("666666")), UIControlStateNormal);
  btnCancel_->setBackgroundColor(UIColor::whiteColor());
  btnCancel_->addTarget(self, &UpdateViewController::btnCancel_TouchUpInside, UIControlEventTouchUpInside);
  vContent_->addSubview(btnCancel_);

  btnOk_ = UIButton::create();
  btnOk_->setTitle("立即更新", UIControlStateNormal);
  btnOk_->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
  btnOk_->setBackgroundColor(UIColor_HexRGB::colorFromHexRGB(Value("249bFF")));
  btnOk_->addTarget(self, &UpdateViewController::btnOk_TouchUpInside, UIControlEventTouchUpInside);
  vContent_->addSubview(btnOk_);
}

// Works from the screen's width. At 375 the card is 305 wide, the notes 275 and each button 130,
// with cancel from 15 to 145 and update from 160 to 290.
void UpdateViewController::layoutCard() {
  const CGRect screen = UIScreen::mainScreen().bounds();
  const CGFloat screenWidth = screen.size.width;
  const CGFloat width = screenWidth - 2 * kCardSide;

  // The label is placed from the card's right edge to fit the picture for that width: it starts at
  // 100 on a 320 screen, at 130 on 375 and at 149 on 414.
  if (screenWidth == 320) {
    lblVersion_->setFrame({{width - 150, 90}, {50, 21}});
  } else if (screenWidth == 375) {
    lblVersion_->setFrame({{width - 175, 111}, {50, 21}});
  } else {
    lblVersion_->setFrame({{width - 195, 127}, {50, 21}});
  }

  const CGFloat notesTop = screenWidth == 375 ? 180 : screenWidth >= 414 ? 200 : 160;
  const CGFloat notesWidth = width - 2 * kInset;
  CGFloat notesHeight = 0;
  // Without notes the height stays 0 and the buttons move up to 25 below where the notes would
  // start.
  if (!releaseNotes_.empty()) {
    // Measured with the label's own font and width and no height limit; rounding up keeps a
    // fraction of a point from cutting the last line.
    notesHeight = std::ceil(NSStringDrawing::sizeWithFont(releaseNotes_, notesFont(),
                                                          {notesWidth, std::numeric_limits<CGFloat>::max()},
                                                          NSLineBreakByWordWrapping)
                                .height);
  }
  // Counted in lines of the version's font, as the card's art is drawn for it.
  const CGFloat lineHeight = versionFont().lineHeight();
  // The first test avoids dividing by zero. The cast drops the fraction: with a line height of 18,
  // notes 170 high count as 9 lines and are cut to 162, while 150 counts as 8 and stays.
  if (lineHeight > 0 && static_cast<long>(notesHeight / lineHeight) >= kMaxNoteLines) {
    notesHeight = kMaxNoteLines * lineHeight;
  }
  lblTips_->setFrame({{kInset, notesTop}, {notesWidth, notesHeight}});

  const CGFloat buttonsTop = notesTop + notesHeight + kUpdateButtonGap;
  const CGFloat half = (width - 45) / 2;
  btnCancel_->setFrame({{kInset, buttonsTop}, {half, kUpdateButtonHeight}});
  btnCancel_->layer().setCornerRadius(4);
  btnCancel_->layer().setMasksToBounds(true);
  btnCancel_->layer().setBorderWidth(1);
  btnCancel_->layer().setBorderColor(UIColor_HexRGB::colorFromHexRGB(Value("cdcdcd")));
  // Cancel is still given a frame when the update is forced, but it is hidden and the update
  // button takes over its space.
  btnCancel_->setHidden(forced_);
  if (forced_) {
    // Two halves and the gap between them: on a 375 screen 2 * 130 + 15 = 275, the same width as
    // the notes.
    btnOk_->setFrame({{kInset, buttonsTop}, {2 * half + kInset, kUpdateButtonHeight}});
  } else {
    btnOk_->setFrame({{kInset + half + kInset, buttonsTop}, {half, kUpdateButtonHeight}});
  }
  btnOk_->layer().setCornerRadius(4);
  btnOk_->layer().setMasksToBounds(true);

  // On a 375 by 667 screen with notes 100 high, the buttons start at 305, the card is 353 high and
  // its top lies at 157.
  const CGFloat height = buttonsTop + kUpdateButtonHeight + kInset;
  vContent_->setFrame({{kCardSide, (screen.size.height - height) / 2}, {width, height}});

  const Background background = backgroundFor(screenWidth);
  if (auto picture = UIImage::imageNamed(background.name)) {
    // The caps keep the art at the left and top unstretched; the extra height for long notes comes
    // from the part below the top cap.
    imgvBg_->setImage(picture->stretchableImageWithLeftCapWidth(static_cast<long>(kLeftCap), background.topCap));
  }
  imgvBg_->setFrame({{0, 0}, {width, height}});
}

void UpdateViewController::tell(long buttonIndex) {
  // Locking keeps the delegate alive during the call; if it is already gone, the press has no
  // effect.
  if (auto delegate = delegate_updatevc()) delegate->updateView(view(), buttonIndex);
}

void UpdateViewController::btnCancel_TouchUpInside(UIButton&) { tell(kCancelIndex); }

void UpdateViewController::btnOk_TouchUpInside(UIButton&) { tell(kUpdateIndex); }
