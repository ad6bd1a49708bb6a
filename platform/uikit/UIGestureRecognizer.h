#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/uikit/CGGeometry.h"
#include "platform/uikit/UIKitFwd.h"
#include "platform/uikit/UIResponder.h"

class UIGestureRecognizerDelegate;

enum UIGestureRecognizerState {
  UIGestureRecognizerStatePossible,
  UIGestureRecognizerStateBegan,
  UIGestureRecognizerStateChanged,
  UIGestureRecognizerStateEnded,
  UIGestureRecognizerStateCancelled,
  UIGestureRecognizerStateFailed,
  UIGestureRecognizerStateRecognized = UIGestureRecognizerStateEnded,
};

// Turns the touches on a view (and the views below it) into a gesture, and calls its targets as the
// gesture begins, changes and ends (a discrete gesture calls them once, when recognised). It sees a
// touch before the view does; recognising cancels the view's touches unless cancelsTouchesInView is off.
// Recognisers that share touches exclude each other unless a delegate allows both.
class UIGestureRecognizer : public std::enable_shared_from_this<UIGestureRecognizer> {
 public:
  using Action = std::function<void(UIGestureRecognizer&)>;

  UIGestureRecognizer() = default;
  UIGestureRecognizer(const UIGestureRecognizer&) = delete;
  UIGestureRecognizer& operator=(const UIGestureRecognizer&) = delete;
  virtual ~UIGestureRecognizer();

  // A member function of a target held weakly; a target that has gone is skipped.
  template <class T, class R>
  void addTarget(const std::shared_ptr<T>& target, void (T::*action)(R&)) {
    std::weak_ptr<T> weak = target;
    addAction(target.get(), [weak, action](UIGestureRecognizer& recognizer) {
      auto strong = weak.lock();
      if (!strong) return;
      if (auto* typed = dynamic_cast<R*>(&recognizer)) ((*strong).*action)(*typed);
    });
  }
  // A block; the block should hold what it uses weakly.
  void addTarget(Action action) { addAction(nullptr, std::move(action)); }
  // Removes every action of the target (null: every block).
  void removeTarget(const void* target);

  UIGestureRecognizerState state() const { return state_; }
  std::shared_ptr<UIView> view() const { return view_.lock(); }

  bool isEnabled() const { return enabled_; }
  // Turning a recogniser off mid-gesture cancels it.
  void setEnabled(bool enabled);
  bool cancelsTouchesInView() const { return cancelsTouchesInView_; }
  void setCancelsTouchesInView(bool cancels) { cancelsTouchesInView_ = cancels; }

  std::shared_ptr<UIGestureRecognizerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<UIGestureRecognizerDelegate> delegate) { delegate_ = std::move(delegate); }

  // The centroid of the gesture's touches, in `view`'s coordinates (null: the root's).
  CGPoint locationInView(const UIView* view) const;
  std::size_t numberOfTouches() const { return touches_.size(); }
  CGPoint locationOfTouch(std::size_t index, const UIView* view) const;

  // Subclass interface: touches arrive here before they reach the view.
  virtual void touchesBegan(const UITouchSet& touches, UIEvent& event);
  virtual void touchesMoved(const UITouchSet& touches, UIEvent& event);
  virtual void touchesEnded(const UITouchSet& touches, UIEvent& event);
  virtual void touchesCancelled(const UITouchSet& touches, UIEvent& event);

 protected:
  // Moves the state machine; beginning or recognising may fail instead (the delegate, the view or
  // a recogniser already under way say no). Targets hear every state but Possible and Failed.
  void setState(UIGestureRecognizerState state);
  // Back to Possible after a gesture; subclasses clear their own tracking (call the base).
  virtual void reset();
  // The touches of the current gesture (ended ones stay until the next touch begins or a reset).
  const UITouchSet& touches() const { return touches_; }
  // Whether the touch is still on the screen.
  static bool isActive(const UITouch& touch);
  // Schedules `task` after `seconds` on the clock for as long as this recogniser lives; a reset drops it.
  void scheduleAfter(double seconds, std::function<void()> task);
  void cancelScheduled();

 private:
  friend class UIEventDispatcher;
  friend class UIEventDispatcherAccess;
  friend class UIView;
  struct Target {
    const void* identity;
    Action action;
  };
  void addAction(const void* identity, Action action);
  void sendActions();
  void resetNow();

  UIGestureRecognizerState state_ = UIGestureRecognizerStatePossible;
  std::weak_ptr<UIView> view_;
  std::weak_ptr<UIGestureRecognizerDelegate> delegate_;
  std::vector<Target> targets_;
  UITouchSet touches_;
  bool enabled_ = true;
  bool cancelsTouchesInView_ = true;
  RunLoop::TimerHandle scheduled_;
};
