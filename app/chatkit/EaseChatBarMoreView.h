#pragma once

#include <memory>
#include <string>
#include <vector>
#include <optional>

#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIScrollViewDelegate.h"
#include "platform/uikit/UIView.h"

class EaseChatBarMoreView;
class UIButton;
class UIImage;
class UILabel;
class UIPageControl;
class UIScrollView;

// The chat screen's answers to the more panel; every operation optional (the panel sends only the
// first two).
class EaseChatBarMoreViewDelegate {
 public:
  virtual ~EaseChatBarMoreViewDelegate() = default;
  virtual void moreViewTakePicAction(EaseChatBarMoreView& moreView) { (void)moreView; }
  virtual void moreViewPhotoAction(EaseChatBarMoreView& moreView) { (void)moreView; }
  virtual void moreViewLocationAction(EaseChatBarMoreView& moreView) { (void)moreView; }
  virtual void moreViewAudioCallAction(EaseChatBarMoreView& moreView) { (void)moreView; }
  virtual void moreViewVideoCallAction(EaseChatBarMoreView& moreView) { (void)moreView; }
  virtual void didItemInMoreViewAtIndex(EaseChatBarMoreView& moreView, long index) {
    (void)moreView;
    (void)index;
  }
};

// The panel under the input bar's more button: choose a picture, take a picture.
class EaseChatBarMoreView : public UIView, public UIScrollViewDelegate {
 public:
  // Type 0 one-to-one chat, 1 group chat; both become 150 high with the same two items.
  static std::shared_ptr<EaseChatBarMoreView> create(const CGRect& frame, long type) {
    return construct<EaseChatBarMoreView>(frame, type);
  }
  explicit EaseChatBarMoreView(long type) : type_(type) {}

  // White unless the appearance proxy or the host says otherwise.
  static void registerAppearanceDefaults();

  long type() const { return type_; }
  std::shared_ptr<EaseChatBarMoreViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<EaseChatBarMoreViewDelegate> delegate) { delegate_ = std::move(delegate); }
  const std::optional<UIColor>& moreViewBackgroundColor() const { return moreViewBackgroundColor_; }
  void setMoreViewBackgroundColor(const std::optional<UIColor>& color);

  const std::shared_ptr<UIScrollView>& scrollview() const { return scrollview_; }
  const std::shared_ptr<UIPageControl>& pageControl() const { return pageControl_; }
  const std::shared_ptr<UIButton>& photoButton() const { return photoButton_; }
  const std::shared_ptr<UIButton>& takePicButton() const { return takePicButton_; }

  // Items of the host's own after the two built in: 50-point items, four to a row, two rows to a
  // page, tagged 1000 plus their index; a tap reports the index through didItemInMoreViewAtIndex.
  // Nothing in this application adds any.
  void insertItemWithImage(const std::shared_ptr<UIImage>& image, const std::shared_ptr<UIImage>& highlightedImage,
                           const std::string& title);
  void updateItemWithImage(const std::shared_ptr<UIImage>& image, const std::shared_ptr<UIImage>& highlightedImage,
                           const std::string& title, long index);
  void removeItematIndex(long index);
  // Every item's button, the built-in two first; the label of the item at `index`.
  const std::vector<std::shared_ptr<UIButton>>& itemButtons() const { return buttons_; }
  std::shared_ptr<UILabel> itemLabel(long index) const;

  void scrollViewDidEndDecelerating(UIScrollView& scrollView) override;

 protected:
  void initWithFrame(const CGRect& frame) override;

 private:
  void setupSubviewsForType(long type);
  void photoAction();
  void takePicAction();

  long type_;
  std::weak_ptr<EaseChatBarMoreViewDelegate> delegate_;
  std::optional<UIColor> moreViewBackgroundColor_;
  std::shared_ptr<UIScrollView> scrollview_;
  std::shared_ptr<UIPageControl> pageControl_;
  std::shared_ptr<UIButton> photoButton_;
  std::shared_ptr<UIButton> takePicButton_;
  std::vector<std::shared_ptr<UIButton>> buttons_;
  std::vector<std::shared_ptr<UILabel>> labels_;
  CGFloat inset_ = 0;
  void layoutItems();
  void customItemAction(UIButton& button);
};
