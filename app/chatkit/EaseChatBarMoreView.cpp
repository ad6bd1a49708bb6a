/*
 * Builds a paged panel of 50-point picture buttons with titles beneath them, and reports taps to a
 * weakly held delegate. initWithFrame settles the background colour, then makes the scroll view,
 * the page control and the two built-in items. Buttons and titles live in two parallel lists, so
 * an index must mean the same item in both. Adding or removing an item ends in layoutItems, which
 * places the items again and renumbers their tags; a tap on an added item is turned back into an
 * index through its tag.
 */
#include "app/chatkit/EaseChatBarMoreView.h"

#include <cmath>

#include "app/core/UIColor_HexRGB.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/UIAppearance.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIPageControl.h"
#include "platform/uikit/UIScrollView.h"

namespace {

// An item's title under its button.
std::shared_ptr<UILabel> itemTitleLabel(const std::string& title, const CGRect& frame) {
  auto label = UILabel::create(frame);
  label->setText(title);
  label->setFont(UIFont::systemFontOfSize(13));
  label->setTextColor(UIColor_HexRGB::colorFromHexRGB("939394"));
  label->setBackgroundColor(UIColor::clearColor());
  label->setTextAlignment(NSTextAlignmentCenter);
  return label;
}

}  // namespace

void EaseChatBarMoreView::registerAppearanceDefaults() {
  // Only where no value is set: a value set before the first panel, or after the values were
  // forgotten, is not overwritten.
  auto proxy = UIAppearance::forClass<EaseChatBarMoreView>();
  if (proxy.get<std::optional<UIColor>>("moreViewBackgroundColor")) return;
  proxy.set("moreViewBackgroundColor", std::optional<UIColor>(UIColor::whiteColor()),
            &EaseChatBarMoreView::setMoreViewBackgroundColor);
}

// The order matters: the base call sets the frame that the set-up measures, and the default colour
// is registered before it is looked up.
void EaseChatBarMoreView::initWithFrame(const CGRect& frame) {
  UIView::initWithFrame(frame);
  registerAppearanceDefaults();
  if (auto colour = UIAppearance::forClass<EaseChatBarMoreView>().get<std::optional<UIColor>>("moreViewBackgroundColor")) {
    setMoreViewBackgroundColor(*colour);
  }
  setupSubviewsForType(type_);
}

// An empty optional is stored as the current value, but the colour already on the view stays.
void EaseChatBarMoreView::setMoreViewBackgroundColor(const std::optional<UIColor>& color) {
  moreViewBackgroundColor_ = color;
  if (color) setBackgroundColor(*color);
}

