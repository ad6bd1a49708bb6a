/*
 * Draws the recording overlay: a level picture above a prompt. Touching down starts a repeating
 * timer, each tick reads the recorder's level and maps it to a picture name, and either touch-up
 * stops the timer. Dragging out and in changes only the prompt, so the picture keeps following the
 * level meanwhile. Pictures and texts come from the appearance proxy, whose defaults are
 * registered before they are read.
 */
#include "app/chatkit/EaseRecordView.h"

#include <cstdio>
#include <optional>

#include "app/chatkit/ChatKitResources.h"
#include "app/chatkit/EMCDDeviceManager.h"
#include "platform/foundation/NSTimer.h"
#include "platform/uikit/UIAppearance.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"

namespace {

// Names run from 001 to 020, quietest first, as imageNameForLevel takes the list to rise with the
// level.
std::vector<std::string> levelImageNames() {
  std::vector<std::string> names;
  for (int i = 1; i <= 20; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "TolvaneResource.bundle/VoiceSearchFeedback%03d", i);
    names.emplace_back(name);
  }
  return names;
}

}  // namespace

void EaseRecordView::registerAppearanceDefaults() {
  // Each only where no value is set: one set before the first overlay, or after the values were
  // forgotten, is not overwritten.
  auto proxy = UIAppearance::forClass<EaseRecordView>();
  if (!proxy.get<std::vector<std::string>>("voiceMessageAnimationImages")) {
    proxy.set("voiceMessageAnimationImages", levelImageNames(), &EaseRecordView::setVoiceMessageAnimationImages);
  }
  if (!proxy.get<std::string>("upCancelText")) {
    proxy.set("upCancelText", ChatKitResources::localizedString("message.toolBar.record.upCancel"),
              &EaseRecordView::setUpCancelText);
  }
  if (!proxy.get<std::string>("loosenCancelText")) {
    proxy.set("loosenCancelText", ChatKitResources::localizedString("message.toolBar.record.loosenCancel"),
              &EaseRecordView::setLoosenCancelText);
  }
}

void EaseRecordView::initWithFrame(const CGRect& frame) {
  UIView::initWithFrame(frame);
  registerAppearanceDefaults();
  const CGRect bounds = this->bounds();

  backgroundView_ = UIView::create(bounds);
  backgroundView_->setBackgroundColor(UIColor::grayColor());
  backgroundView_->setAlpha(0.6);
  backgroundView_->layer().setCornerRadius(5);
  backgroundView_->setClipsToBounds(true);
  addSubview(backgroundView_);

  // The bottom 30 points are left for the prompt. In a 140 × 140 overlay the picture gets 120 ×
  // 110 and the prompt 130 × 25, starting at 110.
  recordAnimationView_ = UIImageView::create(CGRectMake(10, 0, bounds.size.width - 20, bounds.size.height - 30));
  recordAnimationView_->setContentMode(UIViewContentModeScaleAspectFit);
  addSubview(recordAnimationView_);
  showImage("TolvaneResource.bundle/VoiceSearchFeedback001");

  textLabel_ = UILabel::create(CGRectMake(5, bounds.size.height - 30, bounds.size.width - 10, 25));
  textLabel_->setTextAlignment(NSTextAlignmentCenter);
  textLabel_->setFont(UIFont::systemFontOfSize(13));
  textLabel_->setTextColor(UIColor::whiteColor());
  textLabel_->setBackgroundColor(UIColor::clearColor());
  textLabel_->layer().setCornerRadius(5);
  textLabel_->setClipsToBounds(true);
  addSubview(textLabel_);

  // The class defaults reach the overlay now, not only when it first enters a window.
  auto proxy = UIAppearance::forClass<EaseRecordView>();
  animationImages_ = proxy.get<std::vector<std::string>>("voiceMessageAnimationImages").value_or(levelImageNames());
  loosenCancelText_ = proxy.get<std::string>("loosenCancelText").value_or("");
  // Goes through the setter so the prompt shows the text at once, which is why the label is made
  // earlier.
  setUpCancelText(proxy.get<std::string>("upCancelText").value_or(""));
}

// Ends the ticks with the overlay, should it go away while a touch is still held.
EaseRecordView::~EaseRecordView() {
  if (timer_) timer_->invalidate();
}

void EaseRecordView::setUpCancelText(const std::string& text) {
  upCancelText_ = text;
  // The label may not exist yet; the text is then only stored.
  if (textLabel_) textLabel_->setText(text);
}

// Remembers the name so that setVoiceImage can tell whether the picture has to change.
void EaseRecordView::showImage(const std::string& name) {
  currentImageName_ = name;
  recordAnimationView_->setImage(UIImage::imageNamed(name));
}

bool EaseRecordView::isTimerRunning() const { return timer_ && timer_->isValid(); }

void EaseRecordView::stopTimer() {
  if (timer_) timer_->invalidate();
  timer_.reset();
}

void EaseRecordView::recordButtonTouchDown() {
  textLabel_->setText(upCancelText_);
  textLabel_->setBackgroundColor(UIColor::clearColor());
  // A timer of an earlier touch that never ended would keep ticking beside the new one.
  stopTimer();
  // A strong capture would make a cycle of overlay, timer and block, and the destructor that stops
  // the timer would never run.
  std::weak_ptr<EaseRecordView> weak = std::static_pointer_cast<EaseRecordView>(shared());
  // Ticks 20 times a second.
  timer_ = NSTimer::scheduledTimer(0.05, true, [weak](NSTimer&) {
    if (auto self = weak.lock()) self->setVoiceImage();
  });
}

void EaseRecordView::recordButtonDragOutside() {
  textLabel_->setText(loosenCancelText_);
  textLabel_->setBackgroundColor(UIColor::redColor());
}

void EaseRecordView::recordButtonDragInside() {
  textLabel_->setText(upCancelText_);
  textLabel_->setBackgroundColor(UIColor::clearColor());
}

// Leaves the prompt and the last picture as they are; the next touch down resets the prompt.
void EaseRecordView::recordButtonTouchUpInside() { stopTimer(); }

void EaseRecordView::recordButtonTouchUpOutside() { stopTimer(); }

// With 20 names, a level of 0.5 gives index 10, the name ending in 011. A level of 1 gives 20,
// past the end, and so takes the last name.
std::string EaseRecordView::imageNameForLevel(double level) const {
  if (animationImages_.empty()) return "";
  const double scaled = level * static_cast<double>(animationImages_.size());
  // Written as a negation so that NaN, like a negative level, falls to the first name instead of
  // reaching the cast.
  if (!(scaled >= 0)) return animationImages_.front();
  const auto index = static_cast<std::size_t>(scaled);
  return index < animationImages_.size() ? animationImages_[index] : animationImages_.back();
}

void EaseRecordView::setVoiceImage() {
  const std::string name = imageNameForLevel(EMCDDeviceManager::sharedInstance().emPeekRecorderVoiceMeter());
  // With an empty name list the current picture stays. An unchanged name is skipped, which saves
  // setting the same image on every tick.
  if (!name.empty() && name != currentImageName_) showImage(name);
}
