#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/UIView.h"

class NSTimer;
class UIImageView;
class UILabel;

// The square overlay shown while the user holds the record button: a picture that follows the
// loudness of the recording and a prompt about cancelling (red once the finger has left the
// button). The chat screen drives its states; the level comes from the voice device manager.
class EaseRecordView : public UIView {
 public:
  static std::shared_ptr<EaseRecordView> create(const CGRect& frame) { return construct<EaseRecordView>(frame); }
  ~EaseRecordView() override;

  // Class-wide defaults on the appearance proxy, registered once on first use.
  static void registerAppearanceDefaults();

  const std::vector<std::string>& voiceMessageAnimationImages() const { return animationImages_; }
  void setVoiceMessageAnimationImages(const std::vector<std::string>& names) { animationImages_ = names; }
  const std::string& upCancelText() const { return upCancelText_; }
  // Also shows the text in the prompt at once.
  void setUpCancelText(const std::string& text);
  const std::string& loosenCancelText() const { return loosenCancelText_; }
  void setLoosenCancelText(const std::string& text) { loosenCancelText_ = text; }

  // One per event of the record button.
  void recordButtonTouchDown();
  void recordButtonDragOutside();
  void recordButtonDragInside();
  void recordButtonTouchUpInside();
  void recordButtonTouchUpOutside();

  // One tick of the level timer.
  void setVoiceImage();
  // The picture name shown for a level from 0 to 1.
  std::string imageNameForLevel(double level) const;

  const std::shared_ptr<UIImageView>& levelImageView() const { return recordAnimationView_; }
  const std::shared_ptr<UILabel>& promptLabel() const { return textLabel_; }
  const std::string& currentImageName() const { return currentImageName_; }
  bool isTimerRunning() const;

 protected:
  void initWithFrame(const CGRect& frame) override;

 private:
  void stopTimer();
  void showImage(const std::string& name);

  std::shared_ptr<UIView> backgroundView_;
  std::shared_ptr<UIImageView> recordAnimationView_;
  std::shared_ptr<UILabel> textLabel_;
  std::shared_ptr<NSTimer> timer_;
  std::vector<std::string> animationImages_;
  std::string upCancelText_;
  std::string loosenCancelText_;
  std::string currentImageName_;
};