void EaseChatBarMoreView::setupSubviewsForType(long type) {
  // At a width of 320 the gap is (320 - 200) / 5 = 24, which puts the photo button at x = 24 and
  // the camera button at 2 * 24 + 50 = 98.
  const CGFloat width = frame().size.width;
  // Four 50-point columns and five equal gaps.
  const CGFloat inset = (width - 200) / 5;

  // Made with an empty frame because the panel's final height is settled only at the end of this
  // method.
  scrollview_ = UIScrollView::create(CGRectZero);
  scrollview_->setPagingEnabled(true);
  scrollview_->setShowsHorizontalScrollIndicator(false);
  scrollview_->setShowsVerticalScrollIndicator(false);
  scrollview_->setDelegate(std::static_pointer_cast<UIScrollViewDelegate>(std::static_pointer_cast<EaseChatBarMoreView>(shared())));
  addSubview(scrollview_);

  pageControl_ = UIPageControl::create(CGRectZero);
  pageControl_->setCurrentPage(0);
  pageControl_->setNumberOfPages(1);
  addSubview(pageControl_);

  // The panel owns the buttons and the buttons own their actions, so a strong pointer in an action
  // would keep the panel alive for ever.
  std::weak_ptr<EaseChatBarMoreView> weak = std::static_pointer_cast<EaseChatBarMoreView>(shared());
  auto makeItem = [&](CGFloat x, const char* image, const char* pressed, long tag, const char* title,
                      void (EaseChatBarMoreView::*action)()) {
    auto button = UIButton::buttonWithType(UIButtonTypeCustom);
    button->setFrame(CGRectMake(x, 10, 50, 50));
    button->setImage(UIImage::imageNamed(image), UIControlStateNormal);
    button->setImage(UIImage::imageNamed(pressed), UIControlStateHighlighted);
    button->setTag(tag);
    button->addAction(
        [weak, action](UIControl&) {
          if (auto self = weak.lock()) ((*self).*action)();
        },
        UIControlEventTouchUpInside);
    scrollview_->addSubview(button);
    auto label = itemTitleLabel(title, CGRectMake(x, 65, 50, 20));
    scrollview_->addSubview(label);
    // Both lists grow together, and the tags 1000 and 1001 passed in agree with the indexes 0 and
    // 1 the items get here.
    buttons_.push_back(button);
    labels_.push_back(label);
    return button;
  };
  // Kept for layoutItems, so that added items continue the same column spacing.
  inset_ = inset;
  photoButton_ = makeItem(inset, "TolvaneResource.bundle/chatBar_colorMore_photo",
                          "TolvaneResource.bundle/chatBar_colorMore_photoSelected", 1000, "照片",
                          &EaseChatBarMoreView::photoAction);
  takePicButton_ = makeItem(2 * inset + 50, "TolvaneResource.bundle/chatBar_colorMore_camera",
                            "TolvaneResource.bundle/chatBar_colorMore_cameraSelected", 1001, "拍摄",
                            &EaseChatBarMoreView::takePicAction);

  CGRect frame = this->frame();
  // Types 0 and 1 override whatever height the caller asked for; another type keeps it. The width
  // is never changed here, so the gap worked out above still holds.
  if (type == 0 || type == 1) frame.size.height = 150;
  setFrame(frame);
  scrollview_->setFrame(CGRectMake(0, 0, width, frame.size.height));
  // The dots take the lowest 20 points, from y = 130 in a panel 150 high.
  pageControl_->setFrame(CGRectMake(0, frame.size.height - 20, width, 20));
  pageControl_->setHidden(pageControl_->numberOfPages() <= 1);
}

namespace {
constexpr long kItemsPerRow = 4;
constexpr long kItemsPerPage = 8;
constexpr CGFloat kRowPitch = 70;
}  // namespace

// Item i on page i / 8, row (i % 8) / 4, column i % 4; the built-in two keep the places they were
// made at (row 0 of page 0). Every button is tagged 1000 plus its index.
void EaseChatBarMoreView::layoutItems() {
  // With a width of 320 and a gap of 24, item 5 falls on page 0, row 1, column 1, at x = 24 + 74 =
  // 98 and y = 80. Item 9 falls on page 1, row 0, column 1, at x = 320 + 98 = 418 and y = 10.
  const CGFloat width = frame().size.width;
  for (std::size_t i = 0; i < buttons_.size(); ++i) {
    const long index = static_cast<long>(i);
    const long page = index / kItemsPerPage;
    const long row = (index % kItemsPerPage) / kItemsPerRow;
    const long column = index % kItemsPerRow;
    const CGFloat x = page * width + inset_ + column * (50 + inset_);
    const CGFloat y = 10 + row * kRowPitch;
    buttons_[i]->setFrame(CGRectMake(x, y, 50, 50));
    buttons_[i]->setTag(1000 + index);
    labels_[i]->setFrame(CGRectMake(x, y + 55, 50, 20));
  }
  // Rounds up to whole pages: 8 items give 7 / 8 + 1 = 1 page and 9 items give 8 / 8 + 1 = 2. An
  // empty panel still counts as one page.
  const long pages = buttons_.empty() ? 1 : (static_cast<long>(buttons_.size()) - 1) / kItemsPerPage + 1;
  // A content height of 0 leaves nothing to scroll vertically; only the pages move.
  scrollview_->setContentSize(CGSizeMake(pages * width, 0));
  pageControl_->setNumberOfPages(pages);
  pageControl_->setHidden(pages <= 1);
}

