/*
 * Shows groups of emoji and pictures as a sideways paged grid, with group tabs and a send button
 * below it, and reports taps to a host. Groups come in through setEmotionManagers, gain their
 * delete keys and go on to the grid, which serves each as one section. A tap travels back from
 * cell to grid to panel to host through weak delegates. A tab's tag minus 1000 is its group's
 * section index, and the grid has to be reloaded whenever its groups change.
 */
#include "app/chatkit/EaseFaceView.h"

#include <cmath>

#include "app/chatkit/ChatKitResources.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UICollectionView.h"
#include "platform/uikit/UICollectionViewFlowLayout.h"
#include "platform/uikit/UICollectionViewLayoutAttributes.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"

namespace {

constexpr const char* kCellIdentifier = "collectionCell";
constexpr const char* kFooterIdentifier = "FooterView";

// The picture scaled down, keeping its shape, to fit `room` (a button draws its picture as large as
// it is).
std::shared_ptr<UIImage> fitted(const std::shared_ptr<UIImage>& image, CGSize room) {
  // A null picture passes straight through, and so does any picture when the room is empty, as in
  // a cell that has no size yet.
  if (!image || room.width <= 0 || room.height <= 0) return image;
  const CGSize size = image->size();
  // Pictures are only ever shrunk; one that fits in both directions keeps its own size.
  if (size.width <= room.width && size.height <= room.height) return image;
  return image->imageByScalingAspectFitToSize(room);
}

// A picture above a title of the button's bottom 20 points.
void setImageWithTitle(UIButton& button, const std::shared_ptr<UIImage>& image, const std::string& title,
                       unsigned state) {
  button.imageView()->setContentMode(UIViewContentModeScaleAspectFit);
  button.setImageEdgeInsets(UIEdgeInsetsMake(0, 0, 20, 0));
  button.setImage(image, state);
  button.titleLabel()->setFont(UIFont::systemFontOfSize(10));
  button.titleLabel()->setTextAlignment(NSTextAlignmentCenter);
  button.titleLabel()->setBackgroundColor(UIColor::clearColor());
  button.setTitleColor(UIColor::blackColor(), state);
  const CGFloat imageWidth = image ? image->size().width : 0;
  // A button sets its title to the right of its picture, so the negative left inset pulls it back
  // by the picture's width. The top inset pushes it into the bottom strip: 55 points in a button
  // 75 high. Both need the button's frame and the fitted picture to be settled first.
  button.setTitleEdgeInsets(UIEdgeInsetsMake(button.bounds().size.height - 20, -imageWidth, 0, 0));
  button.setTitle(title, state);
}

}  // namespace

// MARK: cell

void EaseCollectionViewCell::initWithFrame(const CGRect& frame) {
  UICollectionViewCell::initWithFrame(frame);
  imageButton_ = UIButton::buttonWithType(UIButtonTypeCustom);
  imageButton_->setFrame(bounds());
  imageButton_->setUserInteractionEnabled(true);
  contentView()->addSubview(imageButton_);
  // The cell owns the button and the button keeps the action, so a strong pointer here would form
  // a cycle and keep the cell alive.
  std::weak_ptr<EaseCollectionViewCell> weak = std::static_pointer_cast<EaseCollectionViewCell>(shared());
  imageButton_->addAction(
      [weak](UIControl&) {
        if (auto self = weak.lock()) self->sendEmotion();
      },
      UIControlEventTouchUpInside);
}

void EaseCollectionViewCell::layoutSubviews() {
  UICollectionViewCell::layoutSubviews();
  // Pictures are fitted to the cell's size, so a new size fits them again.
  if (bounds().size != laidOutSize_) setEmotion(emotion_);
  imageButton_->setFrame(bounds());
}

