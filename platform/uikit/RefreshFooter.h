#pragma once

#include <memory>

#include "platform/uikit/RefreshComponent.h"

class UIActivityIndicatorView;

// The load-more band below a list: pulled up past the end it reads "松开立即加载更多", let go it
// loads ("正在加载更多的数据...") and springs back when the load ends; once everything has loaded
// it reads "已经全部加载完毕" and loads no more until reset. Add it to the list as a subview.
class RefreshFooter : public RefreshComponent {
 public:
  static std::shared_ptr<RefreshFooter> footerWithRefreshingBlock(Block block);
  template <class T>
  static std::shared_ptr<RefreshFooter> footerWithRefreshingTarget(const std::shared_ptr<T>& target,
                                                                   void (T::*action)()) {
    auto footer = footerWithRefreshingBlock(nullptr);
    footer->setRefreshingTarget(target, action);
    return footer;
  }
  static std::shared_ptr<RefreshFooter> footerOf(const UIScrollView& scrollView);

  void endRefreshingWithNoMoreData();
  void resetNoMoreData();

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
  // The offset at which the footer starts to show, and how much the content falls short of the view.
  CGFloat appearingOffset(const UIScrollView& scroll) const;
  CGFloat shortfall(const UIScrollView& scroll) const;

  std::shared_ptr<UIActivityIndicatorView> spinner_;
};
