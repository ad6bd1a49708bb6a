#include "app/shell/SYAppStartViewController.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <future>
#include <string>

#include "app/shell/LaunchPicture.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/SYAppStart.h"
#include "app/core/ConsoleLog.h"
#include "app/core/SafeArea.h"
#include "app/core/Utility.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSTimer.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScreen.h"

namespace {

// The name of the system launch picture of this screen size and orientation among the bundle's
// entries (the last that matches wins); empty when none does. Each entry is logged when `log` is set.
std::string systemLaunchPictureName(const CGSize& size, bool portrait, bool log) {
  const Value entries = NSBundle::mainBundle().objectForInfoDictionaryKey("UILaunchImages");
  if (!entries.is_array()) return "";
  const std::string wanted = portrait ? "Portrait" : "Landscape";
  const std::string expected =
      "{" + Values::description(Value(size.width)) + ", " + Values::description(Value(size.height)) + "}";
  std::string name;
  for (const Value& entry : entries) {
    if (!entry.is_object()) continue;
    if (log) {
      ConsoleLog::write("launchImage " + Utility::noneNullString(entry.value("UILaunchImageName", Value())));
      ConsoleLog::write("dict " + Values::jsonText(entry).value_or(""));
    }
    const std::string sizeText = Utility::noneNullString(entry.value("UILaunchImageSize", Value()));
    if (sizeText == expected && Utility::noneNullString(entry.value("UILaunchImageOrientation", Value())) == wanted) {
      name = Utility::noneNullString(entry.value("UILaunchImageName", Value()));
    }
  }
  return name;
}

std::shared_ptr<UIImage> systemLaunchPicture(const CGSize& size) {
  const UIInterfaceOrientation orientation = UIApplication::sharedApplication().statusBarOrientation();
  const bool portrait = orientation == UIInterfaceOrientationPortrait ||
                        orientation == UIInterfaceOrientationPortraitUpsideDown;
  const std::string name = systemLaunchPictureName(size, portrait, true);
  return name.empty() ? nullptr : UIImage::imageNamed(name);
}

// The picture scaled to the canvas's width, drawn from the top and cut at its bottom edge, at up to
// `scale` pixels per point: no more than the picture has across that width (the default one is a 2x
// picture; filling a 3x canvas would only interpolate, and cost the start a full-screen resampling).
// Any thread.
std::shared_ptr<UIImage> fitted(const std::shared_ptr<UIImage>& picture, const CGSize& canvas,
                                CGFloat scale) {
  if (!picture || picture->size().width <= 0) return nullptr;
  const CGFloat height = canvas.width * picture->size().height / picture->size().width;
  const CGFloat density = std::ceil(picture->pixelWidth() / canvas.width - 1e-9);
  UIGraphicsBeginImageContextWithOptions(canvas, false, std::clamp<CGFloat>(density, 1, std::max<CGFloat>(1, scale)));
  picture->drawInRect(CGRectMake(0, 0, canvas.width, height));
  auto result = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  return result;
}

CGSize pictureCanvas(const CGSize& screen) {
  const bool isPad = false;  // the application runs in phone screens only
  return CGSizeMake(screen.width, screen.height - LaunchPicture::bandHeight(screen.height, isPad));
}

// The bundle's pictures decoded and the default one fitted ahead of the screen, off the main thread.
struct PreparedPictures {
  CGSize canvas;
  CGFloat scale = 0;
  std::shared_ptr<UIImage> defaultPicture;
  std::shared_ptr<UIImage> fittedDefault;
};

std::shared_future<PreparedPictures>& preparedPictures() {
  static std::shared_future<PreparedPictures> prepared;
  return prepared;
}

}  // namespace

