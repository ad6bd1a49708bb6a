#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/ValueFwd.h"
#include "platform/uikit/UIView.h"

class NSNotification;
class PlaceholderTextView;
class SRAlertViewDelegate;
class UIButton;
class UIImage;
class UIImageView;
class UILabel;

// The confirmation between picking a receiver and sending the IM service's pending share: who
// receives it, a preview of the link card or picture, a message field and "取消"/"发送". It sends
// nothing; it tells its delegate which button was tapped and hands itself over for the message.
// Laid over the whole key window, which owns it until a button dismisses it. Main thread only.
class SRAlertView final : public UIView {
 public:
  // The button row and the preview's fixed height, in points.
  static constexpr CGFloat kButtonHeight = 50;
  static constexpr CGFloat kPreviewHeight = 142;

  // A nil left or right title leaves that button out; any text (the empty one too) shows the fixed
  // "取消" or "发送". Style 0 shows the card at once; 1 grows it; 2-5 slide it in from the top,
  // bottom, left or right.
  static void sr_showAlertViewWithTitle(const std::optional<std::string>& title,
                                        const std::optional<std::string>& message,
                                        const std::optional<std::string>& leftBtnTitle,
                                        const std::optional<std::string>& rightBtnTitle, long animationStyle,
                                        std::weak_ptr<SRAlertViewDelegate> delegate);
  // The dialog over the main screen's bounds, built from the pending share as it is now.
  static std::shared_ptr<SRAlertView> create(const std::optional<std::string>& title,
                                             const std::optional<std::string>& message,
                                             const std::optional<std::string>& leftBtnTitle,
                                             const std::optional<std::string>& rightBtnTitle,
                                             long animationStyle,
                                             std::weak_ptr<SRAlertViewDelegate> delegate);

  SRAlertView(std::optional<std::string> title, std::optional<std::string> message,
              std::optional<std::string> leftBtnTitle, std::optional<std::string> rightBtnTitle,
              long animationStyle,
              std::weak_ptr<SRAlertViewDelegate> delegate);  // use create()
  ~SRAlertView() override;

  void show();
  void dismiss();
  void btnAction(UIButton& sender);
  void cover_click();
  void keyboardWasShown(const NSNotification& notification);
  void keyboardWillBeHidden(const NSNotification& notification);

  // The preview of a picture: always 142 high, as wide as the picture's proportions make it.
  static CGSize getCompressImageSize(const std::shared_ptr<UIImage>& image);

  const std::string& contactName() const { return contactName_; }
  std::shared_ptr<SRAlertViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<SRAlertViewDelegate> delegate) { delegate_ = std::move(delegate); }
  long animationStyle() const { return animationStyle_; }
  const std::optional<std::string>& title() const { return title_; }
  const std::optional<std::string>& message() const { return message_; }
  const std::optional<std::string>& leftBtnTitle() const { return leftBtnTitle_; }
  const std::optional<std::string>& rightBtnTitle() const { return rightBtnTitle_; }
  const std::shared_ptr<UIView>& alertView() const { return alertView_; }
  const std::shared_ptr<UIView>& coverView() const { return coverView_; }
  const std::shared_ptr<UIButton>& leftBtn() const { return leftBtn_; }
  const std::shared_ptr<UIButton>& rightBtn() const { return rightBtn_; }
  // The message field; null when the share had nothing to show.
  const std::shared_ptr<PlaceholderTextView>& textView() const { return textView_; }
  // The link card's icon; null without a link card.
  const std::shared_ptr<UIImageView>& iconView() const { return iconView_; }
  CGFloat alertView_ht() const { return alertView_ht_; }

 protected:
  void initWithFrame(const CGRect& frame) override;

 private:
  void setupCoverView();
  void setupAlertView();
  void addLineView(const CGRect& frame);
  std::shared_ptr<UIImageView> addShareImageView(const CGRect& frame);
  void addTextView(const CGRect& frame);
  void initShareLink(CGFloat y, const Value& topic, int type);
  void initShareImageView(CGFloat y);
  void addButton();
  static std::shared_ptr<UIImage> imageWithColor(const UIColor& color);

  std::string contactName_;
  std::weak_ptr<SRAlertViewDelegate> delegate_;
  long animationStyle_ = 0;
  std::optional<std::string> title_;
  std::optional<std::string> message_;
  std::optional<std::string> leftBtnTitle_;
  std::optional<std::string> rightBtnTitle_;
  std::shared_ptr<UIView> alertView_;
  std::shared_ptr<UIView> coverView_;
  std::shared_ptr<UIButton> leftBtn_;
  std::shared_ptr<UIButton> rightBtn_;
  std::shared_ptr<PlaceholderTextView> textView_;
  std::shared_ptr<UIImageView> iconView_;
  std::shared_ptr<UIImage> shareImage_;  // read once from the pending share
  CGFloat alertView_ht_ = 0;
};
