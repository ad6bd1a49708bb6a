/*
 * Builds the workbench's top bar and its animated pull-to-refresh header. The bar creates its
 * subviews once, in initWithFrame, and the setters then write to them while keeping a copy of the
 * value for the getters. Button taps go to a raw delegate pointer that may be null.
 */
#include "app/workbench/NaView.h"

#include <cstdio>
#include <vector>

#include "app/core/SafeArea.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"

CGFloat NaView::statusHeight() { return SafeArea::statusStrip(); }

// Needs the view to be owned by a shared_ptr already, because the buttons take it as their target.
// At a width of 375 the title spans 44 to 331 and the right button starts at 329.
void NaView::initWithFrame(const CGRect& frame) {
  UIView::initWithFrame(frame);
  const CGFloat width = frame.size.width;
  const CGFloat top = statusHeight();
  auto self = std::static_pointer_cast<NaView>(shared_from_this());

  headBackView_ = UIImageView::create();
  headBackView_->setFrame({{0, 0}, frame.size});
  headBackView_->setBackgroundColor(UIColor::whiteColor());
  // Starts fully transparent, so the content shows through until the owner raises the opacity.
  // Added first, it lies behind the buttons and the title.
  headBackView_->setAlpha(0);
  addSubview(headBackView_);

  leftBt_ = UIButton::buttonWithType(UIButtonTypeCustom);
  leftBt_->setBackgroundColor(UIColor::clearColor());
  leftBt_->setFrame({{5, top}, {44, 44}});
  leftBt_->addTarget(self, &NaView::leftClick, UIControlEventTouchUpInside);
  addSubview(leftBt_);

  label_ = UILabel::create();
  label_->setFrame({{44, top}, {width - 88, 44}});
  label_->setTextAlignment(NSTextAlignmentCenter);
  label_->setFont(UIFont::systemFontOfSize(18));
  addSubview(label_);

  rightBt_ = UIButton::buttonWithType(UIButtonTypeCustom);
  rightBt_->setBackgroundColor(UIColor::clearColor());
  // 10 points into the bar, below the status area.
  rightBt_->setFrame({{width - 46, top + 10}, {30, 30}});
  rightBt_->addTarget(self, &NaView::rightClick, UIControlEventTouchUpInside);
  addSubview(rightBt_);
}

// Writes to the label made in initWithFrame, so it cannot be called before that has run.
void NaView::setTitle(const std::string& title) {
  title_ = title;
  label_->setText(title);
}

void NaView::setColor(const UIColor& color) {
  color_ = color;
  label_->setTextColor(color);
}

void NaView::setLeft_bt_Image(const std::string& name) {
  leftImage_ = name;
  leftBt_->setImage(UIImage::imageNamed(name), UIControlStateNormal);
}

void NaView::setRight_bt_Image(const std::string& name) {
  rightImage_ = name;
  rightBt_->setImage(UIImage::imageNamed(name), UIControlStateNormal);
}

void NaView::leftClick() {
  if (delegate_) delegate_->NaLeft();
}

void NaView::rightClick() {
  if (delegate_) delegate_->NaRight();
}

std::shared_ptr<MJChiBaoZiHeader> MJChiBaoZiHeader::headerWithRefreshingBlock(Block block) {
  // The initial size is a fixed 320 by 54, whatever the screen width.
  auto header = construct<MJChiBaoZiHeader>(CGRectMake(0, 0, 320, 54));
  header->setRefreshingBlock(std::move(block));
  return header;
}

void MJChiBaoZiHeader::initWithFrame(const CGRect& frame) {
  RefreshHeader::initWithFrame(frame);
  std::vector<std::shared_ptr<UIImage>> frames;
  // Loads the images numbered 0 to kFrames - 1, so raising kFrames needs further images under the
  // same prefix.
  for (int i = 0; i < kFrames; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "vantrel_anim_%d", i);
    frames.push_back(UIImage::imageNamed(name));
  }
  // One list serves all three states, so the animation looks the same while pulling and while
  // refreshing.
  for (RefreshState state : {RefreshStateIdle, RefreshStatePulling, RefreshStateRefreshing}) setImages(frames, state);
}
