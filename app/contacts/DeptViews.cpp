// The department screen's breadcrumb and sub-department row.
#include <algorithm>

#include "app/contacts/VTDepartmentTableViewController.h"
#include "app/core/UIColor_HexRGB.h"
#include "app/core/ValueFields.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIScrollView.h"

namespace {

// Shared by the scroll view, the buttons and the arrows, so titles and arrows stay on one line.
constexpr CGFloat kCrumbHeight = 54;

using UIColor_HexRGB::hex;
using ValueFields::text;

CGSize screenSize() { return UIScreen::mainScreen().bounds().size; }

}  // namespace

// --- Breadcrumb ---------------------------------------------------------------------------------------

void DeptHeaderView::initWithFrame(const CGRect& frame) {
  UIView::initWithFrame(frame);
  setBackgroundColor(UIColor::whiteColor());
  orgScrollView_ = UIScrollView::create(CGRectMake(0, 0, frame.size.width, kCrumbHeight));
  orgScrollView_->setShowsHorizontalScrollIndicator(false);
  addSubview(orgScrollView_);
}

void DeptHeaderView::layoutSubviews() {
  UIView::layoutSubviews();
  orgScrollView_->setFrame(CGRectMake(0, 0, bounds().size.width, kCrumbHeight));
}

// Rebuilds the whole trail from left to right, with x as the left edge of the next piece. With a
// root title 51 points wide, x goes from 12 to 63 and, after the arrow, to 83, where the first
// department starts.
void DeptHeaderView::configScrollViewContent(const Value& path) {
  for (const auto& view : orgScrollView_->subviews()) view->removeFromSuperview();
  CGFloat x = 12;
  // The buttons hang in this view's own tree, so a strong reference in their actions would form a
  // cycle and keep the view alive.
  const auto weak = std::weak_ptr<DeptHeaderView>(std::static_pointer_cast<DeptHeaderView>(shared_from_this()));
  auto addButton = [&](const std::string& title, const char* colour) {
    auto button = UIButton::buttonWithType(UIButtonTypeCustom);
    button->setTitle(title, UIControlStateNormal);
    button->setTitleColor(hex(colour), UIControlStateNormal);
    button->titleLabel()->setFont(UIFont::systemFontOfSize(17));
    button->sizeToFit();
    // sizeToFit supplies just the width of the title; the height is stretched to the full bar,
    // which enlarges the touch area.
    button->setFrame(CGRectMake(x, 0, button->frame().size.width, kCrumbHeight));
    orgScrollView_->addSubview(button);
    x += button->frame().size.width;
    return button;
  };
  auto addArrow = [&] {
    auto arrow = UIImageView::createWithImage(UIImage::imageNamed("contact_arrow"));
    arrow->setContentMode(UIViewContentModeCenter);
    arrow->setFrame(CGRectMake(x, 0, 20, kCrumbHeight));
    orgScrollView_->addSubview(arrow);
    x += 20;
  };

  auto root = addButton("联系人", "229aff");
  root->addAction(
      [weak](UIControl&) {
        if (auto self = weak.lock()) self->close();
      },
      UIControlEventTouchUpInside);
  addArrow();

  // Entries that are not objects are dropped beforehand, so the last test and the tags count the
  // crumbs really shown.
  std::vector<Value> records;
  if (path.is_array()) {
    for (const Value& record : path) {
      if (record.is_object()) records.push_back(record);
    }
  }
  for (std::size_t i = 0; i < records.size(); ++i) {
    // The last crumb is the department on screen: grey, without action or arrow. Of three
    // departments, tags 0 and 1 can be tapped and tag 2 cannot.
    const bool last = i + 1 == records.size();
    auto button = addButton(text(records[i], "name"), last ? "8e8d92" : "229aff");
    button->setTag(static_cast<long>(i));
    if (!last) {
      button->addAction(
          [weak](UIControl& sender) {
            if (auto self = weak.lock()) self->buttonClicked(static_cast<UIButton&>(sender));
          },
          UIControlEventTouchUpInside);
      addArrow();
    }
    // Set again in each pass, so the final one leaves the full width plus 30 points of room. The
    // zero height rules out vertical scrolling.
    orgScrollView_->setContentSize(CGSizeMake(x + 30, 0));
  }
}

// Needs the content size, so it belongs after configScrollViewContent. It scrolls to the end of
// the trail: 500 points of content on a 375-point screen give an offset of 125. A shorter trail
// stays where it is.
void DeptHeaderView::setupContentOffset() {
  const CGFloat content = orgScrollView_->contentSize().width;
  const CGFloat width = screenSize().width;
  if (content > width) orgScrollView_->setContentOffset(CGPointMake(content - width, 0), true);
}

void DeptHeaderView::buttonClicked(UIButton& button) {
  // The delegate is held weakly; once it is gone a tap has no effect.
  if (auto delegate = delegate_.lock()) delegate->actionSelectDept(button);
}

void DeptHeaderView::close() {
  if (auto delegate = delegate_.lock()) delegate->actionClose();
}

// --- Sub-department row -------------------------------------------------------------------------------

void DeptCell::initWithFrame(const CGRect& frame) {
  UITableViewCell::initWithFrame(frame);
  lblDeptName_ = UILabel::create();
  lblDeptName_->setFont(UIFont::systemFontOfSize(16));
  lblDeptName_->setTextColor(hex("333333"));
  contentView()->addSubview(lblDeptName_);
  lblDeptCount_ = UILabel::create();
  lblDeptCount_->setFont(UIFont::systemFontOfSize(14));
  lblDeptCount_->setTextColor(hex("8e8d92"));
  lblDeptCount_->setTextAlignment(NSTextAlignmentRight);
  contentView()->addSubview(lblDeptCount_);
  setAccessoryType(UITableViewCellAccessoryDisclosureIndicator);
  setBackgroundColor(UIColor::clearColor());
  contentView()->setBackgroundColor(UIColor::clearColor());
}

void DeptCell::layoutSubviews() {
  UITableViewCell::layoutSubviews();
  const CGRect bounds = contentView()->bounds();
  lblDeptCount_->setFrame(CGRectMake(bounds.size.width - 70, 0, 60, bounds.size.height));
  // The 95 points are the left margin of 15, the 70 reserved for the count and a gap of 10. In a
  // row 320 wide the name runs from 15 to 240 and the count from 250 to 310. The lower bound of 0
  // prevents a negative width while the cell is still narrow.
  lblDeptName_->setFrame(CGRectMake(15, 0, std::max<CGFloat>(0, bounds.size.width - 95), bounds.size.height));
}

void DeptCell::setData(const Value& department) {
  // Anything but an object leaves the labels as they were.
  if (!department.is_object()) return;
  lblDeptName_->setText(text(department, "name"));
  const long members = ValueFields::wholeNumber<long>(department, "count", 0);
  // The text is set for zero as well, so a reused cell loses the count of its previous department.
  lblDeptCount_->setText(members > 0 ? std::to_string(members) : "");
}

