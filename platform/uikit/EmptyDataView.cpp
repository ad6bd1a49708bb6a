/*
 * Shows a placeholder over a table or collection view that has no content: an optional image,
 * title, description and button stacked in the middle. The setters store content and request a
 * layout, and the layout decides which pieces are visible and where they go. Reloading attaches
 * the view to the scroll view, fits it to the visible size and hides it when there are rows or
 * items.
 */
#include "platform/uikit/EmptyDataView.h"

#include <algorithm>

#include "platform/uikit/UIButton.h"
#include "platform/uikit/UICollectionView.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITableView.h"

namespace {
// Applied on both sides: a 320 point wide view leaves 280 for the texts and the button.
constexpr CGFloat kSideMargin = 20;
}

// Creates the subviews that the content setters and the layout dereference, so it has to run
// before them.
void EmptyDataView::initWithFrame(const CGRect& frame) {
  UIView::initWithFrame(frame);
  setBackgroundColor(UIColor::clearColor());
  setOpaque(false);
  imageView_ = UIImageView::create();
  imageView_->setContentMode(UIViewContentModeCenter);
  addSubview(imageView_);
  titleLabel_ = UILabel::create();
  titleLabel_->setFont(UIFont::systemFontOfSize(17));
  titleLabel_->setTextColor(UIColor::colorWithWhite(0.4, 1));
  titleLabel_->setTextAlignment(NSTextAlignmentCenter);
  // Zero means no limit on the number of lines, so long texts wrap and the layout measures their
  // full height.
  titleLabel_->setNumberOfLines(0);
  addSubview(titleLabel_);
  descriptionLabel_ = UILabel::create();
  descriptionLabel_->setFont(UIFont::systemFontOfSize(14));
  descriptionLabel_->setTextColor(UIColor::colorWithWhite(0.6, 1));
  descriptionLabel_->setTextAlignment(NSTextAlignmentCenter);
  descriptionLabel_->setNumberOfLines(0);
  addSubview(descriptionLabel_);
  button_ = UIButton::create();
  button_->setTitleColor(UIColor::colorWithWhite(0.4, 1), UIControlStateNormal);
  // The cast gives the target the type that the member function pointer belongs to.
  button_->addTarget(std::static_pointer_cast<EmptyDataView>(shared()), &EmptyDataView::buttonTapped,
                     UIControlEventTouchUpInside);
  addSubview(button_);
}

void EmptyDataView::setImage(std::shared_ptr<UIImage> image) {
  imageView_->setImage(std::move(image));
  setNeedsLayout();
}

void EmptyDataView::setTitle(const std::string& title) {
  titleLabel_->setText(title);
  setNeedsLayout();
}

void EmptyDataView::setDescription(const std::string& text) {
  descriptionLabel_->setText(text);
  setNeedsLayout();
}

void EmptyDataView::setButtonTitle(const std::string& title) {
  button_->setTitle(title, UIControlStateNormal);
  setNeedsLayout();
}

void EmptyDataView::setVerticalOffset(CGFloat offset) {
  verticalOffset_ = offset;
  setNeedsLayout();
}

void EmptyDataView::setSpaceHeight(CGFloat space) {
  spaceHeight_ = space;
  setNeedsLayout();
}

void EmptyDataView::buttonTapped() {
  if (buttonAction_) buttonAction_();
}

// Stops at the first section with content. A view with no sections is empty, and a scroll view
// that is neither a table nor a collection is never treated as empty.
bool EmptyDataView::isEmpty(UIScrollView& scrollView) {
  if (auto* table = dynamic_cast<UITableView*>(&scrollView)) {
    for (NSInteger s = 0; s < table->numberOfSections(); ++s) {
      if (table->numberOfRowsInSection(s) > 0) return false;
    }
    return true;
  }
  if (auto* collection = dynamic_cast<UICollectionView*>(&scrollView)) {
    for (NSInteger s = 0; s < collection->numberOfSections(); ++s) {
      if (collection->numberOfItemsInSection(s) > 0) return false;
    }
    return true;
  }
  return false;
}

void EmptyDataView::reloadForScrollView(UIScrollView& scrollView) {
  // Attached only when it is not already a child of this scroll view, so repeated reloads do not
  // add it again.
  if (superview().get() != &scrollView) scrollView.addSubview(shared());
  const CGSize size = scrollView.bounds().size;
  setFrame(CGRectMake(0, 0, size.width, size.height));
  setHidden(!isEmpty(scrollView));
  setNeedsLayout();
  // Lays out at once, so the new frame and content are in place when this returns.
  layoutIfNeeded();
}

// Works in two passes: first it collects the visible parts with their sizes, then it places them
// as one centred block. The order of collection is the order from top to bottom.
void EmptyDataView::layoutSubviews() {
  const CGRect b = bounds();
  const CGFloat width = std::max<CGFloat>(0, b.size.width - 2 * kSideMargin);
  struct Part {
    std::shared_ptr<UIView> view;
    CGSize size;
  };
  std::vector<Part> parts;
  // The image view takes the full width and the image's own height; its centre content mode then
  // keeps the picture in the middle.
  if (auto image = imageView_->image()) parts.push_back({imageView_, {b.size.width, image->size().height}});
  imageView_->setHidden(!imageView_->image());
  for (const auto& label : {titleLabel_, descriptionLabel_}) {
    label->setHidden(label->text().empty());
    // The huge height leaves the measurement effectively unbounded, so only the width makes the
    // text wrap.
    if (!label->text().empty()) parts.push_back({label, {width, label->sizeThatFits({width, 1e7}).height}});
  }
  const bool hasButton = !button_->currentTitle().empty();
  button_->setHidden(!hasButton);
  if (hasButton)
    parts.push_back({button_, {width, std::max<CGFloat>(44, button_->sizeThatFits(b.size).height)}});

  CGFloat total = 0;
  for (const auto& p : parts) total += p.size.height;
  // Spacing goes only between parts. The check for no parts matters because the unsigned size
  // minus one would wrap round to a huge number.
  if (!parts.empty()) total += spaceHeight_ * static_cast<CGFloat>(parts.size() - 1);
  // In a height of 500, an image of 100 and a title of 20 with spacing 10 total 130, so the image
  // starts at 185 and the title at 295. A positive offset moves the block down.
  CGFloat y = (b.size.height - total) / 2 + verticalOffset_;
  for (const auto& p : parts) {
    p.view->setFrame(CGRectMake((b.size.width - p.size.width) / 2, y, p.size.width, p.size.height));
    y += p.size.height + spaceHeight_;
  }
}