void EaseCollectionViewCell::setEmotion(const std::shared_ptr<EaseEmotion>& emotion) {
  // layoutSubviews passes emotion_ itself as the argument; assigning a shared_ptr to itself leaves
  // it intact, so `emotion` stays valid below.
  emotion_ = emotion;
  // Recorded so that layoutSubviews fits the picture again only after a change of size, not on
  // each layout pass.
  laidOutSize_ = bounds().size;
  UIButton& button = *imageButton_;
  button.setFrame(bounds());
  // A reused cell shows only its new element.
  for (unsigned state : {UIControlStateNormal, UIControlStateHighlighted}) {
    button.setImage(nullptr, state);
    button.setTitle("", state);
  }
  button.setImageEdgeInsets(UIEdgeInsetsZero);
  button.setTitleEdgeInsets(UIEdgeInsetsZero);
  if (!emotion) {
    button.setImage(UIImage::imageNamed("TolvaneResource.bundle/faceDelete"), UIControlStateNormal);
    button.setImage(UIImage::imageNamed("TolvaneResource.bundle/faceDelete_select"), UIControlStateHighlighted);
    button.imageView()->setContentMode(UIViewContentModeCenter);
  } else if (emotion->emotionType == EMEmotionGif) {
    // The bottom 20 points belong to the title. On a grid 150 high with two rows a cell is 75
    // high, which leaves 55 for the picture; the max keeps a very low cell from giving a negative
    // height.
    const CGSize room = CGSizeMake(bounds().size.width, std::max<CGFloat>(0, bounds().size.height - 20));
    setImageWithTitle(button, fitted(UIImage::imageNamed(emotion->emotionThumbnail), room), emotion->emotionTitle,
                      UIControlStateNormal);
  } else if (emotion->emotionType == EMEmotionPng) {
    button.imageView()->setContentMode(UIViewContentModeScaleAspectFit);
    button.setImage(fitted(UIImage::imageNamed(emotion->emotionThumbnail), bounds().size), UIControlStateNormal);
  } else {
    // An emoji is drawn as text, not as a picture. Setting the font here also replaces the
    // 10-point one that setImageWithTitle leaves on a reused button.
    button.titleLabel()->setFont(UIFont::fontWithName("AppleColorEmoji", 29));
    button.setTitle(emotion->emotionThumbnail, UIControlStateNormal);
  }
}

void EaseCollectionViewCell::sendEmotion() {
  if (auto delegate = delegate_.lock()) delegate->didSendEmotion(emotion_);
}

// MARK: grid

void EaseFacialView::initWithFrame(const CGRect& frame) {
  UIView::initWithFrame(frame);
  auto layout = UICollectionViewFlowLayout::create();
  layout->setScrollDirection(UICollectionViewScrollDirectionHorizontal);
  // With no spacing or insets, a group's columns add up to exactly the grid's width, so paging
  // stops on whole pages. Scrolling sideways, the flow layout fills each column from top to bottom
  // before starting the next, and the footer's arithmetic relies on that.
  layout->setMinimumLineSpacing(0);
  layout->setMinimumInteritemSpacing(0);
  layout->setSectionInset(UIEdgeInsetsZero);
  collectionView_ = UICollectionView::create(frame, layout);
  collectionView_->setFrame(CGRectMake(0, 0, frame.size.width, frame.size.height));
  collectionView_->registerClass<EaseCollectionViewCell>(kCellIdentifier);
  collectionView_->registerClassForSupplementaryViewOfKind<UICollectionReusableView>(
      UICollectionElementKindSectionFooter, kFooterIdentifier);
  collectionView_->setBackgroundColor(UIColor::clearColor());
  collectionView_->setShowsHorizontalScrollIndicator(false);
  collectionView_->setShowsVerticalScrollIndicator(false);
  collectionView_->setAlwaysBounceHorizontal(true);
  collectionView_->setPagingEnabled(true);
  collectionView_->setUserInteractionEnabled(true);
  auto self = std::static_pointer_cast<EaseFacialView>(shared());
  collectionView_->setDataSource(std::static_pointer_cast<UICollectionViewDataSource>(self));
  collectionView_->setDelegate(std::static_pointer_cast<UICollectionViewDelegateFlowLayout>(self));
  addSubview(collectionView_);
}

// Cell sizes follow from the grid's bounds and each group's rows and columns, not from the size
// passed here.
void EaseFacialView::loadFacialView(const std::vector<std::shared_ptr<EaseEmotionManager>>& groups, CGSize) {
  groups_ = groups;
  collectionView_->reloadData();
}