void EaseChatBarMoreView::insertItemWithImage(const std::shared_ptr<UIImage>& image,
                                              const std::shared_ptr<UIImage>& highlightedImage,
                                              const std::string& title) {
  // The new button gets neither a frame nor a tag here. Both come from layoutItems, so the item
  // must be in the two lists before that call.
  auto button = UIButton::buttonWithType(UIButtonTypeCustom);
  button->setImage(image, UIControlStateNormal);
  button->setImage(highlightedImage, UIControlStateHighlighted);
  std::weak_ptr<EaseChatBarMoreView> weak = std::static_pointer_cast<EaseChatBarMoreView>(shared());
  // The action reads the tag when the tap comes instead of capturing an index, so it stays right
  // after an earlier item is removed.
  button->addAction(
      [weak](UIControl& sender) {
        if (auto self = weak.lock()) self->customItemAction(static_cast<UIButton&>(sender));
      },
      UIControlEventTouchUpInside);
  auto label = itemTitleLabel(title, CGRectZero);
  scrollview_->addSubview(button);
  scrollview_->addSubview(label);
  buttons_.push_back(button);
  labels_.push_back(label);
  layoutItems();
}

void EaseChatBarMoreView::updateItemWithImage(const std::shared_ptr<UIImage>& image,
                                              const std::shared_ptr<UIImage>& highlightedImage,
                                              const std::string& title, long index) {
  // An index out of range is ignored. The item keeps its place and tag, so no new layout is
  // needed.
  if (index < 0 || index >= static_cast<long>(buttons_.size())) return;
  buttons_[static_cast<std::size_t>(index)]->setImage(image, UIControlStateNormal);
  buttons_[static_cast<std::size_t>(index)]->setImage(highlightedImage, UIControlStateHighlighted);
  labels_[static_cast<std::size_t>(index)]->setText(title);
}

void EaseChatBarMoreView::removeItematIndex(long index) {
  if (index < 0 || index >= static_cast<long>(buttons_.size())) return;
  const auto at = static_cast<std::ptrdiff_t>(index);
  // The views leave the scroll view before the lists drop them, as the lists are how they are
  // reached by index.
  buttons_[static_cast<std::size_t>(index)]->removeFromSuperview();
  labels_[static_cast<std::size_t>(index)]->removeFromSuperview();
  buttons_.erase(buttons_.begin() + at);
  labels_.erase(labels_.begin() + at);
  // Later items move down by one and need new places and tags: with item 2 gone, the former item 3
  // is tagged 1002.
  layoutItems();
}

std::shared_ptr<UILabel> EaseChatBarMoreView::itemLabel(long index) const {
  if (index < 0 || index >= static_cast<long>(labels_.size())) return nullptr;
  return labels_[static_cast<std::size_t>(index)];
}

void EaseChatBarMoreView::customItemAction(UIButton& button) {
  // Undoes the offset layoutItems adds, so tag 1002 reports index 2. Once the delegate is gone,
  // the tap does nothing.
  if (auto delegate = delegate_.lock()) delegate->didItemInMoreViewAtIndex(*this, button.tag() - 1000);
}

void EaseChatBarMoreView::photoAction() {
  if (auto delegate = delegate_.lock()) delegate->moreViewPhotoAction(*this);
}

void EaseChatBarMoreView::takePicAction() {
  if (auto delegate = delegate_.lock()) delegate->moreViewTakePicAction(*this);
}

void EaseChatBarMoreView::scrollViewDidEndDecelerating(UIScrollView& scrollView) {
  const CGFloat x = scrollView.contentOffset().x;
  const CGFloat width = scrollView.bounds().size.width;
  // Whole pages scrolled past: an offset of 640 at a width of 320 is page 2. The width test keeps
  // a view without a size from dividing by zero.
  pageControl_->setCurrentPage(x != 0 && width > 0 ? static_cast<long>(x / width) : 0);
}
