#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/uikit/UIScrollViewObserver.h"
#include "platform/uikit/UIView.h"

class UIScrollView;

enum RefreshState {
  RefreshStateIdle = 1,
  RefreshStatePulling,  // pulled far enough: letting go starts refreshing
  RefreshStateRefreshing,
  RefreshStateNoMoreData,  // a footer that has loaded everything
};

// The common part of the pull-to-refresh header and the load-more footer: a band that lives in a
// scroll view (add it as a subview), follows its offset while the user drags, and runs its refreshing
// block once released far enough. While refreshing it widens the scroll view's inset so it stays in
// view; endRefreshing gives the inset back. The block runs on the next turn of the main loop, after
// the band has settled; capture screens weakly.
class RefreshComponent : public UIView, public UIScrollViewObserver {
 public:
  using Block = std::function<void()>;
  ~RefreshComponent() override;

  void setRefreshingBlock(Block block) { refreshingBlock_ = std::move(block); }
  template <class T>
  void setRefreshingTarget(const std::shared_ptr<T>& target, void (T::*action)()) {
    std::weak_ptr<T> weak = target;
    refreshingBlock_ = [weak, action] {
      if (auto strong = weak.lock()) ((*strong).*action)();
    };
  }

  RefreshState state() const { return state_; }
  bool isRefreshing() const { return state_ == RefreshStateRefreshing; }
  void beginRefreshing();
  void endRefreshing();
  std::shared_ptr<UIScrollView> scrollView() const { return scrollView_.lock(); }

  // The state label's text per state, and its look.
  void setTitle(const std::string& title, RefreshState state);
  std::string titleForState(RefreshState state) const;
  const std::shared_ptr<UILabel>& stateLabel() const { return stateLabel_; }
  UIColor textColor() const;
  void setTextColor(const UIColor& color);

  void didMoveToSuperview() override;
  void willMoveToSuperview(UIView* newSuperview) override;

 protected:
  RefreshComponent() = default;
  void initWithFrame(const CGRect& frame) override;
  virtual void setState(RefreshState state);
  // Where the band sits in its scroll view; called when the content or the view changes.
  virtual void placeInScrollView() = 0;
  virtual void updateLook() {}
  // The scroll view's insets without what this band added to them.
  UIEdgeInsets originalInset() const;
  void setInsetChange(CGFloat top, CGFloat bottom);
  void runRefreshingBlockLater();

  static constexpr CGFloat kHeight = 54;

 private:
  std::weak_ptr<UIScrollView> scrollView_;
  CGFloat addedTop_ = 0;
  CGFloat addedBottom_ = 0;
  RefreshState state_ = RefreshStateIdle;
  Block refreshingBlock_;
  std::shared_ptr<UILabel> stateLabel_;
  std::map<RefreshState, std::string> titles_;
};