void EaseFacialView::loadFacialViewWithPage(long page) {
  if (page < 0 || static_cast<std::size_t>(page) >= groups_.size()) return;
  // Brings the layout up to date after a reload, so that the scroll below works from the current
  // cell positions.
  collectionView_->layoutIfNeeded();
  collectionView_->scrollToItemAtIndexPath(NSIndexPath::indexPathForItem(0, page),
                                           UICollectionViewScrollPositionCenteredHorizontally, false);
  // The first group starts at offset 0, where the rounding below would give page 1 instead.
  if (page == 0) {
    collectionView_->setContentOffset(CGPointMake(0, 0), false);
    return;
  }
  // Centring the group's first cell leaves the offset partway through the page before it, so
  // rounding down and adding one gives the group's own page. With pages 350 wide and a group of
  // four columns starting at 700, the offset is 700 + 43.75 - 175 = 568.75; floor(568.75 / 350) +
  // 1 = 2, and 2 × 350 = 700.
  const CGFloat x = collectionView_->contentOffset().x;
  const CGFloat width = collectionView_->bounds().size.width;
  collectionView_->setContentOffset(CGPointMake(width * (std::floor(x / bounds().size.width) + 1), 0), false);
}

NSInteger EaseFacialView::numberOfSectionsInCollectionView(UICollectionView&) {
  // Without groups one section is still reported; numberOfItemsInSection gives it no items and the
  // footer method no width.
  return groups_.empty() ? 1 : static_cast<NSInteger>(groups_.size());
}

NSInteger EaseFacialView::numberOfItemsInSection(UICollectionView&, NSInteger section) {
  if (section < 0 || static_cast<std::size_t>(section) >= groups_.size()) return 0;
  return static_cast<NSInteger>(groups_[static_cast<std::size_t>(section)]->emotions.size());
}

std::shared_ptr<UICollectionViewCell> EaseFacialView::cellForItemAtIndexPath(UICollectionView& view,
                                                                             const NSIndexPath& indexPath) {
  auto cell = std::static_pointer_cast<EaseCollectionViewCell>(
      view.dequeueReusableCellWithReuseIdentifier(kCellIdentifier, indexPath));
  // No bounds check: the view asks only for paths within the counts reported above, which holds as
  // long as groups_ changes together with a reload.
  const auto& group = groups_[static_cast<std::size_t>(indexPath.section())];
  cell->setDelegate(std::static_pointer_cast<EaseCollectionViewCellDelegate>(
      std::static_pointer_cast<EaseFacialView>(shared())));
  cell->setEmotion(group->emotions[static_cast<std::size_t>(indexPath.item())]);
  return cell;
}

std::shared_ptr<UICollectionReusableView> EaseFacialView::viewForSupplementaryElementOfKind(
    UICollectionView& view, const std::string& kind, const NSIndexPath& indexPath) {
  // The footer is a bare view that shows nothing; it serves only as padding after a group's last
  // column.
  return view.dequeueReusableSupplementaryViewOfKind(kind, kFooterIdentifier, indexPath);
}

CGSize EaseFacialView::sizeForItemAtIndexPath(UICollectionView&, UICollectionViewLayout&,
                                              const NSIndexPath& indexPath) {
  const auto& group = groups_[static_cast<std::size_t>(indexPath.section())];
  const CGSize size = bounds().size;
  // One page holds rows × columns cells exactly: a grid of 350 × 150 with 3 rows and 7 columns
  // gives cells of 50 × 50.
  return CGSizeMake(size.width / static_cast<double>(group->emotionCol),
                    size.height / static_cast<double>(group->emotionRow));
}

