#pragma once

#include "platform/uikit/UIGestureRecognizer.h"

enum UISwipeGestureRecognizerDirection : unsigned {
  UISwipeGestureRecognizerDirectionRight = 1 << 0,
  UISwipeGestureRecognizerDirectionLeft = 1 << 1,
  UISwipeGestureRecognizerDirectionUp = 1 << 2,
  UISwipeGestureRecognizerDirectionDown = 1 << 3,
};

// A discrete gesture: the fingers travel 50 points in one of the allowed directions, mostly
// straight, within 0.5 s of coming down. It is recognised once, while they are still moving.
class UISwipeGestureRecognizer : public UIGestureRecognizer {
 public:
  static std::shared_ptr<UISwipeGestureRecognizer> create() {
    return std::make_shared<UISwipeGestureRecognizer>();
  }
  template <class T, class R>
  static std::shared_ptr<UISwipeGestureRecognizer> create(const std::shared_ptr<T>& target,
                                                          void (T::*action)(R&)) {
    auto r = create();
    r->addTarget(target, action);
    return r;
  }
  static std::shared_ptr<UISwipeGestureRecognizer> create(Action action) {
    auto r = create();
    r->addTarget(std::move(action));
    return r;
  }

  // A mask of directions; right by default.
  unsigned direction() const { return direction_; }
  void setDirection(unsigned direction) { direction_ = direction; }
  unsigned long numberOfTouchesRequired() const { return touchesRequired_; }
  void setNumberOfTouchesRequired(unsigned long touches) { touchesRequired_ = touches == 0 ? 1 : touches; }

  void touchesBegan(const UITouchSet& touches, UIEvent& event) override;
  void touchesMoved(const UITouchSet& touches, UIEvent& event) override;
  void touchesEnded(const UITouchSet& touches, UIEvent& event) override;

 protected:
  void reset() override;

 private:
  CGPoint centroid() const;

  unsigned direction_ = UISwipeGestureRecognizerDirectionRight;
  unsigned long touchesRequired_ = 1;
  unsigned long fingers_ = 0;
  CGPoint start_;
  double startTime_ = 0;
};