void SYAppStartViewController::viewDidLoad() {
  VTViewController::viewDidLoad();
  const CGRect screen = UIScreen::mainScreen().bounds();
  const CGFloat width = screen.size.width;
  auto root = view();
  root->setBackgroundColor(UIColor::clearColor());

  // Pictures prepared ahead are waited for here, so nothing is decoded twice.
  PreparedPictures prepared;
  if (preparedPictures().valid()) {
    prepared = preparedPictures().get();
    preparedPictures() = {};
  }
  const LaunchPicture::Choice choice = LaunchPicture::choose();
  auto background = UIImageView::create(screen);
  background->setImage(systemLaunchPicture(screen.size));
  background->setUserInteractionEnabled(true);
  root->addSubview(background);

  const CGSize canvas = pictureCanvas(screen.size);
  const CGFloat scale = UIScreen::mainScreen().scale();
  const std::shared_ptr<UIImage> picture =
      choice.picture ? choice.picture : UIImage::imageNamed(LaunchPicture::kDefaultPictureName);
  auto pictureView = UIImageView::create(CGRectMake(0, 0, canvas.width, canvas.height));
  const bool preparedFits = picture && picture == prepared.defaultPicture &&
                            CGSizeEqualToSize(canvas, prepared.canvas) && scale == prepared.scale;
  pictureView->setImage(preparedFits ? prepared.fittedDefault : fitted(picture, canvas, scale));
  background->addSubview(pictureView);
  pictureView_ = pictureView;
  // Filtered to the window's pixels on a worker while the first layout runs, so the first frame only
  // copies them (3x pictures on a window of fewer pixels per point).
  if (const CGFloat drawingScale = UIScreen::mainScreen().drawingScale(); drawingScale > 0) {
    dispatch_async_global([whole = background->image(), fittedPicture = pictureView->image(), screenSize = screen.size,
                           canvas, drawingScale] {
      if (whole) whole->prepareToDraw(screenSize, drawingScale);
      if (fittedPicture) fittedPicture->prepareToDraw(canvas, drawingScale);
    });
  }

  if (!choice.open_url.empty()) {
    // The window lies over the status bar, but not over the sensor housing.
    auto detail = UIButton::create(CGRectMake(width - 82, SafeArea::sensorHousing() + 15, 64, 25));
    detail->setTitle(kDetailTitle, UIControlStateNormal);
    detail->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
    detail->titleLabel()->setFont(UIFont::systemFontOfSize(12));
    detail->setBackgroundColor(UIColor::colorWithWhite(0, 0.3));
    detail->layer().setCornerRadius(12.5);
    detail->layer().setMasksToBounds(true);
    detail->addTarget(std::static_pointer_cast<SYAppStartViewController>(sharedController()),
                      &SYAppStartViewController::detail_click, UIControlEventTouchUpInside);
    root->addSubview(detail);
    detailButton_ = detail;
  }
}

void SYAppStartViewController::preparePictures() {
  if (preparedPictures().valid()) return;
  const CGSize screen = UIScreen::mainScreen().bounds().size;
  const CGFloat scale = UIScreen::mainScreen().scale();
  // The process has just started: in portrait.
  const std::string systemName = systemLaunchPictureName(screen, true, false);
  preparedPictures() = std::async(std::launch::async, [screen, scale, systemName] {
                         PreparedPictures prepared;
                         if (!systemName.empty()) UIImage::imageNamed(systemName);
                         prepared.canvas = pictureCanvas(screen);
                         prepared.scale = scale;
                         prepared.defaultPicture = UIImage::imageNamed(LaunchPicture::kDefaultPictureName);
                         prepared.fittedDefault = fitted(prepared.defaultPicture, prepared.canvas, scale);
                         return prepared;
                       }).share();
}

void SYAppStartViewController::viewDidAppear(bool animated) {
  VTViewController::viewDidAppear(animated);
  if (view()->alpha() == 0) return SYAppStart::clear();
  std::weak_ptr<SYAppStartViewController> weak = std::static_pointer_cast<SYAppStartViewController>(sharedController());
  timer_ = NSTimer::scheduledTimer(kShowSeconds, false, [weak](NSTimer&) {
    if (auto self = weak.lock()) self->timerFired();
  });
}

bool SYAppStartViewController::isTimerRunning() const { return timer_ && timer_->isValid(); }

void SYAppStartViewController::timerFired() {
  timer_.reset();
  // Faded step by step, so the screen below shows through as the picture goes (view animations
  // take effect at once here).
  const int steps = static_cast<int>(kFadeSeconds / kFadeStepSeconds + 0.5);
  fadeSteps_ = 0;
  std::weak_ptr<SYAppStartViewController> weak = std::static_pointer_cast<SYAppStartViewController>(sharedController());
  fadeTimer_ = NSTimer::scheduledTimer(kFadeStepSeconds, true, [weak, steps](NSTimer& timer) {
    auto self = weak.lock();
    if (!self) return timer.invalidate();
    ++self->fadeSteps_;
    self->view()->setAlpha(std::max(0.0, 1.0 - static_cast<double>(self->fadeSteps_) / steps));
    if (self->fadeSteps_ < steps) return;
    timer.invalidate();
    self->fadeTimer_.reset();
    SYAppStart::clear();
  });
}

void SYAppStartViewController::detail_click(UIButton&) {
  if (timer_) timer_->invalidate();
  timer_.reset();
  if (fadeTimer_) fadeTimer_->invalidate();
  fadeTimer_.reset();
  auto keep = sharedController();
  auto root = view();
  UIView::animateWithDuration(kDetailFadeSeconds, [root] { root->setAlpha(0); });
  auto app = AppDelegate::shared();
  if (!app || app->open_url().empty()) return;
  SYAppStart::clear();
  NSNotificationCenter::defaultCenter().postNotificationName(AppDelegate::kOpenLaunchDetailNotification);
}
