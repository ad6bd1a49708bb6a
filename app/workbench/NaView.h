#pragma once

#include <memory>
#include <string>

#include "platform/uikit/RefreshHeader.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIView.h"

class UIButton;
class UIImageView;
class UILabel;

// The workbench bar's two buttons; a delegate overrides those it answers.
class NaViewDelegate {
 public:
  virtual ~NaViewDelegate() = default;
  virtual void NaLeft() {}
  virtual void NaRight() {}
};

// The workbench's own bar over its content: a left button, a centred title and a right button, with
// a white backdrop whose opacity the workbench drives from the scroll position.
class NaView final : public UIView {
 public:
  static std::shared_ptr<NaView> create(const CGRect& frame) { return construct<NaView>(frame); }
  // The status area: 44 under the sensor housing, 20 otherwise (SafeArea).
  static CGFloat statusHeight();

  // Not retained and not cleared: the owner clears it before it goes.
  void setDelegate(NaViewDelegate* delegate) { delegate_ = delegate; }
  NaViewDelegate* delegate() const { return delegate_; }

  const std::shared_ptr<UIImageView>& headBackView() const { return headBackView_; }
  const std::shared_ptr<UILabel>& label() const { return label_; }
  const std::shared_ptr<UIButton>& leftBt() const { return leftBt_; }
  const std::shared_ptr<UIButton>& rightBt() const { return rightBt_; }

  const std::string& title() const { return title_; }
  void setTitle(const std::string& title);
  const UIColor& color() const { return color_; }
  void setColor(const UIColor& color);
  const std::string& left_bt_Image() const { return leftImage_; }
  void setLeft_bt_Image(const std::string& name);
  const std::string& right_bt_Image() const { return rightImage_; }
  void setRight_bt_Image(const std::string& name);

  void leftClick();
  void rightClick();

 protected:
  void initWithFrame(const CGRect& frame) override;

 private:
  NaViewDelegate* delegate_ = nullptr;
  std::shared_ptr<UIImageView> headBackView_;
  std::string title_;
  UIColor color_ = UIColor::blackColor();
  std::string leftImage_;
  std::string rightImage_;
  std::shared_ptr<UILabel> label_;
  std::shared_ptr<UIButton> leftBt_;
  std::shared_ptr<UIButton> rightBt_;
};

// The workbench's pull-to-refresh header: the same five animation frames idle, pulled and refreshing.
class MJChiBaoZiHeader final : public RefreshHeader {
 public:
  static constexpr int kFrames = 5;
  static std::shared_ptr<MJChiBaoZiHeader> headerWithRefreshingBlock(Block block);
  using RefreshHeader::RefreshHeader;

 protected:
  void initWithFrame(const CGRect& frame) override;
};
