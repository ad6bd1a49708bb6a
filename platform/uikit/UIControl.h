#pragma once

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "platform/uikit/UIView.h"

enum UIControlEvents : unsigned {
  UIControlEventTouchDown = 1u << 0,
  UIControlEventTouchDownRepeat = 1u << 1,
  UIControlEventTouchDragInside = 1u << 2,
  UIControlEventTouchDragOutside = 1u << 3,
  UIControlEventTouchDragEnter = 1u << 4,
  UIControlEventTouchDragExit = 1u << 5,
  UIControlEventTouchUpInside = 1u << 6,
  UIControlEventTouchUpOutside = 1u << 7,
  UIControlEventTouchCancel = 1u << 8,
  UIControlEventValueChanged = 1u << 12,
  UIControlEventEditingDidBegin = 1u << 16,
  UIControlEventEditingChanged = 1u << 17,
  UIControlEventEditingDidEnd = 1u << 18,
  UIControlEventEditingDidEndOnExit = 1u << 19,
  UIControlEventAllTouchEvents = 0x00000FFFu,
  UIControlEventAllEditingEvents = 0x000F0000u,
  UIControlEventAllEvents = 0xFFFFFFFFu,
};

enum UIControlState : unsigned {
  UIControlStateNormal = 0,
  UIControlStateHighlighted = 1u << 0,
  UIControlStateDisabled = 1u << 1,
  UIControlStateSelected = 1u << 2,
};

enum UIControlContentHorizontalAlignment {
  UIControlContentHorizontalAlignmentCenter,
  UIControlContentHorizontalAlignmentLeft,
  UIControlContentHorizontalAlignmentRight,
  UIControlContentHorizontalAlignmentFill,
};
enum UIControlContentVerticalAlignment {
  UIControlContentVerticalAlignmentCenter,
  UIControlContentVerticalAlignmentTop,
  UIControlContentVerticalAlignmentBottom,
  UIControlContentVerticalAlignmentFill,
};

// A view that turns touches into control events and sends them to targets. A target is held
// weakly: once it has gone, its actions do nothing.
class UIControl : public UIView {
 public:
  static std::shared_ptr<UIControl> create(const CGRect& frame = CGRectZero) { return construct<UIControl>(frame); }

  // A member function of a weakly held target; the sender is passed as the type the action takes
  // (an action taking UIButton& fires only for buttons). The same target and action added twice
  // is sent once.
  template <class T, class Sender>
  void addTarget(const std::shared_ptr<T>& target, void (T::*action)(Sender&), unsigned events) {
    std::weak_ptr<T> weak = target;
    addEntry(target.get(), keyOf(action), events, [weak, action](UIControl& sender, UIEvent*) {
      auto strong = weak.lock();
      if (!strong) return false;
      if (auto* typed = dynamic_cast<Sender*>(&sender)) ((*strong).*action)(*typed);
      return true;
    });
  }
  template <class T>
  void addTarget(const std::shared_ptr<T>& target, void (T::*action)(), unsigned events) {
    std::weak_ptr<T> weak = target;
    addEntry(target.get(), keyOf(action), events, [weak, action](UIControl&, UIEvent*) {
      auto strong = weak.lock();
      if (!strong) return false;
      ((*strong).*action)();
      return true;
    });
  }
  // A block action; it lives as long as the control (capture the screen weakly).
  void addAction(std::function<void(UIControl& sender)> action, unsigned events);
  // Removes the events from every action of the target (null: of every target and block).
  void removeTarget(const void* target, unsigned events);
  // The events that have at least one action whose target is still there.
  unsigned allControlEvents() const;

  // Runs the actions of the events now, whatever the control's state (as the platform does).
  void sendActionsForControlEvents(unsigned events, UIEvent* event = nullptr);

  bool isEnabled() const { return enabled_; }
  virtual void setEnabled(bool enabled);
  bool isSelected() const { return selected_; }
  virtual void setSelected(bool selected);
  bool isHighlighted() const { return highlighted_; }
  virtual void setHighlighted(bool highlighted);
  unsigned state() const;
  UIControlContentHorizontalAlignment contentHorizontalAlignment() const { return horizontalAlignment_; }
  void setContentHorizontalAlignment(UIControlContentHorizontalAlignment a);
  UIControlContentVerticalAlignment contentVerticalAlignment() const { return verticalAlignment_; }
  void setContentVerticalAlignment(UIControlContentVerticalAlignment a);

  // A finger on the control, at points in the control's coordinates: touches arrive here, and the
  // UI driver calls these. A control that is disabled, hidden (itself or above), nearly transparent
  // or not taking touches ignores them. Returns false when the touch was ignored.
  bool touchDown(const CGPoint& point, UIEvent* event = nullptr, unsigned long tapCount = 1);
  bool touchMoved(const CGPoint& point, UIEvent* event = nullptr);
  bool touchUp(const CGPoint& point, UIEvent* event = nullptr);
  void touchCancelled(UIEvent* event = nullptr);
  // Whether the control takes touches now (see above).
  bool canTrackTouches() const;
  bool isTracking() const { return tracking_; }
  bool isTouchInside() const { return touchInside_; }

  // Touches from hit-testing drive the finger entry points above.
  void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
  void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
  void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
  void touchesCancelled(const UITouchSet& touches, UIEvent* event) override;
  // A disabled control is not hit; touches pass to what lies below.
  std::shared_ptr<UIView> hitTest(const CGPoint& point, const UIEvent* event = nullptr) override;

 protected:
  // Subclasses follow the finger here (a slider moves its thumb); false stops the tracking.
  virtual bool beginTracking(const CGPoint& location, UIEvent* event);
  virtual bool continueTracking(const CGPoint& location, UIEvent* event);
  virtual void endTracking(const CGPoint& location, UIEvent* event);
  virtual void cancelTracking(UIEvent* event);
  // Called when enabled, selected or highlighted change, so the control can redraw its look.
  virtual void stateDidChange() {}

 private:
  using Invoke = std::function<bool(UIControl&, UIEvent*)>;  // false: the target has gone
  using ActionKey = std::array<unsigned char, 2 * sizeof(void*)>;
  struct Entry {
    const void* target;
    ActionKey action;
    unsigned events;
    Invoke invoke;
  };
  template <class F>
  static ActionKey keyOf(F action) {
    ActionKey key{};
    std::memcpy(key.data(), &action, std::min(sizeof(action), key.size()));
    return key;
  }
  void addEntry(const void* target, const ActionKey& action, unsigned events, Invoke invoke);
  // Inside, with the platform's allowance of 70 points around the bounds for a moving finger.
  bool isInsideForTracking(const CGPoint& point) const;

  std::vector<Entry> entries_;
  bool enabled_ = true;
  bool selected_ = false;
  bool highlighted_ = false;
  bool tracking_ = false;
  bool touchActive_ = false;
  bool touchInside_ = false;
  UIControlContentHorizontalAlignment horizontalAlignment_ = UIControlContentHorizontalAlignmentCenter;
  UIControlContentVerticalAlignment verticalAlignment_ = UIControlContentVerticalAlignmentCenter;
};
