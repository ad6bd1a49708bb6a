/*
 * Builds a sheet with a slider from 1 to 5 over a drawn scale and turns drags and taps into a
 * whole text-size level. Both gestures end in one path: the position becomes a number,
 * numberFormat rounds it to text, and changeSize moves the thumb, saves the level and tells the
 * delegate. The row measurements taken in viewDidLoad are reused when a tap is placed, and the
 * saved level is where the slider starts the next time.
 */
#include "app/web/AdjustFontSizeViewController.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/core/SafeArea.h"
#include "app/core/UIColor_HexRGB.h"
#include "app/core/Utility.h"
#include "app/web/AdjustFontSizeVCDelegate.h"
#include "app/web/MainViewController.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UISlider.h"
#include "platform/uikit/UITapGestureRecognizer.h"
#include "platform/uikit/UIView.h"

namespace {

// The fixed offsets in viewDidLoad have to fit this height: the slider ends at 110 in portrait and
// at 100 in landscape.
constexpr CGFloat kSheetHeight = 140;
// The divisor 4 for the tick gap and the slider's maximum of 5 are written out separately, so a
// change here must reach them too.
constexpr int kTicks = 5;

std::shared_ptr<UILabel> scaleLabel(const CGRect& frame, const char* text, CGFloat size) {
  auto label = UILabel::create(frame);
  label->setText(text);
  label->setFont(UIFont::systemFontOfSize(size));
  label->setTextColor(UIColor_HexRGB::colorFromHexRGB(Value("333333")));
  label->setTextAlignment(NSTextAlignmentCenter);
  return label;
}

}  // namespace

std::shared_ptr<AdjustFontSizeViewController> AdjustFontSizeViewController::create() {
  return std::make_shared<AdjustFontSizeViewController>();
}

// Anything but the two portrait values, an unknown orientation included, takes the landscape
// layout.
bool AdjustFontSizeViewController::isPortrait() {
  const UIInterfaceOrientation orientation = UIApplication::sharedApplication().statusBarOrientation();
  return orientation == UIInterfaceOrientationPortrait || orientation == UIInterfaceOrientationPortraitUpsideDown;
}

void AdjustFontSizeViewController::viewDidLoad() {
  UIViewController::viewDidLoad();
  screenWidth_ = Utility::getCurrentScreenWidth();
  screenHeight_ = Utility::getCurrentScreenHeight();
  view()->setBackgroundColor(UIColor::whiteColor());

  const bool portrait = isPortrait();
  const CGFloat x0 = portrait ? 40 : 120;
  const CGFloat labelTop = portrait ? 45 : 35;
  const CGFloat line = portrait ? 90 : 80;
  rowWidth_ = portrait ? screenWidth_ - 80 : screenWidth_ - 240;
  // Five ticks leave four gaps. In portrait at a width of 360 the row is 280 and the gap 70, so
  // the ticks stand at 40, 110, 180, 250 and 320.
  spacing_ = rowWidth_ / 4;
  const CGFloat scale = UIScreen::mainScreen().scale();
  // Two device pixels, but at least one point: 2 at scale 1, and 1 at scales 2 and 3.
  const CGFloat hairline = std::max<CGFloat>(2 / scale, 1);
  const UIColor grey = UIColor_HexRGB::colorFromHexRGB(Value("989898"));

  // The slider is 20 high from the same top, so line + 10 is its middle; at scale 2 in portrait
  // this line covers 99.5 to 100.5.
  auto scaleLine = UIView::create(CGRectMake(x0, line + 10 - 1 / scale, rowWidth_, hairline));
  scaleLine->setBackgroundColor(grey);
  view()->addSubview(scaleLine);
  vline_horizontal_ = scaleLine;

  for (int k = 0; k < kTicks; ++k) {
    auto tick = UIView::create(CGRectMake(x0 + k * spacing_ - 1 / scale, line + 5, hairline, 10));
    tick->setBackgroundColor(grey);
    view()->addSubview(tick);
  }

  auto small = scaleLabel(CGRectMake(x0 - 5, labelTop, 30, 30), "小", 13);
  auto standard = scaleLabel(CGRectMake(x0 + spacing_ - 15, labelTop, 40, 30), "标准", 15);
  auto large = scaleLabel(CGRectMake(x0 + 4 * spacing_ - 9, labelTop, 30, 30), "大", 19);
  for (const auto& label : {small, standard, large}) view()->addSubview(label);
  lblMin_ = small;
  lblStandard_ = standard;
  lblMax_ = large;

  slider_ = UISlider::create(portrait ? CGRectMake(30, line, screenWidth_ - 60, 20)
                                      : CGRectMake(110, line, screenWidth_ - 220, 20));
  slider_->setMinimumValue(1);
  slider_->setMaximumValue(5);
  // Only the thumb shows; the scale is drawn underneath.
  slider_->setMinimumTrackTintColor(UIColor::clearColor());
  slider_->setMaximumTrackTintColor(UIColor::clearColor());
  slider_->setContinuous(true);
  // shared_from_this needs an existing shared_ptr owner, so the controller must come from create()
  // and the view must not load during construction.
  auto self = std::static_pointer_cast<AdjustFontSizeViewController>(shared_from_this());
  slider_->addTarget(self, &AdjustFontSizeViewController::valueChanged, UIControlEventValueChanged);
  slider_->addGestureRecognizer(UITapGestureRecognizer::create(self, &AdjustFontSizeViewController::tapAction));

  NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
  const bool stored = !defaults.objectForKey(kHtmlFontSize).is_null();
  // Without a saved level the slider starts at 2, the tick under the second label.
  slider_->setValue(stored ? static_cast<float>(defaults.doubleForKey(kHtmlFontSize)) : 2.0f);
  view()->addSubview(slider_);
}

