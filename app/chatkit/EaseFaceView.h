#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/chatkit/EaseEmotionManager.h"
#include "platform/uikit/UICollectionViewCell.h"
#include "platform/uikit/UICollectionViewDataSource.h"
#include "platform/uikit/UICollectionViewDelegateFlowLayout.h"
#include "platform/uikit/UIView.h"

class UIButton;
class UICollectionView;
class UIScrollView;

// The panel's report to its host (the input bar); all three required.
class EMFaceDelegate {
 public:
  virtual ~EMFaceDelegate() = default;
  // An emoji (its text, no delete) or the delete key (no text, delete).
  virtual void selectedFacialView(const std::string& text, bool isDelete) = 0;
  virtual void sendFace() = 0;
  // A picture emotion, sent as a big emotion.
  virtual void sendFaceWithEmotion(const std::shared_ptr<EaseEmotion>& emotion) = 0;
};

// The grid's report to the panel; every operation optional.
class EaseFacialViewDelegate {
 public:
  virtual ~EaseFacialViewDelegate() = default;
  virtual void selectedFacialView(const std::string& text) { (void)text; }
  virtual void deleteSelected(const std::string& text) { (void)text; }
  virtual void sendFace(const std::shared_ptr<EaseEmotion>& emotion) { (void)emotion; }
  virtual void sendFace() {}
};

class EaseCollectionViewCellDelegate {
 public:
  virtual ~EaseCollectionViewCellDelegate() = default;
  // The cell's emotion, or null for the delete key.
  virtual void didSendEmotion(const std::shared_ptr<EaseEmotion>& emotion) { (void)emotion; }
};

// One cell of the grid: a button over the whole cell showing an emoji, a picture (with its title
// for kind 2) or the delete key.
class EaseCollectionViewCell : public UICollectionViewCell {
 public:
  static std::shared_ptr<EaseCollectionViewCell> create(const CGRect& frame = CGRectZero) {
    return construct<EaseCollectionViewCell>(frame);
  }
  void setEmotion(const std::shared_ptr<EaseEmotion>& emotion);
  const std::shared_ptr<EaseEmotion>& emotion() const { return emotion_; }
  void setDelegate(std::weak_ptr<EaseCollectionViewCellDelegate> delegate) { delegate_ = std::move(delegate); }
  const std::shared_ptr<UIButton>& imageButton() const { return imageButton_; }
  void layoutSubviews() override;

 protected:
  void initWithFrame(const CGRect& frame) override;

 private:
  void sendEmotion();

  std::shared_ptr<UIButton> imageButton_;
  std::shared_ptr<EaseEmotion> emotion_;
  CGSize laidOutSize_{};
  std::weak_ptr<EaseCollectionViewCellDelegate> delegate_;
};

// The paged grid: every group one after the other, each starting on a page of its own.
class EaseFacialView : public UIView,
                       public UICollectionViewDataSource,
                       public UICollectionViewDelegateFlowLayout,
                       public EaseCollectionViewCellDelegate {
 public:
  static std::shared_ptr<EaseFacialView> create(const CGRect& frame) { return construct<EaseFacialView>(frame); }

  void setDelegate(std::weak_ptr<EaseFacialViewDelegate> delegate) { delegate_ = std::move(delegate); }
  void loadFacialView(const std::vector<std::shared_ptr<EaseEmotionManager>>& groups, CGSize size);
  // Scrolls to the first page of group `page`.
  void loadFacialViewWithPage(long page);
  const std::shared_ptr<UICollectionView>& collectionView() const { return collectionView_; }
  const std::vector<std::shared_ptr<EaseEmotionManager>>& emotionManagers() const { return groups_; }

  NSInteger numberOfSectionsInCollectionView(UICollectionView& view) override;
  NSInteger numberOfItemsInSection(UICollectionView& view, NSInteger section) override;
  std::shared_ptr<UICollectionViewCell> cellForItemAtIndexPath(UICollectionView& view,
                                                               const NSIndexPath& indexPath) override;
  std::shared_ptr<UICollectionReusableView> viewForSupplementaryElementOfKind(UICollectionView& view,
                                                                              const std::string& kind,
                                                                              const NSIndexPath& indexPath) override;
  CGSize sizeForItemAtIndexPath(UICollectionView& view, UICollectionViewLayout& layout,
                                const NSIndexPath& indexPath) override;
  CGSize referenceSizeForFooterInSection(UICollectionView& view, UICollectionViewLayout& layout,
                                         NSInteger section) override;
  void didSendEmotion(const std::shared_ptr<EaseEmotion>& emotion) override;

 protected:
  void initWithFrame(const CGRect& frame) override;

 private:
  std::shared_ptr<UICollectionView> collectionView_;
  std::vector<std::shared_ptr<EaseEmotionManager>> groups_;
  std::weak_ptr<EaseFacialViewDelegate> delegate_;
};

// The emotion panel under the input bar: the grid, a row of group tabs (two or more groups) and the
// send button.
class EaseFaceView : public UIView, public EaseFacialViewDelegate {
 public:
  static std::shared_ptr<EaseFaceView> create(const CGRect& frame) { return construct<EaseFaceView>(frame); }

  std::shared_ptr<EMFaceDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<EMFaceDelegate> delegate) { delegate_ = std::move(delegate); }
  // Takes copies of the groups with their delete keys; the caller's groups stay as they are, so
  // handing them over again shows them the same way.
  void setEmotionManagers(const std::vector<std::shared_ptr<EaseEmotionManager>>& groups);
  const std::vector<std::shared_ptr<EaseEmotionManager>>& emotionManagers() const { return groups_; }
  const std::shared_ptr<EaseFacialView>& facialView() const { return facialView_; }
  const std::shared_ptr<UIScrollView>& tabBar() const { return bottomScrollView_; }
  const std::shared_ptr<UIButton>& sendButton() const { return sendButton_; }
  long selectedTag() const { return currentSelectIndex_; }

  void didMoveToSuperview() override;

  void selectedFacialView(const std::string& text) override;
  void deleteSelected(const std::string& text) override;
  void sendFace(const std::shared_ptr<EaseEmotion>& emotion) override;
  void sendFace() override;

 protected:
  void initWithFrame(const CGRect& frame) override;

 private:
  void setupButtonScrollView();
  void reloadEmotionData();
  void didSelect(UIButton& tab);

  std::shared_ptr<EaseFacialView> facialView_;
  std::shared_ptr<UIScrollView> bottomScrollView_;
  std::shared_ptr<UIButton> sendButton_;
  std::vector<std::shared_ptr<EaseEmotionManager>> groups_;
  long currentSelectIndex_ = 1000;
  std::weak_ptr<EMFaceDelegate> delegate_;
};
