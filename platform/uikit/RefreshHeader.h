#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/uikit/RefreshComponent.h"

class UIActivityIndicatorView;
class UIImage;
class UIImageView;

// The pull-to-refresh band above a list: "下拉可以刷新" while pulled, "松开立即刷新" once far enough,
// "正在刷新数据中..." while refreshing, with an arrow and a spinner (or pictures per state) and the
// time of the last refresh. Add it to the list as a subview.
class RefreshHeader : public RefreshComponent {
 public:
  static std::shared_ptr<RefreshHeader> headerWithRefreshingBlock(Block block);
  template <class T>
  static std::shared_ptr<RefreshHeader> headerWithRefreshingTarget(const std::shared_ptr<T>& target,
                                                                   void (T::*action)()) {
    auto header = headerWithRefreshingBlock(nullptr);
    header->setRefreshingTarget(target, action);
    return header;
  }
  // The header a scroll view carries, or null.
  static std::shared_ptr<RefreshHeader> headerOf(const UIScrollView& scrollView);

  const std::shared_ptr<UILabel>& lastUpdatedTimeLabel() const { return lastUpdatedTimeLabel_; }
  // Headers with the same key share the time of the last refresh (for the life of the process).
  void setLastUpdatedTimeKey(const std::string& key);
  std::optional<Clock::time_point> lastUpdatedTime() const;
  // Pictures in place of the arrow and spinner; refreshing shows them in turn.
  void setImages(std::vector<std::shared_ptr<UIImage>> images, RefreshState state);
  void setArrowColor(const UIColor& color);

  void scrollViewDidChangeContentOffset(UIScrollView& scrollView) override;
  void scrollViewDidChangeContentSize(UIScrollView& scrollView) override;
  void scrollViewWillEndDragging(UIScrollView& scrollView) override;
  void layoutSubviews() override;

 protected:
  void initWithFrame(const CGRect& frame) override;
  void setState(RefreshState state) override;
  void placeInScrollView() override;
  void updateLook() override;

 private:
  void updateLastUpdatedText();

  std::shared_ptr<UILabel> lastUpdatedTimeLabel_;
  std::shared_ptr<UIView> arrow_;
  std::shared_ptr<UIActivityIndicatorView> spinner_;
  std::shared_ptr<UIImageView> pictures_;
  std::map<RefreshState, std::vector<std::shared_ptr<UIImage>>> images_;
  std::string lastUpdatedTimeKey_ = "RefreshHeaderLastUpdatedTimeKey";
};