CGSize EaseFacialView::referenceSizeForFooterInSection(UICollectionView&, UICollectionViewLayout&, NSInteger section) {
  if (section < 0 || static_cast<std::size_t>(section) >= groups_.size()) return CGSizeZero;
  const auto& group = groups_[static_cast<std::size_t>(section)];
  const long page = group->emotionRow * group->emotionCol;
  const long count = static_cast<long>(group->emotions.size());
  // Has to come before the remainder below, which would divide by zero for a group without rows or
  // columns.
  if (page <= 0 || group->emotionRow <= 0) return CGSizeZero;
  // The 35 emoji with their two delete keys make 37 cells on pages of 21: 37 % 21 = 16 are on the
  // last page and 5 are empty. With 3 rows, 5 / 3 = 1 whole column is empty, so the footer is one
  // column wide. Fewer empty cells than rows means the last column has already been started, and a
  // remainder of 0 means a full page or an empty group; neither needs a footer.
  const long empty = page - count % page;
  // The footer fills the last page's empty columns, so the next group starts on a page of its own.
  if (empty < group->emotionRow || count % page == 0) return CGSizeZero;
  return CGSizeMake(std::floor(static_cast<double>(empty / group->emotionRow)) *
                        (bounds().size.width / static_cast<double>(group->emotionCol)),
                    bounds().size.height);
}

void EaseFacialView::didSendEmotion(const std::shared_ptr<EaseEmotion>& emotion) {
  auto delegate = delegate_.lock();
  if (!delegate) return;
  // The delete key has no emotion, so it must be sorted out before the type is read. Picture kinds
  // are handed on whole, while an emoji goes on as its id, which is the character itself.
  if (!emotion) {
    delegate->deleteSelected("");
  } else if (emotion->emotionType != EMEmotionDefault) {
    delegate->sendFace(emotion);
  } else {
    delegate->selectedFacialView(emotion->emotionId);
  }
}

// MARK: panel

void EaseFaceView::initWithFrame(const CGRect& frame) {
  UIView::initWithFrame(frame);
  const CGFloat width = frame.size.width;
  // The grid always takes 150 points, and the tabs and send button share what is left: a panel 200
  // high gives them 50. Across, the tabs get four fifths of the width and the button one fifth.
  const CGFloat tabHeight = frame.size.height - 150;
  facialView_ = EaseFacialView::create(CGRectMake(0, 0, width, 150));
  facialView_->setDelegate(std::static_pointer_cast<EaseFacialViewDelegate>(std::static_pointer_cast<EaseFaceView>(shared())));
  addSubview(facialView_);

  bottomScrollView_ = UIScrollView::create(CGRectMake(0, 150, 4 * width / 5, tabHeight));
  bottomScrollView_->setShowsHorizontalScrollIndicator(false);
  bottomScrollView_->setBackgroundColor(UIColor::whiteColor());
  addSubview(bottomScrollView_);

  sendButton_ = UIButton::buttonWithType(UIButtonTypeCustom);
  sendButton_->setFrame(CGRectMake(4 * width / 5, 150, width / 5, tabHeight));
  sendButton_->setBackgroundColor(UIColor::colorWithRed(30 / 255.0, 167 / 255.0, 252 / 255.0, 1));
  sendButton_->setTitle(ChatKitResources::localizedString("send"), UIControlStateNormal);
  // Weak for the same reason as in the cell: the panel owns the button that keeps this action.
  std::weak_ptr<EaseFaceView> weak = std::static_pointer_cast<EaseFaceView>(shared());
  sendButton_->addAction(
      [weak](UIControl&) {
        if (auto self = weak.lock()) self->sendFace();
      },
      UIControlEventTouchUpInside);
  addSubview(sendButton_);
}

// Null groups are dropped, so tab and section indices count only the groups that were kept.
void EaseFaceView::setEmotionManagers(const std::vector<std::shared_ptr<EaseEmotionManager>>& groups) {
  groups_.clear();
  for (const auto& group : groups) {
    if (group) groups_.push_back(group->withDeleteKeys());
  }
  setupButtonScrollView();
}

