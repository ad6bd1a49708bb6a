#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/uikit/UIView.h"

class CAShapeLayer;
class NSTimer;
class UILabel;

// Level bars that mirror around the middle: the newest level stands next to the middle on both
// sides and older ones move outwards, one bar per feed. A timer asks for a level ten times a second
// once the first callback is set.
class SpectrumView final : public UIView {
 public:
  static std::shared_ptr<SpectrumView> create(const CGRect& frame) { return construct<SpectrumView>(frame); }
  ~SpectrumView() override;

  using LevelCallback = std::function<void()>;
  // The first callback also makes the bars and starts the timer; later ones only replace it.
  void setItemLevelCallback(LevelCallback callback);
  void setLevel(double level);
  // A recogniser volume v (0 to 30): the callback feeds v - 30 from now on.
  void showVolume(int volume);
  void setText(const std::string& text);

  std::size_t numberOfItems() const { return numberOfItems_; }
  const std::vector<double>& levelArray() const { return levelArray_; }
  const std::vector<std::shared_ptr<CAShapeLayer>>& itemArray() const { return itemArray_; }
  const std::shared_ptr<UILabel>& timeLabel() const { return timeLabel_; }

 protected:
  void initWithFrame(const CGRect& frame) override;

 private:
  void updateItems();

  LevelCallback itemLevelCallback_;
  std::size_t numberOfItems_ = 20;
  std::shared_ptr<UILabel> timeLabel_;
  std::vector<double> levelArray_;
  std::vector<std::shared_ptr<CAShapeLayer>> itemArray_;
  double itemHeight_ = 0;
  double itemWidth_ = 0;
  std::shared_ptr<NSTimer> displayLink_;
};