void AdjustFontSizeViewController::adaptOrientation() {
  if (isPortrait()) {
    // In the page's view, below the navigation bar, above the home indicator.
    view()->setFrame(CGRectMake(0, screenHeight_ - kSheetHeight - SafeArea::topBars() - SafeArea::homeBand(),
                                screenWidth_, kSheetHeight));
  } else {
    view()->setFrame(CGRectMake(0, screenHeight_ - kSheetHeight - 32, screenWidth_, kSheetHeight));
  }
}

// The slider is continuous, so this runs during a drag as well: a thumb at 2.6 is set to 3, saved
// and applied before the finger lifts.
void AdjustFontSizeViewController::valueChanged(UISlider& sender) { changeSize(numberFormat(sender.value())); }

void AdjustFontSizeViewController::tapAction(UITapGestureRecognizer& recognizer) {
  const CGFloat x = recognizer.locationInView(slider_.get()).x;
  double value = 0;
  if (isPortrait()) {
    value = (x - 40) / rowWidth_ * 5 + 1;
  } else {
    // Level 1 gets half a gap and each later level a full one. With a gap of 100 the bands are
    // 0-50, 50-150, 150-250, 250-350 and 350-450; a tap exactly on 150 gives 2, because the first
    // matching band wins.
    const CGFloat half = spacing_ / 2;
    if (x >= 0 && x <= half) {
      value = 1;
    } else {
      for (int level = 2; level <= kTicks; ++level) {
        const CGFloat start = half + (level - 2) * spacing_;
        if (x >= start && x <= start + spacing_) {
          value = level;
          break;
        }
      }
    }
  }
  changeSize(numberFormat(value));
}

// So 2.5 gives "2" while 3.5 gives "4".
std::string AdjustFontSizeViewController::numberFormat(double number) {
  // The default rounding mode takes halves to the even neighbour; the cast keeps "-0" out.
  return std::to_string(static_cast<long long>(std::nearbyint(number)));
}

void AdjustFontSizeViewController::changeSize(const std::string& text) {
  const long level = std::strtol(text.c_str(), nullptr, 10);
  if (slider_) slider_->setValue(static_cast<float>(level));
  // Saved before the delegate is called, so a delegate that reads the setting finds the new level;
  // with no delegate left the level is still kept.
  NSUserDefaults::standardUserDefaults().setInteger(level, kHtmlFontSize);
  if (auto delegate = delegate_.lock()) delegate->setHtmlFontSize(level);
}
