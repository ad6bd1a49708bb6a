/*
 * Builds the title view in code and registers that builder under a nib name during static
 * initialisation, so loading the nib yields a view with one centred label. The text comes later,
 * through setData.
 */
#include "app/scan/NavTitleView.h"

#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINib.h"

namespace {
// The nib is in the bundle from the start, as an interface file would be.
const bool nibRegistered = (NavTitleView::registerNib(), true);
}  // namespace

void NavTitleView::registerNib() { UINib::registerNib(kNibName, &NavTitleView::loadNib); }

std::vector<std::shared_ptr<UIView>> NavTitleView::loadNib(UIResponder* owner) {
  (void)owner;
  (void)nibRegistered;
  const CGRect frame = CGRectMake(0, 0, kWidth, kHeight);
  auto view = construct<NavTitleView>(frame);
  view->setBackgroundColor(UIColor::clearColor());
  auto label = UILabel::create(frame);
  // Lets the label follow the view when it is given another size.
  label->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
  label->setBackgroundColor(UIColor::clearColor());
  label->setTextAlignment(NSTextAlignmentCenter);
  label->setFont(UIFont::boldSystemFontOfSize(kFontSize));
  label->setTextColor(UIColor::blackColor());
  view->addSubview(label);
  // Only a weak pointer is kept; the view owns the label as its subview.
  view->lblNavTitle_ = label;
  return {view};
}

void NavTitleView::setData(const std::optional<std::string>& text) {
  // A missing text clears the title.
  if (auto label = lblNavTitle()) label->setText(text.value_or(""));
}
