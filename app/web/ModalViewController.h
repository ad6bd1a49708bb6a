#pragma once

#include <memory>

#include "platform/foundation/ValueFwd.h"
#include "platform/uikit/UIScrollViewDelegate.h"
#include "platform/uikit/UIViewController.h"

class ModalVcDelegate;
class UIButton;
class UIPageControl;
class UIScrollView;
class UIView;

// The card a page shows with its "modal" action: pages of a picture, a title and a text, paged
// sideways with dots, and one or two buttons along the bottom. A tap tells the delegate (the
// container), which closes the card and answers the page. The argument is checked by the container
// before the card is made. Main thread.
class ModalViewController final : public UIViewController, public UIScrollViewDelegate {
 public:
  static constexpr CGFloat kCardX = 25;
  // The card's top lies this far below the navigation bar (80 points from the top under a 64-point
  // status area and bar).
  static constexpr CGFloat kCardBelowBars = 16;
  static constexpr CGFloat kCornerRadius = 8;
  static constexpr CGFloat kButtonHeight = 48;
  static constexpr const char* kPlaceholder = "modal_loading";
  static constexpr const char* kLineColor = "c7c7cc";
  static constexpr const char* kTextColor = "858e99";
  static constexpr const char* kButtonColor = "38adff";

  static std::shared_ptr<ModalViewController> create();
  ModalViewController();
  ~ModalViewController() override;

  const Value& dic() const { return *dic_; }
  void setDic(const Value& dic);
  std::shared_ptr<ModalVcDelegate> delegate_modalVC() const { return delegate_modalVC_.lock(); }
  void setDelegate_modalVC(std::weak_ptr<ModalVcDelegate> delegate) { delegate_modalVC_ = std::move(delegate); }

  const std::shared_ptr<UIView>& vBg() const { return vBg_; }
  const std::shared_ptr<UIScrollView>& scrlview() const { return scrlview_; }
  const std::shared_ptr<UIPageControl>& myPageControl() const { return myPageControl_; }
  // Picture height and text area by the main screen's height.
  static CGFloat pictureHeight();
  static CGFloat textAreaHeight();

  void viewDidLoad() override;
  void scrollViewDidScroll(UIScrollView& scrollView) override;

 private:
  void buildPage(long index, const Value& entry, CGFloat width);
  void addButton(const std::string& title, long tag, const CGRect& frame);
  void buttonTapped(UIButton& sender);

  std::unique_ptr<Value> dic_;
  std::weak_ptr<ModalVcDelegate> delegate_modalVC_;
  std::shared_ptr<UIView> vBg_;
  std::shared_ptr<UIScrollView> scrlview_;
  std::shared_ptr<UIPageControl> myPageControl_;
};