void EaseFaceView::setupButtonScrollView() {
  // With fewer than two groups this builds no tabs and does not reload the grid; a single group
  // reaches the grid through didMoveToSuperview, so set it before the panel is added to its
  // superview.
  if (groups_.size() < 2) return;
  // Loops over a copy of the list, as removing a view changes the scroll view's own list of
  // subviews.
  for (const auto& view : std::vector<std::shared_ptr<UIView>>(bottomScrollView_->subviews())) {
    view->removeFromSuperview();
  }
  // Four tabs fill the visible row; from the fifth on, the content size set below is wider than
  // the row and it scrolls.
  const CGFloat tabWidth = bottomScrollView_->bounds().size.width / 4;
  const CGFloat height = bottomScrollView_->bounds().size.height;
  std::weak_ptr<EaseFaceView> weak = std::static_pointer_cast<EaseFaceView>(shared());
  for (std::size_t i = 0; i < groups_.size(); ++i) {
    const auto& group = groups_[i];
    auto tab = UIButton::buttonWithType(UIButtonTypeCustom);
    tab->setFrame(CGRectMake(static_cast<double>(i) * tabWidth, 0, tabWidth, height));
    if (group->emotionType == EMEmotionDefault) {
      // A group whose first cell is a delete key shows no title.
      const auto& first = group->emotions.empty() ? nullptr : group->emotions.front();
      tab->setTitle(first ? first->emotionThumbnail : "", UIControlStateNormal);
    } else {
      // The 10 points taken off each dimension match the 5-point insets on every side.
      tab->setImage(fitted(group->tagImage, CGSizeMake(tabWidth - 10, height - 10)), UIControlStateNormal);
      tab->setImageEdgeInsets(UIEdgeInsetsMake(5, 5, 5, 5));
      tab->imageView()->setContentMode(UIViewContentModeScaleAspectFit);
    }
    tab->setBackgroundColor(UIColor::clearColor());
    tab->layer().setBorderWidth(0.5);
    tab->layer().setBorderColor(UIColor::whiteColor());
    // Starting at 1000 keeps the first tab's tag apart from 0, the tag views have by default, so
    // viewWithTag finds the tab and not the scroll view itself.
    tab->setTag(1000 + static_cast<long>(i));
    tab->addAction(
        [weak](UIControl& sender) {
          if (auto self = weak.lock()) self->didSelect(static_cast<UIButton&>(sender));
        },
        UIControlEventTouchUpInside);
    bottomScrollView_->addSubview(tab);
  }
  bottomScrollView_->setContentSize(CGSizeMake(static_cast<double>(groups_.size()) * tabWidth, height));
  reloadEmotionData();
}

void EaseFaceView::reloadEmotionData() {
  // A tag below 1000 would wrap round to a huge index and fail the check, as does a selection past
  // the last group. When it passes, all groups are loaded, not just the selected one.
  const auto index = static_cast<unsigned long>(currentSelectIndex_ - 1000);
  if (index < groups_.size()) facialView_->loadFacialView(groups_, CGSizeMake(30, 30));
}

void EaseFaceView::didSelect(UIButton& tab) {
  // The old tab is switched off before the new one is switched on; the other way round, tapping
  // the selected tab again would leave it unselected. The cast gives null when no tab carries the
  // tag.
  if (auto previous = std::dynamic_pointer_cast<UIButton>(bottomScrollView_->viewWithTag(currentSelectIndex_))) {
    previous->setSelected(false);
  }
  currentSelectIndex_ = tab.tag();
  tab.setSelected(true);
  facialView_->loadFacialViewWithPage(currentSelectIndex_ - 1000);
}

void EaseFaceView::didMoveToSuperview() {
  UIView::didMoveToSuperview();
  // UIKit also calls this when the view is removed, with no superview; only joining one loads the
  // grid.
  if (superview()) reloadEmotionData();
}

void EaseFaceView::selectedFacialView(const std::string& text) {
  if (auto delegate = delegate_.lock()) delegate->selectedFacialView(text, false);
}

void EaseFaceView::deleteSelected(const std::string&) {
  // The host tells the delete key from an emoji by the flag, so the text is left empty.
  if (auto delegate = delegate_.lock()) delegate->selectedFacialView("", true);
}

void EaseFaceView::sendFace(const std::shared_ptr<EaseEmotion>& emotion) {
  if (auto delegate = delegate_.lock()) delegate->sendFaceWithEmotion(emotion);
}

// Reached from the send button; the overload above carries a picture tapped in the grid.
void EaseFaceView::sendFace() {
  if (auto delegate = delegate_.lock()) delegate->sendFace();
}
